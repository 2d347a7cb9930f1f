#include "widget.h"

namespace vcl {

TWidget::~TWidget() = default;
void TWidget::Paint() {}

// Declared in no public header, yet visible: the checker must name it.
class __attribute__((visibility("default"))) TPrivateHelper {
public:
    void Help();
};
void TPrivateHelper::Help() {}

}  // namespace vcl
