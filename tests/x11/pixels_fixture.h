#pragma once
// A display library session on the test's Xvfb by one transfer way and one present way,
// its rectangle a window of the program's in the window way, and another X client that
// draws into it and reads the screen back.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <cstdint>
#include <memory>
#include <string>

#include "x11/display_driver.h"
#include "support/direct_draw_session.h"
#include "support/transfer_names.h"
#include "support/x_client.h"
#include "support/xvfb_server.h"
#include "x11/connection.h"

namespace testsupport {

constexpr RECT kRect{200, 100, 300, 160};
constexpr int kWidth = kRect.right - kRect.left;
constexpr int kHeight = kRect.bottom - kRect.top;

class ChangedPixelsFixture {
protected:
    void Open(ddraw::X11Transfer transfer, ddraw::X11Present present)
    {
        ASSERT_FALSE(testsupport::UseXvfbDisplay().empty());
        connection = x11::Connection::Shared();
        ASSERT_NE(connection, nullptr);
        client = std::make_unique<testsupport::XClient>();
        ASSERT_NE(client->display(), nullptr);
        mask = client->DepthMask();
        Display* display = connection->display();
        // In the window way the rectangle is a window of this program's, listed in the
        // registry as the window system would list it.
        if (present == ddraw::X11Present::Window) {
            XSetWindowAttributes attributes{};
            attributes.background_pixmap = None;
            attributes.override_redirect = True;
            window =
                XCreateWindow(display, connection->root(), kRect.left, kRect.top, kWidth, kHeight, 0, CopyFromParent,
                              InputOutput, CopyFromParent, CWBackPixmap | CWOverrideRedirect, &attributes);
            XMapWindow(display, window);
            XSync(display, False);
            connection->windows().Update(x11::ProgramWindow{window, kRect.left, kRect.top, kWidth, kHeight, true});
        }
        driver = ddraw::MakeX11Driver(transfer, present);
        session = std::make_unique<testsupport::DirectDrawSession>(driver.get());
        ASSERT_EQ(session->surface_result, DD_OK);
    }

    void Close()
    {
        session.reset();
        if (window != None) {
            connection->windows().Remove(window);
            XDestroyWindow(connection->display(), window);
            XSync(connection->display(), False);
        }
    }

    // The other program fills a square of the screen (of this program's window, in the
    // window way) and waits until the server has drawn it.
    void OtherDraws(int x, int y, int size, std::uint32_t pixel)
    {
        Display* other = client->display();
        const Drawable into = window != None ? window : client->root();
        const int dx = window != None ? kRect.left : 0;
        const int dy = window != None ? kRect.top : 0;
        GC gc = XCreateGC(other, into, 0, nullptr);
        XSetSubwindowMode(other, gc, IncludeInferiors);
        XSetForeground(other, gc, pixel);
        XFillRectangle(other, into, gc, x - dx, y - dy, static_cast<unsigned>(size), static_cast<unsigned>(size));
        XFreeGC(other, gc);
        XSync(other, False);
    }

    std::shared_ptr<x11::Connection> connection;
    std::unique_ptr<testsupport::XClient> client;
    std::uint32_t mask = 0;
    Window window = None;
    std::unique_ptr<ddraw::DisplayDriver> driver;
    std::unique_ptr<testsupport::DirectDrawSession> session;
};

// The transfer way and the present way, as in "SharedPixmapIntoAWindow".
inline std::string WaysName(ddraw::X11Transfer transfer, ddraw::X11Present present)
{
    return std::string(ddraw::WayName(transfer)) +
           (present == ddraw::X11Present::Window ? "IntoAWindow" : "OntoTheRoot");
}

inline const auto kTransfers =
    testing::Values(ddraw::X11Transfer::SharedPixmap, ddraw::X11Transfer::SharedImage, ddraw::X11Transfer::Plain);
inline const auto kPresents = testing::Values(ddraw::X11Present::Root, ddraw::X11Present::Window);

}  // namespace testsupport
