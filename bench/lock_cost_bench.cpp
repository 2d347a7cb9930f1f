// What a Lock + Unlock of a screen rectangle, and the demo's whole frame, cost through the
// display library against the ways a program could move the same pixels itself. Each
// benchmark is one case (what is done, the rectangle's size, whether another client draws
// into it before every step) with all of its ways alive at once, each on its own part of
// the screen so that no way's drawing is another's damage. The ways take turns in rounds,
// in a new random order every round, a block of a few steps each, so that whatever else
// the machine does weighs on them alike; every block's wall time, client CPU and X server
// CPU per step (SCANPANE_BENCH_SERVER_PID names the server's process) is written to the
// file SCANPANE_BENCH_SAMPLES names, for bench/summarize.py. The counters shown are the
// medians of the blocks.
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <functional>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "cost_meter.h"
#include "damaging_client.h"
#include "demo_frame.h"
#include "way.h"
#include "x11/connection.h"

namespace bench {
namespace {

constexpr double kFrameNs = 20e6;  // the demo's pace

struct Case {
    std::string name;
    Area area;        // of slot 0
    int slot_dx = 0;  // from one slot's rectangle to the next, across and down
    int slot_dy = 0;
    bool frame = false;    // the demo's frame (clear, 32 stores) between lock and unlock
    bool all = false;      // every pixel of the rectangle changed between lock and unlock
    bool damaged = false;  // another client draws into the rectangle before each step
    std::size_t bytes_per_pixel = 0;
    std::size_t screen_pitch = 0;  // bytes from one row of a full-width image to the next
};

using Factory = std::function<std::unique_ptr<Way>(const Case&, const Area&, std::string&)>;

struct NamedWay {
    const char* name;
    Factory make;
    bool when_damaged;  // also measured with the rectangle damaged every step
    int slot;           // the part of the screen it works on (0-5, a 3 x 2 grid)
};

std::vector<NamedWay> Ways()
{
    auto library = [](LibraryTransfer transfer, bool in_window = false) {
        return [transfer, in_window](const Case&, const Area& a, std::string& e) {
            return MakeLibraryWay(transfer, in_window, a, e);
        };
    };
    auto raw = [](RawXlib kind) {
        return [kind](const Case&, const Area& a, std::string& e) { return MakeRawXlibWay(kind, a, e); };
    };
    // The library's ways each have a slot of their own: its presents would be damage to
    // another's steady state. The references share one: none of them keeps anything.
    std::vector<NamedWay> ways = {
        {"ours_pixmap", library(LibraryTransfer::SharedPixmap), true, 0},
        {"ours_image", library(LibraryTransfer::SharedImage), true, 2},
        {"ours_plain", library(LibraryTransfer::Plain), true, 3},
        {"ours_window", library(LibraryTransfer::SharedPixmap, true), true, 4},
        {"ours_whole",
         [](const Case&, const Area& a, std::string& e) {
             return MakeLibraryWay(LibraryTransfer::SharedPixmap, false, a, e, false);
         },
         true, 5},
        // Told the frame's dirty rectangles at each unlock; the frame's own (each way alone).
        {"ours_changed",
         [](const Case&, const Area& a, std::string& e) {
             return MakeLibraryWay(LibraryTransfer::SharedPixmap, false, a, e, true, true);
         },
         false, 5},
        {"xshm_put", raw(RawXlib::PutImage), true, 1},
        {"pixmap_copy", raw(RawXlib::CopyArea), false, 1},
        {"fetch_present", raw(RawXlib::FetchAndPresent), true, 1},
        {"xshm_put_pitch", raw(RawXlib::PutImageScreenPitch), true, 1},
        {"checked_put_pitch", raw(RawXlib::CheckedPutImageScreenPitch), false, 1},
        {"xshm_put_changed", raw(RawXlib::PutImageChanged), false, 1},
        {"memory",
         [](const Case& c, const Area& a, std::string& e) {
             return MakeMemoryWay(!c.frame && !c.all, a, c.bytes_per_pixel, 0, e);
         },
         false, 1},
        {"memory_pitch",
         [](const Case& c, const Area& a, std::string& e) {
             return MakeMemoryWay(!c.frame && !c.all, a, c.bytes_per_pixel, c.screen_pitch, e);
         },
         false, 1},
    };
    // SDL decides once per start of its video subsystem whether window surfaces go through
    // a renderer, so one process measures one of its two ways: SCANPANE_BENCH_SDL=default
    // (left to SDL) or software (SDL_FRAMEBUFFER_ACCELERATION=0, the default here).
    const char* sdl = std::getenv("SCANPANE_BENCH_SDL");
    const bool accelerated = sdl != nullptr && std::string(sdl) == "default";
    if (SdlAvailable()) {
        ways.push_back(
            {accelerated ? "sdl_default" : "sdl_software",
             [accelerated](const Case&, const Area& a, std::string& e) { return MakeSdlWay(accelerated, a, e); }, false,
             1});
        ways.push_back(
            {accelerated ? "sdl_default_changed" : "sdl_changed",
             [accelerated](const Case&, const Area& a, std::string& e) { return MakeSdlWay(accelerated, a, e, true); },
             false, 1});
    }
    // SCANPANE_BENCH_WAYS=REGEX keeps only the ways whose names match.
    if (const char* only = std::getenv("SCANPANE_BENCH_WAYS")) {
        const std::regex keep(only);
        std::erase_if(ways, [&](const NamedWay& w) { return !std::regex_search(w.name, keep); });
    }
    return ways;
}

int EnvInt(const char* name, int fallback)
{
    const char* value = std::getenv(name);
    return value != nullptr && std::atoi(value) > 0 ? std::atoi(value) : fallback;
}

void SleepUntil(double wall_ns)
{
    timespec until{};
    until.tv_sec = static_cast<time_t>(wall_ns / 1e9);
    until.tv_nsec = static_cast<long>(wall_ns - static_cast<double>(until.tv_sec) * 1e9);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) != 0) {
    }
}

struct Live {
    std::string name;
    std::unique_ptr<Way> way;
    Area area;
    int steps = 1;              // a block
    std::vector<Costs> blocks;  // per step, one a round
    bool failed = false;
    int phase = 0;  // of the way's next frame
};

// Steps in a block: about 15 ms of work (two paced frames), at least one.
int BlockSteps(const Case& c, const std::string& way)
{
    if (c.frame) return 2;
    // About a nanosecond a byte for a fetch and a present, several times that without shared memory.
    double ns = static_cast<double>(c.area.pixels() * c.bytes_per_pixel);
    if (way == "ours_plain") ns *= 6;
    return static_cast<int>(std::clamp(15e6 / ns, 1.0, 200.0));
}

void MeasureCase(benchmark::State& state, const Case& c, pid_t server, int rounds, std::FILE* samples)
{
    std::string error;
    std::unique_ptr<DamagingClient> other;
    if (c.damaged && !(other = DamagingClient::Open(error))) {
        state.SkipWithError(error.c_str());
        return;
    }
    std::vector<Live> live;
    std::string skipped;
    for (const NamedWay& way : Ways()) {
        if (c.damaged && !way.when_damaged) continue;
        // Dirty rectangles are the demo frame's; elsewhere these would only repeat
        // another way (and the two SDL windows on one slot would hide each other).
        const std::string name = way.name;
        if (!c.frame && name.size() > 8 && name.ends_with("_changed")) continue;
        const Area area{c.area.x + (way.slot % 3) * c.slot_dx, c.area.y + (way.slot / 3) * c.slot_dy, c.area.width,
                        c.area.height};
        auto made = way.make(c, area, error);
        if (!made) {
            skipped += std::string(skipped.empty() ? "" : "; ") + way.name + ": " + error;
            continue;
        }
        live.push_back(Live{way.name, std::move(made), area, BlockSteps(c, way.name), {}, false});
    }

    // Each way's frames follow one another, as the demo's do: the dirty rectangles a
    // program would hand over are its last frame's dots and this one's.
    auto step = [&](Live& l) {
        std::uint8_t* memory = l.way->Begin();
        if (memory == nullptr) return false;
        const std::size_t bytes = l.way->bytes_per_pixel();
        if (c.frame) {
            DrawDemoFrame(memory, l.way->pitch(), l.area.width, l.area.height, bytes, l.phase);
            std::vector<Area> changed = DemoFrameDots(l.area.width, l.area.height, bytes, l.phase - 1);
            const std::vector<Area> now = DemoFrameDots(l.area.width, l.area.height, bytes, l.phase);
            changed.insert(changed.end(), now.begin(), now.end());
            l.way->Changed(changed);
        } else if (c.all) {
            const int value = (l.phase & 1) != 0 ? 0x33 : 0xCC;
            std::uint8_t* row = memory;
            for (int y = 0; y < l.area.height; ++y, row += l.way->pitch())
                std::memset(row, value, static_cast<std::size_t>(l.area.width) * bytes);
            l.way->Changed({Area{0, 0, l.area.width, l.area.height}});
        } else {
            l.way->Changed({});
        }
        ++l.phase;
        return l.way->End();
    };
    // One step of each unmeasured: pages touched the first time, anything set up lazily.
    for (Live& l : live) {
        if (other) other->Draw(l.area);
        l.failed = !step(l);
    }

    std::mt19937 random(std::random_device{}());
    std::vector<Live*> order;
    for (Live& l : live) order.push_back(&l);
    CostMeter meter(server);
    for (auto _ : state) {
        for (int round = 0; round < rounds; ++round) {
            std::shuffle(order.begin(), order.end(), random);
            for (Live* l : order) {
                if (l->failed) continue;
                Costs before = meter.total();
                double work_ns = 0;
                meter.Start();
                for (int i = 0; i < l->steps && !l->failed; ++i) {
                    if (other) {
                        // The other client's drawing is its own cost, not the way's.
                        meter.Stop();
                        other->Draw(l->area);
                        meter.Start();
                    }
                    const double start = WallNs();
                    l->failed = !step(*l);
                    work_ns += WallNs() - start;
                    // A paced frame's idle time is measured too: whatever the client or
                    // the server does in the background between frames counts.
                    if (c.frame) SleepUntil(start + kFrameNs);
                }
                meter.Stop();
                const Costs& after = meter.total();
                const double n = l->steps;
                l->blocks.push_back(Costs{work_ns / n, (after.client_ns - before.client_ns) / n,
                                          (after.server_ns - before.server_ns) / n});
            }
        }
    }

    auto median = [](std::vector<double> v) {
        if (v.empty()) return 0.0;
        std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
        return v[v.size() / 2];
    };
    for (Live& l : live) {
        if (l.failed) {
            skipped += std::string(skipped.empty() ? "" : "; ") + l.name + ": a step failed";
            continue;
        }
        std::vector<double> cpu;
        for (std::size_t r = 0; r < l.blocks.size(); ++r) {
            const Costs& b = l.blocks[r];
            cpu.push_back((b.client_ns + b.server_ns) / 1e3);
            if (samples != nullptr)
                std::fprintf(samples, "%s\t%s\t%zu\t%.3f\t%.3f\t%.3f\t%zu\t%s\n", c.name.c_str(), l.name.c_str(), r,
                             b.wall_ns / 1e3, b.client_ns / 1e3, b.server_ns / 1e3, c.area.pixels(),
                             l.way->note().c_str());
        }
        state.counters[l.name + "_cpu_us"] = median(cpu);
    }
    if (samples != nullptr) std::fflush(samples);
    if (!meter.server_measured()) skipped += std::string(skipped.empty() ? "" : "; ") + "server CPU not measured";
    state.SetLabel(skipped);
}

void Register(const Case& base, pid_t server, int rounds, std::FILE* samples)
{
    for (bool damaged : {false, true}) {
        if (damaged && base.all) continue;
        Case c = base;
        c.damaged = damaged;
        c.name = base.name + "/" + std::to_string(c.area.width) + "x" + std::to_string(c.area.height) + "/" +
                 (damaged ? "damaged" : "steady");
        benchmark::RegisterBenchmark(
            c.name.c_str(),
            [c, server, rounds, samples](benchmark::State& state) { MeasureCase(state, c, server, rounds, samples); })
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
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
    const int rounds = bench::EnvInt("SCANPANE_BENCH_ROUNDS", 15);
    std::FILE* samples = nullptr;
    if (const char* path = std::getenv("SCANPANE_BENCH_SAMPLES")) {
        samples = std::fopen(path, "a");
        if (samples == nullptr) {
            std::fprintf(stderr, "scanpane_bench: cannot write %s\n", path);
            return 1;
        }
    }
    Display* display = connection->display();
    const int width = DisplayWidth(display, connection->screen());
    const int height = DisplayHeight(display, connection->screen());
    const std::size_t bytes = bench::ScreenBytesPerPixel(display);
    const std::size_t pitch = bench::ScreenPitch(display);

    // The demo form's client area where it first appears, and larger rectangles from the
    // same corner, each in six slots (three across, two down), as far as the screen has room.
    const bench::Area demo{247, 119, 366, 270};
    const bench::Area areas[] = {demo, {247, 119, 1920, 1080}, {0, 0, 3840, 2160}};
    for (const bench::Area& area : areas) {
        const int dx = std::max(3840, area.width);
        const int dy = std::max(2160, area.height);
        if (area.x + 2 * dx + area.width > width || area.y + dy + area.height > height) continue;
        bench::Register(bench::Case{"lock", area, dx, dy, false, false, false, bytes, pitch}, server, rounds, samples);
        bench::Register(bench::Case{"all", area, dx, dy, false, true, false, bytes, pitch}, server, rounds, samples);
    }
    // The frame's slots start further left, so that three fit across 1280 pixels.
    const bench::Area frame{100, 119, demo.width, demo.height};
    if (frame.x + 2 * 380 + frame.width <= width && frame.y + 300 + frame.height <= height)
        bench::Register(bench::Case{"frame", frame, 380, 300, true, false, false, bytes, pitch}, server, rounds,
                        samples);

    benchmark::AddCustomContext("screen", std::to_string(width) + "x" + std::to_string(height) + "x" +
                                              std::to_string(DefaultDepth(display, connection->screen())));
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (samples != nullptr) std::fclose(samples);
    return 0;
}
