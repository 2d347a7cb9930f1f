#pragma once
// libdecor's listener tables, filled by name: the rest of each (its reserved slots) null.
#include <libdecor.h>

namespace vcl {

using FrameConfigure = void (*)(libdecor_frame*, libdecor_configuration*, void*);
using FrameEvent = void (*)(libdecor_frame*, void*);

inline libdecor_frame_interface FrameInterface(FrameConfigure configure, FrameEvent close, FrameEvent commit)
{
    libdecor_frame_interface frame{};
    frame.configure = configure;
    frame.close = close;
    frame.commit = commit;
    return frame;
}

}  // namespace vcl
