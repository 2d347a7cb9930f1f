// The paint box: a windowless control that layouts can create.
#include "scanpane/vcl/paint_box.h"

namespace vcl {

const vcl::TClassInfo& TPaintBox::StaticClassInfo()
{
    static const vcl::TClassInfo info =
        vcl::ClassBuilder<TPaintBox>("TPaintBox", &TGraphicControl::StaticClassInfo()).Creatable().Build();
    return info;
}

TPaintBox::TPaintBox(TComponent* owner) : TGraphicControl(owner) {}

}  // namespace vcl
