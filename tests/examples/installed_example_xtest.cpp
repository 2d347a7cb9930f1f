// examples/invert_screen, built against a fresh install of the package (once through
// its CMake package, once through scanpane.pc), run on a real X screen: the rectangle
// beneath its control comes back with every colour inverted, and nothing else changes.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <signal.h>

#include <bit>
#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/x_client.h"
#include "support/x_window_probe.h"
#include "support/xvfb_server.h"

namespace {

using namespace std::chrono_literals;
using testsupport::ChildExit;
using testsupport::PollUntil;

// Where examples/invert_screen puts its client area; no window manager moves it.
constexpr int kLeft = 64;
constexpr int kTop = 48;
constexpr int kWidth = 200;
constexpr int kHeight = 150;
// Pixels around the rectangle that must keep what they showed.
constexpr int kMargin = 6;

// The 8-bit intensity c scaled into the channel that mask covers.
unsigned long Channel(unsigned c, unsigned long mask)
{
    if (mask == 0) return 0;
    const int shift = std::countr_zero(mask);
    const unsigned long largest = mask >> shift;
    return ((c * largest) / 255u) << shift;
}

// Paints a pattern of many colours straight onto the root around the rectangle, so that
// each pixel's inverse is a different value.
void PaintPattern(testsupport::XClient& client)
{
    Display* display = client.display();
    const testsupport::ScreenFacts facts = client.Facts();
    const int x0 = kLeft - kMargin;
    const int y0 = kTop - kMargin;
    const int width = kWidth + 2 * kMargin;
    const int height = kHeight + 2 * kMargin;
    XImage* image =
        XCreateImage(display, DefaultVisual(display, DefaultScreen(display)), static_cast<unsigned>(facts.depth),
                     ZPixmap, 0, nullptr, static_cast<unsigned>(width), static_cast<unsigned>(height), 32, 0);
    ASSERT_NE(image, nullptr);
    std::vector<char> data(static_cast<std::size_t>(image->bytes_per_line) * static_cast<std::size_t>(height));
    image->data = data.data();
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const auto sx = static_cast<unsigned>(x0 + x);
            const auto sy = static_cast<unsigned>(y0 + y);
            unsigned long pixel = 0;
            if (facts.visual_class == TrueColor) {
                pixel = Channel((sx * 5 + sy) & 0xFF, facts.red_mask) | Channel((sy * 3) & 0xFF, facts.green_mask) |
                        Channel((sx ^ sy) & 0xFF, facts.blue_mask);
            } else {
                pixel = (sx * 3 + sy * 7) & 0xFF;
            }
            XPutPixel(image, x, y, pixel);
        }
    }
    GC gc = XCreateGC(display, client.root(), 0, nullptr);
    XPutImage(display, client.root(), gc, image, 0, 0, x0, y0, static_cast<unsigned>(width),
              static_cast<unsigned>(height));
    XFreeGC(display, gc);
    XSync(display, False);
    image->data = nullptr;
    XDestroyImage(image);
}

struct Build {
    const char* name;
    const char* program;
};

void PrintTo(const Build& build, std::ostream* out) { *out << build.name; }

class InstalledExample : public ::testing::TestWithParam<Build> {};

TEST_P(InstalledExample, InvertsTheColoursBeneathItsControlAndNothingElse)
{
    ASSERT_FALSE(testsupport::UseXvfbDisplay().empty());
    testsupport::XClient client;
    ASSERT_NE(client.display(), nullptr);
    PaintPattern(client);
    const testsupport::ScreenFacts facts = client.Facts();
    const int x0 = kLeft - kMargin;
    const int y0 = kTop - kMargin;
    const int width = kWidth + 2 * kMargin;
    const int height = kHeight + 2 * kMargin;
    const testsupport::Pixels before = client.Read(x0, y0, width, height);
    ASSERT_EQ(before.values.size(), static_cast<std::size_t>(width) * static_cast<std::size_t>(height));

    // Inside: RGB pixels with their channel bits flipped; palette indices mirrored.
    // Outside: as before.
    const bool palette = facts.visual_class != TrueColor;
    const auto channels = static_cast<std::uint32_t>(facts.red_mask | facts.green_mask | facts.blue_mask);
    testsupport::Pixels expected = before;
    for (int y = kTop; y < kTop + kHeight; ++y) {
        for (int x = kLeft; x < kLeft + kWidth; ++x) {
            std::uint32_t& value = expected.values[static_cast<std::size_t>(y - y0) * static_cast<std::size_t>(width) +
                                                   static_cast<std::size_t>(x - x0)];
            value = palette ? 0xFFu - value : value ^ channels;
        }
    }

    testsupport::ChildProcess example(GetParam().program, std::string(DisplayString(client.display())));
    ASSERT_TRUE(example.started());
    testsupport::Pixels seen;
    const bool inverted = PollUntil(
        [&] {
            seen = client.Read(x0, y0, width, height);
            return seen.values == expected.values || !example.Running();
        },
        20s);
    ASSERT_TRUE(inverted);
    std::size_t wrong = 0;
    std::string first;
    for (int y = y0; y < y0 + height; ++y) {
        for (int x = x0; x < x0 + width; ++x) {
            if (seen.at(x, y) == expected.at(x, y)) continue;
            if (wrong++ == 0)
                first = "at " + std::to_string(x) + "," + std::to_string(y) + ": " + std::to_string(seen.at(x, y)) +
                        " instead of " + std::to_string(expected.at(x, y)) + " (was " +
                        std::to_string(before.at(x, y)) + ")";
        }
    }
    EXPECT_EQ(wrong, 0u) << "pixels differ, first " << first << "; stderr: " << example.Stderr();

    // Closed from outside (SIGTERM), it ends as after a normal close.
    ASSERT_TRUE(example.Running()) << example.Stderr();
    ASSERT_EQ(kill(example.pid(), SIGTERM), 0);
    const auto exit = example.WaitExit(20s);
    ASSERT_TRUE(exit.has_value());
    EXPECT_EQ(*exit, (ChildExit{0, 0})) << testsupport::Describe(*exit) << "; stderr: " << example.Stderr();
    EXPECT_EQ(example.Stderr(), "");
}

INSTANTIATE_TEST_SUITE_P(Builds, InstalledExample,
                         ::testing::Values(Build{"CMakePackage", SCANPANE_EXAMPLE_CMAKE},
                                           Build{"PkgConfig", SCANPANE_EXAMPLE_PKGCONFIG}),
                         [](const ::testing::TestParamInfo<Build>& info) { return std::string(info.param.name); });

// The program docs/api.md opens with, copied out as a reader would: its form's client
// area at (64, 48) shows a white diagonal of 32 pixels from the corner, the pixel just
// right of it keeps what it showed, and it ends cleanly when closed from outside.
TEST(ApiDocsProgram, DrawsItsDiagonalAndEndsWhenClosed)
{
    ASSERT_FALSE(testsupport::UseXvfbDisplay().empty());
    testsupport::XClient client;
    ASSERT_NE(client.display(), nullptr);
    PaintPattern(client);
    const testsupport::ScreenFacts facts = client.Facts();
    const std::uint32_t white = facts.visual_class == TrueColor
                                    ? static_cast<std::uint32_t>(facts.red_mask | facts.green_mask | facts.blue_mask)
                                    : 0xFFu;
    constexpr int kLine = 32;
    const testsupport::Pixels before = client.Read(kLeft, kTop, kLine + 1, kLine);
    std::vector<std::uint32_t> expected = before.values;
    for (int i = 0; i < kLine; ++i)
        expected[static_cast<std::size_t>(i) * (kLine + 1) + static_cast<std::size_t>(i)] = white;

    testsupport::ChildProcess program(SCANPANE_EXAMPLE_API_DOCS, std::string(DisplayString(client.display())));
    ASSERT_TRUE(program.started());
    testsupport::Pixels seen;
    const bool drawn = PollUntil(
        [&] {
            seen = client.Read(kLeft, kTop, kLine + 1, kLine);
            return seen.values == expected || !program.Running();
        },
        20s);
    ASSERT_TRUE(drawn);
    EXPECT_EQ(seen.values, expected) << "stderr: " << program.Stderr();

    ASSERT_TRUE(program.Running()) << program.Stderr();
    ASSERT_EQ(kill(program.pid(), SIGTERM), 0);
    const auto exit = program.WaitExit(20s);
    ASSERT_TRUE(exit.has_value());
    EXPECT_EQ(*exit, (ChildExit{0, 0})) << testsupport::Describe(*exit) << "; stderr: " << program.Stderr();
    EXPECT_EQ(program.Stderr(), "");
}

}  // namespace
