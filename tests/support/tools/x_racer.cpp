// Another program drawing as fast as the server lets it: into a rectangle of a drawable,
// a small fill in its top-left corner, then a fill of all of it, each in a new colour and
// each synced, until it is killed. A lock taken meanwhile must hold one of the pictures
// the screen showed, never the corner of one and the rest of another.
//   x_racer DRAWABLE X Y WIDTH HEIGHT CORNER [REST]    (DRAWABLE 0: the root window)
// REST, in microseconds, is the most it rests between two rounds (a random time up to
// it): quiet moments let a damage tracker go back to reading only what changed.
// Colours are 24-bit: 0x1NNNNN for corners, 0x2NNNNN for whole fills.
// It writes "racing" on standard error once it is ready for SIGUSR1. At SIGUSR1 it holds
// a corner on the screen (drawn afresh and synced), writes "held N" (N counts the holds)
// and draws on at the next SIGUSR1: a test sees the corner when it knows one is there.
#include <X11/Xlib.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <thread>

int main(int argc, char** argv)
{
    if (argc != 7 && argc != 8) {
        std::fprintf(stderr, "usage: x_racer DRAWABLE X Y WIDTH HEIGHT CORNER [REST]\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "x_racer: cannot open %s\n", XDisplayName(nullptr));
        return 1;
    }
    Drawable drawable = std::strtoul(argv[1], nullptr, 0);
    if (drawable == 0) drawable = DefaultRootWindow(display);
    const int x = std::atoi(argv[2]);
    const int y = std::atoi(argv[3]);
    const auto width = static_cast<unsigned>(std::atoi(argv[4]));
    const auto height = static_cast<unsigned>(std::atoi(argv[5]));
    const auto corner = static_cast<unsigned>(std::atoi(argv[6]));
    const int rest = argc == 8 ? std::atoi(argv[7]) : 0;
    std::minstd_rand random(42);
    // Over the windows inside the drawable too, as a program drawing on the screen would.
    XGCValues values{};
    values.subwindow_mode = IncludeInferiors;
    GC gc = XCreateGC(display, drawable, GCSubwindowMode, &values);
    // Blocked, SIGUSR1 waits to be asked for, never interrupts a round.
    sigset_t hold;
    sigemptyset(&hold);
    sigaddset(&hold, SIGUSR1);
    sigprocmask(SIG_BLOCK, &hold, nullptr);
    std::fprintf(stderr, "racing\n");
    int holds = 0;
    for (unsigned long n = 0;; n = (n + 1) & 0xFFFFF) {
        XSetForeground(display, gc, 0x100000 | n);
        XFillRectangle(display, drawable, gc, x, y, corner, corner);
        XSync(display, False);
        sigset_t pending;
        sigpending(&pending);
        if (sigismember(&pending, SIGUSR1)) {
            // The corner may be gone already, drawn over meanwhile: held is drawn afresh.
            int number = 0;
            sigwait(&hold, &number);
            XFillRectangle(display, drawable, gc, x, y, corner, corner);
            XSync(display, False);
            std::fprintf(stderr, "held %d\n", ++holds);
            sigwait(&hold, &number);
        }
        XSetForeground(display, gc, 0x200000 | n);
        XFillRectangle(display, drawable, gc, x, y, width, height);
        XSync(display, False);
        if (rest > 0) std::this_thread::sleep_for(std::chrono::microseconds(random() % static_cast<unsigned>(rest)));
    }
}
