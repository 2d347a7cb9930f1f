// gtest first: Xlib's None macro (from the screen's pixel type) would break its headers.
#include <gtest/gtest.h>

#include "support/wayland_desktop.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>

namespace testsupport {
namespace {

// A missing file gives "", with no failure of its own, so callers decide which files have to be
// there.
std::string ReadLine(const std::string& path)
{
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// weston's screenshooter, as its protocol defines it: shoot(output, buffer), then done.
const wl_interface* const kShootTypes[] = {&wl_output_interface, &wl_buffer_interface};
// "oo" takes two objects, whose interfaces kShootTypes names in the same order. The request's
// place in this array is its opcode, the 0 that WestonScreenshot marshals.
const wl_message kScreenshooterRequests[] = {{"shoot", "oo", const_cast<const wl_interface**>(kShootTypes)}};
const wl_message kScreenshooterEvents[] = {{"done", "", nullptr}};
const wl_interface kScreenshooterInterface = {"weston_screenshooter", 1, 1,
                                              kScreenshooterRequests, 1, kScreenshooterEvents};

// The listeners hold a bare pointer to this, so it has to outlive every dispatch on its
// connection. A null pointer or a zero size means that weston has not told of it.
struct Shooter {
    wl_shm* shm = nullptr;
    wl_output* output = nullptr;
    wl_proxy* screenshooter = nullptr;
    int width = 0;
    int height = 0;
    bool done = false;
};

// Runs for each global during WestonScreenshot's first roundtrip. The first output is kept and
// later ones are passed over. Binding version 1 fixes which events kOutput has to handle.
const wl_registry_listener kRegistry = {
    .global =
        [](void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t) {
            auto* shooter = static_cast<Shooter*>(data);
            if (std::strcmp(interface, "wl_shm") == 0)
                shooter->shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
            else if (std::strcmp(interface, "wl_output") == 0 && shooter->output == nullptr)
                shooter->output = static_cast<wl_output*>(wl_registry_bind(registry, name, &wl_output_interface, 1));
            else if (std::strcmp(interface, "weston_screenshooter") == 0)
                shooter->screenshooter =
                    static_cast<wl_proxy*>(wl_registry_bind(registry, name, &kScreenshooterInterface, 1));
        },
    .global_remove = [](void*, wl_registry*, std::uint32_t) {},
};

// A wl_output bound at version 1 sends geometry and mode; the events left null belong to later
// versions. libwayland aborts on an event whose handler is null, so binding a higher version needs
// them filled in first.
const wl_output_listener kOutput = {
    .geometry = [](void*, wl_output*, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t, const char*,
                   const char*, std::int32_t) {},
    .mode =
        [](void* data, wl_output*, std::uint32_t flags, std::int32_t width, std::int32_t height, std::int32_t) {
            if ((flags & WL_OUTPUT_MODE_CURRENT) == 0) return;
            static_cast<Shooter*>(data)->width = width;
            static_cast<Shooter*>(data)->height = height;
        },
    .done = nullptr,
    .scale = nullptr,
    .name = nullptr,
    .description = nullptr,
};

void OnShot(void* data, wl_proxy*) { static_cast<Shooter*>(data)->done = true; }
const std::array<void (*)(void*, wl_proxy*), 1> kScreenshooterListener = {OnShot};

// Uses a connection of its own for one picture. wl_display_connect(nullptr) goes by
// WAYLAND_DISPLAY and XDG_RUNTIME_DIR, so these have to be set before the call.
ScreenPixels WestonScreenshot()
{
    ScreenPixels pixels;
    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr) {
        ADD_FAILURE() << "cannot connect to weston for a screenshot";
        return pixels;
    }
    Shooter shooter;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &kRegistry, &shooter);
    wl_display_roundtrip(display);
    if (shooter.output != nullptr) wl_output_add_listener(shooter.output, &kOutput, &shooter);
    // The binds were made inside the first roundtrip. This one waits until weston has answered
    // them, and the mode event among the answers brings the size checked below.
    wl_display_roundtrip(display);
    if (shooter.shm == nullptr || shooter.output == nullptr || shooter.screenshooter == nullptr || shooter.width <= 0 ||
        shooter.height <= 0) {
        ADD_FAILURE() << "weston offers no screenshooter (started without --debug?)";
    } else {
        const int stride = shooter.width * 4;
        // Four bytes a pixel and no padding between rows: 1024 x 768 gives a stride of 4096 and
        // 3145728 bytes.
        const std::size_t size = static_cast<std::size_t>(stride) * static_cast<std::size_t>(shooter.height);
        const int fd = memfd_create("screenshot", MFD_CLOEXEC);
        void* memory = MAP_FAILED;
        if (fd >= 0 && ftruncate(fd, static_cast<off_t>(size)) == 0)
            memory = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (memory != MAP_FAILED) {
            wl_shm_pool* pool = wl_shm_create_pool(shooter.shm, fd, static_cast<std::int32_t>(size));
            wl_buffer* buffer =
                wl_shm_pool_create_buffer(pool, 0, shooter.width, shooter.height, stride, WL_SHM_FORMAT_ARGB8888);
            // Has to come before the loop below dispatches, since an event that finds no listener
            // is dropped and done would stay false.
            wl_proxy_add_listener(shooter.screenshooter,
                                  reinterpret_cast<void (**)(void)>(
                                      const_cast<void (**)(void*, wl_proxy*)>(kScreenshooterListener.data())),
                                  &shooter);
            wl_proxy_marshal_flags(shooter.screenshooter, 0, nullptr, 1, 0, shooter.output, buffer);
            // Each dispatch sends what is queued and blocks for events. A negative result means
            // the connection broke, which ends the loop with done still false.
            while (!shooter.done && wl_display_dispatch(display) >= 0) {
            }
            if (shooter.done) {
                pixels.width = shooter.width;
                pixels.height = shooter.height;
                pixels.values.resize(size / 4);
                std::memcpy(pixels.values.data(), memory, size);
                // Clears the top byte, which holds no colour: 0xFF102030 becomes 0x102030, the
                // form PpmScreenshot gives too.
                for (std::uint32_t& value : pixels.values) value &= 0xFFFFFFu;
            } else {
                ADD_FAILURE() << "weston's screenshot did not come";
            }
            wl_buffer_destroy(buffer);
            wl_shm_pool_destroy(pool);
            munmap(memory, size);
        } else {
            ADD_FAILURE() << "no memory for a screenshot";
        }
        if (fd >= 0) close(fd);
    }
    if (shooter.screenshooter != nullptr) wl_proxy_destroy(shooter.screenshooter);
    if (shooter.output != nullptr) wl_output_destroy(shooter.output);
    if (shooter.shm != nullptr) wl_shm_destroy(shooter.shm);
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return pixels;
}

struct PipeCloser {
    void operator()(FILE* file) const { pclose(file); }
};

// Gathers the output as bytes, so a picture's zero bytes survive. When popen fails *status is left
// alone, so callers start it at -1 to have that count as a failure. Otherwise it is pclose's wait
// status, where an exit code of 1 shows as 256.
std::string Run(const std::string& command, int* status)
{
    std::unique_ptr<FILE, PipeCloser> pipe(popen(command.c_str(), "r"));
    std::string out;
    if (!pipe) return out;
    std::array<char, 65536> chunk;
    std::size_t n = 0;
    while ((n = std::fread(chunk.data(), 1, chunk.size(), pipe.get())) > 0) out.append(chunk.data(), n);
    *status = pclose(pipe.release());
    return out;
}

// A command's binary PPM (P6) on its standard output, read as 0xRRGGBB.
ScreenPixels PpmScreenshot(const std::string& command, const char* who)
{
    ScreenPixels pixels;
    int status = -1;
    const std::string ppm = Run(command, &status);
    int width = 0;
    int height = 0;
    int most = 0;
    int consumed = 0;
    // sscanf does not count %n, hence 3. One whitespace byte follows the header, then three bytes
    // a pixel: a 2 x 1 picture headed "P6 2 1 255" sets consumed to 10 and needs 11 + 6 = 17
    // bytes.
    if (status != 0 || std::sscanf(ppm.c_str(), "P6 %d %d %d%n", &width, &height, &most, &consumed) != 3 ||
        most != 255 || width <= 0 || height <= 0 ||
        ppm.size() < static_cast<std::size_t>(consumed + 1) + 3u * static_cast<std::size_t>(width * height)) {
        ADD_FAILURE() << who << " gave no screenshot (status " << status << ")";
        return pixels;
    }
    const auto* data = reinterpret_cast<const unsigned char*>(ppm.data() + consumed + 1);
    pixels.width = width;
    pixels.height = height;
    pixels.values.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (std::size_t i = 0; i < pixels.values.size(); ++i)
        pixels.values[i] = std::uint32_t{data[3 * i]} << 16 | std::uint32_t{data[3 * i + 1]} << 8 | data[3 * i + 2];
    return pixels;
}

// Makes text one word for the shell. Within single quotes just a single quote is special, so each
// one closes the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string Quoted(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// desktop_bus_client on the desktop's session bus: its output, or nothing (and a failure).
std::optional<std::string> BusClient(const WaylandDesktop& desktop, const std::string& arguments)
{
    int status = -1;
    // The address is set for this one command, not for the test's process. arguments goes in as
    // shell text, so callers quote what needs it. Standard error is joined in so that the failure
    // below can show the reason.
    std::string out = Run("DBUS_SESSION_BUS_ADDRESS=" + Quoted(desktop.bus) + " " SCANPANE_DESKTOP_BUS_CLIENT_PATH " " +
                              arguments + " 2>&1",
                          &status);
    if (status != 0) {
        ADD_FAILURE() << "desktop_bus_client " << arguments << " failed: " << out;
        return std::nullopt;
    }
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

// The code of each desktop that finds the window as `window` (or none) and gives the
// answer of `body` (JavaScript in both): GNOME Shell's Eval returns its value, a KWin
// script tells it.
std::optional<std::string> OnWindow(const WaylandDesktop& desktop, pid_t pid, const std::string& title,
                                    const std::string& body)
{
    // The title as a JavaScript string: the tests' titles hold no quote.
    const std::string name = "\"" + title + "\"";
    // A pid of 0 turns the process test into true, so the title alone decides.
    const std::string pid_match = pid == 0 ? "true" : "w.get_pid() === " + std::to_string(pid);
    const std::string match = pid_match + " && w.get_title() === " + name;
    // find gives undefined where no window matches, so a body has to test window before using it.
    // The function around the body is what lets it use return.
    if (desktop.gnome())
        return BusClient(desktop, "gnome-eval " + Quoted("(() => { const window = global.get_window_actors().map(a => "
                                                         "a.meta_window).find(w => " +
                                                         match + "); " + body + " })()"));
    const std::string kwin_match =
        (pid == 0 ? "true" : "w.pid === " + std::to_string(pid)) + " && w.caption === " + name;
    return BusClient(desktop, "kwin-script " + Quoted("const window = workspace.clientList().find(w => " + kwin_match +
                                                      "); tell((() => { " + body + " })());"));
}

}  // namespace

// With a prefix of /tmp/t/a the socket's name is read from /tmp/t/a.wayland. The socket and the
// runtime directory are required; a missing file for another field leaves it empty, or 1 for the
// scale. A failure returns before the environment is touched.
WaylandDesktop UseWaylandDesktop()
{
    WaylandDesktop desktop;
    const char* prefix = std::getenv("SCANPANE_WAYLAND_FILE");
    if (prefix == nullptr || prefix[0] == '\0') {
        ADD_FAILURE() << "no test compositor: run through ctest (SCANPANE_WAYLAND_FILE)";
        return desktop;
    }
    desktop.socket = ReadLine(std::string(prefix) + ".wayland");
    desktop.runtime = ReadLine(std::string(prefix) + ".runtime");
    desktop.compositor = ReadLine(std::string(prefix) + ".compositor");
    desktop.swaysock = ReadLine(std::string(prefix) + ".swaysock");
    desktop.bus = ReadLine(std::string(prefix) + ".bus");
    const std::string scale = ReadLine(std::string(prefix) + ".scale");
    if (!scale.empty()) desktop.scale = std::stod(scale);
    if (desktop.socket.empty() || desktop.runtime.empty()) {
        ADD_FAILURE() << "the test compositor's files are missing: " << prefix << ".wayland, .runtime";
        return desktop;
    }
    // The screenshot paths for weston and sway find the compositor through these variables, so
    // this has to run before them.
    setenv("WAYLAND_DISPLAY", desktop.socket.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", desktop.runtime.c_str(), 1);
    if (!desktop.swaysock.empty()) setenv("SWAYSOCK", desktop.swaysock.c_str(), 1);
    unsetenv("DISPLAY");
    return desktop;
}

// weston's way is also the fallback for a compositor name that is none of the others. Standard
// error is kept out of the pipe, unlike in BusClient, because the output is the picture itself.
ScreenPixels WaylandScreenshot(const WaylandDesktop& desktop)
{
    if (desktop.sway()) return PpmScreenshot("grim -t ppm - 2>/dev/null", "grim");
    if (desktop.gnome() || desktop.kwin()) {
        const std::string command = desktop.gnome() ? "gnome-shot" : "kwin-shot";
        return PpmScreenshot(
            "DBUS_SESSION_BUS_ADDRESS=" + Quoted(desktop.bus) + " " SCANPANE_DESKTOP_BUS_CLIENT_PATH " " + command,
            command.c_str());
    }
    return WestonScreenshot();
}

std::optional<Area> DesktopClientArea(const WaylandDesktop& desktop, pid_t pid, const std::string& title)
{
    // GNOME: libdecor's title bar is a subsurface above the surface, outside its buffer's
    // rectangle. KWin: its own title bar is outside the buffer's rectangle too.
    const std::string body = desktop.gnome()
                                 ? "if (!window || window.minimized) return ''; const r = window.get_buffer_rect(); "
                                   "return [r.x, r.y, r.width, r.height].join(' ');"
                                 : "if (!window || window.minimized) return ''; const r = window.bufferGeometry; "
                                   "return [r.x, r.y, r.width, r.height].join(' ');";
    const std::optional<std::string> said = OnWindow(desktop, pid, title, body);
    if (!said) return std::nullopt;
    std::string text = *said;
    text.erase(std::remove(text.begin(), text.end(), '"'), text.end());
    double x = 0, y = 0, width = 0, height = 0;
    // A missing or minimised window answers with an empty string, which fails this count: the
    // caller gets nothing, but the test does not fail, so it can ask again.
    if (std::sscanf(text.c_str(), "%lf %lf %lf %lf", &x, &y, &width, &height) != 4 || width <= 0 || height <= 0)
        return std::nullopt;
    // GNOME tells the output's pixels; KWin its logical ones, on a grid the scale makes whole.
    const double scale = desktop.kwin() ? desktop.scale : 1.0;
    return Area{static_cast<int>(std::lround(x * scale)), static_cast<int>(std::lround(y * scale)),
                static_cast<int>(std::lround(width * scale)), static_cast<int>(std::lround(height * scale))};
}

void DesktopMinimize(const WaylandDesktop& desktop, pid_t pid, const std::string& title, bool minimized)
{
    const std::string body =
        desktop.gnome() ? std::string("if (!window) return 'none'; ") +
                              (minimized ? "window.minimize();"
                                         : "window.unminimize(); window.activate(global.get_current_time());") +
                              " return 'done';"
                        : std::string("if (!window) return 'none'; window.minimized = ") +
                              (minimized ? "true" : "false") + "; return 'done';";
    const std::optional<std::string> said = OnWindow(desktop, pid, title, body);
    // said is empty when the bus client failed, which BusClient has already reported. A script
    // that found no window answers none. Searching for done, rather than comparing, also accepts
    // an answer in quotes.
    if (said && said->find("done") == std::string::npos) ADD_FAILURE() << "no window " << title << " to minimise";
}

// This sizes the frame, while DesktopClientArea tells the buffer's rectangle, so the two need not
// agree where there is a title bar.
void DesktopResize(const WaylandDesktop& desktop, pid_t pid, const std::string& title, int width, int height)
{
    const std::string size = std::to_string(width) + ", " + std::to_string(height);
    const std::string body = desktop.gnome() ? "if (!window) return 'none'; const r = window.get_frame_rect(); "
                                               "window.move_resize_frame(true, r.x, r.y, " +
                                                   size + "); return 'done';"
                                             : "if (!window) return 'none'; const g = window.frameGeometry; "
                                               "window.frameGeometry = {x: g.x, y: g.y, width: " +
                                                   std::to_string(width) + ", height: " + std::to_string(height) +
                                                   "}; return 'done';";
    const std::optional<std::string> said = OnWindow(desktop, pid, title, body);
    if (said && said->find("done") == std::string::npos) ADD_FAILURE() << "no window " << title << " to resize";
}

// done says that the close was requested, not that the window has gone, so a caller that needs it
// gone has to wait for that.
void DesktopClose(const WaylandDesktop& desktop, pid_t pid, const std::string& title)
{
    const std::string body =
        desktop.gnome() ? "if (!window) return 'none'; window.delete(global.get_current_time()); return 'done';"
                        : "if (!window) return 'none'; window.closeWindow(); return 'done';";
    const std::optional<std::string> said = OnWindow(desktop, pid, title, body);
    if (said && said->find("done") == std::string::npos) ADD_FAILURE() << "no window " << title << " to close";
}

// Also false for a window that is not found, which the script calls shown, and after a failed
// call, which BusClient has reported.
bool DesktopMinimized(const WaylandDesktop& desktop, pid_t pid, const std::string& title)
{
    const std::optional<std::string> said =
        OnWindow(desktop, pid, title, "return window && window.minimized ? 'minimized' : 'shown';");
    return said && said->find("minimized") != std::string::npos;
}

ScreenPixels SwayOutputScreenshot(const std::string& output)
{
    return PpmScreenshot("grim -o '" + output + "' -t ppm - 2>/dev/null", "grim");
}

// A text search, not a JSON parser: the first match counts at whatever depth it lies, so from
// should point at the object meant. The 3 covers two quotes and the colon. In {"x": 12} the key is
// found at 1, reading starts at 5, and atoi skips the blank and gives 12.
int SwayNumber(const std::string& json, std::size_t from, const std::string& key)
{
    const std::size_t at = json.find("\"" + key + "\":", from);
    return at == std::string::npos ? -1 : std::atoi(json.c_str() + at + key.size() + 3);
}

// command is shell text and may hold several words. After a failure the output is still returned,
// with the error text in it.
std::string SwayMsg(const WaylandDesktop& desktop, const std::string& command)
{
    int status = -1;
    const std::string out = Run("SWAYSOCK='" + desktop.swaysock + "' swaymsg " + command + " 2>&1", &status);
    if (status != 0) ADD_FAILURE() << "swaymsg " << command << " failed: " << out;
    return out;
}

}  // namespace testsupport
