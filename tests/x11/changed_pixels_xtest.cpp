// What an unlock sends a real server, by every transfer way and both present ways: only
// the pixels the program changed since the lock. Another program's drawing elsewhere in
// the rectangle between the lock and the unlock stays on the screen, and the next lock's
// memory holds it.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "support/direct_draw_session.h"
#include "support/transfer_names.h"
#include "pixels_fixture.h"

namespace {

using testsupport::ReadLocked;
using testsupport::WriteLocked;

using testsupport::ChangedPixelsFixture;
using testsupport::kHeight;
using testsupport::kPresents;
using testsupport::kRect;
using testsupport::kTransfers;
using testsupport::kWidth;
using testsupport::WaysName;

// The other program's square, inside the rectangle, away from every case's changes.
constexpr int kOtherX = 240;
constexpr int kOtherY = 120;
constexpr int kOtherSize = 10;

struct Change {
    const char* name;
    // The pixels the program changes, in the rectangle's coordinates.
    std::function<bool(int x, int y)> changed;
};

const Change kChanges[] = {
    {"OnePixel", [](int x, int y) { return x == 7 && y == 9; }},
    {"Nothing", [](int, int) { return false; }},
    {"FirstAndLastPixelOfARow", [](int x, int y) { return y == 30 && (x == 0 || x == kWidth - 1); }},
    {"FirstAndLastPixelOfTheRectangle",
     [](int x, int y) { return (x == 0 && y == 0) || (x == kWidth - 1 && y == kHeight - 1); }},
    {"Everything", [](int, int) { return true; }},
};

using Param = std::tuple<ddraw::X11Transfer, ddraw::X11Present, int>;

class X11ChangedPixels : public ChangedPixelsFixture, public testing::TestWithParam<Param> {
protected:
    void SetUp() override { Open(std::get<0>(GetParam()), std::get<1>(GetParam())); }
    void TearDown() override { Close(); }
};

TEST_P(X11ChangedPixels, OnlyWhatChangedIsSentAndOthersDrawingStays)
{
    const Change& change = kChanges[std::get<2>(GetParam())];
    const std::uint32_t frame = 0x303030 & mask;
    const std::uint32_t ours = 0x5C5C5C & mask;
    const std::uint32_t other = 0xA5A5A5 & mask;
    // A known picture to start from, all of it sent.
    DDSURFACEDESC desc;
    ASSERT_EQ(session->Lock(&kRect, desc), DD_OK);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) WriteLocked(desc, x, y, frame);
    ASSERT_EQ(session->Unlock(desc), DD_OK);

    ASSERT_EQ(session->Lock(&kRect, desc), DD_OK);
    OtherDraws(kOtherX, kOtherY, kOtherSize, other);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            if (change.changed(x, y)) {
                WriteLocked(desc, x, y, ours ^ 0x0F);
                WriteLocked(desc, x, y, ours);  // the last write counts
            }
    ASSERT_EQ(session->Unlock(desc), DD_OK);

    auto expected = [&](int x, int y) {
        if (change.changed(x, y)) return ours;
        const int sx = kRect.left + x;
        const int sy = kRect.top + y;
        const bool in_other = sx >= kOtherX && sx < kOtherX + kOtherSize && sy >= kOtherY && sy < kOtherY + kOtherSize;
        return in_other ? other : frame;
    };
    const testsupport::Pixels screen = client->Read(kRect.left, kRect.top, kWidth, kHeight);
    int wrong = 0;
    std::string first;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            if (screen.at(kRect.left + x, kRect.top + y) != expected(x, y) && wrong++ == 0)
                first = std::to_string(x) + "," + std::to_string(y);
    EXPECT_EQ(wrong, 0) << "pixels on the screen; the first at " << first;

    // The next lock's memory is that screen, the other program's square included.
    ASSERT_EQ(session->Lock(&kRect, desc), DD_OK);
    int stale = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) stale += (ReadLocked(desc, x, y) & mask) != expected(x, y);
    EXPECT_EQ(stale, 0) << "pixels of the locked memory differ from the screen";
    ASSERT_EQ(session->Unlock(desc), DD_OK);
}

// The lock asks the server nothing when no notification tells of another program's
// drawing: the last present's round trip stands for its look. A drawing the other program
// finished before the lock is in its memory all the same.
using WayParam = std::tuple<ddraw::X11Transfer, ddraw::X11Present>;

class X11SteadyLock : public ChangedPixelsFixture, public testing::TestWithParam<WayParam> {
protected:
    void SetUp() override { Open(std::get<0>(GetParam()), std::get<1>(GetParam())); }
    void TearDown() override { Close(); }
};

TEST_P(X11SteadyLock, SendsNoRequestUnlessAnotherProgramDrew)
{
    Display* display = connection->display();
    DDSURFACEDESC desc;
    for (int frame = 0; frame < 3; ++frame) {
        ASSERT_EQ(session->Lock(&kRect, desc), DD_OK);
        WriteLocked(desc, frame, 0, 0x111111u * static_cast<std::uint32_t>(frame + 1) & mask);
        ASSERT_EQ(session->Unlock(desc), DD_OK);
    }
    const unsigned long before = NextRequest(display);
    ASSERT_EQ(session->Lock(&kRect, desc), DD_OK);
    EXPECT_EQ(NextRequest(display), before) << "a steady lock sent requests";
    WriteLocked(desc, 50, 30, 0x777777u & mask);
    ASSERT_EQ(session->Unlock(desc), DD_OK);

    const std::uint32_t other = 0xA5A5A5 & mask;
    OtherDraws(kOtherX, kOtherY, kOtherSize, other);
    ASSERT_EQ(session->Lock(&kRect, desc), DD_OK);
    EXPECT_EQ(ReadLocked(desc, kOtherX - kRect.left, kOtherY - kRect.top) & mask, other);
    EXPECT_EQ(ReadLocked(desc, kOtherX - kRect.left + kOtherSize - 1, kOtherY - kRect.top + kOtherSize - 1) & mask,
              other);
    EXPECT_EQ(ReadLocked(desc, 50, 30) & mask, 0x777777u & mask);
    ASSERT_EQ(session->Unlock(desc), DD_OK);
}

// Another program's drawing that goes round a window of its own over the rectangle is
// one operation whose damage comes in several rectangles: the next lock's memory holds
// all of it, the last band too, and the window.
class X11DrawingRoundAWindow : public ChangedPixelsFixture, public testing::TestWithParam<ddraw::X11Transfer> {
protected:
    void SetUp() override { Open(GetParam(), ddraw::X11Present::Root); }
    void TearDown() override { Close(); }
};

TEST_P(X11DrawingRoundAWindow, IsInTheNextLocksMemory)
{
    DDSURFACEDESC desc;
    ASSERT_EQ(session->Lock(&kRect, desc), DD_OK);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) WriteLocked(desc, x, y, 0x303030 & mask);
    ASSERT_EQ(session->Unlock(desc), DD_OK);
    client->ShowWindow(kRect.left + 30, kRect.top + 20, 20, 15, 0x5C5C5C & mask);
    // Two locks: the first reads the window, the second finds nothing new and so makes
    // the next lock read only what the damage says is stale.
    for (int lock = 0; lock < 2; ++lock) {
        ASSERT_EQ(session->Lock(&kRect, desc), DD_OK);
        ASSERT_EQ(session->Unlock(desc), DD_OK);
    }
    client->FillRoot(kRect.left + 10, kRect.top + 5, 70, 50, 0xA5A5A5 & mask);
    // A frame elsewhere first, whose present's round trip makes the drawing one the server
    // had done before an answer to this program: the lock trusts what the damage says.
    const RECT beside{kRect.right + 20, kRect.top, kRect.right + 30, kRect.top + 10};
    ASSERT_EQ(session->Lock(&beside, desc), DD_OK);
    WriteLocked(desc, 0, 0, ~ReadLocked(desc, 0, 0) & mask);
    ASSERT_EQ(session->Unlock(desc), DD_OK);

    const testsupport::Pixels screen = client->Read(kRect.left, kRect.top, kWidth, kHeight);
    ASSERT_EQ(session->Lock(&kRect, desc), DD_OK);
    int stale = 0;
    std::string first;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            if ((ReadLocked(desc, x, y) & mask) != screen.at(kRect.left + x, kRect.top + y) && stale++ == 0)
                first = std::to_string(x) + "," + std::to_string(y);
    EXPECT_EQ(stale, 0) << "pixels of the locked memory differ from the screen; the first at " << first;
    ASSERT_EQ(session->Unlock(desc), DD_OK);
}

INSTANTIATE_TEST_SUITE_P(Ways, X11DrawingRoundAWindow,
                         testing::Values(ddraw::X11Transfer::SharedPixmap, ddraw::X11Transfer::SharedImage,
                                         ddraw::X11Transfer::Plain),
                         [](const testing::TestParamInfo<ddraw::X11Transfer>& info) {
                             return std::string(ddraw::WayName(info.param));
                         });

INSTANTIATE_TEST_SUITE_P(Ways, X11SteadyLock, testing::Combine(kTransfers, kPresents),
                         [](const testing::TestParamInfo<WayParam>& info) {
                             return WaysName(std::get<0>(info.param), std::get<1>(info.param));
                         });

// Locks of strips of the rectangle held at once and unlocked in every order: each strip's
// writes are on the screen from its own unlock (the strips still locked show what they
// showed), and every later lock's memory holds them.
class X11SeveralLocks : public ChangedPixelsFixture, public testing::TestWithParam<WayParam> {
protected:
    void SetUp() override { Open(std::get<0>(GetParam()), std::get<1>(GetParam())); }
    void TearDown() override { Close(); }
};

TEST_P(X11SeveralLocks, EachLocksWritesShowAtItsOwnUnlockInEveryOrder)
{
    std::vector<std::uint32_t> shown(std::size_t(kWidth) * kHeight, 0);
    auto at = [&](std::vector<std::uint32_t>& image, LONG sx, LONG sy) -> std::uint32_t& {
        return image[std::size_t(sy - kRect.top) * kWidth + std::size_t(sx - kRect.left)];
    };
    auto differing = [&](const testsupport::Pixels& screen, std::vector<std::uint32_t>& image) {
        int wrong = 0;
        for (LONG y = kRect.top; y < kRect.bottom; ++y)
            for (LONG x = kRect.left; x < kRect.right; ++x) wrong += screen.at(x, y) != at(image, x, y);
        return wrong;
    };
    // A known picture to start from, all of it sent.
    DDSURFACEDESC whole;
    ASSERT_EQ(session->Lock(&kRect, whole), DD_OK);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) WriteLocked(whole, x, y, 0);
    ASSERT_EQ(session->Unlock(whole), DD_OK);
    std::uint32_t seed = 1;
    for (int count : {2, 3}) {
        std::vector<RECT> strips;
        for (int i = 0; i < count; ++i)
            strips.push_back(
                RECT{kRect.left + kWidth * i / count, kRect.top, kRect.left + kWidth * (i + 1) / count, kRect.bottom});
        std::vector<int> order(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) order[std::size_t(i)] = i;
        do {
            SCOPED_TRACE(testing::Message() << count << " locks, unlocked in the order " << order[0] << order[1]
                                            << (count > 2 ? std::to_string(order[2]) : ""));
            std::vector<DDSURFACEDESC> descs(strips.size());
            std::vector<std::uint32_t> next = shown;
            for (std::size_t i = 0; i < strips.size(); ++i) {
                const RECT& s = strips[i];
                ASSERT_EQ(session->Lock(&s, descs[i]), DD_OK) << "strip " << i;
                int stale = 0;
                for (LONG y = s.top; y < s.bottom; ++y)
                    for (LONG x = s.left; x < s.right; ++x)
                        stale += (ReadLocked(descs[i], x - s.left, y - s.top) & mask) != at(shown, x, y);
                EXPECT_EQ(stale, 0) << "strip " << i << "'s memory lacks what was shown";
                // A few pixels of each strip, different every round, the first and last among them.
                for (LONG y = s.top; y < s.bottom; ++y)
                    for (LONG x = s.left; x < s.right; ++x)
                        if ((x * 7 + y * 3 + LONG(seed)) % 11 == 0 || (x == s.left && y == s.top) ||
                            (x == s.right - 1 && y == s.bottom - 1)) {
                            const std::uint32_t value = (0x10101u * (seed % 200 + 20) + std::uint32_t(x ^ y)) & mask;
                            WriteLocked(descs[i], x - s.left, y - s.top, value);
                            at(next, x, y) = value;
                        }
            }
            for (const int i : order) {
                ASSERT_EQ(session->Unlock(descs[std::size_t(i)]), DD_OK) << "strip " << i;
                const RECT& s = strips[std::size_t(i)];
                for (LONG y = s.top; y < s.bottom; ++y)
                    for (LONG x = s.left; x < s.right; ++x) at(shown, x, y) = at(next, x, y);
                EXPECT_EQ(differing(client->Read(kRect.left, kRect.top, kWidth, kHeight), shown), 0)
                    << "pixels on the screen after strip " << i << "'s unlock";
            }
            ++seed;
        } while (std::next_permutation(order.begin(), order.end()));
    }
}

INSTANTIATE_TEST_SUITE_P(Ways, X11SeveralLocks, testing::Combine(kTransfers, kPresents),
                         [](const testing::TestParamInfo<WayParam>& info) {
                             return WaysName(std::get<0>(info.param), std::get<1>(info.param));
                         });

INSTANTIATE_TEST_SUITE_P(Ways, X11ChangedPixels,
                         testing::Combine(kTransfers, kPresents, testing::Range(0, int(std::size(kChanges)))),
                         [](const testing::TestParamInfo<Param>& info) {
                             return WaysName(std::get<0>(info.param), std::get<1>(info.param)) +
                                    kChanges[std::get<2>(info.param)].name;
                         });

}  // namespace
