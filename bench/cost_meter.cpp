/*
 * Samples three clocks around an interval and adds the differences to running totals. The
 * constructor opens a schedstat descriptor for the server threads it finds at that moment, and the
 * destructor closes them. Start() stores the first readings and Stop() subtracts them from new
 * ones, so a Stop() needs its own Start() before it.
 */
#include "cost_meter.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace bench {

double WallNs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) * 1e9 + static_cast<double>(t.tv_nsec);
}

double ProcessCpuNs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e9 + static_cast<double>(t.tv_nsec);
}

CostMeter::CostMeter(pid_t server)
{
    if (server <= 0) return;
    const std::string dir = "/proc/" + std::to_string(server) + "/task";
    DIR* tasks = opendir(dir.c_str());
    if (tasks == nullptr) return;
    while (dirent* entry = readdir(tasks)) {
        if (entry->d_name[0] == '.') continue;
        const std::string path = dir + "/" + entry->d_name + "/schedstat";
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        // A thread whose file cannot be opened is left out, and threads the server starts later
        // are not counted.
        if (fd >= 0) tasks_.push_back(fd);
    }
    closedir(tasks);
}

CostMeter::~CostMeter()
{
    for (int fd : tasks_) close(fd);
}

std::int64_t CostMeter::ServerNs() const
{
    // The first field of schedstat is the time spent on a CPU, in nanoseconds.
    std::int64_t sum = 0;
    for (int fd : tasks_) {
        char text[128];
        // Reading at offset 0 lets one descriptor serve repeated samples without a seek.
        const ssize_t got = pread(fd, text, sizeof text - 1, 0);
        if (got <= 0) continue;
        text[got] = '\0';
        sum += std::strtoll(text, nullptr, 10);
    }
    return sum;
}

void CostMeter::Start()
{
    start_.server_ns = static_cast<double>(ServerNs());
    start_.client_ns = ProcessCpuNs();
    start_.wall_ns = WallNs();
}

void CostMeter::Stop()
{
    // Reverse order of Start(): reading the server's files falls outside both the wall and the
    // client interval.
    const double wall = WallNs();
    const double client = ProcessCpuNs();
    const double server = static_cast<double>(ServerNs());
    total_.wall_ns += wall - start_.wall_ns;
    total_.client_ns += client - start_.client_ns;
    total_.server_ns += server - start_.server_ns;
}

}  // namespace bench
