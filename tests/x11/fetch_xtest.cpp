// What the X11 driver fetches at each lock when it presents onto the root, on real
// servers, by every transfer way: whatever another program did to the rectangle since the
// last unlock is in the locked memory byte for byte, and a rectangle that nothing but
// this program drew into since is not fetched again, in whole or in part.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "x11/display_driver.h"
#include "support/direct_draw_session.h"
#include "support/transfer_names.h"
#include "support/x_client.h"
#include "support/xvfb_server.h"

namespace {

using testsupport::ReadLocked;
using testsupport::WriteLocked;

std::uint32_t Pattern(int x, int y, std::uint32_t seed)
{
    return (static_cast<std::uint32_t>(x) * 2654435761u) ^ (static_cast<std::uint32_t>(y) * 40503u) ^ seed;
}

class X11Fetch : public testing::TestWithParam<ddraw::X11Transfer> {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(testsupport::UseXvfbDisplay().empty());
        client = std::make_unique<testsupport::XClient>();
        ASSERT_NE(client->display(), nullptr);
        facts = client->Facts();
        mask = client->DepthMask();
        driver = ddraw::MakeX11Driver(GetParam(), ddraw::X11Present::Root);
        session = std::make_unique<testsupport::DirectDrawSession>(driver.get());
        ASSERT_EQ(session->create_result, DD_OK);
        ASSERT_EQ(session->surface_result, DD_OK);
    }
    void TearDown() override { session.reset(); }

    // This program's own frame: the rectangle written and presented.
    void Draw(const RECT& r, std::uint32_t seed)
    {
        DDSURFACEDESC desc;
        ASSERT_EQ(session->Lock(&r, desc), DD_OK);
        for (int y = 0; y < r.bottom - r.top; ++y)
            for (int x = 0; x < r.right - r.left; ++x)
                WriteLocked(desc, x, y, Pattern(int{r.left} + x, int{r.top} + y, seed));
        ASSERT_EQ(session->Unlock(desc), DD_OK);
    }

    // Locks r and counts the pixels that differ from what the screen shows there.
    int LockedMismatches(const RECT& r)
    {
        const testsupport::Pixels screen = client->Read(r.left, r.top, r.right - r.left, r.bottom - r.top);
        DDSURFACEDESC desc;
        if (session->Lock(&r, desc) != DD_OK) {
            ADD_FAILURE() << "lock failed";
            return -1;
        }
        int wrong = 0;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x)
                wrong += (ReadLocked(desc, x - r.left, y - r.top) & mask) != screen.at(x, y);
        session->Unlock(desc);
        return wrong;
    }

    std::unique_ptr<testsupport::XClient> client;  // another program on the same server
    testsupport::ScreenFacts facts;
    std::uint32_t mask = 0;
    std::unique_ptr<ddraw::DisplayDriver> driver;
    std::unique_ptr<testsupport::DirectDrawSession> session;
};

TEST_P(X11Fetch, WhatAnotherProgramDidIsInTheNextLockByteForByte)
{
    const RECT r{200, 100, 501, 301};
    struct Case {
        const char* what;
        std::function<void()> act;
    };
    Window window = None;
    const Case cases[] = {
        {"drew on the root inside it", [&] { client->FillRoot(250, 150, 20, 10, 0x123456u & mask); }},
        {"drew over all of it", [&] { client->FillRoot(0, 0, facts.width, facts.height, 0x654321u & mask); }},
        {"mapped a window over part of it", [&] { window = client->ShowWindow(450, 250, 100, 100, 0x0F0F0Fu & mask); }},
        {"drew into its window there",
         [&] {
             GC gc = XCreateGC(client->display(), window, 0, nullptr);
             XSetForeground(client->display(), gc, 0xF0F0F0u & mask);
             XFillRectangle(client->display(), window, gc, 10, 10, 20, 20);
             XFreeGC(client->display(), gc);
             XSync(client->display(), False);
         }},
        {"moved the window across it",
         [&] {
             XMoveWindow(client->display(), window, 190, 90);
             XSync(client->display(), False);
         }},
        {"cleared the root beneath, with an expose",
         [&] {
             XClearArea(client->display(), client->root(), 300, 200, 50, 50, True);
             XSync(client->display(), False);
         }},
        {"took the window away", [&] { client->DestroyWindow(window); }},
    };
    std::uint32_t seed = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Draw(r, seed++);
        c.act();
        EXPECT_EQ(LockedMismatches(r), 0);
        // And after this program's own frame, the lock still matches the screen.
        Draw(r, seed++);
        EXPECT_EQ(LockedMismatches(r), 0);
    }
}

TEST_P(X11Fetch, FullWidthAndOtherShapesAreReadExactly)
{
    client->FillRoot(0, 0, facts.width, facts.height, 0x2B2B2Bu & mask);
    client->ShowWindow(30, 40, 333, 77, 0x0A0B0Cu & mask);
    const RECT rects[] = {{0, 20, facts.width, 150}, {0, 0, facts.width, facts.height}, {29, 39, 30, 40}};
    for (const RECT& r : rects) {
        SCOPED_TRACE(std::to_string(r.left) + "," + std::to_string(r.top) + " - " + std::to_string(r.right) + "," +
                     std::to_string(r.bottom));
        EXPECT_EQ(LockedMismatches(r), 0);
    }
}

TEST_P(X11Fetch, NothingIsFetchedWhereOnlyThisProgramDrewSince)
{
    // The memory is marked between an unlock and the next lock, where no caller may write:
    // a mark that survives the lock shows that the lock fetched nothing there.
    const RECT r{200, 100, 501, 301};
    Draw(r, 3);
    DDSURFACEDESC desc;
    ASSERT_EQ(session->Lock(&r, desc), DD_OK);
    ASSERT_EQ(session->Unlock(desc), DD_OK);
    const std::uint32_t mark = 0x00A1B2C3u & mask;
    auto marked = [&](int x, int y) { return (ReadLocked(desc, x, y) & mask) == mark; };
    struct Case {
        const char* what;
        std::function<void()> act;
        bool corner_fetched;  // the mark at the rectangle's top-left pixel
        bool middle_fetched;  // the mark at (60, 60) in it
    };
    const Case cases[] = {
        {"nothing else drew", [] {}, false, false},
        {"another program drew over the middle", [&] { client->FillRoot(250, 150, 20, 20, 0x111111u & mask); }, false,
         true},
        {"this program drew another rectangle",
         [&] {
             Draw(RECT{600, 400, 700, 500}, 9);
         },
         false, false},
        {"another program drew over all of it",
         [&] { client->FillRoot(0, 0, facts.width, facts.height, 0x222222u & mask); }, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Draw(r, 5);
        ASSERT_EQ(session->Lock(&r, desc), DD_OK);
        ASSERT_EQ(session->Unlock(desc), DD_OK);
        WriteLocked(desc, 0, 0, mark);
        WriteLocked(desc, 60, 60, mark);
        c.act();
        ASSERT_EQ(session->Lock(&r, desc), DD_OK);
        EXPECT_EQ(marked(0, 0), !c.corner_fetched);
        EXPECT_EQ(marked(60, 60), !c.middle_fetched);
        ASSERT_EQ(session->Unlock(desc), DD_OK);
    }
    // What a lock returns and what was presented match the screen everywhere else.
    Draw(r, 11);
    EXPECT_EQ(LockedMismatches(r), 0);
}

INSTANTIATE_TEST_SUITE_P(Ways, X11Fetch,
                         testing::Values(ddraw::X11Transfer::SharedPixmap, ddraw::X11Transfer::SharedImage,
                                         ddraw::X11Transfer::Plain));

}  // namespace
