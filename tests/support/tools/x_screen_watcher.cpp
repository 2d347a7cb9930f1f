// Another program looking at the screen as fast as the server lets it, without a grab:
// each look reads one row of the root window in one request, and compares the pixels at
// every STEP-th column of it. A program that draws one frame in several places must
// never be seen with some of them drawn and not the others.
//   x_screen_watcher X Y WIDTH STEP SEEN
// It writes "watching" on standard error after its first look, "seen N" once it has seen
// the row change SEEN times, and at SIGUSR1 "looks L changes C mixed M" (M looks whose
// pixels differed, the first of them described after) before it exits.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 6) {
        std::fprintf(stderr, "usage: x_screen_watcher X Y WIDTH STEP SEEN\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "x_screen_watcher: cannot open %s\n", XDisplayName(nullptr));
        return 1;
    }
    const int x = std::atoi(argv[1]);
    const int y = std::atoi(argv[2]);
    const int width = std::atoi(argv[3]);
    const int step = std::atoi(argv[4]);
    const long seen = std::atol(argv[5]);
    if (width <= 0 || step <= 0) return 2;
    // Blocked, SIGUSR1 is looked for between two looks, never in one.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGUSR1);
    sigprocmask(SIG_BLOCK, &stop, nullptr);

    const Window root = DefaultRootWindow(display);
    std::vector<unsigned long> previous;
    std::vector<unsigned long> now;
    long looks = 0;
    long changes = 0;
    long mixed = 0;
    std::string first_mixed;
    for (;;) {
        XImage* image = XGetImage(display, root, x, y, static_cast<unsigned>(width), 1, AllPlanes, ZPixmap);
        if (image == nullptr) {
            std::fprintf(stderr, "x_screen_watcher: the row could not be read\n");
            return 1;
        }
        now.clear();
        for (int column = 0; column < width; column += step) now.push_back(XGetPixel(image, column, 0));
        XDestroyImage(image);
        if (++looks == 1) std::fprintf(stderr, "watching\n");
        bool same = true;
        for (unsigned long pixel : now) same = same && pixel == now.front();
        if (!same && mixed++ == 0) {
            for (unsigned long pixel : now) first_mixed += " " + std::to_string(pixel);
        }
        if (now != previous && !previous.empty() && ++changes == seen) std::fprintf(stderr, "seen %ld\n", seen);
        previous.swap(now);

        sigset_t pending;
        sigpending(&pending);
        if (sigismember(&pending, SIGUSR1)) {
            std::fprintf(stderr, "looks %ld changes %ld mixed %ld%s%s\n", looks, changes, mixed,
                         first_mixed.empty() ? "" : ", the first:", first_mixed.c_str());
            return 0;
        }
    }
}
