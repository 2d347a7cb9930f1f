// A consumer's translation unit that includes Xlib and the Xt intrinsics before the
// control: X's Status macro and Boolean typedef are in force when the headers are read.
#include <X11/Xlib.h>
#include <X11/Intrinsic.h>

#include "scanpane/Scanpane.h"
#include "scanpane/kernel/time.h"
#include "scanpane/version.h"
#include "scanpane/vcl/application.h"
#include "scanpane/vcl/form.h"

static_assert(SCANPANE_VERSION_MAJOR >= 0 && sizeof(SCANPANE_VERSION) > 1);

// X's names mean what X says...
static_assert(sizeof(Boolean) == sizeof(char));
Status ConsumerStatus(Display* display) { return XFlush(display); }

// ...and the control's what the control says.
static_assert(std::is_same_v<kernel::Boolean, bool>);
BYTE* ConsumerLock(TScanpane& pane) { return pane.Lock(); }
Integer ConsumerPitch(const TScanpane& pane) { return pane.DPitch(); }
bool ConsumerLocked(const TScanpane& pane) { return pane.Locked() && pane.PaletteIndexed(); }
DWORD ConsumerTicks() { return kernel::GetTickCount(); }
vcl::TForm* ConsumerMainForm() { return vcl::Application->MainForm(); }

// Past its last X header a file may drop Xlib's Status macro to read the property.
#undef Status
Integer ConsumerStatus(const TScanpane& pane) { return pane.Status(); }
