#pragma once
/// \file
/// Kernel timing services: a 32-bit millisecond tick count that wraps, and a sleep
/// that lasts at least the time asked. Tests substitute the clock through ClockScope.
#include "scanpane/export.h"
#include "scanpane/kernel/types.h"

namespace kernel {

/// Milliseconds since an arbitrary start, wrapping to 0 after 2^32 - 1 (about 49.7
/// days): compare two readings by their unsigned difference.
SCANPANE_API DWORD GetTickCount();
/// Suspends the calling thread for at least `milliseconds`.
SCANPANE_API void Sleep(DWORD milliseconds);

/// What GetTickCount and Sleep run on. The default is the monotonic system clock.
class SCANPANE_API Clock {
public:
    virtual ~Clock() = default;
    /// The tick count GetTickCount returns.
    virtual DWORD ticks() = 0;
    /// What Sleep does.
    virtual void sleep(DWORD milliseconds) = 0;
};

/// Installs a clock for the scope's lifetime and restores the previous one after.
class SCANPANE_API ClockScope {
public:
    /// Makes `clock` the one GetTickCount and Sleep use; it must outlive the scope.
    explicit ClockScope(Clock& clock);
    /// Puts back the clock that was in use before.
    ~ClockScope();
    ClockScope(const ClockScope&) = delete;
    ClockScope& operator=(const ClockScope&) = delete;

private:
    Clock* previous_;
};

}  // namespace kernel
