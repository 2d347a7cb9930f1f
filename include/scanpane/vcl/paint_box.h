#pragma once
#include "scanpane/export.h"
#include "scanpane/vcl/control.h"

namespace vcl {

// A windowless control that a program paints itself.
class SCANPANE_API TPaintBox : public TGraphicControl {
public:
    explicit TPaintBox(TComponent* owner);
    static const vcl::TClassInfo& StaticClassInfo();
    const vcl::TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
};

}  // namespace vcl
