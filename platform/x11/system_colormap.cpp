// The system palette's static colours in an X colormap. X lets no client choose the
// index of a shared read-only colour, so the default colormap serves only where each
// static index is either a free cell, which the program then owns read-write, or
// already holds exactly that colour read-only.
#include "x11/system_colormap.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <string>
#include <utility>

namespace x11 {

const std::array<PaletteColour, 20> kStaticPaletteColours = {{
    {0, 0x00, 0x00, 0x00},   {1, 0x80, 0x00, 0x00},   {2, 0x00, 0x80, 0x00},   {3, 0x80, 0x80, 0x00},
    {4, 0x00, 0x00, 0x80},   {5, 0x80, 0x00, 0x80},   {6, 0x00, 0x80, 0x80},   {7, 0xC0, 0xC0, 0xC0},
    {8, 0xC0, 0xDC, 0xC0},   {9, 0xA6, 0xCA, 0xF0},   {246, 0xFF, 0xFB, 0xF0}, {247, 0xA0, 0xA0, 0xA4},
    {248, 0x80, 0x80, 0x80}, {249, 0xFF, 0x00, 0x00}, {250, 0x00, 0xFF, 0x00}, {251, 0xFF, 0xFF, 0x00},
    {252, 0x00, 0x00, 0xFF}, {253, 0xFF, 0x00, 0xFF}, {254, 0x00, 0xFF, 0xFF}, {255, 0xFF, 0xFF, 0xFF},
}};

namespace {

constexpr int kPaletteSize = 256;

XColor ToXColor(const PaletteColour& colour)
{
    XColor x{};
    x.pixel = colour.index;
    x.red = static_cast<unsigned short>(colour.red * 257);
    x.green = static_cast<unsigned short>(colour.green * 257);
    x.blue = static_cast<unsigned short>(colour.blue * 257);
    x.flags = DoRed | DoGreen | DoBlue;
    return x;
}

void FreeCells(Display* display, Colormap colormap, std::vector<unsigned long>& cells)
{
    if (!cells.empty()) XFreeColors(display, colormap, cells.data(), static_cast<int>(cells.size()), 0);
    cells.clear();
}

// Takes every free cell of the colormap, read-write: large requests first, halving
// on each refusal. A refusal is a BadAlloc that Xlib returns as a status.
std::vector<unsigned long> TakeFreeCells(Display* display, Colormap colormap)
{
    std::vector<unsigned long> taken;
    for (unsigned count = kPaletteSize; count > 0;) {
        std::vector<unsigned long> cells(count);
        if (XAllocColorCells(display, colormap, False, nullptr, 0, cells.data(), count))
            taken.insert(taken.end(), cells.begin(), cells.end());
        else count /= 2;
    }
    return taken;
}

// The static colours as cells of the default colormap; the cells held, or nothing.
// Every free cell is held while the static ones are looked at, so an XAllocColor can
// only find an existing read-only cell of the exact colour, never make a new one;
// other clients' allocations fail for those few round trips.
bool TryDefaultColormap(Display* display, Colormap colormap, std::vector<unsigned long>& held)
{
    std::vector<unsigned long> free_cells = TakeFreeCells(display, colormap);
    std::vector<XColor> stores;
    bool served = true;
    for (const PaletteColour& colour : kStaticPaletteColours) {
        auto it = std::find(free_cells.begin(), free_cells.end(), colour.index);
        if (it != free_cells.end()) {
            free_cells.erase(it);
            held.push_back(colour.index);
            stores.push_back(ToXColor(colour));
            continue;
        }
        XColor shared = ToXColor(colour);
        if (!XAllocColor(display, colormap, &shared)) {
            served = false;
            break;
        }
        held.push_back(shared.pixel);
        if (shared.pixel != colour.index) {
            served = false;
            break;
        }
    }
    FreeCells(display, colormap, free_cells);
    if (!served) {
        FreeCells(display, colormap, held);
        return false;
    }
    if (!stores.empty()) XStoreColors(display, colormap, stores.data(), static_cast<int>(stores.size()));
    return true;
}

// A colormap of every cell on the default visual: the default colormap's colours,
// with the static ones over them.
Colormap MakePrivateColormap(Display* display, int screen, Window root)
{
    Colormap colormap = XCreateColormap(display, root, DefaultVisual(display, screen), AllocAll);
    if (colormap == None) return None;
    std::vector<XColor> colours(kPaletteSize);
    for (int i = 0; i < kPaletteSize; ++i) colours[static_cast<std::size_t>(i)].pixel = static_cast<unsigned long>(i);
    XQueryColors(display, DefaultColormap(display, screen), colours.data(), kPaletteSize);
    for (const PaletteColour& colour : kStaticPaletteColours) colours[colour.index] = ToXColor(colour);
    for (XColor& colour : colours) colour.flags = DoRed | DoGreen | DoBlue;
    XStoreColors(display, colormap, colours.data(), kPaletteSize);
    return colormap;
}

}  // namespace

SystemColormap SystemColormap::Make(std::shared_ptr<Connection> connection)
{
    SystemColormap result;
    if (!connection || connection->broken()) return result;
    Display* display = connection->display();
    const int screen = connection->screen();
    const Visual* visual = DefaultVisual(display, screen);
    if (visual->c_class != PseudoColor || visual->map_entries != kPaletteSize) return result;
    result.connection_ = std::move(connection);
    result.kind_ = Kind::Unavailable;

    const Colormap default_colormap = DefaultColormap(display, screen);
    {
        ErrorTrap trap(display);
        std::vector<unsigned long> held;
        const bool served = TryDefaultColormap(display, default_colormap, held);
        if (trap.Sync() == Success && served) {
            result.kind_ = Kind::Default;
            result.cells_ = std::move(held);
            return result;
        }
        // An error part way: give back whatever may still be held.
        if (!held.empty() && !result.connection_->broken()) {
            FreeCells(display, default_colormap, held);
            trap.Sync();
        }
    }
    if (result.connection_->broken()) return result;

    ErrorTrap trap(display);
    const Colormap colormap = MakePrivateColormap(display, screen, result.connection_->root());
    if (trap.Sync() == Success && colormap != None) {
        result.kind_ = Kind::Private;
        result.colormap_ = colormap;
    } else if (colormap != None && !result.connection_->broken()) {
        XFreeColormap(display, colormap);
        trap.Sync();
    }
    return result;
}

SystemColormap::~SystemColormap() { Release(); }

SystemColormap::SystemColormap(SystemColormap&& other) noexcept
    : connection_(std::move(other.connection_)),
      kind_(std::exchange(other.kind_, Kind::Unneeded)),
      colormap_(std::exchange(other.colormap_, None)),
      cells_(std::move(other.cells_))
{
    other.cells_.clear();
}

SystemColormap& SystemColormap::operator=(SystemColormap&& other) noexcept
{
    if (this != &other) {
        Release();
        connection_ = std::move(other.connection_);
        kind_ = std::exchange(other.kind_, Kind::Unneeded);
        colormap_ = std::exchange(other.colormap_, None);
        cells_ = std::move(other.cells_);
        other.cells_.clear();
    }
    return *this;
}

void SystemColormap::Release()
{
    if (connection_ && !connection_->broken()) {
        Display* display = connection_->display();
        ErrorTrap trap(display);
        // Freeing an installed colormap puts the default one back on the screen.
        if (colormap_ != None) XFreeColormap(display, colormap_);
        FreeCells(display, DefaultColormap(display, connection_->screen()), cells_);
        XFlush(display);
    }
    colormap_ = None;
    cells_.clear();
    kind_ = Kind::Unneeded;
    connection_.reset();
}

void SystemColormap::PrepareWindow(Window window) const
{
    if (kind_ != Kind::Private || !connection_ || connection_->broken()) return;
    Display* display = connection_->display();
    ErrorTrap trap(display);
    Window windows[] = {window};
    XSetWMColormapWindows(display, window, windows, 1);
    if (!WindowManagerRunning(*connection_)) XInstallColormap(display, colormap_);
    XFlush(display);
}

bool WindowManagerRunning(const Connection& connection)
{
    if (connection.broken()) return false;
    Display* display = connection.display();
    const std::string selection = "WM_S" + std::to_string(connection.screen());
    const Atom atom = XInternAtom(display, selection.c_str(), False);
    if (atom != None && XGetSelectionOwner(display, atom) != None) return true;
    XWindowAttributes root{};
    return XGetWindowAttributes(display, connection.root(), &root) &&
           (root.all_event_masks & SubstructureRedirectMask) != 0;
}

}  // namespace x11
