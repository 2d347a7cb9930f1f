// A test tool that talks to a desktop's own session bus (DBUS_SESSION_BUS_ADDRESS):
//   desktop_bus_client gnome-shot          the output through org.gnome.Shell.Screenshot
//   desktop_bus_client kwin-shot           the output through org.kde.KWin.ScreenShot2
//   desktop_bus_client gnome-eval CODE     CODE in GNOME Shell (unsafe mode): its value as JSON
//   desktop_bus_client kwin-script CODE    CODE as a KWin script: what it gives tell(text)
// Screenshots go to standard output as a binary PPM (P6), in the output's own pixels.
// Errors go to standard error, with exit code 1.
#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <png.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// One deleter for all the GLib types here: the pointer's type picks the overload. unique_ptr does
// not call it for null, so a failed result can be wrapped before it is checked.
struct Unref {
    void operator()(GVariant* v) const { g_variant_unref(v); }
    void operator()(GDBusConnection* c) const { g_object_unref(c); }
    void operator()(GUnixFDList* l) const { g_object_unref(l); }
    void operator()(GError* e) const { g_error_free(e); }
};
using Variant = std::unique_ptr<GVariant, Unref>;
using Connection = std::unique_ptr<GDBusConnection, Unref>;

// A file of ours that an error must not leave behind.
std::string temporary;

// std::exit runs no destructors of the callers' locals, so the temporary file or empty directory
// is removed here. Takes over error and frees it, after its message has been printed.
[[noreturn]] void Die(const std::string& what, GError* error = nullptr)
{
    if (!temporary.empty()) std::remove(temporary.c_str());
    std::fprintf(stderr, "desktop_bus_client: %s%s%s\n", what.c_str(), error != nullptr ? ": " : "",
                 error != nullptr ? error->message : "");
    if (error != nullptr) g_error_free(error);
    std::exit(1);
}

constexpr int kTimeoutMs = 20000;

// Blocks until the answer or the timeout, and ends the program on an error, so callers get a reply
// that is not null. The call takes over a floating arguments value: callers pass g_variant_new's
// result and do not free it.
Variant Call(GDBusConnection* bus, const char* name, const char* path, const char* interface, const char* method,
             GVariant* arguments, const char* what)
{
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(bus, name, path, interface, method, arguments, nullptr,
                                                  G_DBUS_CALL_FLAGS_NONE, kTimeoutMs, nullptr, &error);
    if (reply == nullptr) Die(what, error);
    return Variant(reply);
}

// rgb holds packed rows of 3 bytes a pixel, so a 2x2 image has 12 bytes. The flush brings out a
// write error that stdio's buffer would otherwise hide until exit.
void WritePpm(int width, int height, const std::vector<unsigned char>& rgb)
{
    std::printf("P6\n%d %d\n255\n", width, height);
    if (std::fwrite(rgb.data(), 1, rgb.size(), stdout) != rgb.size() || std::fflush(stdout) != 0)
        Die("cannot write the screenshot");
}

// GNOME Shell answers its screenshots only to owners of the names its own tools own.
void GnomeShot(GDBusConnection* bus)
{
    // The name belongs to this connection, so the Screenshot call below has to go over the same
    // one.
    Variant owned = Call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                         g_variant_new("(su)", "org.gnome.Screenshot", 4u), "cannot own org.gnome.Screenshot");
    guint32 result = 0;
    g_variant_get(owned.get(), "(u)", &result);
    if (result != 1) Die("org.gnome.Screenshot is owned by another client");
    char dir_template[] = "/tmp/scanpane-gnome-shot-XXXXXX";
    if (mkdtemp(dir_template) == nullptr) Die("cannot make a directory for the screenshot");
    temporary = dir_template;  // empty until the shell writes its file
    const std::string file = std::string(dir_template) + "/shot.png";
    Variant reply =
        Call(bus, "org.gnome.Shell.Screenshot", "/org/gnome/Shell/Screenshot", "org.gnome.Shell.Screenshot",
             "Screenshot", g_variant_new("(bbs)", FALSE, FALSE, file.c_str()), "GNOME Shell took no screenshot");
    gboolean success = FALSE;
    const char* used = nullptr;
    g_variant_get(reply.get(), "(b&s)", &success, &used);
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    std::vector<unsigned char> rgb;
    // The order matters: the first call fills in the image's size, the format must be set before
    // PNG_IMAGE_SIZE uses it, and only then can the pixels be read. 100x50 in RGB needs 15000
    // bytes. A failure at any step only leaves read false, so that the cleanup below still runs
    // before Die.
    const bool read = success && png_image_begin_read_from_file(&image, file.c_str()) != 0 &&
                      (image.format = PNG_FORMAT_RGB, rgb.resize(PNG_IMAGE_SIZE(image)),
                       png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr) != 0);
    // The file goes first, as rmdir takes only an empty directory. Clearing temporary then keeps
    // Die from removing the path again.
    std::remove(file.c_str());
    rmdir(dir_template);
    temporary.clear();
    if (!read) Die(std::string("GNOME Shell's screenshot could not be read: ") + (success ? image.message : "refused"));
    WritePpm(static_cast<int>(image.width), static_cast<int>(image.height), rgb);
}

// KWin writes the raw image into a pipe whose end it is handed, after its answer.
void KwinShot(GDBusConnection* bus)
{
    int ends[2];
    if (pipe(ends) != 0) Die("cannot make a pipe for the screenshot");
    // The list takes over the write end, so ends[1] is not closed separately. It must be gone
    // before the reading starts: while this process holds a write end, read cannot see the end of
    // the pipe.
    std::unique_ptr<GUnixFDList, Unref> fds(g_unix_fd_list_new_from_array(&ends[1], 1));
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "native-resolution", g_variant_new_boolean(TRUE));
    g_variant_builder_add(&options, "{sv}", "include-cursor", g_variant_new_boolean(FALSE));
    GError* error = nullptr;
    // The 0 for "h" is an index into the descriptor list, not a descriptor. g_variant_new uses up
    // the options builder, which needs no clearing afterwards.
    GVariant* reply = g_dbus_connection_call_with_unix_fd_list_sync(
        bus, "org.kde.KWin", "/org/kde/KWin/ScreenShot2", "org.kde.KWin.ScreenShot2", "CaptureActiveScreen",
        g_variant_new("(a{sv}h)", &options, 0), G_VARIANT_TYPE("(a{sv})"), G_DBUS_CALL_FLAGS_NONE, kTimeoutMs,
        fds.get(), nullptr, nullptr, &error);
    fds.reset();  // closes the list's copy of the write end
    if (reply == nullptr) Die("KWin took no screenshot", error);
    Variant results(reply);
    guint32 width = 0, height = 0, stride = 0, format = 0;
    Variant map(g_variant_get_child_value(results.get(), 0));
    // A lookup also fails when the key is there with another type than "u".
    if (!g_variant_lookup(map.get(), "width", "u", &width) || !g_variant_lookup(map.get(), "height", "u", &height) ||
        !g_variant_lookup(map.get(), "stride", "u", &stride) || !g_variant_lookup(map.get(), "format", "u", &format))
        Die("KWin's screenshot has no size or format");
    // QImage's 32-bit formats: RGB32, ARGB32, ARGB32_Premultiplied (0xAARRGGBB words).
    if (format < 4 || format > 6 || width == 0 || height == 0 || width > 16384 || height > 16384 || stride < width * 4)
        Die("KWin's screenshot is in format " + std::to_string(format) + ", not 32-bit RGB");
    // stride may be larger than width * 4; the padding at the end of each row is read too, and
    // skipped in the conversion below.
    std::vector<unsigned char> raw(static_cast<std::size_t>(stride) * height);
    std::size_t got = 0;
    // A pipe hands over what it holds at the moment, so a large image takes many reads. An early
    // end or an error leaves got short, which is reported below.
    while (got < raw.size()) {
        const ssize_t n = read(ends[0], raw.data() + got, raw.size() - got);
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    close(ends[0]);
    if (got != raw.size()) Die("KWin's screenshot ended after " + std::to_string(got) + " bytes");
    std::vector<unsigned char> rgb;
    rgb.reserve(static_cast<std::size_t>(width) * height * 3);
    for (std::size_t y = 0; y < height; ++y)
        for (std::size_t x = 0; x < width; ++x) {
            // A 0xAARRGGBB word lies in little-endian memory as blue, green, red, alpha; the alpha
            // is dropped. With a stride of 64, pixel x 3 of row 2 starts at 2 * 64 + 3 * 4 = 140.
            const unsigned char* bgra = raw.data() + y * stride + x * 4;
            rgb.insert(rgb.end(), {bgra[2], bgra[1], bgra[0]});
        }
    WritePpm(static_cast<int>(width), static_cast<int>(height), rgb);
}

void GnomeEval(GDBusConnection* bus, const char* code)
{
    Variant reply = Call(bus, "org.gnome.Shell", "/org/gnome/Shell", "org.gnome.Shell", "Eval",
                         g_variant_new("(s)", code), "GNOME Shell's Eval failed");
    gboolean success = FALSE;
    const char* result = nullptr;
    // "&s" lends the string out of reply, so result is valid only while reply lives. When success
    // is false it holds the error's text instead of a value.
    g_variant_get(reply.get(), "(b&s)", &success, &result);
    if (!success) Die(std::string("GNOME Shell could not run the code: ") + result);
    std::printf("%s\n", result);
}

// What a KWin script tells through tell(text): KWin scripts reach D-Bus by callDBus only.
struct Told {
    bool done = false;
    std::string text;
};

// Called from the main loop that KwinScript turns, on the same thread, so Told needs no lock. The
// text is copied because it belongs to parameters, and the empty return answers the script's call.
void OnTell(GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* parameters,
            GDBusMethodInvocation* invocation, gpointer data)
{
    auto* told = static_cast<Told*>(data);
    const char* text = nullptr;
    g_variant_get(parameters, "(&s)", &text);
    told->text = text;
    told->done = true;
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

// Offers an object on this connection, puts a tell() that calls it before the code, has KWin load
// and run both from a temporary file, and turns the main loop until the answer comes. The object
// is registered before the script runs, since the script may tell at once.
void KwinScript(GDBusConnection* bus, const char* code)
{
    GError* error = nullptr;
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(
        "<node><interface name='org.scanpane.Tests'><method name='Tell'><arg type='s' direction='in'/></method>"
        "</interface></node>",
        &error);
    if (node == nullptr) Die("cannot describe the answer's interface", error);
    Told told;
    const GDBusInterfaceVTable table = {OnTell, nullptr, nullptr, {}};
    const guint registered =
        g_dbus_connection_register_object(bus, "/", node->interfaces[0], &table, &told, nullptr, &error);
    g_dbus_node_info_unref(node);
    if (registered == 0) Die("cannot offer the answer's interface", error);

    // The process ID keeps runs at the same time apart; unloadScript finds the script by this
    // name.
    const std::string plugin = "scanpane-" + std::to_string(getpid());
    // The connection's unique name brings the call back to this very process without owning a name
    // on the bus. String() turns a number or other value into the "s" that Tell takes.
    const std::string script = "function tell(text) { callDBus('" +
                               std::string(g_dbus_connection_get_unique_name(bus)) +
                               "', '/', 'org.scanpane.Tests', 'Tell', String(text)); }\n" + code + "\n";
    char path[] = "/tmp/scanpane-kwin-XXXXXX.js";
    // The 3 is the length of ".js", which mkstemps keeps after the letters it replaces.
    const int fd = mkstemps(path, 3);
    if (fd >= 0) temporary = path;
    if (fd < 0 || write(fd, script.data(), script.size()) != static_cast<ssize_t>(script.size()))
        Die("cannot write the script");
    close(fd);
    Variant loaded = Call(bus, "org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting", "loadScript",
                          g_variant_new("(ss)", path, plugin.c_str()), "KWin did not load the script");
    gint32 id = -1;
    g_variant_get(loaded.get(), "(i)", &id);
    if (id < 0) Die("KWin refused the script");
    // KWin's number for the script names its object: 7 gives "/7".
    const std::string object = "/" + std::to_string(id);
    Call(bus, "org.kde.KWin", object.c_str(), "org.kde.kwin.Script", "run", nullptr, "KWin did not run the script");
    // The monotonic clock counts microseconds: 20000 ms * 1000 is 20 seconds from now, whatever
    // happens to the wall clock.
    const gint64 until = g_get_monotonic_time() + gint64{kTimeoutMs} * 1000;
    while (!told.done && g_get_monotonic_time() < until) g_main_context_iteration(nullptr, TRUE);
    // Unloading and removing the file come before the check of told.done, so a script that told
    // nothing is cleared away too.
    Call(bus, "org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting", "unloadScript",
         g_variant_new("(s)", plugin.c_str()), "KWin did not unload the script");
    std::remove(path);
    temporary.clear();
    if (!told.done) Die("the KWin script told nothing");
    std::printf("%s\n", told.text.c_str());
}

}  // namespace

// argc counts the program's name, so the screenshot commands need 2 and those with CODE need 3;
// any other count ends in the usage message. The functions return only on success, as their errors
// leave through Die.
int main(int argc, char** argv)
{
    const std::string command = argc > 1 ? argv[1] : "";
    GError* error = nullptr;
    Connection bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error));
    if (!bus) Die("cannot reach the desktop's session bus", error);
    if (command == "gnome-shot" && argc == 2) GnomeShot(bus.get());
    else if (command == "kwin-shot" && argc == 2) KwinShot(bus.get());
    else if (command == "gnome-eval" && argc == 3) GnomeEval(bus.get(), argv[2]);
    else if (command == "kwin-script" && argc == 3) KwinScript(bus.get(), argv[2]);
    else Die("usage: desktop_bus_client gnome-shot | kwin-shot | gnome-eval CODE | kwin-script CODE");
    return 0;
}
