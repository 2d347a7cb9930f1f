// A small Wayland compositor on libwayland-server that misbehaves as it is told, for the
// tests of a client's side of faults that real compositors do not provoke at will. It
// offers wl_compositor 4, wl_subcompositor, wl_shm, xdg_wm_base, one wl_output and a
// wl_seat with a pointer, and otherwise answers the way a plain compositor would: every
// toplevel is configured at its first commit, every buffer is released at once, every
// frame callback answered, and the pointer enters each subsurface (a decoration) at its
// first buffer, as a user's mouse going over title bars would. It says on standard error
// each new size of a toplevel's buffer ("toplevel buffer WxH"), and "pointer entered"
// each time the pointer comes onto a subsurface: the client has shown its window and
// its decorations. Where it offers fractional scales, it also says what each toplevel's
// commit shows anew ("toplevel 549x405 at buffer scale 1 in 366x270": the buffer, its
// scale, the viewport's destination or -1x-1 for none).
//   fake_compositor SOCKET READY [OPTION...]
// SOCKET is a name in XDG_RUNTIME_DIR; READY a file made once clients can connect.
//   --configure WxH     the size of each toplevel's configure (default 0x0: the client's own)
//   --output WxH        the output's mode (default 1280x1024)
//   --scale N           the output's scale (default 1)
//   --fractional N      offer wp_fractional_scale_manager_v1 and wp_viewporter, and give
//                       each surface's fractional scale N/120 (180: 1.5) at once
//   --fractional-change N  then give N/120 at the toplevel's third buffer
//   --second-output N   a second output at scale N: a toplevel enters it at its first
//                       buffer, and the output is removed at the toplevel's third
//   --without GLOBAL    leave that global out (wl_subcompositor, xdg_wm_base, wl_shm...)
//   --error-at-commit N a protocol error at the Nth commit of a buffer
//   --error-at REQUEST N  a protocol error at the Nth request of that name (commit,
//                       ack_configure, set_cursor...) on its object
//   --exit-at REQUEST N   the compositor ends at once at the Nth request of that name, as
//                       a killed one does
//   --shm-without-argb  a wl_shm of its own that offers XRGB8888 alone
//   --hold-buffers      never release a buffer
//   --no-frames         never answer a frame callback
//   --reconfigure WxH   at the toplevel's third buffer, hold its frame callback for a
//                       while (the client presents meanwhile), then send a configure of
//                       WxH and the callback's done together; says "acked WxH, then
//                       committed a buffer of the size before, AxB" where the client's
//                       next buffer after acking it has the size it had before
//   --tile WxH          at the toplevel's second buffer, a configure of WxH; no frame
//                       callback is answered until a buffer that wide comes (sway shows a
//                       window it tiles only then)
//   --packed-pictures   keep a picture of each toplevel as KWin 5.27 does: at a repaint
//                       (a commit of a buffer that asks for a frame callback) the picture
//                       of a new buffer size is made from that buffer as if its rows were
//                       packed, and later repaints copy only what was damaged since, at the
//                       buffer's own stride; each repaint says "picture N of WxH: K pixels
//                       differ from its buffer"
#include <unistd.h>
#include <wayland-server.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <list>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "fractional-scale-v1-server-protocol.h"
#include "viewporter-server-protocol.h"
#include "xdg-shell-server-protocol.h"
// The tables themselves, after the header's extern declarations that give them linkage
// (a program of one file: their visibility does not matter, and g++ warns of it).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wattributes"
#include "fractional-scale-v1-protocol.c"
#include "viewporter-protocol.c"
#include "xdg-shell-protocol.c"
#pragma GCC diagnostic pop

namespace {

struct Options {
    int configure_width = 0;
    int configure_height = 0;
    int output_width = 1280;
    int output_height = 1024;
    int scale = 1;
    int fractional = 0;
    int fractional_change = 0;
    int second_output = 0;
    std::vector<std::string> without;
    int error_at_commit = 0;
    std::string error_at;
    int error_at_count = 0;
    std::string exit_at;
    int exit_at_count = 0;
    bool hold_buffers = false;
    bool shm_without_argb = false;
    bool no_frames = false;
    int reconfigure_width = 0;
    int reconfigure_height = 0;
    int tile_width = 0;
    int tile_height = 0;
    bool packed_pictures = false;
};

Options options;
int buffer_commits = 0;
std::map<std::string, int> requests;  // how many came of each name
std::uint32_t next_serial = 1;
std::vector<wl_resource*> pointers;
wl_resource* pointer_focus = nullptr;  // the surface the pointer is on
wl_display* running = nullptr;
wl_global* second_output = nullptr;
std::vector<wl_resource*> second_outputs;  // its bindings

// A buffer of the wl_shm that offers XRGB8888 alone: its size.
struct ShmBuffer {
    int width;
    int height;
};

// What the compositor knows of a wl_surface; its roles' resources point at it.
struct Surface {
    wl_resource* resource = nullptr;
    wl_resource* pending_buffer = nullptr;
    wl_listener buffer_gone{};
    std::vector<wl_resource*> frames;
    wl_resource* xdg_surface = nullptr;
    wl_resource* toplevel = nullptr;
    bool configured = false;
    bool subsurface = false;
    bool entered = false;             // the pointer came onto it once
    std::pair<int, int> shown{0, 0};  // the size of the toplevel's last buffer
    int buffers = 0;                  // the toplevel's buffers committed
    std::vector<wl_resource*> held;   // frame callbacks answered with the reconfigure
    std::uint32_t reconfigure_serial = 0;
    bool expecting = false;             // the reconfigure was acked: the next buffer's size
    wl_resource* fractional = nullptr;  // its wp_fractional_scale_v1
    int pending_scale = 1;              // the buffer scale and viewport destination asked
    std::pair<int, int> pending_destination{-1, -1};
    int scale = 1;  // and those of the last commit
    std::pair<int, int> destination{-1, -1};
    std::string told;     // what was last said of a toplevel's commit
    bool tiling = false;  // configured to the tile's size, no buffer of it yet
    struct Box {
        int x, y, width, height;
    };
    std::vector<Box> pending_damage;    // in buffer pixels; wl_surface.damage as all of it
    std::vector<Box> damage;            // committed since the last repaint
    std::vector<std::uint8_t> picture;  // packed rows, of picture_size
    std::pair<int, int> picture_size{0, 0};
    int pictures = 0;  // repaints
};
// Kept to the end: a role's resource may outlive its surface in a client's teardown.
std::list<Surface> surfaces;

bool Offered(const char* name)
{
    for (const std::string& left_out : options.without)
        if (left_out == name) return false;
    return true;
}

void ForgetBuffer(Surface& surface)
{
    if (surface.pending_buffer == nullptr) return;
    wl_list_remove(&surface.buffer_gone.link);
    surface.pending_buffer = nullptr;
}

// The pointer from where it is onto surface, as each of its client's wl_pointers is told.
void EnterPointer(Surface& surface)
{
    wl_client* client = wl_resource_get_client(surface.resource);
    bool told = false;
    for (wl_resource* pointer : pointers) {
        if (wl_resource_get_client(pointer) != client) continue;
        if (pointer_focus != nullptr && wl_resource_get_client(pointer_focus) == client)
            wl_pointer_send_leave(pointer, next_serial++, pointer_focus);
        wl_pointer_send_enter(pointer, next_serial++, surface.resource, wl_fixed_from_int(10), wl_fixed_from_int(10));
        wl_pointer_send_motion(pointer, 0, wl_fixed_from_int(12), wl_fixed_from_int(12));
        told = true;
    }
    if (!told) return;
    surface.entered = true;
    pointer_focus = surface.resource;
    std::fprintf(stderr, "pointer entered\n");
}

// A toplevel configure of that size with no states, and its surface configure; the serial.
std::uint32_t SendConfigure(Surface& surface, int width, int height)
{
    wl_array states;
    wl_array_init(&states);
    xdg_toplevel_send_configure(surface.toplevel, width, height, &states);
    wl_array_release(&states);
    const std::uint32_t serial = next_serial++;
    xdg_surface_send_configure(surface.xdg_surface, serial);
    return serial;
}

// The configure and the held callback's done, sent together: the configure first, as a
// compositor's resize that comes with its repaint does.
int Reconfigure(void* data)
{
    auto& surface = *static_cast<Surface*>(data);
    if (surface.toplevel != nullptr && surface.xdg_surface != nullptr) {
        surface.reconfigure_serial = SendConfigure(surface, options.reconfigure_width, options.reconfigure_height);
    }
    for (wl_resource* frame : surface.held) {
        wl_callback_send_done(frame, 0);
        wl_resource_destroy(frame);
    }
    surface.held.clear();
    return 0;
}

// A client that presents within the while has a frame waiting for the callback.
void HoldForReconfigure(Surface& surface)
{
    surface.held.swap(surface.frames);
    wl_event_source* timer = wl_event_loop_add_timer(wl_display_get_event_loop(running), Reconfigure, &surface);
    if (timer != nullptr) wl_event_source_timer_update(timer, 300);
}

int BytesPerPixel(std::uint32_t format) { return format == WL_SHM_FORMAT_RGB565 ? 2 : 4; }

// A repaint of the toplevel's picture from its buffer (see --packed-pictures).
void Repaint(Surface& surface, wl_shm_buffer* shm)
{
    const int width = wl_shm_buffer_get_width(shm);
    const int height = wl_shm_buffer_get_height(shm);
    const auto bpp = static_cast<std::size_t>(BytesPerPixel(wl_shm_buffer_get_format(shm)));
    const auto stride = static_cast<std::size_t>(wl_shm_buffer_get_stride(shm));
    const std::size_t row = static_cast<std::size_t>(width) * bpp;
    wl_shm_buffer_begin_access(shm);
    const auto* data = static_cast<const std::uint8_t*>(wl_shm_buffer_get_data(shm));
    if (surface.picture_size != std::pair{width, height}) {
        // As if the rows were packed: the first row * height bytes of the buffer.
        surface.picture.assign(data, data + row * static_cast<std::size_t>(height));
        surface.picture_size = {width, height};
    } else {
        for (const Surface::Box& box : surface.damage) {
            const auto left = std::clamp<std::int64_t>(box.x, 0, width);
            const auto right = std::clamp<std::int64_t>(std::int64_t{box.x} + box.width, left, width);
            const auto top = std::clamp<std::int64_t>(box.y, 0, height);
            const auto bottom = std::clamp<std::int64_t>(std::int64_t{box.y} + box.height, top, height);
            for (auto y = static_cast<std::size_t>(top); y < static_cast<std::size_t>(bottom); ++y)
                std::memcpy(&surface.picture[y * row + static_cast<std::size_t>(left) * bpp],
                            data + y * stride + static_cast<std::size_t>(left) * bpp,
                            static_cast<std::size_t>(right - left) * bpp);
        }
    }
    surface.damage.clear();
    std::size_t differ = 0;
    for (std::size_t y = 0; y < static_cast<std::size_t>(height); ++y)
        for (std::size_t x = 0; x < row; x += bpp)
            differ += std::memcmp(&surface.picture[y * row + x], data + y * stride + x, bpp) != 0;
    wl_shm_buffer_end_access(shm);
    std::fprintf(stderr, "picture %d of %dx%d: %zu pixels differ from its buffer\n", ++surface.pictures, width, height,
                 differ);
}

void Commit(Surface& surface)
{
    surface.scale = surface.pending_scale;
    surface.destination = surface.pending_destination;
    if (surface.pending_buffer != nullptr) {
        wl_resource* buffer = surface.pending_buffer;
        ForgetBuffer(surface);
        if (++buffer_commits == options.error_at_commit) {
            wl_resource_post_error(surface.resource, 0, "the test compositor refuses buffer %d", buffer_commits);
            return;
        }
        std::pair<int, int> size{0, 0};
        if (wl_shm_buffer* shm = wl_shm_buffer_get(buffer); shm != nullptr)
            size = {wl_shm_buffer_get_width(shm), wl_shm_buffer_get_height(shm)};
        else if (std::strcmp(wl_resource_get_class(buffer), "wl_buffer") == 0)
            size = {static_cast<ShmBuffer*>(wl_resource_get_user_data(buffer))->width,
                    static_cast<ShmBuffer*>(wl_resource_get_user_data(buffer))->height};
        if (surface.toplevel != nullptr) {
            // The client's buffer is its content, less any decorations it draws: only
            // the size it had before is surely not the one acked.
            if (surface.expecting && size == surface.shown)
                std::fprintf(stderr, "acked %dx%d, then committed a buffer of the size before, %dx%d\n",
                             options.reconfigure_width, options.reconfigure_height, size.first, size.second);
            surface.expecting = false;
            if (size != surface.shown) std::fprintf(stderr, "toplevel buffer %dx%d\n", size.first, size.second);
            surface.shown = size;
            if (++surface.buffers == 3 && options.reconfigure_width > 0) HoldForReconfigure(surface);
            if (surface.tiling && size.first == options.tile_width) surface.tiling = false;
            if (surface.buffers == 2 && options.tile_width > 0) {
                surface.tiling = true;
                SendConfigure(surface, options.tile_width, options.tile_height);
            }
            if (surface.buffers == 1)
                for (wl_resource* output : second_outputs)
                    if (wl_resource_get_client(output) == wl_resource_get_client(surface.resource))
                        wl_surface_send_enter(surface.resource, output);
            if (surface.buffers == 3 && second_output != nullptr) {
                // Its bindings stay until their clients release them.
                wl_global_destroy(second_output);
                second_output = nullptr;
            }
            if (options.fractional > 0) {
                const std::string told = "toplevel " + std::to_string(size.first) + "x" + std::to_string(size.second) +
                                         " at buffer scale " + std::to_string(surface.scale) + " in " +
                                         std::to_string(surface.destination.first) + "x" +
                                         std::to_string(surface.destination.second);
                if (told != surface.told) std::fprintf(stderr, "%s\n", told.c_str());
                surface.told = told;
            }
            if (surface.buffers == 3 && options.fractional_change > 0 && surface.fractional != nullptr)
                wp_fractional_scale_v1_send_preferred_scale(surface.fractional,
                                                            static_cast<std::uint32_t>(options.fractional_change));
        }
        if (options.packed_pictures && surface.toplevel != nullptr) {
            surface.damage.insert(surface.damage.end(), surface.pending_damage.begin(), surface.pending_damage.end());
            surface.pending_damage.clear();
            if (wl_shm_buffer* shm = wl_shm_buffer_get(buffer); shm != nullptr && !surface.frames.empty())
                Repaint(surface, shm);
        }
        if (!options.hold_buffers) wl_buffer_send_release(buffer);
        if (surface.subsurface && !surface.entered) EnterPointer(surface);
    }
    // Callbacks held while tiling are answered with the first buffer of the tile's size.
    if (surface.tiling) return;
    if (!options.no_frames) {
        for (wl_resource* frame : surface.frames) {
            wl_callback_send_done(frame, 0);
            wl_resource_destroy(frame);
        }
    }
    surface.frames.clear();
    if (surface.toplevel != nullptr && !surface.configured) {
        surface.configured = true;
        SendConfigure(surface, options.configure_width, options.configure_height);
    }
}

int Dispatch(const void*, void* target, std::uint32_t opcode, const wl_message* message, wl_argument* args);

void SurfaceGone(wl_resource* resource)
{
    auto* surface = static_cast<Surface*>(wl_resource_get_user_data(resource));
    ForgetBuffer(*surface);
    surface->frames.clear();
    if (pointer_focus == resource) pointer_focus = nullptr;
    surface->resource = nullptr;
}

wl_resource* Create(wl_resource* parent, const wl_interface* interface, std::uint32_t id, void* data,
                    wl_resource_destroy_func_t destroy = nullptr)
{
    wl_client* client = wl_resource_get_client(parent);
    wl_resource* resource = wl_resource_create(client, interface, wl_resource_get_version(parent), id);
    if (resource == nullptr) {
        wl_client_post_no_memory(client);
        return nullptr;
    }
    wl_resource_set_dispatcher(resource, Dispatch, nullptr, data, destroy);
    return resource;
}

// Every request of every interface comes here: the few that matter are handled, the
// others (titles, regions, subsurface places) accepted and forgotten.
int Dispatch(const void*, void* target, std::uint32_t opcode, const wl_message* message, wl_argument* args)
{
    auto* resource = static_cast<wl_resource*>(target);
    const std::string interface = wl_resource_get_class(resource);
    const std::string request = message->name;
    void* data = wl_resource_get_user_data(resource);
    (void)opcode;
    const int count = ++requests[request];
    if (request == options.exit_at && count == options.exit_at_count) std::_Exit(0);
    if (request == options.error_at && count == options.error_at_count) {
        wl_resource_post_error(resource, 0, "the test compositor refuses %s %d", request.c_str(), count);
        return 0;
    }
    if (interface == "wl_compositor" && request == "create_surface") {
        Surface& surface = surfaces.emplace_back();
        surface.resource = Create(resource, &wl_surface_interface, args[0].n, &surface, SurfaceGone);
        return 0;
    }
    if (interface == "wl_surface") {
        auto* surface = static_cast<Surface*>(data);
        if (request == "attach") {
            ForgetBuffer(*surface);
            if (args[0].o != nullptr) {
                surface->pending_buffer = reinterpret_cast<wl_resource*>(args[0].o);
                surface->buffer_gone.notify = [](wl_listener* listener, void*) {
                    Surface* owner = wl_container_of(listener, owner, buffer_gone);
                    ForgetBuffer(*owner);
                };
                wl_resource_add_destroy_listener(surface->pending_buffer, &surface->buffer_gone);
            }
        } else if (request == "frame") {
            wl_resource* frame =
                wl_resource_create(wl_resource_get_client(resource), &wl_callback_interface, 1, args[0].n);
            if (frame != nullptr) surface->frames.push_back(frame);
        } else if (request == "damage") {
            surface->pending_damage.push_back({0, 0, INT32_MAX, INT32_MAX});
        } else if (request == "damage_buffer") {
            surface->pending_damage.push_back({args[0].i, args[1].i, args[2].i, args[3].i});
        } else if (request == "set_buffer_scale") {
            surface->pending_scale = args[0].i;
        } else if (request == "commit") {
            Commit(*surface);
        } else if (request == "destroy") {
            wl_resource_destroy(resource);
        }
        return 0;
    }
    if (interface == "xdg_wm_base" && request == "get_xdg_surface") {
        auto* surface = static_cast<Surface*>(wl_resource_get_user_data(reinterpret_cast<wl_resource*>(args[1].o)));
        surface->xdg_surface = Create(resource, &xdg_surface_interface, args[0].n, surface);
        return 0;
    }
    if (interface == "xdg_surface" && request == "get_toplevel") {
        auto* surface = static_cast<Surface*>(data);
        surface->toplevel = Create(resource, &xdg_toplevel_interface, args[0].n, surface);
        return 0;
    }
    if (interface == "xdg_surface" && request == "ack_configure") {
        auto* surface = static_cast<Surface*>(data);
        if (surface->reconfigure_serial != 0 && args[0].u == surface->reconfigure_serial) surface->expecting = true;
        return 0;
    }
    if (interface == "wp_fractional_scale_manager_v1" && request == "get_fractional_scale") {
        auto* surface = static_cast<Surface*>(wl_resource_get_user_data(reinterpret_cast<wl_resource*>(args[1].o)));
        surface->fractional = Create(resource, &wp_fractional_scale_v1_interface, args[0].n, surface);
        if (surface->fractional != nullptr)
            wp_fractional_scale_v1_send_preferred_scale(surface->fractional,
                                                        static_cast<std::uint32_t>(options.fractional));
        return 0;
    }
    if (interface == "wp_viewporter" && request == "get_viewport") {
        auto* surface = static_cast<Surface*>(wl_resource_get_user_data(reinterpret_cast<wl_resource*>(args[1].o)));
        Create(resource, &wp_viewport_interface, args[0].n, surface);
        return 0;
    }
    if (interface == "wp_viewport" && request == "set_destination") {
        static_cast<Surface*>(data)->pending_destination = {args[0].i, args[1].i};
        return 0;
    }
    if (interface == "wl_subcompositor" && request == "get_subsurface") {
        static_cast<Surface*>(wl_resource_get_user_data(reinterpret_cast<wl_resource*>(args[1].o)))->subsurface = true;
        Create(resource, &wl_subsurface_interface, args[0].n, nullptr);
        return 0;
    }
    if (interface == "wl_seat" && request == "get_pointer") {
        wl_resource* pointer = Create(resource, &wl_pointer_interface, args[0].n, nullptr,
                                      [](wl_resource* gone) { std::erase(pointers, gone); });
        if (pointer != nullptr) pointers.push_back(pointer);
        return 0;
    }
    if (request == "destroy" || request == "release") {
        if (interface == "xdg_toplevel") static_cast<Surface*>(data)->toplevel = nullptr;
        if (interface == "xdg_surface") static_cast<Surface*>(data)->xdg_surface = nullptr;
        if (interface == "wp_fractional_scale_v1") static_cast<Surface*>(data)->fractional = nullptr;
        if (interface == "wp_viewport") static_cast<Surface*>(data)->pending_destination = {-1, -1};
        wl_resource_destroy(resource);
        return 0;
    }
    // Any other new object (regions, subsurfaces, positioners): one that takes requests.
    int argument = 0;
    for (const char* type = message->signature; *type != '\0'; ++type) {
        if (*type == '?' || (*type >= '0' && *type <= '9')) continue;
        if (*type == 'n' && message->types[argument] != nullptr)
            Create(resource, message->types[argument], args[argument].n, nullptr);
        ++argument;
    }
    return 0;
}

// data: null for the first output, else the second.
void BindOutput(wl_client* client, void* data, std::uint32_t version, std::uint32_t id)
{
    wl_resource* output = wl_resource_create(client, &wl_output_interface, static_cast<int>(version), id);
    if (output == nullptr) return;
    const bool second = data != nullptr;
    wl_resource_destroy_func_t forget = [](wl_resource* gone) { std::erase(second_outputs, gone); };
    wl_resource_set_dispatcher(output, Dispatch, nullptr, nullptr, second ? forget : nullptr);
    if (second) second_outputs.push_back(output);
    wl_output_send_geometry(output, 0, 0, 0, 0, WL_OUTPUT_SUBPIXEL_UNKNOWN, "fake", "fake", WL_OUTPUT_TRANSFORM_NORMAL);
    wl_output_send_mode(output, WL_OUTPUT_MODE_CURRENT, options.output_width, options.output_height, 60000);
    if (version >= 2) {
        wl_output_send_scale(output, second ? options.second_output : options.scale);
        wl_output_send_done(output);
    }
}

// The wl_shm that offers XRGB8888 alone: the memory of its pools is never read, and a
// buffer of another format is refused, as a real compositor refuses it.
int ShmDispatch(const void*, void* target, std::uint32_t, const wl_message* message, wl_argument* args)
{
    auto* resource = static_cast<wl_resource*>(target);
    const std::string request = message->name;
    if (request == "create_pool") {
        close(args[1].h);
        Create(resource, &wl_shm_pool_interface, args[0].n, nullptr);
        wl_resource_set_dispatcher(wl_client_get_object(wl_resource_get_client(resource), args[0].n), ShmDispatch,
                                   nullptr, nullptr, nullptr);
    } else if (request == "create_buffer") {
        if (args[5].u != WL_SHM_FORMAT_XRGB8888) {
            wl_resource_post_error(resource, WL_SHM_ERROR_INVALID_FORMAT, "invalid format 0x%x", args[5].u);
            return 0;
        }
        auto* size = new ShmBuffer{args[2].i, args[3].i};
        wl_resource* buffer = Create(resource, &wl_buffer_interface, args[0].n, size, [](wl_resource* gone) {
            delete static_cast<ShmBuffer*>(wl_resource_get_user_data(gone));
        });
        if (buffer == nullptr) delete size;
    } else if (request == "destroy") {
        wl_resource_destroy(resource);
    }
    return 0;
}

void BindShmWithoutArgb(wl_client* client, void*, std::uint32_t version, std::uint32_t id)
{
    wl_resource* shm = wl_resource_create(client, &wl_shm_interface, static_cast<int>(version), id);
    if (shm == nullptr) return;
    wl_resource_set_dispatcher(shm, ShmDispatch, nullptr, nullptr, nullptr);
    wl_shm_send_format(shm, WL_SHM_FORMAT_XRGB8888);
}

void BindSeat(wl_client* client, void*, std::uint32_t version, std::uint32_t id)
{
    wl_resource* seat = wl_resource_create(client, &wl_seat_interface, static_cast<int>(version), id);
    if (seat == nullptr) return;
    wl_resource_set_dispatcher(seat, Dispatch, nullptr, nullptr, nullptr);
    wl_seat_send_capabilities(seat, WL_SEAT_CAPABILITY_POINTER);
}

template <const wl_interface* Interface>
void Bind(wl_client* client, void*, std::uint32_t version, std::uint32_t id)
{
    wl_resource* resource = wl_resource_create(client, Interface, static_cast<int>(version), id);
    if (resource != nullptr) wl_resource_set_dispatcher(resource, Dispatch, nullptr, nullptr, nullptr);
}

bool Size(const char* text, int& width, int& height) { return std::sscanf(text, "%dx%d", &width, &height) == 2; }

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: fake_compositor SOCKET READY [OPTION...]\n");
        return 2;
    }
    for (int i = 3; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--hold-buffers") {
            options.hold_buffers = true;
            continue;
        }
        if (option == "--shm-without-argb") {
            options.shm_without_argb = true;
            continue;
        }
        if (option == "--no-frames") {
            options.no_frames = true;
            continue;
        }
        if (option == "--packed-pictures") {
            options.packed_pictures = true;
            continue;
        }
        const char* value = ++i < argc ? argv[i] : nullptr;
        bool valid = value != nullptr;
        if (!valid) {
        } else if (option == "--configure") valid = Size(value, options.configure_width, options.configure_height);
        else if (option == "--reconfigure") valid = Size(value, options.reconfigure_width, options.reconfigure_height);
        else if (option == "--tile") valid = Size(value, options.tile_width, options.tile_height);
        else if (option == "--output") valid = Size(value, options.output_width, options.output_height);
        else if (option == "--scale") options.scale = std::atoi(value);
        else if (option == "--fractional") options.fractional = std::atoi(value);
        else if (option == "--fractional-change") options.fractional_change = std::atoi(value);
        else if (option == "--second-output") options.second_output = std::atoi(value);
        else if (option == "--without") options.without.emplace_back(value);
        else if (option == "--error-at-commit") options.error_at_commit = std::atoi(value);
        else if (option == "--error-at" || option == "--exit-at") {
            const bool error = option == "--error-at";
            valid = ++i < argc;
            if (valid) {
                (error ? options.error_at : options.exit_at) = value;
                (error ? options.error_at_count : options.exit_at_count) = std::atoi(argv[i]);
            }
        } else valid = false;
        if (!valid) {
            std::fprintf(stderr, "fake_compositor: bad option %s\n", option.c_str());
            return 2;
        }
    }
    wl_display* display = wl_display_create();
    if (display == nullptr || wl_display_add_socket(display, argv[1]) != 0) {
        std::fprintf(stderr, "fake_compositor: cannot listen on %s\n", argv[1]);
        return 1;
    }
    if (Offered("wl_compositor"))
        wl_global_create(display, &wl_compositor_interface, 4, nullptr, Bind<&wl_compositor_interface>);
    if (Offered("wl_subcompositor"))
        wl_global_create(display, &wl_subcompositor_interface, 1, nullptr, Bind<&wl_subcompositor_interface>);
    if (Offered("xdg_wm_base"))
        wl_global_create(display, &xdg_wm_base_interface, 3, nullptr, Bind<&xdg_wm_base_interface>);
    if (Offered("wl_output")) wl_global_create(display, &wl_output_interface, 3, nullptr, BindOutput);
    if (options.second_output > 0)
        second_output = wl_global_create(display, &wl_output_interface, 3, &second_outputs, BindOutput);
    if (Offered("wl_shm") && options.shm_without_argb)
        wl_global_create(display, &wl_shm_interface, 1, nullptr, BindShmWithoutArgb);
    else if (Offered("wl_shm")) wl_display_init_shm(display);
    if (options.fractional > 0) {
        wl_global_create(display, &wp_fractional_scale_manager_v1_interface, 1, nullptr,
                         Bind<&wp_fractional_scale_manager_v1_interface>);
        wl_global_create(display, &wp_viewporter_interface, 1, nullptr, Bind<&wp_viewporter_interface>);
    }
    if (Offered("wl_seat")) wl_global_create(display, &wl_seat_interface, 3, nullptr, BindSeat);
    // SIGTERM ends the loop, so that the sanitizers see a normal exit.
    running = display;
    std::signal(SIGTERM, [](int) { wl_display_terminate(running); });
    std::ofstream(argv[2]) << "ready\n";
    wl_display_run(display);
    wl_display_destroy_clients(display);
    wl_display_destroy(display);
    return 0;
}
