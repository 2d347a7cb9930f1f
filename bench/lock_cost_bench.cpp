// What a Lock + Unlock of a screen rectangle, and the demo's whole frame, cost through the
// display library against the ways a program could move the same pixels itself. Each
// benchmark is one way on one case; bench/run.sh runs them all in shuffled order, once
// a round, on servers it starts, and takes medians over the rounds. The counters are per
// step: wall time, client CPU, the X server's CPU (SCANPANE_BENCH_SERVER_PID names the
// server's process) and their sum.
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "cost_meter.h"
#include "damaging_client.h"
#include "demo_frame.h"
#include "way.h"
#include "x11/connection.h"

namespace bench {
namespace {

constexpr double kFrameNs = 20e6;   // the demo's pace

struct Case {
    Area area;
    bool frame = false;     // the demo's frame (clear, 32 stores) between lock and unlock
    bool damaged = false;   // another client draws into the rectangle before each step
    std::size_t bytes_per_pixel = 0;
};

using Factory = std::function<std::unique_ptr<Way>(const Case&, std::string&)>;

void SleepUntil(double wall_ns)
{
    timespec until{};
    until.tv_sec = static_cast<time_t>(wall_ns / 1e9);
    until.tv_nsec = static_cast<long>(wall_ns - static_cast<double>(until.tv_sec) * 1e9);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) != 0) {
    }
}

void Measure(benchmark::State& state, const Factory& make, const Case& c, pid_t server)
{
    std::string error;
    std::unique_ptr<DamagingClient> other;
    if (c.damaged && !(other = DamagingClient::Open(c.area, error))) {
        state.SkipWithError(error.c_str());
        return;
    }
    auto way = make(c, error);
    if (!way) {
        state.SkipWithError(error.c_str());
        return;
    }
    int phase = 0;
    auto step = [&] {
        std::uint8_t* memory = way->Begin();
        if (memory == nullptr) return false;
        if (c.frame)
            DrawDemoFrame(memory, way->pitch(), c.area.width, c.area.height, way->bytes_per_pixel(),
                          phase++);
        return way->End();
    };
    // One step unmeasured: pages touched the first time, anything a way sets up lazily.
    if (other) other->Draw();
    if (!step()) {
        state.SkipWithError("the first step failed");
        return;
    }

    CostMeter meter(server);
    double work_wall_ns = 0;
    bool failed = false;
    // The idle time of paced frames is measured too: it costs nothing, but whatever
    // the client or server does in the background between frames is counted.
    meter.Start();
    for (auto _ : state) {
        if (other) {
            // The other client's drawing is its own cost, not the way's.
            state.PauseTiming();
            meter.Stop();
            other->Draw();
            meter.Start();
            state.ResumeTiming();
        }
        const double start = WallNs();
        if (!step()) failed = true;
        work_wall_ns += WallNs() - start;
        if (failed) break;
        if (c.frame) SleepUntil(start + kFrameNs);
    }
    meter.Stop();
    if (failed) {
        state.SkipWithError("a step failed");
        return;
    }
    const double n = static_cast<double>(state.iterations());
    const Costs& total = meter.total();
    state.counters["wall_us"] = work_wall_ns / n / 1e3;
    state.counters["client_us"] = total.client_ns / n / 1e3;
    state.counters["server_us"] = total.server_ns / n / 1e3;
    state.counters["cpu_us"] = (total.client_ns + total.server_ns) / n / 1e3;
    state.counters["pixels"] = static_cast<double>(c.area.pixels());
    if (!meter.server_measured()) state.SetLabel("server CPU not measured");
    if (!way->note().empty()) state.SetLabel(way->note());
}

struct NamedWay {
    const char* name;
    Factory make;
    bool when_damaged;   // also measured with the rectangle damaged every step
};

std::vector<NamedWay> Ways()
{
    std::vector<NamedWay> ways = {
        {"ours_pixmap", [](const Case& c, std::string& e) { return MakeLibraryWay(LibraryTransfer::SharedPixmap, c.area, e); }, true},
        {"ours_image", [](const Case& c, std::string& e) { return MakeLibraryWay(LibraryTransfer::SharedImage, c.area, e); }, true},
        {"ours_plain", [](const Case& c, std::string& e) { return MakeLibraryWay(LibraryTransfer::Plain, c.area, e); }, true},
        {"xshm_put", [](const Case& c, std::string& e) { return MakeRawXlibWay(RawXlib::PutImage, c.area, e); }, true},
        {"pixmap_copy", [](const Case& c, std::string& e) { return MakeRawXlibWay(RawXlib::CopyArea, c.area, e); }, false},
        {"fetch_present", [](const Case& c, std::string& e) { return MakeRawXlibWay(RawXlib::FetchAndPresent, c.area, e); }, true},
        {"memory", [](const Case& c, std::string& e) { return MakeMemoryWay(!c.frame, c.area, c.bytes_per_pixel, e); }, false},
    };
    if (SdlAvailable()) {
        ways.push_back({"sdl_software", [](const Case& c, std::string& e) { return MakeSdlWay(false, c.area, e); }, false});
        ways.push_back({"sdl_default", [](const Case& c, std::string& e) { return MakeSdlWay(true, c.area, e); }, false});
    }
    return ways;
}

// Steps in one repetition: about 80 ms of work, at least a few; many short rounds give steadier medians than a few long ones.
benchmark::IterationCount LockIterations(const Case& c, const std::string& way)
{
    // About a nanosecond a byte for a fetch and a present, several times that without shared memory.
    double ns = static_cast<double>(c.area.pixels() * c.bytes_per_pixel);
    if (way == "ours_plain") ns *= 6;
    return static_cast<benchmark::IterationCount>(std::clamp(80e6 / ns, 4.0, 1000.0));
}

void Register(const std::string& what, const Case& c, pid_t server)
{
    const std::string size = std::to_string(c.area.width) + "x" + std::to_string(c.area.height);
    for (const NamedWay& way : Ways()) {
        for (bool damaged : {false, true}) {
            if (damaged && !way.when_damaged) continue;
            Case each = c;
            each.damaged = damaged;
            const std::string name =
                what + "/" + size + "/" + (damaged ? "damaged" : "steady") + "/" + way.name;
            benchmark::RegisterBenchmark(name.c_str(),
                                         [make = way.make, each, server](benchmark::State& state) {
                                             Measure(state, make, each, server);
                                         })
                ->Iterations(c.frame ? 15 : LockIterations(each, way.name))
                ->UseRealTime()
                ->Unit(benchmark::kMicrosecond);
        }
    }
}

}  // namespace
}  // namespace bench

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    auto connection = x11::Connection::Shared();
    if (!connection) {
        std::fprintf(stderr, "scanpane_bench: cannot open the display (DISPLAY=%s)\n",
                     std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "");
        return 1;
    }
    const char* pid = std::getenv("SCANPANE_BENCH_SERVER_PID");
    const pid_t server = pid != nullptr ? static_cast<pid_t>(std::atoi(pid)) : 0;
    Display* display = connection->display();
    const int width = DisplayWidth(display, connection->screen());
    const int height = DisplayHeight(display, connection->screen());
    const std::size_t bytes = bench::ScreenBytesPerPixel(display);

    // The demo form's client area where it first appears, and larger rectangles from
    // the same corner, as far as the screen allows.
    const bench::Area demo{247, 119, 366, 270};
    const bench::Area areas[] = {demo, {247, 119, 1920, 1080}, {0, 0, 3840, 2160}};
    for (const bench::Area& area : areas) {
        if (area.x + area.width > width || area.y + area.height > height) continue;
        bench::Register("lock", bench::Case{area, false, false, bytes}, server);
    }
    bench::Register("frame", bench::Case{demo, true, false, bytes}, server);

    benchmark::AddCustomContext("screen", std::to_string(width) + "x" + std::to_string(height) +
                                              "x" + std::to_string(DefaultDepth(display, connection->screen())));
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
