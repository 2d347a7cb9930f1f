// Lock + Unlock of a screen rectangle as the control does it (DirectDrawCreate, the
// primary surface, Lock and Unlock through the public calls), by each way the X11
// driver can move pixels, against the raw Xlib calls of the fastest way: XCopyArea from
// the root into a shared pixmap and back, each followed by XSync. The "_window" ones
// present into a window of the program's that covers the rectangle, as the driver does
// under XWayland or a compositing manager, instead of onto the root.
#include <benchmark/benchmark.h>

#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>

#include <cstdio>
#include <memory>
#include <string>

#include "scanpane/ddraw/ddraw.h"
#include "ddraw/x11_display_driver.h"
#include "x11/connection.h"
#include "x11/graphics_context.h"
#include "x11/pixmap.h"
#include "x11/shm_segment.h"

using namespace kernel;
using namespace ddraw;

namespace {

struct Size {
    const char* name;
    int width;    // 0: the whole screen
    int height;
};

// The demo form's client area where it first appears, or the whole screen.
RECT Area(const Size& size, int screen_width, int screen_height)
{
    // Only the width is tested. The edges are exclusive: 366 x 270 gives 247, 119, 613, 389.
    if (size.width == 0) return RECT{0, 0, screen_width, screen_height};
    return RECT{247, 119, 247 + size.width, 119 + size.height};
}

void CountPixels(benchmark::State& state, const RECT& r)
{
    // A plain counter, reported as set and not divided by the iterations: 366 x 270 gives 98820.
    state.counters["pixels"] = static_cast<double>((r.right - r.left) * (r.bottom - r.top));
}

// A mapped window of the program's over the rectangle, listed in the connection's
// registry as the window system lists the forms' windows.
class ProgramWindowOver {
public:
    // Without a connection window_ stays 0, which tells the destructor that there is nothing to
    // unlist or destroy.
    explicit ProgramWindowOver(const RECT& r) : connection_(x11::Connection::Shared())
    {
        if (!connection_) return;
        Display* display = connection_->display();
        const auto width = static_cast<unsigned>(r.right - r.left);
        const auto height = static_cast<unsigned>(r.bottom - r.top);
        XSetWindowAttributes attributes{};
        // A window manager leaves such a window alone, so it keeps the position and size given
        // here.
        attributes.override_redirect = True;
        window_ = XCreateWindow(display, connection_->root(), r.left, r.top, width, height, 0, CopyFromParent,
                                InputOutput, CopyFromParent, CWOverrideRedirect, &attributes);
        XMapWindow(display, window_);
        XSync(display, False);
        // Listed only after XSync, when the server has processed the creation and the mapping.
        connection_->windows().Update(x11::ProgramWindow{window_, r.left, r.top, width, height, true});
    }
    ~ProgramWindowOver()
    {
        if (window_ == 0) return;
        // Removed from the registry first, while the window still exists.
        connection_->windows().Remove(window_);
        XDestroyWindow(connection_->display(), window_);
        XSync(connection_->display(), False);
    }
    ProgramWindowOver(const ProgramWindowOver&) = delete;
    ProgramWindowOver& operator=(const ProgramWindowOver&) = delete;

private:
    // Shared ownership keeps the connection open until the destructor has destroyed the window on
    // it.
    std::shared_ptr<x11::Connection> connection_;
    Window window_ = 0;
};

// Times Lock and Unlock alone: the driver, the object, the surface and the window are set up
// before the loop and taken down after it.
void ControlLockUnlock(benchmark::State& state, ddraw::X11Transfer way, ddraw::X11Present present, Size size)
{
    auto driver = ddraw::MakeX11Driver(way, present);
    // Entered before DirectDrawCreate and left when the function returns, so it spans all the
    // library calls below, the releases included.
    ddraw::ActiveDriverScope scope(*driver);
    IDirectDraw* object = nullptr;
    if (DirectDrawCreate(nullptr, &object, nullptr) != DD_OK || object == nullptr) {
        state.SkipWithError("no display");
        return;
    }
    object->SetCooperativeLevel(1, DDSCL_NORMAL);
    DDSURFACEDESC desc{};
    desc.dwSize = sizeof desc;
    desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
    IDirectDrawSurface* surface = nullptr;
    if (object->CreateSurface(&desc, &surface, nullptr) != DD_OK) {
        // No surface exists on this path, so only the object is released.
        object->Release();
        state.SkipWithError("no primary surface");
        return;
    }
    // Gives the surface's size, which the whole-screen case needs for its rectangle.
    surface->GetSurfaceDesc(&desc);
    const RECT area = Area(size, static_cast<int>(desc.dwWidth), static_cast<int>(desc.dwHeight));
    std::unique_ptr<ProgramWindowOver> window;
    // Declared outside the if so that the window lasts through the loop; it is destroyed on
    // return, after the surface and the object are released.
    if (present == ddraw::X11Present::Window) window = std::make_unique<ProgramWindowOver>(area);
    for (auto _ : state) {
        // A new copy each time, since Lock takes a non-const pointer and area is needed unchanged
        // for the next iteration and for CountPixels().
        RECT r = area;
        if (surface->Lock(&r, &desc, 0, nullptr) != DD_OK) {
            // Leaves the loop instead of returning, so that the releases below still run.
            state.SkipWithError("lock failed");
            break;
        }
        // Makes the pointer count as used. No pixel is written, so the figure is the cost of the
        // lock and unlock without any drawing.
        benchmark::DoNotOptimize(desc.lpSurface);
        surface->Unlock(desc.lpSurface);
    }
    CountPixels(state, area);
    surface->Release();
    object->Release();
}

// The baseline for ControlLockUnlock(): the same rectangles, without the library's own work. Each
// missing feature skips the benchmark with a message instead of failing the program.
void RawXlib(benchmark::State& state, Size size)
{
    auto connection = x11::Connection::Shared();
    if (!connection) {
        state.SkipWithError("no display");
        return;
    }
    Display* display = connection->display();
    const int screen = connection->screen();
    const Window root = connection->root();
    const int width = DisplayWidth(display, screen);
    const int height = DisplayHeight(display, screen);
    int major = 0;
    int minor = 0;
    Bool pixmaps = False;
    // Having the extension is not enough: a server can offer shared images without shared pixmaps,
    // and reports that in the last argument of the version query.
    if (!XShmQueryExtension(display) || !XShmQueryVersion(display, &major, &minor, &pixmaps) ||
        !pixmaps) {
        state.SkipWithError("no shared pixmaps");
        return;
    }
    x11::ShmSegment::Outcome outcome;
    // Four bytes a pixel is room enough for every depth served.
    auto segment = x11::ShmSegment::Create(
        display, static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4, outcome);
    if (!segment) {
        state.SkipWithError("no shared memory");
        return;
    }
    // The pixmap uses the segment's memory as its storage. It is declared after the segment, so it
    // is destroyed before it.
    x11::UniquePixmap pixmap(
        display, XShmCreatePixmap(display, root, reinterpret_cast<char*>(segment->data()),
                                  segment->info(), static_cast<unsigned>(width),
                                  static_cast<unsigned>(height),
                                  static_cast<unsigned>(DefaultDepth(display, screen))));
    // IncludeInferiors makes the copies take in the windows on the root, in both directions. With
    // graphics exposures left on, the copies would queue events that nothing here reads.
    XGCValues values{};
    values.subwindow_mode = IncludeInferiors;
    values.graphics_exposures = False;
    x11::UniqueGC gc(display, root, GCSubwindowMode | GCGraphicsExposures, values);

    const RECT r = Area(size, width, height);
    const auto w = static_cast<unsigned>(r.right - r.left);
    const auto h = static_cast<unsigned>(r.bottom - r.top);
    for (auto _ : state) {
        // The pixmap is as large as the screen, so the same coordinates serve on both sides.
        XCopyArea(display, root, pixmap.get(), gc.get(), r.left, r.top, w, h, r.left, r.top);
        // XCopyArea only queues a request. Waiting here puts the server's work into the measured
        // time and finishes the fetch before the copy back begins.
        XSync(display, False);
        XCopyArea(display, pixmap.get(), root, gc.get(), r.left, r.top, w, h, r.left, r.top);
        XSync(display, False);
    }
    CountPixels(state, r);
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    const Size sizes[] = {{"366x270", 366, 270}, {"full_screen", 0, 0}};
    const std::pair<const char*, ddraw::X11Transfer> ways[] = {
        {"shared_pixmap", ddraw::X11Transfer::SharedPixmap},
        {"shared_image", ddraw::X11Transfer::SharedImage},
        {"plain", ddraw::X11Transfer::Plain},
    };
    const std::pair<const char*, ddraw::X11Present> presents[] = {
        {"", ddraw::X11Present::Root},
        {"_window", ddraw::X11Present::Window},
    };
    // Each size gives one raw benchmark and 3 x 2 control ones, so two sizes make 14, with names
    // such as lock_unlock/control_shared_pixmap_window/366x270.
    for (const Size& size : sizes) {
        // Real time is used because the X server does much of the work in another process, where
        // this one's CPU clock does not see it.
        benchmark::RegisterBenchmark((std::string("lock_unlock/raw_xlib/") + size.name).c_str(),
                                     RawXlib, size)
            ->UseRealTime()
            ->Unit(benchmark::kMicrosecond);
        for (const auto& [name, way] : ways) {
            for (const auto& [suffix, present] : presents) {
                benchmark::RegisterBenchmark(
                    (std::string("lock_unlock/control_") + name + suffix + "/" + size.name).c_str(),
                    ControlLockUnlock, way, present, size)
                    ->UseRealTime()
                    ->Unit(benchmark::kMicrosecond);
            }
        }
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
