#pragma once
// The colormap the program's windows use on a PseudoColor screen. Pixels written
// straight into screen memory are indices into the system palette, whose static
// colours sit at fixed indices (black at 0, white at 255); an X colormap shows
// whatever its cells hold. This one shows the static colours at those indices: cells
// of the default colormap where exactly those cells can be had, else a colormap of
// the program's own with the rest copied from the default one.
#include <X11/Xlib.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "x11/connection.h"

namespace x11 {

struct PaletteColour {
    std::uint8_t index;
    std::uint8_t red;
    std::uint8_t green;
    std::uint8_t blue;
};

// The system palette's twenty static colours, ten at each end.
extern const std::array<PaletteColour, 20> kStaticPaletteColours;
constexpr unsigned long kPaletteBlack = 0;
constexpr unsigned long kPaletteWhite = 255;

class SystemColormap {
public:
    enum class Kind {
        Unneeded,     // not a 256-entry PseudoColor screen: pixels are not palette indices
        Default,      // the static colours are cells of the default colormap
        Private,      // a colormap of the program's own holds them
        Unavailable,  // neither could be had: the default colormap, as it is
    };

    SystemColormap() = default;
    // For the connection's screen; makes no request unless the default visual is
    // PseudoColor with 256 entries. Never raises; X errors are trapped.
    static SystemColormap Make(std::shared_ptr<Connection> connection);
    ~SystemColormap();
    SystemColormap(SystemColormap&& other) noexcept;
    SystemColormap& operator=(SystemColormap&& other) noexcept;

    Kind kind() const { return kind_; }
    // What a window's colormap attribute should be: None to keep the parent's.
    Colormap WindowColormap() const { return kind_ == Kind::Private ? colormap_ : None; }

    // Prepares a top-level window for the private colormap: lists it in
    // WM_COLORMAP_WINDOWS, so that a window manager installs the colormap with the
    // focus, and with no window manager running installs the colormap itself (nobody
    // else would, and the program's pixels would show in the wrong colours).
    void PrepareWindow(Window window) const;

private:
    void Release();

    std::shared_ptr<Connection> connection_;
    Kind kind_ = Kind::Unneeded;
    Colormap colormap_ = None;          // the private colormap
    std::vector<unsigned long> cells_;  // cells held in the default colormap
};

// True when a window manager runs on the connection's screen: someone owns the
// screen's WM_Sn selection or redirects the root's structure requests.
bool WindowManagerRunning(const Connection& connection);

}  // namespace x11
