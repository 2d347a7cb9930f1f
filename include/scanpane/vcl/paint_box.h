#pragma once
/// \file
/// TPaintBox, the windowless control a program paints itself.
#include "scanpane/export.h"
#include "scanpane/vcl/control.h"

namespace vcl {

/// A windowless control that a program paints itself.
class SCANPANE_API TPaintBox : public TGraphicControl {
public:
    /// A paint box owned by `owner` (which frees it), not yet on any parent.
    explicit TPaintBox(TComponent* owner);
    /// The class's stored-layout name and constructor.
    static const vcl::TClassInfo& StaticClassInfo();
    const vcl::TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
};

}  // namespace vcl
