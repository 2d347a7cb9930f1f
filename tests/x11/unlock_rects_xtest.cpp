// An unlock told its rectangles, on a real server by every transfer way and both present
// ways: what was told reaches the screen byte for byte, what was written beside it does
// not, another program's drawing outside the told rectangles stays, and the next plain
// unlock leaves the screen showing the memory.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "support/direct_draw_session.h"
#include "pixels_fixture.h"

namespace {

using testsupport::ChangedPixelsFixture;
using testsupport::kHeight;
using testsupport::kPresents;
using testsupport::kRect;
using testsupport::kTransfers;
using testsupport::kWidth;
using testsupport::ReadLocked;
using testsupport::WaysName;
using testsupport::WriteLocked;

using WayParam = std::tuple<ddraw::X11Transfer, ddraw::X11Present>;

// Two overlapping rects, and one reaching past the lock's bottom-right corner.
const RECT kTold[] = {RECT{205, 105, 225, 115}, RECT{215, 110, 235, 125}, RECT{290, 150, 320, 170}};
// Where the other program draws while the lock is held: inside the rectangle, told nowhere.
constexpr RECT kOther{260, 130, 268, 138};
// Beyond the lock, where the third rect reaches.
constexpr RECT kBeyond{300, 150, 320, 170};

bool Inside(LONG x, LONG y, const RECT& r) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

class X11UnlockRects : public ChangedPixelsFixture, public testing::TestWithParam<WayParam> {
protected:
    void SetUp() override { Open(std::get<0>(GetParam()), std::get<1>(GetParam())); }
    void TearDown() override { Close(); }

    int Differing(const RECT& r, const std::function<std::uint32_t(LONG, LONG)>& expected)
    {
        const testsupport::Pixels screen = client->Read(r.left, r.top, r.right - r.left, r.bottom - r.top);
        int wrong = 0;
        for (LONG y = r.top; y < r.bottom; ++y)
            for (LONG x = r.left; x < r.right; ++x)
                if (screen.at(x, y) != expected(x, y) && wrong++ == 0)
                    ADD_FAILURE() << "first wrong pixel " << x << "," << y << ": " << screen.at(x, y) << " for "
                                  << expected(x, y);
        return wrong;
    }
};

TEST_P(X11UnlockRects, SendsWhatWasToldAndNothingElse)
{
    const std::uint32_t frame = 0x303030 & mask;
    const std::uint32_t other = 0xA5A5A5 & mask;
    // Every pixel of ours differs from the frame, and its neighbours.
    auto ours = [&](LONG x, LONG y) { return (0x010101u * (0x40u + std::uint32_t(x * 3 + y * 5) % 0xB0u)) & mask; };
    const testsupport::Pixels beyond = client->Read(kBeyond.left, kBeyond.top, 20, 20);

    DDSURFACEDESC desc;
    ASSERT_EQ(session->Lock(&kRect, desc), DD_OK);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) WriteLocked(desc, x, y, frame);
    ASSERT_EQ(session->Unlock(desc), DD_OK);

    ASSERT_EQ(session->Lock(&kRect, desc), DD_OK);
    OtherDraws(kOther.left, kOther.top, kOther.right - kOther.left, other);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) WriteLocked(desc, x, y, ours(kRect.left + x, kRect.top + y));
    ASSERT_EQ(session->surface->UnlockRects(desc.lpSurface, kTold, DWORD(std::size(kTold))), DD_OK);

    auto told = [&](LONG x, LONG y) {
        for (const RECT& r : kTold)
            if (Inside(x, y, r)) return true;
        return false;
    };
    EXPECT_EQ(Differing(kRect,
                        [&](LONG x, LONG y) {
                            if (told(x, y)) return ours(x, y);
                            return Inside(x, y, kOther) ? other : frame;
                        }),
              0)
        << "pixels in the locked rectangle";
    EXPECT_EQ(Differing(kBeyond, [&](LONG x, LONG y) { return beyond.at(x, y); }), 0) << "pixels beyond the lock";

    // The next plain unlock leaves the screen showing the memory in all of the rectangle,
    // whatever of the untold writes it still holds.
    ASSERT_EQ(session->Lock(&kRect, desc), DD_OK);
    std::vector<std::uint32_t> memory;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) memory.push_back(ReadLocked(desc, x, y) & mask);
    for (LONG y = kOther.top; y < kOther.bottom; ++y)
        for (LONG x = kOther.left; x < kOther.right; ++x)
            EXPECT_EQ(memory[std::size_t((y - kRect.top) * kWidth + (x - kRect.left))], other) << x << "," << y;
    ASSERT_EQ(session->Unlock(desc), DD_OK);
    EXPECT_EQ(
        Differing(kRect,
                  [&](LONG x, LONG y) { return memory[std::size_t((y - kRect.top) * kWidth + (x - kRect.left))]; }),
        0)
        << "pixels after a plain unlock";
}

// None told: the lock ends, the screen keeps what it showed, a lock over it goes ahead.
TEST_P(X11UnlockRects, NoneToldSendsNothing)
{
    const std::uint32_t frame = 0x303030 & mask;
    DDSURFACEDESC desc;
    ASSERT_EQ(session->Lock(&kRect, desc), DD_OK);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) WriteLocked(desc, x, y, frame);
    ASSERT_EQ(session->Unlock(desc), DD_OK);
    ASSERT_EQ(session->Lock(&kRect, desc), DD_OK);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) WriteLocked(desc, x, y, ~frame & mask);
    ASSERT_EQ(session->surface->UnlockRects(desc.lpSurface, nullptr, 0), DD_OK);
    EXPECT_EQ(Differing(kRect, [&](LONG, LONG) { return frame; }), 0);
    ASSERT_EQ(session->Lock(&kRect, desc), DD_OK);
    ASSERT_EQ(session->Unlock(desc), DD_OK);
}

// More rectangles than one clipped request takes: every one of them shows, and only they.
TEST_P(X11UnlockRects, ThousandsToldAreAllShown)
{
    const std::uint32_t frame = 0x303030 & mask;
    auto ours = [&](LONG x, LONG y) { return (0x010101u * (0x40u + std::uint32_t(x * 3 + y * 5) % 0xB0u)) & mask; };
    // One pixel in two, as a chessboard: no two make a rectangle together.
    std::vector<RECT> told;
    for (LONG y = kRect.top; y < kRect.bottom; ++y)
        for (LONG x = kRect.left + (y % 2); x < kRect.right; x += 2) told.push_back(RECT{x, y, x + 1, y + 1});
    ASSERT_GT(told.size(), 2500u);

    DDSURFACEDESC desc;
    ASSERT_EQ(session->Lock(&kRect, desc), DD_OK);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) WriteLocked(desc, x, y, frame);
    ASSERT_EQ(session->Unlock(desc), DD_OK);
    ASSERT_EQ(session->Lock(&kRect, desc), DD_OK);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) WriteLocked(desc, x, y, ours(kRect.left + x, kRect.top + y));
    ASSERT_EQ(session->surface->UnlockRects(desc.lpSurface, told.data(), DWORD(told.size())), DD_OK);
    auto shown = [&](LONG x, LONG y) { return (x + y) % 2 == 0 ? ours(x, y) : frame; };
    EXPECT_EQ(Differing(kRect, shown), 0);
}

INSTANTIATE_TEST_SUITE_P(Ways, X11UnlockRects, testing::Combine(kTransfers, kPresents),
                         [](const testing::TestParamInfo<WayParam>& info) {
                             return WaysName(std::get<0>(info.param), std::get<1>(info.param));
                         });

}  // namespace
