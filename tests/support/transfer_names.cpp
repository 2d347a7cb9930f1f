/*
 * Turns a transfer way into fixed text for GoogleTest: PrintTo and TransferTestName both go
 * through WayName, so failure messages and test names agree, and values outside its cases become
 * "Unknown".
 */
#include "support/transfer_names.h"

namespace ddraw {

const char* WayName(X11Transfer way)
{
    switch (way) {
    case X11Transfer::SharedPixmap:
        return "SharedPixmap";
    case X11Transfer::SharedImage:
        return "SharedImage";
    case X11Transfer::Plain:
        return "Plain";
    }
    return "Unknown";
}

void PrintTo(X11Transfer way, std::ostream* out) { *out << WayName(way); }

}  // namespace ddraw

namespace testsupport {

std::string TransferTestName(const testing::TestParamInfo<ddraw::X11Transfer>& info)
{
    return ddraw::WayName(info.param);
}

}  // namespace testsupport
