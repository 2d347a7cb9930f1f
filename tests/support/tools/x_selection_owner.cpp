// Waits until a selection on DISPLAY has an owner: how a fixture script knows that a
// window manager (WM_S0) or compositing manager has taken the screen.
//   x_selection_owner SELECTION SECONDS    exit 0 once owned, 1 at the deadline
#include <X11/Xlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: x_selection_owner SELECTION SECONDS\n");
        return 2;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(std::atoi(argv[2]));
    Display* display = nullptr;
    for (;;) {
        if (display == nullptr) display = XOpenDisplay(nullptr);
        if (display != nullptr) {
            const Atom selection = XInternAtom(display, argv[1], False);
            if (XGetSelectionOwner(display, selection) != 0) {
                XCloseDisplay(display);
                return 0;
            }
        }
        if (std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::fprintf(stderr, "x_selection_owner: nobody owns %s on %s\n", argv[1], XDisplayName(nullptr));
    if (display != nullptr) XCloseDisplay(display);
    return 1;
}
