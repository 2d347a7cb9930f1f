// The demo's frame (366 x 270 cleared, 32 dots stored, one frame every 20 ms) by one way,
// in a process of its own: bench/run.sh runs each way alone on each path, so that no
// way's presents are another's damage or weigh on its server. After a few frames
// unmeasured it measures FRAMES frames and prints one line, per frame where it says so:
//   WAY  FRAMES  CLIENT_US  SERVER_US  WRITTEN_BYTES  RSS_KIB  ADDRESS_KIB  SHARED_KIB  NOTE
// CLIENT_US: this process's CPU (every thread); SERVER_US: the CPU of the processes
// SCANPANE_BENCH_SERVER_PIDS names (the X server, the compositor, XWayland); WRITTEN_BYTES:
// what the process wrote (/proc/self/io's wchar: the socket's bytes where nothing else is
// written); RSS_KIB and ADDRESS_KIB: resident memory and address space after the frames;
// SHARED_KIB: the shared memory it maps (wl_shm pools, MIT-SHM segments).
//   scanpane_frame_bench WAY FRAMES
// WAY: ours, ours_whole (the finder of changed pixels off), raw_changed, raw_whole,
// sdl_whole, sdl_changed (X only). SCANPANE_BENCH_SYSTEM=x11|wayland picks the raw ways'
// display system; SCANPANE_BENCH_IN_WINDOW=1 has the raw X ways present into a window of
// their own (XWayland shows no root). Exit code 2: the way cannot run here (the reason on
// standard error).
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cost_meter.h"
#include "demo_frame.h"
#include "way.h"

namespace bench {
namespace {

constexpr double kFrameNs = 20e6;  // the demo's pace
// Pages touched, lazy set-up, and the finder settled: it weighs after 16 looks and times
// presenting whole in rests that grow while looking loses, as a demo running for minutes
// has long done.
constexpr int kWarmFrames = 80;
constexpr Area kArea{247, 119, 366, 270};

void SleepUntil(double wall_ns)
{
    timespec until{};
    until.tv_sec = static_cast<time_t>(wall_ns / 1e9);
    until.tv_nsec = static_cast<long>(wall_ns - static_cast<double>(until.tv_sec) * 1e9);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) != 0) {
    }
}

bool EnvIs(const char* name, const char* value)
{
    const char* set = std::getenv(name);
    return set != nullptr && std::strcmp(set, value) == 0;
}

std::unique_ptr<Way> MakeWay(const std::string& name, std::string& error)
{
    const bool wayland = EnvIs("SCANPANE_BENCH_SYSTEM", "wayland");
    const bool in_window = EnvIs("SCANPANE_BENCH_IN_WINDOW", "1");
    if (name == "ours") return MakeFormWay(kArea.width, kArea.height, error);
    if (name == "ours_whole") return MakeFormWay(kArea.width, kArea.height, error, false);
    if (name == "raw_changed" || name == "raw_whole") {
        const bool changed = name == "raw_changed";
        if (wayland) return MakeRawShmWay(kArea.width, kArea.height, changed, error);
        return MakeRawXlibWay(changed ? RawXlib::PutImageChanged : RawXlib::PutImage, kArea, error, in_window);
    }
    if (name == "sdl_whole" || name == "sdl_changed") {
        if (wayland) {
            error = "SDL's way is measured on X only";
            return nullptr;
        }
        if (!SdlAvailable()) {
            error = "built without SDL2";
            return nullptr;
        }
        return MakeSdlWay(false, kArea, error, name == "sdl_changed");
    }
    if (name == "ours_rects") return MakeFormWay(kArea.width, kArea.height, error, true, true);
    error = "no way named '" + name + "'";
    return nullptr;
}

// A field of a /proc file of "name: value" lines (kB where the file says so); 0 if absent.
long long ProcField(const char* path, const std::string& name)
{
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line))
        if (line.compare(0, name.size() + 1, name + ":") == 0) return std::atoll(line.c_str() + name.size() + 1);
    return 0;
}

// The shared memory this process maps: memfd and System V mappings, in KiB.
long long SharedKib()
{
    std::ifstream in("/proc/self/maps");
    std::string line;
    long long kib = 0;
    while (std::getline(in, line)) {
        if (line.find("/memfd:") == std::string::npos && line.find("/SYSV") == std::string::npos) continue;
        unsigned long long from = 0;
        unsigned long long to = 0;
        if (std::sscanf(line.c_str(), "%llx-%llx", &from, &to) == 2 && to > from)
            kib += static_cast<long long>((to - from) / 1024);
    }
    return kib;
}

int Run(int argc, char** argv)
{
    if (argc != 3 || std::atoi(argv[2]) <= 0) {
        std::fprintf(stderr, "usage: scanpane_frame_bench WAY FRAMES\n");
        return 1;
    }
    const std::string name = argv[1];
    const int frames = std::atoi(argv[2]);
    std::string error;
    std::unique_ptr<Way> way = MakeWay(name, error);
    if (!way) {
        std::fprintf(stderr, "scanpane_frame_bench: %s: %s\n", name.c_str(), error.c_str());
        return 2;
    }
    std::vector<std::unique_ptr<CostMeter>> servers;
    if (const char* pids = std::getenv("SCANPANE_BENCH_SERVER_PIDS")) {
        std::istringstream list(pids);
        int pid = 0;
        while (list >> pid) servers.push_back(std::make_unique<CostMeter>(pid));
    }

    int phase = 0;
    auto frame = [&] {
        const double slot = WallNs();
        std::uint8_t* memory = way->Begin();
        if (memory == nullptr) return false;
        const std::size_t bytes = way->bytes_per_pixel();
        DrawDemoFrame(memory, way->pitch(), kArea.width, kArea.height, bytes, phase);
        // What a program that knows its frame would hand over: the last frame's dots and this one's.
        std::vector<Area> changed = DemoFrameDots(kArea.width, kArea.height, bytes, phase - 1);
        const std::vector<Area> now = DemoFrameDots(kArea.width, kArea.height, bytes, phase);
        changed.insert(changed.end(), now.begin(), now.end());
        way->Changed(changed);
        phase = (phase + 1) & 1023;
        const bool done = way->End();
        way->Pump();
        SleepUntil(slot + kFrameNs);
        return done;
    };
    for (int i = 0; i < kWarmFrames; ++i)
        if (!frame()) {
            std::fprintf(stderr, "scanpane_frame_bench: %s: a frame failed\n", name.c_str());
            return 1;
        }

    const long long written_before = ProcField("/proc/self/io", "wchar");
    const double client_before = ProcessCpuNs();
    for (auto& server : servers) server->Start();
    for (int i = 0; i < frames; ++i)
        if (!frame()) {
            std::fprintf(stderr, "scanpane_frame_bench: %s: a frame failed\n", name.c_str());
            return 1;
        }
    for (auto& server : servers) server->Stop();
    const double client_ns = ProcessCpuNs() - client_before;
    const long long written = ProcField("/proc/self/io", "wchar") - written_before;
    double server_ns = 0;
    for (auto& server : servers) server_ns += server->total().server_ns;

    const double n = frames;
    std::printf("%s\t%d\t%.1f\t%.1f\t%.0f\t%lld\t%lld\t%lld\t%s\n", name.c_str(), frames, client_ns / n / 1e3,
                server_ns / n / 1e3, static_cast<double>(written) / n, ProcField("/proc/self/status", "VmRSS"),
                ProcField("/proc/self/status", "VmSize"), SharedKib(), way->note().c_str());
    return 0;
}

}  // namespace
}  // namespace bench

int main(int argc, char** argv) { return bench::Run(argc, argv); }
