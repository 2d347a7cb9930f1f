#pragma once
// The public header of a library that exports one class of it and, by mistake, one
// class of no header (see widget.cpp).
namespace vcl {

class __attribute__((visibility("default"))) TWidget {
public:
    virtual ~TWidget();
    void Paint();
};

}  // namespace vcl
