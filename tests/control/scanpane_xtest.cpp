// TScanpane on a form on a real X screen: what it publishes against what the server
// says, what a lock writes against what another client reads back from the screen,
// and the locks the screen refuses.
// The control's header comes before Xlib's, which defines Status as a macro.
#include "scanpane/Scanpane.h"
#include "scanpane/vcl/application.h"
#include "scanpane/vcl/exception.h"
#include "scanpane/vcl/form.h"
#include "x11/window_system.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "support/screen_pixels.h"
#include "support/x_client.h"
#include "support/x_window_probe.h"
#include "support/xvfb_server.h"

using namespace kernel;
using namespace ddraw;
using namespace vcl;
#undef Status

namespace {

using testsupport::PollUntil;

constexpr Integer kClientWidth = 366;
constexpr Integer kClientHeight = 270;
constexpr Integer kFormLeft = 200;
constexpr Integer kFormTop = 100;

// A deterministic, irregular value for every screen pixel, so that a pixel landing one
// place off never reads back right.
std::uint32_t PatternAt(Integer x, Integer y)
{
    std::uint32_t h = static_cast<std::uint32_t>(x) * 0x9E3779B1u ^ static_cast<std::uint32_t>(y) * 0x85EBCA77u;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    return h;
}

// Runs f and returns the EExternalException's message it raised, or what went instead.
template <class F>
std::string ExternalFailure(F&& f)
{
    try {
        f();
    } catch (const EExternalException& error) {
        return error.what();
    } catch (const std::exception& error) {
        return std::string("another exception: ") + error.what();
    }
    return "no exception";
}

// The set-up of a program: an application over the X11 window system as the global
// Application, and a form holding a TScanpane, shown on the screen.
class ScanpaneOnScreen : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(testsupport::UseXvfbDisplay().empty());
        auto windows = vcl::OpenX11WindowSystem();
        ASSERT_NE(windows, nullptr) << "cannot open the X11 window system on " << getenv("DISPLAY");
        app_ = std::make_unique<TApplication>(std::move(windows));
        scope_ = std::make_unique<vcl::ApplicationScope>(app_.get());
        client_ = std::make_unique<testsupport::XClient>();
        probe_ = std::make_unique<testsupport::XWindowProbe>();
        ASSERT_NE(client_->display(), nullptr);
        ASSERT_NE(probe_->display(), nullptr);
        facts_ = client_->Facts();

        form_ = new TForm(app_.get());
        form_->SetCaption("ScanpaneOnScreen");
        form_->SetBounds(kFormLeft, kFormTop, kClientWidth + vcl::kFrameWidth, kClientHeight + vcl::kFrameHeight);
        pane_ = new TScanpane(form_);
        pane_->SetParent(form_);
        pane_->SetAlign(alClient);
        form_->Show();
        ASSERT_TRUE(PollUntil([&] {
            app_->ProcessMessages();
            return probe_->Viewable(FormWindow());
        })) << "the form's window never became viewable";
    }

    void TearDown() override
    {
        app_.reset();  // the forms, the control and the display objects with it
        scope_.reset();
    }

    Window FormWindow() const { return static_cast<Window>(form_->Handle()); }

    // Moves the form's window as the program does, or as another client (a user
    // through a window manager) does; either way until the form knows where it is.
    void MoveForm(Integer left, Integer top, bool by_other_client)
    {
        if (by_other_client) {
            probe_->MoveResize(FormWindow(), left, top, static_cast<unsigned>(kClientWidth),
                               static_cast<unsigned>(kClientHeight));
            probe_->Sync();
        } else {
            form_->SetBounds(left, top, form_->Width(), form_->Height());
        }
        ASSERT_TRUE(PollUntil([&] {
            app_->ProcessMessages();
            const POINT origin = form_->ClientOrigin();
            auto geometry = probe_->GetGeometry(FormWindow());
            return origin.x == left && origin.y == top && geometry && geometry->x == left && geometry->y == top;
        })) << "the form never arrived at "
            << left << ", " << top;
    }

    std::unique_ptr<TApplication> app_;
    std::unique_ptr<vcl::ApplicationScope> scope_;
    std::unique_ptr<testsupport::XClient> client_;
    std::unique_ptr<testsupport::XWindowProbe> probe_;
    testsupport::ScreenFacts facts_;
    TForm* form_ = nullptr;
    TScanpane* pane_ = nullptr;
};

TEST_F(ScanpaneOnScreen, PublishesThePixelFormatPitchAndSizeTheServerReports)
{
    EXPECT_EQ(pane_->Status(), 0);
    EXPECT_EQ(pane_->PixelWidth(), facts_.bits_per_pixel);
    EXPECT_EQ(pane_->PixelLen(), facts_.bits_per_pixel / 8);
    EXPECT_EQ(pane_->DPitch(), facts_.bytes_per_line);
    EXPECT_EQ(pane_->SrfWidth(), facts_.width);
    EXPECT_EQ(pane_->SrfHeight(), facts_.height);
    const std::uint64_t values = std::uint64_t{1} << facts_.bits_per_pixel;
    EXPECT_EQ(static_cast<std::uint32_t>(pane_->PixelMask()), static_cast<std::uint32_t>(values - 1));
    if (facts_.bits_per_pixel < 31) {
        EXPECT_EQ(static_cast<std::uint64_t>(pane_->ColorCnt()), values);
    }

    if (facts_.visual_class == PseudoColor) {
        EXPECT_TRUE(pane_->PaletteIndexed());
        EXPECT_EQ(pane_->RMask(), 0);
        EXPECT_EQ(pane_->GMask(), 0);
        EXPECT_EQ(pane_->BMask(), 0);
    } else {
        EXPECT_FALSE(pane_->PaletteIndexed());
        EXPECT_EQ(static_cast<unsigned long>(static_cast<std::uint32_t>(pane_->RMask())), facts_.red_mask);
        EXPECT_EQ(static_cast<unsigned long>(static_cast<std::uint32_t>(pane_->GMask())), facts_.green_mask);
        EXPECT_EQ(static_cast<unsigned long>(static_cast<std::uint32_t>(pane_->BMask())), facts_.blue_mask);
        // Full intensity of each channel is the channel's whole mask.
        EXPECT_EQ(pane_->RTable()[255], pane_->RMask());
        EXPECT_EQ(pane_->GTable()[255], pane_->GMask());
        EXPECT_EQ(pane_->BTable()[255], pane_->BMask());
    }
    EXPECT_FALSE(pane_->Locked());
    EXPECT_EQ(pane_->DstLeft(), -1);
}

// Where the control stands on the form: filling the client area, or placed inside it.
struct Placement {
    const char* name;
    TAlign align;
    Integer left, top, width, height;
};

TEST_F(ScanpaneOnScreen, BytesWrittenUnderALockShowOnTheScreenAtUnlock)
{
    const Placement placements[] = {
        {"filling the client area", alClient, 0, 0, kClientWidth, kClientHeight},
        {"inside the client area", alNone, 17, 9, 101, 57},
    };
    const std::uint32_t bits = testsupport::ComparedBits(client_->display());
    for (const Placement& placement : placements) {
        SCOPED_TRACE(placement.name);
        pane_->SetAlign(placement.align);
        pane_->SetBounds(placement.left, placement.top, placement.width, placement.height);
        ASSERT_EQ(pane_->Width(), placement.width);
        ASSERT_EQ(pane_->Height(), placement.height);

        auto geometry = probe_->GetGeometry(FormWindow());
        ASSERT_TRUE(geometry);
        const int left = geometry->x + placement.left;
        const int top = geometry->y + placement.top;
        // The screen around the control, a few pixels wide, must stay as it was.
        constexpr int kMargin = 3;
        const testsupport::ScreenPixels before =
            testsupport::ReadScreen(client_->display(), left - kMargin, top - kMargin, placement.width + 2 * kMargin,
                                    placement.height + 2 * kMargin);
        ASSERT_FALSE(before.empty());

        BYTE* address = pane_->Lock();
        ASSERT_NE(address, nullptr);
        EXPECT_EQ(pane_->DstLeft(), left);
        EXPECT_EQ(pane_->DstTop(), top);
        EXPECT_EQ(pane_->DstWidth(), placement.width);
        EXPECT_EQ(pane_->DstHeight(), placement.height);
        const auto pixel_len = static_cast<std::size_t>(pane_->PixelLen());
        for (Integer y = 0; y < placement.height; ++y) {
            BYTE* row = address + static_cast<std::ptrdiff_t>(y) * pane_->DPitch();
            for (Integer x = 0; x < placement.width; ++x) {
                const std::uint32_t value = PatternAt(left + x, top + y);
                // Little-endian, as the server's images on this machine.
                for (std::size_t b = 0; b < pixel_len; ++b)
                    row[static_cast<std::size_t>(x) * pixel_len + b] = static_cast<BYTE>(value >> (8 * b));
            }
        }
        pane_->Unlock(address);
        EXPECT_TRUE(pane_->Locked());

        const std::uint32_t pixel_bits = pixel_len >= 4 ? 0xFFFFFFFFu : (std::uint32_t{1} << (8 * pixel_len)) - 1u;
        auto expected = [&](int column, int row) {
            const int x = column - kMargin;
            const int y = row - kMargin;
            if (x < 0 || y < 0 || x >= placement.width || y >= placement.height) return before.at(column, row) & bits;
            return PatternAt(left + x, top + y) & pixel_bits & bits;
        };
        testsupport::ScreenPixels after;
        auto matches = [&] {
            after = testsupport::ReadScreen(client_->display(), before.x, before.y, before.width, before.height);
            if (after.empty()) return false;
            for (int row = 0; row < after.height; ++row)
                for (int column = 0; column < after.width; ++column)
                    if ((after.at(column, row) & bits) != expected(column, row)) return false;
            return true;
        };
        if (!PollUntil(matches)) {
            ASSERT_FALSE(after.empty());
            int wrong = 0;
            for (int row = 0; row < after.height; ++row)
                for (int column = 0; column < after.width; ++column)
                    if ((after.at(column, row) & bits) != expected(column, row) && wrong++ < 5)
                        ADD_FAILURE() << "screen pixel " << before.x + column << ", " << before.y + row << " is 0x"
                                      << std::hex << (after.at(column, row) & bits) << ", expected 0x"
                                      << expected(column, row);
            FAIL() << wrong << " pixels wrong";
        }
    }
}

TEST_F(ScanpaneOnScreen, DestinationIsTheClientOriginTheServerReports)
{
    for (bool by_other_client : {false, true}) {
        SCOPED_TRACE(by_other_client ? "moved by another client" : "moved by the program");
        const Integer left = by_other_client ? 311 : 64;
        const Integer top = by_other_client ? 47 : 205;
        MoveForm(left, top, by_other_client);
        BYTE* address = pane_->Lock();
        ASSERT_NE(address, nullptr);
        pane_->Unlock(address);
        auto geometry = probe_->GetGeometry(FormWindow());
        ASSERT_TRUE(geometry);
        EXPECT_EQ(pane_->DstLeft(), geometry->x);
        EXPECT_EQ(pane_->DstTop(), geometry->y);
        EXPECT_EQ(pane_->DstWidth(), geometry->width);
        EXPECT_EQ(pane_->DstHeight(), geometry->height);
        // Unlock gives the surface back but leaves the record of the lock.
        EXPECT_TRUE(pane_->Locked());
        EXPECT_EQ(pane_->DstLeft(), left);
        EXPECT_EQ(pane_->DstTop(), top);
    }
}

TEST_F(ScanpaneOnScreen, LockOfAFormPartlyOffTheScreenIsInvalidParams)
{
    struct Case {
        const char* name;
        Integer left, top;
    };
    const Case cases[] = {
        {"past the right edge", facts_.width - 100, 100},
        {"past the bottom edge", 100, facts_.height - 50},
        {"past the left edge", -40, 100},
        {"past the top edge", 100, -1},
    };
    for (bool by_other_client : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) +
                         (by_other_client ? ", moved by another client" : ", moved by the program"));
            MoveForm(c.left, c.top, by_other_client);
            EXPECT_EQ(ExternalFailure([&] { pane_->Lock(); }), "ddErr_InvalidParams while locking the surface");
            // A refused lock changes nothing the control publishes.
            EXPECT_FALSE(pane_->Locked());
            EXPECT_EQ(pane_->DstLeft(), -1);
            EXPECT_EQ(pane_->DstTop(), -1);
        }
    }
    // Back on the screen, the next lock goes through.
    MoveForm(kFormLeft, kFormTop, false);
    BYTE* address = pane_->Lock();
    ASSERT_NE(address, nullptr);
    pane_->Unlock(address);
    EXPECT_EQ(pane_->DstLeft(), kFormLeft);
}

TEST_F(ScanpaneOnScreen, SecondLockBeforeUnlockIsSurfaceBusy)
{
    BYTE* first = pane_->Lock();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(ExternalFailure([&] { pane_->Lock(); }), "ddErr_SurfaceBusy while locking the surface");
    pane_->Unlock(first);
    // Given back, the surface locks again, at the same place.
    BYTE* second = pane_->Lock();
    ASSERT_NE(second, nullptr);
    pane_->Unlock(second);
    EXPECT_TRUE(pane_->Locked());
}

// Two controls of one program, each with its own DirectDraw object and memory, over
// one screen: while one holds its rectangle the other cannot lock over it, so its
// later unlock cannot put back what the screen showed before the first's pixels.
TEST_F(ScanpaneOnScreen, TwoControlsCannotHoldOverlappingLocks)
{
    pane_->SetAlign(alNone);
    pane_->SetBounds(0, 0, 200, 150);
    auto* other = new TScanpane(form_);
    other->SetParent(form_);
    other->SetBounds(100, 50, 200, 150);

    const auto pixel_len = static_cast<std::size_t>(pane_->PixelLen());
    const std::uint32_t bits = testsupport::ComparedBits(client_->display());
    std::uint32_t marked = 0;
    for (std::size_t b = 0; b < pixel_len; ++b) marked |= std::uint32_t{0x5A} << (8 * b);
    marked &= bits;

    BYTE* first = pane_->Lock();
    ASSERT_NE(first, nullptr);
    for (Integer y = 0; y < 150; ++y)
        std::memset(first + static_cast<std::ptrdiff_t>(y) * pane_->DPitch(), 0x5A, 200 * pixel_len);
    BYTE* overlapping = nullptr;
    EXPECT_EQ(ExternalFailure([&] { overlapping = other->Lock(); }), "ddErr_SurfaceBusy while locking the surface");
    pane_->Unlock(first);
    if (overlapping != nullptr) other->Unlock(overlapping);

    // Given back, the other locks, reads the first's pixels and leaves them there.
    BYTE* later = other->Lock();
    ASSERT_NE(later, nullptr);
    std::uint32_t read = 0;
    for (std::size_t b = 0; b < pixel_len; ++b) read |= std::uint32_t{later[b]} << (8 * b);
    EXPECT_EQ(read & bits, marked);
    other->Unlock(later);

    auto geometry = probe_->GetGeometry(FormWindow());
    ASSERT_TRUE(geometry);
    testsupport::ScreenPixels shown;
    const bool kept = PollUntil([&] {
        shown = testsupport::ReadScreen(client_->display(), geometry->x + 100, geometry->y + 50, 100, 100);
        if (shown.empty()) return false;
        for (std::uint32_t value : shown.values)
            if ((value & bits) != marked) return false;
        return true;
    });
    EXPECT_TRUE(kept) << "the overlap does not show the first control's pixels";
}

}  // namespace
