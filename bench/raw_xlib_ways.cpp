// What a program writing to the screen with Xlib itself would do, from a buffer the size
// of the rectangle in shared memory: present it write-only (XShmPutImage, or XCopyArea
// from a pixmap over the buffer), or fetch the screen into it first and present it back.
// Every step ends with XSync, as the display library's do. Without MIT-SHM the write-only
// presents go through the socket from client memory.
#include "way.h"

#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

#include "x11/connection.h"
#include "x11/graphics_context.h"
#include "x11/image.h"
#include "x11/pixmap.h"
#include "x11/shm_segment.h"

namespace bench {

// Asks the server how the screen's pixels are stored, and presents a rectangle with the Xlib
// request its kind selects. Open has to succeed first: it makes the window if one is wanted, then
// the image and its memory, and for the XCopyArea kinds a pixmap over that same memory. Begin
// returns the address to draw at, after a fetch or a round trip where the kind has one; End sends
// the present and syncs. Target, X0 and Y0 let the same code draw into the window or onto the
// root.
std::size_t ScreenBytesPerPixel(Display* display)
{
    const int depth = DefaultDepth(display, DefaultScreen(display));
    int count = 0;
    std::size_t bytes = 0;
    if (XPixmapFormatValues* formats = XListPixmapFormats(display, &count)) {
        // Depth and storage differ: a depth of 24 is commonly stored in 32 bits, which gives 4
        // here. With no matching format the result stays 0, which MakeMemoryWay refuses.
        for (int i = 0; i < count; ++i)
            if (formats[i].depth == depth) bytes = static_cast<std::size_t>(formats[i].bits_per_pixel) / 8;
        XFree(formats);
    }
    return bytes;
}

std::size_t ScreenPitch(Display* display)
{
    const int screen = DefaultScreen(display);
    // A one-row image without data is enough to have Xlib work out the padded row length. The 0
    // returned without a header means packed rows to MakeMemoryWay.
    x11::ImageHeader row(XShmCreateImage(display, DefaultVisual(display, screen),
                                         static_cast<unsigned>(DefaultDepth(display, screen)), ZPixmap, nullptr,
                                         nullptr, static_cast<unsigned>(DisplayWidth(display, screen)), 1));
    return row ? static_cast<std::size_t>(row->bytes_per_line) : 0;
}

namespace {

class RawXlibWay final : public Way {
public:
    RawXlibWay(RawXlib kind, const Area& area, bool in_window) : kind_(kind), area_(area), in_window_(in_window) {}
    ~RawXlibWay() override
    {
        // Members are destroyed after this body, so connection_ still keeps the display open here.
        if (window_ != None) XDestroyWindow(display_, window_);
    }
    RawXlibWay(const RawXlibWay&) = delete;
    RawXlibWay& operator=(const RawXlibWay&) = delete;

    // Kinds that present with XCopyArea from a pixmap over the segment, and so need the server to
    // support shared pixmaps.
    bool Shared() const { return kind_ == RawXlib::CopyArea || kind_ == RawXlib::FetchAndPresent; }

    bool Open(std::string& error)
    {
        connection_ = x11::Connection::Shared();
        if (!connection_) {
            error = "no display";
            return false;
        }
        display_ = connection_->display();
        root_ = connection_->root();
        const int screen = connection_->screen();
        const unsigned depth = static_cast<unsigned>(DefaultDepth(display_, screen));
        int major = 0;
        int minor = 0;
        Bool pixmaps = False;
        if (in_window_) {
            // Override-redirect: no window manager moves it off the rectangle.
            XSetWindowAttributes attributes{};
            attributes.override_redirect = True;
            window_ = XCreateWindow(display_, root_, area_.x, area_.y, W(), H(), 0, CopyFromParent, InputOutput,
                                    CopyFromParent, CWOverrideRedirect, &attributes);
            // Drawing into an unmapped window is lost, so the map request is synced before any
            // present.
            XMapWindow(display_, window_);
            XSync(display_, False);
        }
        if (!XShmQueryExtension(display_) || !XShmQueryVersion(display_, &major, &minor, &pixmaps)) {
            // Only these two kinds can send their pixels from client memory; the others need the
            // segment.
            if (kind_ != RawXlib::PutImage && kind_ != RawXlib::PutImageChanged) {
                error = "no MIT-SHM";
                return false;
            }
            return OpenPlain(depth, error);
        }
        if (Shared() && !pixmaps) {
            error = "no shared pixmaps";
            return false;
        }
        // Screen-sized for PutImageScreenPitch, else the rectangle's size.
        const bool whole = kind_ == RawXlib::PutImageScreenPitch || kind_ == RawXlib::CheckedPutImageScreenPitch;
        // The width decides the row length: at 32 bits a pixel, a screen 1920 wide has rows of
        // 7680 bytes, while a rectangle 100 wide has rows of 400.
        image_ = x11::ImageHeader(
            XShmCreateImage(display_, DefaultVisual(display_, screen), depth, ZPixmap, nullptr, nullptr,
                            static_cast<unsigned>(whole ? DisplayWidth(display_, screen) : area_.width),
                            static_cast<unsigned>(whole ? DisplayHeight(display_, screen) : area_.height)));
        if (!image_) {
            error = "XShmCreateImage failed";
            return false;
        }
        x11::ShmSegment::Outcome outcome;
        // Sized from the header, whose bytes_per_line already includes any padding.
        segment_ = x11::ShmSegment::Create(
            display_, static_cast<std::size_t>(image_->bytes_per_line) * static_cast<std::size_t>(image_->height),
            outcome);
        if (!segment_) {
            error = "no shared memory segment";
            return false;
        }
        // XShmPutImage finds the segment through obdata and takes the offset of data within it, so
        // both must be set before the first present.
        image_->data = reinterpret_cast<char*>(segment_->data());
        image_->obdata = reinterpret_cast<char*>(segment_->info());
        // X errors arrive later than the calls that cause them, so the trap syncs before Open may
        // report success.
        x11::ErrorTrap trap(display_);
        if (Shared()) {
            pixmap_ = x11::UniquePixmap(display_, XShmCreatePixmap(display_, root_, image_->data, segment_->info(),
                                                                   static_cast<unsigned>(area_.width),
                                                                   static_cast<unsigned>(area_.height), depth));
        }
        MakeGC();
        if (trap.Sync() != Success) {
            error = "the server refused the shared pixmap";
            return false;
        }
        return true;
    }

    // An image over client memory the rectangle's size, sent with XPutImage.
    bool OpenPlain(unsigned depth, std::string& error)
    {
        const int screen = connection_->screen();
        // With a pad of 32 and a bytes_per_line of 0, Xlib computes the row length itself: 3
        // pixels of 24 bits take 9 bytes, padded to 12.
        image_ = x11::ImageHeader(
            XCreateImage(display_, DefaultVisual(display_, screen), depth, ZPixmap, 0, nullptr, W(), H(), 32, 0));
        if (!image_) {
            error = "XCreateImage failed";
            return false;
        }
        plain_.resize(static_cast<std::size_t>(image_->bytes_per_line) * H());
        // The image keeps this pointer, so plain_ must not be resized afterwards.
        image_->data = reinterpret_cast<char*>(plain_.data());
        MakeGC();
        return true;
    }

    void MakeGC()
    {
        // IncludeInferiors lets drawing on the root cover the windows above it and lets a fetch
        // from the root include them. With graphics exposures off, XCopyArea does not leave an
        // event behind at each step.
        XGCValues values{};
        values.subwindow_mode = IncludeInferiors;
        values.graphics_exposures = False;
        gc_ = x11::UniqueGC(display_, root_, GCSubwindowMode | GCGraphicsExposures, values);
    }

    // Where a step draws, and the rectangle's top-left corner there.
    Drawable Target() const { return window_ != None ? window_ : root_; }
    // The window already sits on the rectangle, so its own corner is (0, 0); on the root the
    // corner is the area's position.
    int X0() const { return window_ != None ? 0 : area_.x; }
    int Y0() const { return window_ != None ? 0 : area_.y; }

    // The position serves both as source and as offset in the target, which holds because the
    // image is the rectangle's size. For an area at (100, 50) on the root, a part at (10, 5) lands
    // at (110, 55).
    void Put(int x, int y, unsigned width, unsigned height)
    {
        if (segment_)
            XShmPutImage(display_, Target(), gc_.get(), image_.get(), x, y, X0() + x, Y0() + y, width, height, False);
        else XPutImage(display_, Target(), gc_.get(), image_.get(), x, y, X0() + x, Y0() + y, width, height);
    }

    std::uint8_t* Begin() override
    {
        // The fetch reads the root even when presenting into a window. It lands in the memory
        // returned below, so without the sync the server could still overwrite what the caller
        // draws.
        if (kind_ == RawXlib::FetchAndPresent) {
            XCopyArea(display_, root_, pixmap_.get(), gc_.get(), area_.x, area_.y, W(), H(), 0, 0);
            XSync(display_, False);
        }
        // The least a lock that must see others' drawing pays: one round trip.
        if (kind_ == RawXlib::CheckedPutImageScreenPitch) XSync(display_, False);
        // The rectangle lies at its screen position within the image. At (100, 50) with pitch 7680
        // and 4 bytes a pixel, the offset is 50 * 7680 + 400 = 384400.
        if (kind_ == RawXlib::PutImageScreenPitch || kind_ == RawXlib::CheckedPutImageScreenPitch)
            return segment_->data() + static_cast<std::size_t>(area_.y) * pitch() +
                   static_cast<std::size_t>(area_.x) * bytes_per_pixel();
        return segment_ ? segment_->data() : plain_.data();
    }
    bool End() override
    {
        if (kind_ == RawXlib::PutImage) {
            Put(0, 0, W(), H());
        } else if (kind_ == RawXlib::PutImageChanged) {
            // An empty list sends no request, leaving only the sync.
            for (const Area& p : changed_)
                Put(p.x, p.y, static_cast<unsigned>(p.width), static_cast<unsigned>(p.height));
        } else if (kind_ == RawXlib::PutImageScreenPitch || kind_ == RawXlib::CheckedPutImageScreenPitch) {
            // Put cannot serve here, since the source is the screen position while the target
            // corner is (0, 0) in a window.
            XShmPutImage(display_, Target(), gc_.get(), image_.get(), area_.x, area_.y, X0(), Y0(), W(), H(), False);
        } else {
            XCopyArea(display_, pixmap_.get(), Target(), gc_.get(), 0, 0, W(), H(), X0(), Y0());
        }
        // The server may read the shared memory until this returns; afterwards the caller can
        // write the next frame.
        XSync(display_, False);
        return true;
    }
    // The list stays until the next call replaces it, so End presents the same parts again if none
    // comes.
    void Changed(const std::vector<Area>& parts) override { changed_ = parts; }
    std::size_t pitch() const override { return static_cast<std::size_t>(image_->bytes_per_line); }
    std::size_t bytes_per_pixel() const override { return static_cast<std::size_t>(image_->bits_per_pixel) / 8; }

private:
    unsigned W() const { return static_cast<unsigned>(area_.width); }
    unsigned H() const { return static_cast<unsigned>(area_.height); }

    RawXlib kind_;
    Area area_;
    bool in_window_;
    Window window_ = None;             // in_window: ours, over the rectangle
    std::vector<std::uint8_t> plain_;  // the pixels without MIT-SHM
    // Declared ahead of the objects made on its display, so it is released after them.
    std::shared_ptr<x11::Connection> connection_;
    Display* display_ = nullptr;
    Window root_ = None;
    std::unique_ptr<x11::ShmSegment> segment_;
    x11::ImageHeader image_;
    x11::UniquePixmap pixmap_;  // freed before the segment is detached
    x11::UniqueGC gc_;
    std::vector<Area> changed_;
};

}  // namespace

std::unique_ptr<Way> MakeRawXlibWay(RawXlib kind, const Area& area, std::string& error, bool in_window)
{
    // Where Open fails halfway, destroying the object also removes a window it had already made.
    auto way = std::make_unique<RawXlibWay>(kind, area, in_window);
    if (!way->Open(error)) return nullptr;
    return way;
}

}  // namespace bench
