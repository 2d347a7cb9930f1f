// The display driver for the real X screen. The primary surface is the whole screen of
// the default root window; its memory is a pixmap over shared memory when the server
// offers one, else shared images, else plain client memory moved through the socket.
#include "ddraw/x11_display_driver.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xrandr.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

#include "x11/connection.h"
#include "x11/graphics_context.h"
#include "x11/image.h"
#include "x11/pixmap.h"
#include "x11/shm_segment.h"

namespace ddraw {
namespace {

constexpr int kHostByteOrder = std::endian::native == std::endian::little ? LSBFirst : MSBFirst;

// The screen as the server describes it.
struct ScreenFormat {
    Visual* visual = nullptr;
    int depth = 0;
    int scanline_pad = 0;   // bits each row is padded to
    DisplayMode mode;
    bool palette = false;
};

// Bytes of one row of `width` pixels as the server packs it in an image.
std::size_t RowBytes(std::size_t width, std::size_t bits_per_pixel, std::size_t pad)
{
    return (width * bits_per_pixel + pad - 1) / pad * pad / 8;
}

bool Within(const RECT& rect, const DisplayMode& mode)
{
    return rect.left >= 0 && rect.top >= 0 && rect.left < rect.right && rect.top < rect.bottom &&
           static_cast<DWORD>(rect.right) <= mode.width &&
           static_cast<DWORD>(rect.bottom) <= mode.height;
}

HRESULT DescribeScreen(const x11::Connection& connection, ScreenFormat& screen)
{
    Display* display = connection.display();
    const int number = connection.screen();
    screen.visual = DefaultVisual(display, number);
    screen.depth = DefaultDepth(display, number);

    int bits_per_pixel = 0;
    int count = 0;
    if (XPixmapFormatValues* formats = XListPixmapFormats(display, &count)) {
        for (int i = 0; i < count; ++i) {
            if (formats[i].depth == screen.depth) {
                bits_per_pixel = formats[i].bits_per_pixel;
                screen.scanline_pad = formats[i].scanline_pad;
            }
        }
        XFree(formats);
    }
    if (screen.scanline_pad <= 0 || screen.scanline_pad % 8 != 0) return DDERR_UNSUPPORTED;

    PixelFormat& format = screen.mode.format;
    format.bits_per_pixel = static_cast<DWORD>(bits_per_pixel);
    const Visual& visual = *screen.visual;
    if (visual.c_class == TrueColor &&
        (bits_per_pixel == 8 || bits_per_pixel == 16 || bits_per_pixel == 24 ||
         bits_per_pixel == 32)) {
        const unsigned long all = (std::uint64_t{1} << bits_per_pixel) - 1;
        if ((visual.red_mask | visual.green_mask | visual.blue_mask) & ~all)
            return DDERR_UNSUPPORTED;   // masks wider than the pixel
        format.flags = DDPF_RGB;
        format.red_mask = static_cast<DWORD>(visual.red_mask);
        format.green_mask = static_cast<DWORD>(visual.green_mask);
        format.blue_mask = static_cast<DWORD>(visual.blue_mask);
    } else if (visual.c_class == PseudoColor && screen.depth == 8 && bits_per_pixel == 8) {
        // The pixels index the screen's colormap, which the palette object stands for.
        format.flags = DDPF_PALETTEINDEXED8;
        screen.palette = true;
    } else {
        return DDERR_UNSUPPORTED;
    }

    const int width = DisplayWidth(display, number);
    const int height = DisplayHeight(display, number);
    if (width <= 0 || height <= 0) return DDERR_UNSUPPORTED;
    screen.mode.width = static_cast<DWORD>(width);
    screen.mode.height = static_cast<DWORD>(height);
    // The pitch of a full-width image, exactly as Xlib lays one out for this depth.
    x11::ImageHeader row(XCreateImage(display, screen.visual, static_cast<unsigned>(screen.depth),
                                      ZPixmap, 0, nullptr, static_cast<unsigned>(width), 1,
                                      screen.scanline_pad, 0));
    if (!row) return DDERR_UNSUPPORTED;
    screen.mode.pitch = row->bytes_per_line;
    return DD_OK;
}

// A rectangle already known to lie on the screen, in the forms the X calls take.
struct Span {
    explicit Span(const RECT& r)
        : x(r.left), y(r.top), width(static_cast<unsigned>(r.right - r.left)),
          height(static_cast<unsigned>(r.bottom - r.top))
    {
    }
    int x;
    int y;
    unsigned width;
    unsigned height;
};

// Where pixel (x, y) of the screen starts in the surface memory.
std::size_t ByteOffset(const DisplayMode& mode, int x, int y)
{
    return static_cast<std::size_t>(y) * static_cast<std::size_t>(mode.pitch) +
           static_cast<std::size_t>(x) * mode.bytes_per_pixel();
}

// Moves rectangles between the screen and the surface memory. Each move waits until
// the server has finished with it and says whether it completed; X errors go to the
// caller's trap.
class Transfer {
public:
    virtual ~Transfer() = default;
    virtual BYTE* Memory() = 0;
    virtual bool Fetch(const Span& span) = 0;
    virtual bool Present(const Span& span) = 0;
};

// A pixmap over the segment: the server copies straight between the screen and our
// memory, touching only the rectangle.
class SharedPixmapTransfer final : public Transfer {
public:
    SharedPixmapTransfer(Display* display, Window root, GC gc,
                         std::unique_ptr<x11::ShmSegment> segment, x11::UniquePixmap pixmap)
        : display_(display), root_(root), gc_(gc), segment_(std::move(segment)),
          pixmap_(std::move(pixmap))
    {
    }

    BYTE* Memory() override { return segment_->data(); }
    bool Fetch(const Span& s) override
    {
        XCopyArea(display_, root_, pixmap_.get(), gc_, s.x, s.y, s.width, s.height, s.x, s.y);
        XSync(display_, False);
        return true;
    }
    bool Present(const Span& s) override
    {
        XCopyArea(display_, pixmap_.get(), root_, gc_, s.x, s.y, s.width, s.height, s.x, s.y);
        XSync(display_, False);
        return true;
    }

private:
    Display* display_;
    Window root_;
    GC gc_;
    std::unique_ptr<x11::ShmSegment> segment_;
    x11::UniquePixmap pixmap_;   // freed before the segment is detached
};

// Shared images: the rectangle is fetched into a scratch segment (the server packs its
// rows at the rectangle's width) and copied row by row; it is presented straight from
// the surface's own segment.
class SharedImageTransfer final : public Transfer {
public:
    SharedImageTransfer(Display* display, Window root, GC gc, const ScreenFormat& screen,
                        std::unique_ptr<x11::ShmSegment> segment, x11::ImageHeader image,
                        std::unique_ptr<x11::ShmSegment> scratch, x11::ImageHeader scratch_image)
        : display_(display), root_(root), gc_(gc), screen_(screen), segment_(std::move(segment)),
          image_(std::move(image)), scratch_(std::move(scratch)),
          scratch_image_(std::move(scratch_image))
    {
    }

    BYTE* Memory() override { return segment_->data(); }
    bool Fetch(const Span& s) override
    {
        // A copy of the header sized to the rectangle: nothing is allocated per fetch.
        const DisplayMode& mode = screen_.mode;
        const std::size_t packed = RowBytes(s.width, mode.format.bits_per_pixel,
                                            static_cast<std::size_t>(screen_.scanline_pad));
        XImage part = *scratch_image_;
        part.width = static_cast<int>(s.width);
        part.height = static_cast<int>(s.height);
        part.bytes_per_line = static_cast<int>(packed);
        if (!XShmGetImage(display_, root_, &part, s.x, s.y, AllPlanes)) return false;

        const std::size_t row_bytes = std::size_t{s.width} * mode.bytes_per_pixel();
        const BYTE* from = scratch_->data();
        BYTE* to = segment_->data() + ByteOffset(mode, s.x, s.y);
        for (unsigned y = 0; y < s.height; ++y) {
            std::memcpy(to, from, row_bytes);
            from += packed;
            to += mode.pitch;
        }
        return true;
    }
    bool Present(const Span& s) override
    {
        XShmPutImage(display_, root_, gc_, image_.get(), s.x, s.y, s.x, s.y, s.width, s.height,
                     False);
        XSync(display_, False);
        return true;
    }

private:
    Display* display_;
    Window root_;
    GC gc_;
    ScreenFormat screen_;
    std::unique_ptr<x11::ShmSegment> segment_;
    x11::ImageHeader image_;
    std::unique_ptr<x11::ShmSegment> scratch_;
    x11::ImageHeader scratch_image_;
};

// No shared memory: client memory, read with GetImage and written with PutImage.
class PlainTransfer final : public Transfer {
public:
    PlainTransfer(Display* display, Window root, GC gc, const DisplayMode& mode,
                  std::unique_ptr<BYTE[]> memory, x11::ImageHeader image)
        : display_(display), root_(root), gc_(gc), mode_(mode), memory_(std::move(memory)),
          image_(std::move(image))
    {
    }

    BYTE* Memory() override { return memory_.get(); }
    bool Fetch(const Span& s) override
    {
        x11::Image got(XGetImage(display_, root_, s.x, s.y, s.width, s.height, AllPlanes, ZPixmap));
        if (!got) return false;
        XImage& mine = *image_;
        if (got->bits_per_pixel != mine.bits_per_pixel ||
            (got->byte_order != mine.byte_order && mine.bits_per_pixel != 8)) {
            // A server of the other byte order: let Xlib convert pixel by pixel.
            for (int y = 0; y < got->height; ++y)
                for (int x = 0; x < got->width; ++x)
                    XPutPixel(&mine, s.x + x, s.y + y, XGetPixel(got.get(), x, y));
            return true;
        }
        const std::size_t row_bytes = std::size_t{s.width} * mode_.bytes_per_pixel();
        const BYTE* from = reinterpret_cast<const BYTE*>(got->data);
        BYTE* to = memory_.get() + ByteOffset(mode_, s.x, s.y);
        for (unsigned y = 0; y < s.height; ++y) {
            std::memcpy(to, from, row_bytes);
            from += got->bytes_per_line;
            to += mode_.pitch;
        }
        return true;
    }
    bool Present(const Span& s) override
    {
        XPutImage(display_, root_, gc_, image_.get(), s.x, s.y, s.x, s.y, s.width, s.height);
        XSync(display_, False);
        return true;
    }

private:
    Display* display_;
    Window root_;
    GC gc_;
    DisplayMode mode_;
    std::unique_ptr<BYTE[]> memory_;
    x11::ImageHeader image_;   // over memory_, in this machine's byte order
};

class X11DisplayDevice final : public DisplayDevice, private x11::EventListener {
public:
    X11DisplayDevice(std::shared_ptr<x11::Connection> connection, const ScreenFormat& screen,
                     X11Transfer fastest)
        : connection_(std::move(connection)), display_(connection_->display()),
          root_(connection_->root()), screen_(screen), fastest_(fastest)
    {
        // Shared memory holds the pixels as this machine stores them; a server of the
        // other byte order (never a local one) is served through the socket.
        const bool same_order = ImageByteOrder(display_) == kHostByteOrder ||
                                screen_.mode.format.bits_per_pixel == 8;
        if (same_order && XShmQueryExtension(display_)) {
            int major = 0;
            int minor = 0;
            Bool pixmaps = False;
            shm_ = XShmQueryVersion(display_, &major, &minor, &pixmaps) != 0;
            shm_pixmaps_ = shm_ && pixmaps && XShmPixmapFormat(display_) == ZPixmap;
        }
        int error_base = 0;
        if (XRRQueryExtension(display_, &randr_event_base_, &error_base)) {
            XRRSelectInput(display_, root_, RRScreenChangeNotifyMask);
        } else {
            randr_event_base_ = -1;
        }
        connection_->AddListener(this);

        XGCValues values{};
        values.subwindow_mode = IncludeInferiors;   // read and draw over every window
        values.graphics_exposures = False;          // no NoExpose event for every copy
        gc_ = x11::UniqueGC(display_, root_, GCSubwindowMode | GCGraphicsExposures, values);
    }

    ~X11DisplayDevice() override { connection_->RemoveListener(this); }

    const DisplayMode& Mode() const override { return screen_.mode; }
    bool HasPalette() const override { return screen_.palette; }

    HRESULT OpenPrimary() override
    {
        if (transfer_) return DD_OK;
        if (connection_->broken()) return DDERR_SURFACELOST;
        const HRESULT shared = OpenShared();
        return shared == DDERR_UNSUPPORTED ? OpenPlain() : shared;
    }

    BYTE* Memory() override { return transfer_ ? transfer_->Memory() : nullptr; }
    HRESULT Fetch(const RECT& rect) override { return Move(rect, &Transfer::Fetch); }
    HRESULT Present(const RECT& rect) override { return Move(rect, &Transfer::Present); }
    bool Lost() override { return lost_ || connection_->broken(); }

private:
    std::size_t MemoryBytes() const
    {
        return static_cast<std::size_t>(screen_.mode.pitch) * screen_.mode.height;
    }

    // DD_OK with a transfer made; DDERR_UNSUPPORTED when the plain way should be tried.
    // Shared memory that cannot be had, or that the server cannot share, is such a case.
    HRESULT OpenShared()
    {
        if (!shm_ || fastest_ == X11Transfer::Plain) return DDERR_UNSUPPORTED;
        x11::ShmSegment::Outcome outcome;
        auto segment = x11::ShmSegment::Create(display_, MemoryBytes(), outcome);
        if (!segment) return DDERR_UNSUPPORTED;

        if (shm_pixmaps_ && fastest_ == X11Transfer::SharedPixmap) {
            x11::ErrorTrap trap(display_);
            x11::UniquePixmap pixmap(
                display_, XShmCreatePixmap(display_, root_, reinterpret_cast<char*>(segment->data()),
                                           segment->info(), screen_.mode.width, screen_.mode.height,
                                           static_cast<unsigned>(screen_.depth)));
            if (trap.Sync() == Success && !connection_->broken()) {
                transfer_ = std::make_unique<SharedPixmapTransfer>(
                    display_, root_, gc_.get(), std::move(segment), std::move(pixmap));
                return DD_OK;
            }
            // The pixmap was refused: the shared images below can still work.
        }

        x11::ImageHeader image(MakeSharedImage(*segment));
        if (!image || image->bytes_per_line != screen_.mode.pitch) return DDERR_UNSUPPORTED;
        auto scratch = x11::ShmSegment::Create(display_, MemoryBytes(), outcome);
        if (!scratch) return DDERR_UNSUPPORTED;
        x11::ImageHeader scratch_image(MakeSharedImage(*scratch));
        if (!scratch_image) return DDERR_UNSUPPORTED;
        transfer_ = std::make_unique<SharedImageTransfer>(
            display_, root_, gc_.get(), screen_, std::move(segment), std::move(image),
            std::move(scratch), std::move(scratch_image));
        return DD_OK;
    }

    XImage* MakeSharedImage(x11::ShmSegment& segment)
    {
        return XShmCreateImage(display_, screen_.visual, static_cast<unsigned>(screen_.depth),
                               ZPixmap, reinterpret_cast<char*>(segment.data()), segment.info(),
                               screen_.mode.width, screen_.mode.height);
    }

    HRESULT OpenPlain()
    {
        std::unique_ptr<BYTE[]> memory(new (std::nothrow) BYTE[MemoryBytes()]());
        if (!memory) return DDERR_OUTOFMEMORY;
        x11::ImageHeader image(XCreateImage(
            display_, screen_.visual, static_cast<unsigned>(screen_.depth), ZPixmap, 0,
            reinterpret_cast<char*>(memory.get()), screen_.mode.width, screen_.mode.height,
            screen_.scanline_pad, screen_.mode.pitch));
        if (!image) return DDERR_OUTOFMEMORY;
        // The caller writes pixels as this machine stores numbers; Xlib converts on the way.
        image->byte_order = kHostByteOrder;
        if (!XInitImage(image.get())) return DDERR_UNSUPPORTED;
        transfer_ = std::make_unique<PlainTransfer>(display_, root_, gc_.get(), screen_.mode,
                                                    std::move(memory), std::move(image));
        return DD_OK;
    }

    HRESULT Move(const RECT& rect, bool (Transfer::*move)(const Span&))
    {
        if (!transfer_) return DDERR_INVALIDOBJECT;
        if (Lost()) return DDERR_SURFACELOST;
        // The server fails or clips a rectangle off the screen; it never sees one.
        if (!Within(rect, screen_.mode)) return DDERR_INVALIDPARAMS;
        x11::ErrorTrap trap(display_);
        const bool done = (transfer_.get()->*move)(Span(rect));
        // The server's verdict on every request of the move, not just those it has answered.
        const int error = trap.Sync();
        if (connection_->broken()) return DDERR_SURFACELOST;
        return done && error == Success ? DD_OK : DDERR_GENERIC;
    }

    bool HandleEvent(const XEvent& event) override
    {
        if (randr_event_base_ >= 0 && event.type == randr_event_base_ + RRScreenChangeNotify) {
            XEvent copy = event;
            XRRUpdateConfiguration(&copy);
            XRRScreenChangeNotifyEvent change;
            static_assert(sizeof change <= sizeof event);
            std::memcpy(&change, &event, sizeof change);
            if (change.root == root_) NoteSize(change.width, change.height);
        } else if (event.type == ConfigureNotify && event.xconfigure.window == root_) {
            NoteSize(event.xconfigure.width, event.xconfigure.height);
        }
        // Other devices and the window system may want the same event.
        return false;
    }

    void NoteSize(int width, int height)
    {
        if (static_cast<DWORD>(width) != screen_.mode.width ||
            static_cast<DWORD>(height) != screen_.mode.height)
            lost_ = true;   // the memory no longer matches the screen, for good
    }

    std::shared_ptr<x11::Connection> connection_;   // first: closed after everything below
    Display* display_;
    Window root_;
    ScreenFormat screen_;
    X11Transfer fastest_;
    bool shm_ = false;
    bool shm_pixmaps_ = false;
    int randr_event_base_ = -1;
    bool lost_ = false;
    x11::UniqueGC gc_;
    std::unique_ptr<Transfer> transfer_;
};

class X11DisplayDriver final : public DisplayDriver {
public:
    explicit X11DisplayDriver(X11Transfer fastest) : fastest_(fastest) {}

    std::string Name() const override { return "x11"; }
    HRESULT Open(std::unique_ptr<DisplayDevice>& device) override
    {
        device.reset();
        auto connection = x11::Connection::Shared();
        if (!connection || connection->broken()) return DDERR_NODIRECTDRAWHW;
        ScreenFormat screen;
        if (HRESULT result = DescribeScreen(*connection, screen); result != DD_OK) return result;
        device = std::make_unique<X11DisplayDevice>(std::move(connection), screen, fastest_);
        return DD_OK;
    }

private:
    X11Transfer fastest_;
};

}  // namespace

DisplayDriver& X11Driver()
{
    static X11DisplayDriver driver(X11Transfer::SharedPixmap);
    return driver;
}

std::unique_ptr<DisplayDriver> MakeX11Driver(X11Transfer fastest)
{
    return std::make_unique<X11DisplayDriver>(fastest);
}

}  // namespace ddraw
