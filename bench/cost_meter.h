#pragma once
// Adds up what the measured steps cost: wall time, this process's CPU time (every
// thread: SDL's renderers may use several) and the X server's CPU time, read from
// /proc/PID/task/*/schedstat of the server's process in nanoseconds (the ticks of
// /proc/PID/stat are 10 ms, coarser than most steps measured here).
#include <sys/types.h>

#include <cstdint>
#include <vector>

namespace bench {

struct Costs {
    double wall_ns = 0;
    double client_ns = 0;
    double server_ns = 0;
};

class CostMeter {
public:
    // server 0: the server's CPU is not measured (reads as 0).
    explicit CostMeter(pid_t server);
    ~CostMeter();
    CostMeter(const CostMeter&) = delete;
    CostMeter& operator=(const CostMeter&) = delete;

    bool server_measured() const { return !tasks_.empty(); }

    // Start() then Stop() adds one interval to the totals.
    void Start();
    void Stop();
    const Costs& total() const { return total_; }

private:
    std::int64_t ServerNs() const;

    std::vector<int> tasks_;  // open schedstat files, one per server thread
    Costs start_;
    Costs total_;
};

// The current wall and process CPU clocks, in nanoseconds.
double WallNs();
double ProcessCpuNs();

}  // namespace bench
