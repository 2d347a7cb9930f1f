#pragma once
// libdecor's listener tables, filled by name: the rest of each (its reserved slots) null.
#include <libdecor.h>

#include <string>

namespace vcl {

// What libdecor last reported as its error (it tells no user data), empty while none:
// after one its frames must not be touched, not even in the callbacks of the events
// dispatched with it, as it goes on without what it lacks. One context a process.
inline std::string& DecorError()
{
    static std::string error;
    return error;
}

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
