#pragma once
// Kernel timing services: a 32-bit millisecond tick count that wraps, and a sleep
// that lasts at least the time asked. Tests substitute the clock through ClockScope.
#include "scanpane/export.h"
#include "scanpane/kernel/types.h"

namespace kernel {

SCANPANE_API DWORD GetTickCount();
SCANPANE_API void Sleep(DWORD milliseconds);

// What GetTickCount and Sleep run on. The default is the monotonic system clock.
class SCANPANE_API Clock {
public:
    virtual ~Clock() = default;
    virtual DWORD ticks() = 0;
    virtual void sleep(DWORD milliseconds) = 0;
};

// Installs a clock for the scope's lifetime and restores the previous one after.
class SCANPANE_API ClockScope {
public:
    explicit ClockScope(Clock& clock);
    ~ClockScope();
    ClockScope(const ClockScope&) = delete;
    ClockScope& operator=(const ClockScope&) = delete;

private:
    Clock* previous_;
};

}  // namespace kernel
