#include "x11/image_reader.h"

#include <X11/Xlib-xcb.h>
#include <xcb/xproto.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace x11 {
namespace {

// Each band's reply is a buffer of its own; a quarter of a megabyte is reused from the
// heap band after band and copied out while still in the cache.
constexpr std::size_t kBandBytes = 256 * 1024;

struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};

}  // namespace

void CopyRows(const std::uint8_t* from, std::size_t from_pitch, std::uint8_t* to, std::size_t to_pitch,
              std::size_t row_bytes, unsigned rows)
{
    for (unsigned row = 0; row < rows; ++row) {
        std::memcpy(to, from, row_bytes);
        from += from_pitch;
        to += to_pitch;
    }
}

bool ReadImage(Display* display, Drawable drawable, int x, int y, unsigned width, unsigned height,
               const ImageRows& rows, bool at_once)
{
    xcb_connection_t* connection = XGetXCBConnection(display);
    if (connection == nullptr || width == 0 || height == 0 || rows.packed_row == 0) return false;
    const unsigned band =
        at_once ? height : static_cast<unsigned>(std::clamp<std::size_t>(kBandBytes / rows.packed_row, 1, height));

    std::vector<xcb_get_image_cookie_t> cookies;
    cookies.reserve((height + band - 1) / band);
    for (unsigned top = 0; top < height; top += band) {
        const unsigned count = std::min(band, height - top);
        cookies.push_back(xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, static_cast<int16_t>(x),
                                        static_cast<int16_t>(y + static_cast<int>(top)), static_cast<uint16_t>(width),
                                        static_cast<uint16_t>(count), ~0u));
    }
    // Sent beneath Xlib, the requests are counted by it only once it takes the connection
    // back, as a flush (sending nothing of its own) makes it: callers that order what the
    // server did by request numbers then see them.
    XFlush(display);

    // Every reply is taken, even after a failure, so none is left waiting in the connection.
    bool complete = true;
    std::uint8_t* to = rows.data;
    for (std::size_t i = 0; i < cookies.size(); ++i) {
        const unsigned count = std::min(band, height - static_cast<unsigned>(i) * band);
        xcb_generic_error_t* error = nullptr;
        std::unique_ptr<xcb_get_image_reply_t, FreeReply> reply(xcb_get_image_reply(connection, cookies[i], &error));
        std::free(error);
        if (!reply || !complete || reply->depth != rows.depth ||
            static_cast<std::size_t>(xcb_get_image_data_length(reply.get())) != rows.packed_row * count) {
            complete = false;
            continue;
        }
        CopyRows(xcb_get_image_data(reply.get()), rows.packed_row, to, rows.pitch, rows.row_bytes, count);
        to += rows.pitch * count;
    }
    return complete;
}

}  // namespace x11
