// A display reached through TCP, without shared memory, as a remote one is: the demo's
// frame (its rectangle cleared, a few dots drawn) shows byte for byte, and what travels
// through the socket is the pixels that changed with their requests, not the rectangle.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "x11/display_driver.h"
#include "support/direct_draw_session.h"
#include "support/scoped_env.h"
#include "support/written_bytes.h"
#include "support/x_client.h"
#include "support/xvfb_server.h"
#include "x11/connection.h"

namespace {

using testsupport::ReadLocked;
using testsupport::WriteLocked;

constexpr RECT kRect{247, 119, 247 + 366, 119 + 270};
constexpr int kWidth = kRect.right - kRect.left;
constexpr int kHeight = kRect.bottom - kRect.top;
constexpr int kDots = 32;

using testsupport::WrittenBytes;

// Where frame f's dots go: every frame moves them, so both its dots and the last
// frame's change.
std::vector<std::pair<int, int>> Dots(int frame)
{
    std::vector<std::pair<int, int>> dots;
    for (int k = 0; k < kDots; ++k) dots.emplace_back((k * 11 + frame * 3) % kWidth, (k * 8 + frame * 5) % kHeight);
    return dots;
}

class X11OverTcp : public testing::Test {
protected:
    void SetUp() override
    {
        const std::string local = testsupport::UseXvfbDisplay();
        ASSERT_FALSE(local.empty());
        tcp_ = std::make_unique<testsupport::ScopedEnv>("DISPLAY", ("127.0.0.1" + local).c_str());
        connection = x11::Connection::Shared();
        ASSERT_NE(connection, nullptr);
        client = std::make_unique<testsupport::XClient>();
        ASSERT_NE(client->display(), nullptr);
        ASSERT_FALSE(client->Facts().shm);
        driver = ddraw::MakeX11Driver(ddraw::X11Transfer::SharedPixmap, ddraw::X11Present::Root);
        session = std::make_unique<testsupport::DirectDrawSession>(driver.get());
        ASSERT_EQ(session->surface_result, DD_OK);
    }

    // One demo frame: the rectangle cleared, the frame's dots drawn; the bytes its unlock
    // wrote to the socket.
    std::uint64_t Frame(int frame, std::uint32_t dot)
    {
        DDSURFACEDESC desc;
        EXPECT_EQ(session->Lock(&kRect, desc), DD_OK);
        if (desc.lpSurface == nullptr) return 0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) WriteLocked(desc, x, y, 0);
        for (const auto& [x, y] : Dots(frame)) WriteLocked(desc, x, y, dot);
        const std::uint64_t before = WrittenBytes();
        EXPECT_EQ(session->Unlock(desc), DD_OK);
        return WrittenBytes() - before;
    }

    std::unique_ptr<testsupport::ScopedEnv> tcp_;
    std::shared_ptr<x11::Connection> connection;
    std::unique_ptr<testsupport::XClient> client;
    std::unique_ptr<ddraw::DisplayDriver> driver;
    std::unique_ptr<testsupport::DirectDrawSession> session;
};

TEST_F(X11OverTcp, TheDemosFrameShowsByteForByteAndSendsTheChangedPixelsOnly)
{
    const std::uint32_t dot = 0x00FFFF & client->DepthMask();
    // Enough frames for the finder to have weighed presenting whole against comparing:
    // over the socket the bytes are the cost, so it never presents the rectangle whole.
    for (int frame = 0; frame < 48; ++frame) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        const std::uint64_t sent = Frame(frame, dot);
        // Once the first frames have shown the rectangle, a frame's 64 changed pixels
        // travel as parts of their own: a request of some 28 bytes each, and the sync,
        // where the whole rectangle would be 395 KB and parts priced at a thousand pixels
        // some 48 KB.
        if (frame >= 2) {
            EXPECT_LT(sent, 4096u);
        }

        const testsupport::Pixels shown = client->Read(kRect.left, kRect.top, kWidth, kHeight);
        std::vector<std::uint32_t> expected(static_cast<std::size_t>(kWidth) * kHeight, 0);
        for (const auto& [x, y] : Dots(frame)) expected[static_cast<std::size_t>(y) * kWidth + x] = dot;
        std::size_t wrong = 0;
        for (std::size_t i = 0; i < expected.size(); ++i) wrong += shown.values[i] != expected[i];
        EXPECT_EQ(wrong, 0u);
    }
}

}  // namespace
