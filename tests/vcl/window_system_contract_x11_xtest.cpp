// The window system's contract on X11: on each test server, with a second client in
// the part of the user and the window manager, and on a private server killed for the
// loss.
// gtest first: Xlib's None macro would break its headers.
#include "vcl/window_system_contract.h"

#include <X11/Xlib.h>
#include <stdlib.h>

#include "support/private_xvfb.h"
#include "support/x_window_probe.h"
#include "support/xvfb_server.h"
#include "x11/window_system.h"
#include "x11/connection.h"

namespace contract {
namespace {

using testsupport::PollUntil;
using testsupport::XWindowProbe;

class X11System final : public SystemUnderTest {
public:
    void UseFixtureServer() override
    {
        display_ = testsupport::UseXvfbDisplay();
        ASSERT_FALSE(display_.empty());
        probe_ = std::make_unique<XWindowProbe>();
    }

    void UseOwnServer() override
    {
        server_ = std::make_unique<testsupport::PrivateXvfb>("1280x1024x24");
        ASSERT_FALSE(server_->display().empty());
        display_ = server_->display();
        setenv("DISPLAY", display_.c_str(), 1);
    }

    std::unique_ptr<vcl::WindowSystem> Open() override { return vcl::OpenX11WindowSystem(); }

    void Made(kernel::HWND) override {}

    std::optional<Entry> EntryOf(kernel::HWND window) const override
    {
        const auto id = static_cast<Window>(window);
        for (const x11::ProgramWindow& w : x11::Connection::Shared()->windows().All())
            if (w.id == id) return Entry{w.x, w.y, w.width, w.height, w.viewable};
        return std::nullopt;
    }

    void KillOwnServer() override { server_->Kill(); }

    std::string LostMessage() const override { return "lost the connection to the X server " + display_; }

    bool Seen(const std::string& caption) override
    {
        const Window id = Find(*probe_, caption);
        return id != 0 && probe_->Viewable(id);
    }

    std::optional<std::pair<int, int>> SeenSize(const std::string& caption) override
    {
        const auto geometry = probe_->GetGeometry(Find(*probe_, caption));
        if (!geometry) return std::nullopt;
        return std::pair(geometry->width, geometry->height);
    }

    void ResizeFromOutside(const std::string& caption, int width, int height) override
    {
        const Window id = Find(*probe_, caption);
        XResizeWindow(probe_->display(), id, static_cast<unsigned>(width), static_cast<unsigned>(height));
        probe_->Sync();
    }

    // A connection of its own: the caller may be on another thread than the probe's.
    void RequestClose(const std::string& caption) override
    {
        XWindowProbe user;
        user.SendDeleteWindow(Find(user, caption));
        user.Sync();
    }

    bool QueueCloseUnread(const std::string& caption) override
    {
        RequestClose(caption);
        Display* display = x11::Connection::Shared()->display();
        return PollUntil([&] {
            XSync(display, False);
            return XQLength(display) > 0;
        });
    }

private:
    // The top-level window whose UTF-8 title is caption; 0 when none.
    static Window Find(XWindowProbe& probe, const std::string& caption)
    {
        Window root = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(probe.display(), probe.root(), &root, &parent, &children, &count)) return 0;
        Window found = 0;
        for (unsigned i = 0; i < count && found == 0; ++i)
            if (probe.GetText(children[i], "_NET_WM_NAME") == caption) found = children[i];
        if (children != nullptr) XFree(children);
        return found;
    }

    std::string display_;
    std::unique_ptr<XWindowProbe> probe_;
    std::unique_ptr<testsupport::PrivateXvfb> server_;
};

}  // namespace

SCANPANE_WINDOW_SYSTEM_CONTRACT(X11, (System{"X11", [] { return std::make_unique<X11System>(); }}));

}  // namespace contract
