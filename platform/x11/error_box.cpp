/*
 * Builds and drives a modal message dialog directly on Xlib. The constructor loads the font,
 * measures the message with it, creates the window at that size and then makes the graphics
 * context, so each step relies on the one before. Show only maps the window: drawing waits for an
 * Expose event, and the caller has to keep passing events to HandleEvent until the dismissed flag
 * is set. Drawing and hit testing share the button rectangle from the layout, so what is seen and
 * what can be clicked agree.
 */
#include "x11/error_box.h"

#include <X11/Xatom.h>
#include <X11/keysym.h>

#include <algorithm>
#include <utility>

namespace vcl {
namespace {

constexpr int kMargin = 16;
constexpr int kMinWidth = 240;
constexpr int kMinButtonWidth = 72;
constexpr int kNoFontLineHeight = 13;  // the text area keeps its place without a font
const char kButtonText[] = "OK";

// An empty message gives one empty line, and a trailing newline adds one: "a\n" becomes "a" and
// "". The result is never empty, so at least one line's height is reserved.
std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::string::size_type start = 0;
    for (;;) {
        auto end = text.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            return lines;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

int TextWidth(XFontStruct* font, const std::string& text)
{
    return XTextWidth(font, text.data(), static_cast<int>(text.size()));
}

}  // namespace

X11ErrorBox::X11ErrorBox(std::shared_ptr<x11::Connection> connection, const X11Atoms& atoms, Window owner,
                         const std::string& title, const std::string& message, const char* font_name,
                         const x11::SystemColormap* colormap)
    : connection_(std::move(connection)), atoms_(atoms), font_(nullptr, FontCloser{connection_->display()})
{
    // Leaves window_ empty, so the box tests as false and Show does nothing; width, height and
    // button stay zero.
    if (connection_->broken()) return;
    Display* display = connection_->display();
    const int screen = connection_->screen();
    {
        // A missing font is a BadName the trap swallows; the box goes on without text.
        x11::ErrorTrap trap(display);
        font_.reset(XLoadQueryFont(display, font_name));
    }
    Layout(message);

    // A pixel value means a colour only within its colormap, so black and white must come from the
    // map the window will use.
    const Colormap own_colormap = colormap != nullptr ? colormap->WindowColormap() : None;
    const unsigned long black = own_colormap != None ? x11::kPaletteBlack : BlackPixel(display, screen);
    const unsigned long white = own_colormap != None ? x11::kPaletteWhite : WhitePixel(display, screen);
    XSetWindowAttributes attributes{};
    attributes.background_pixel = white;
    attributes.border_pixel = black;
    attributes.event_mask = ExposureMask | KeyPressMask | ButtonPressMask | ButtonReleaseMask | StructureNotifyMask;
    unsigned long value_mask = CWBackPixel | CWBorderPixel | CWEventMask;
    if (own_colormap != None) {
        attributes.colormap = own_colormap;
        value_mask |= CWColormap;
    }
    const int x = (DisplayWidth(display, screen) - width_) / 2;
    const int y = (DisplayHeight(display, screen) - height_) / 2;
    window_ = X11TopLevelWindow::Create(connection_, x, y, static_cast<unsigned>(width_),
                                        static_cast<unsigned>(height_), value_mask, attributes);
    if (!window_) return;
    if (own_colormap != None) colormap->PrepareWindow(window_.id());

    window_.SetTitle(atoms_, title);
    window_.SetStandardProperties(atoms_);
    window_.SetPositionHints(x, y, static_cast<unsigned>(width_), static_cast<unsigned>(height_), true);
    if (owner != 0) XSetTransientForHint(display, window_.id(), owner);
    // Type and state are set before Show maps the window, because a window manager looks at them
    // when the window is mapped.
    XChangeProperty(display, window_.id(), atoms_.net_wm_window_type, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&atoms_.net_wm_window_type_dialog), 1);
    XChangeProperty(display, window_.id(), atoms_.net_wm_state, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&atoms_.net_wm_state_modal), 1);

    XGCValues values{};
    values.foreground = black;
    values.background = white;
    unsigned long mask = GCForeground | GCBackground;
    if (font_ != nullptr) {
        values.font = font_->fid;
        mask |= GCFont;
    }
    gc_ = x11::UniqueGC(display, window_.id(), mask, values);
}

// Members go in reverse order of declaration: the graphics context, font and window first, and
// connection_ last, since the others need its display.
X11ErrorBox::~X11ErrorBox() = default;

// Sizes the box from its text, button and minimum width. One line without a font: the button is 13
// + 10 = 23 high, the box 16 + 13 + 16 + 23 + 16 = 84 high and 240 wide, and the button lands at x
// (240 - 72) / 2 = 84, y 84 - 16 - 23 = 45.
void X11ErrorBox::Layout(const std::string& message)
{
    Display* display = connection_->display();
    const int screen = connection_->screen();
    lines_ = SplitLines(message);

    int line_height = kNoFontLineHeight;
    int text_width = 0;
    int button_width = kMinButtonWidth;
    if (font_ != nullptr) {
        line_height = font_->ascent + font_->descent;
        for (const auto& line : lines_) text_width = std::max(text_width, TextWidth(font_.get(), line));
        button_width = std::max(button_width, TextWidth(font_.get(), kButtonText) + 2 * kMargin);
    }
    const int button_height = line_height + 10;
    // The cap keeps the product within int for a huge message; the height is cut to the screen
    // below anyway.
    const int text_height = static_cast<int>(std::min<std::size_t>(lines_.size(), 1000)) * line_height;

    width_ = std::max({text_width + 2 * kMargin, button_width + 2 * kMargin, kMinWidth});
    height_ = kMargin + text_height + kMargin + button_height + kMargin;
    width_ = std::min(width_, DisplayWidth(display, screen));
    height_ = std::min(height_, DisplayHeight(display, screen));

    // Placed from the clamped size, so with a long message the button keeps its place at the
    // bottom and the text is cut instead.
    button_.width = static_cast<unsigned short>(button_width);
    button_.height = static_cast<unsigned short>(button_height);
    button_.x = static_cast<short>((width_ - button_width) / 2);
    button_.y = static_cast<short>(height_ - kMargin - button_height);
}

void X11ErrorBox::Show()
{
    if (!window_.live()) return;
    XMapRaised(connection_->display(), window_.id());
    XFlush(connection_->display());
}

bool X11ErrorBox::InButton(int x, int y) const
{
    // The right and bottom edges are outside: a button at x 84, 72 wide, takes 84 to 155.
    return x >= button_.x && x < button_.x + button_.width && y >= button_.y && y < button_.y + button_.height;
}

void X11ErrorBox::Draw()
{
    if (!window_.live() || gc_.get() == nullptr) return;
    Display* display = connection_->display();
    const Window window = window_.id();
    GC gc = gc_.get();
    // Another client may destroy the box between the Expose and these requests; its
    // DestroyNotify dismisses the box, and the drawing's errors are no news.
    x11::ErrorTrap trap(display);
    XClearWindow(display, window);

    // The button's double outline marks it as the default (Enter presses it).
    XDrawRectangle(display, window, gc, button_.x, button_.y, button_.width - 1u, button_.height - 1u);
    // XDrawRectangle covers one pixel more than the width given, hence minus 1 for the outer
    // outline and minus 3 for one inset by a pixel on both sides.
    XDrawRectangle(display, window, gc, button_.x + 1, button_.y + 1, button_.width - 3u, button_.height - 3u);
    if (font_ != nullptr) DrawText(window, gc);
    trap.Sync();
}

void X11ErrorBox::DrawText(Window window, GC gc)
{
    Display* display = connection_->display();
    const int line_height = font_->ascent + font_->descent;
    int baseline = kMargin + font_->ascent;
    for (const auto& line : lines_) {
        if (baseline - font_->ascent >= button_.y) break;  // no room left above the button
        XDrawString(display, window, gc, kMargin, baseline, line.data(), static_cast<int>(line.size()));
        baseline += line_height;
    }
    const int label_width = TextWidth(font_.get(), kButtonText);
    const int label_x = button_.x + (button_.width - label_width) / 2;
    // Centres the label's full height, not its baseline: with ascent 11, descent 2 and height 23
    // the baseline is (23 + 9) / 2 = 16 down, leaving 5 pixels above and below.
    const int label_y = button_.y + (button_.height + font_->ascent - font_->descent) / 2;
    XDrawString(display, window, gc, label_x, label_y, kButtonText, static_cast<int>(sizeof kButtonText - 1));
}

bool X11ErrorBox::HandleEvent(const XEvent& event)
{
    if (!window_ || event.xany.window != window_.id()) return false;
    switch (event.type) {
    case Expose:
        // The count says how many Expose events still follow; Draw repaints everything, so only
        // the last needs it.
        if (event.xexpose.count == 0) Draw();
        break;
    case MapNotify:
        // Without a window manager nobody else gives the box the keyboard.
        if (!focused_ && window_.live()) {
            // Set once, so mapping the box again does not pull the focus back.
            focused_ = true;
            x11::ErrorTrap trap(connection_->display());
            XSetInputFocus(connection_->display(), window_.id(), RevertToParent, CurrentTime);
            trap.Sync();
        }
        break;
    case KeyPress: {
        XKeyEvent key = event.xkey;
        const KeySym symbol = XLookupKeysym(&key, 0);
        if (symbol == XK_Return || symbol == XK_KP_Enter || symbol == XK_Escape) dismissed_ = true;
        break;
    }
    case ButtonPress:
        // The press only arms the button; the release must fall inside too, so dragging off
        // cancels the click.
        if (event.xbutton.button == Button1) armed_ = InButton(event.xbutton.x, event.xbutton.y);
        break;
    case ButtonRelease:
        if (event.xbutton.button == Button1) {
            if (armed_ && InButton(event.xbutton.x, event.xbutton.y)) dismissed_ = true;
            armed_ = false;
        }
        break;
    case ClientMessage:
        if (event.xclient.message_type == atoms_.wm_protocols && event.xclient.format == 32 &&
            static_cast<Atom>(event.xclient.data.l[0]) == atoms_.wm_delete_window)
            dismissed_ = true;
        break;
    case DestroyNotify:
        // Another client took the box away: there is nothing left to wait for.
        if (event.xdestroywindow.window == window_.id()) {
            window_.Forget();
            dismissed_ = true;
        }
        break;
    default:
        break;
    }
    return true;
}

}  // namespace vcl
