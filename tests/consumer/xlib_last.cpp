// A consumer's translation unit that includes the control first and Xlib and the Xt
// intrinsics after it: X's declarations must not collide with what the headers declared.
#include "scanpane/Scanpane.h"
#include "scanpane/kernel/time.h"
#include "scanpane/version.h"
#include "scanpane/vcl/application.h"
#include "scanpane/vcl/form.h"

Integer ConsumerStatus(const TScanpane& pane) { return pane.Status(); }

#include <X11/Xlib.h>
#include <X11/Intrinsic.h>

static_assert(sizeof(Boolean) == sizeof(char));
Status ConsumerStatus(Display* display) { return XFlush(display); }

BYTE* ConsumerLock(TScanpane& pane) { return pane.Lock(); }
Integer ConsumerPitch(const TScanpane& pane) { return pane.DPitch(); }
bool ConsumerLocked(const TScanpane& pane) { return pane.Locked() && pane.PaletteIndexed(); }
DWORD ConsumerTicks() { return kernel::GetTickCount(); }
vcl::TForm* ConsumerMainForm() { return vcl::Application->MainForm(); }
