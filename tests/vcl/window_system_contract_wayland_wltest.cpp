// The window system's contract on Wayland: on each test compositor, with sway's IPC in
// the part of the user where the compositor is sway (weston has none: its runs leave the
// outside cases out), and on a private weston killed for the loss.
#include "vcl/window_system_contract.h"

#include <poll.h>
#include <signal.h>
#include <wayland-client.h>

#include <chrono>
#include <cstdlib>
#include <map>

#include "support/wayland_desktop.h"
#include "support/wayland_private_compositor.h"
#include "wayland/window_system.h"
#include "wayland/connection.h"

namespace contract {
namespace {

using testsupport::SwayMsg;

class WaylandSystem final : public SystemUnderTest {
public:
    void UseFixtureServer() override
    {
        desktop_ = testsupport::UseWaylandDesktop();
        ASSERT_FALSE(desktop_.socket.empty());
        // Tiled, a form would take the tile's size: the contract's forms float at their own,
        // with no border to take from the size a resize sets.
        if (desktop_.sway()) {
            SwayMsg(desktop_, "'for_window [title=\"^Contract \"] floating enable'");
            SwayMsg(desktop_, "'for_window [title=\"^Contract \"] border none'");
        }
    }

    void UseOwnServer() override
    {
        own_ = std::make_unique<testsupport::PrivateCompositor>();
        ASSERT_FALSE(own_->desktop().socket.empty());
        own_->Use();
        desktop_ = own_->desktop();
    }

    std::unique_ptr<vcl::WindowSystem> Open() override { return vcl::OpenWaylandWindowSystem(); }

    // A form's surface is the registry's newest entry when it is made.
    void Made(kernel::HWND window) override
    {
        const auto& all = wayland::Connection::Shared()->surfaces().All();
        ASSERT_FALSE(all.empty());
        surfaces_[window] = all.back().surface;
    }

    std::optional<Entry> EntryOf(kernel::HWND window) const override
    {
        const auto made = surfaces_.find(window);
        if (made == surfaces_.end()) return std::nullopt;
        for (const wayland::ProgramSurface& s : wayland::Connection::Shared()->surfaces().All())
            if (s.surface == made->second) return Entry{s.x, s.y, s.width, s.height, s.viewable};
        return std::nullopt;
    }

    void KillOwnServer() override { kill(own_->pid(), SIGKILL); }

    std::string LostMessage() const override
    {
        return "lost the connection to the Wayland compositor " + desktop_.socket;
    }

    bool Seen(const std::string& caption) override { return Node(SwayMsg(desktop_, "-t get_tree"), caption) != npos; }

    std::optional<std::pair<int, int>> SeenSize(const std::string& caption) override
    {
        const std::string tree = SwayMsg(desktop_, "-t get_tree");
        const std::size_t node = Node(tree, caption);
        if (node == npos) return std::nullopt;
        const std::size_t rect = tree.find("\"window_rect\":", node);
        const int scale = wayland::Connection::Shared()->output_scale();
        return std::pair(testsupport::SwayNumber(tree, rect, "width") * scale,
                         testsupport::SwayNumber(tree, rect, "height") * scale);
    }

    void ResizeFromOutside(const std::string& caption, int width, int height) override
    {
        const int scale = wayland::Connection::Shared()->output_scale();
        SwayMsg(desktop_, Criteria(caption) + " resize set " + std::to_string(width / scale) + " " +
                              std::to_string(height / scale) + "'");
    }

    void RequestClose(const std::string& caption) override { SwayMsg(desktop_, Criteria(caption) + " kill'"); }

    // Reads what the socket has into libwayland's queue, handling none of it, until the
    // queue holds something.
    bool QueueCloseUnread(const std::string& caption) override
    {
        RequestClose(caption);
        wl_display* display = wayland::Connection::Shared()->display();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            if (wl_display_prepare_read(display) != 0) return true;
            wl_display_flush(display);
            pollfd fd{wl_display_get_fd(display), POLLIN, 0};
            if (poll(&fd, 1, 100) > 0) {
                if (wl_display_read_events(display) != 0) return false;
            } else {
                wl_display_cancel_read(display);
            }
        }
        return false;
    }

private:
    static constexpr std::size_t npos = std::string::npos;

    // Sway's criteria for the window titled caption, opening a quoted command.
    static std::string Criteria(const std::string& caption) { return "'[title=\"^" + caption + "$\"]"; }

    // The start of the node of the window titled caption in sway's tree; npos when none.
    static std::size_t Node(const std::string& tree, const std::string& caption)
    {
        const std::size_t name = tree.find("\"name\": \"" + caption + "\"");
        return name == npos ? npos : tree.rfind("\"rect\":", name);
    }

    testsupport::WaylandDesktop desktop_;
    std::unique_ptr<testsupport::PrivateCompositor> own_;
    std::map<kernel::HWND, wl_surface*> surfaces_;
};

}  // namespace

SCANPANE_WINDOW_SYSTEM_CONTRACT(Wayland, (System{"Wayland", [] { return std::make_unique<WaylandSystem>(); }}));

}  // namespace contract
