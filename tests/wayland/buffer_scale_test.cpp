// The arithmetic from a form's logical size to its buffer pixels: rounding as the
// fractional scale protocol asks, and results that stay in range whatever a compositor
// sends (a scale of 0 or 2^31 - 1, sides of INT32_MAX).
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>

#include "wayland/buffer_scale.h"

namespace {

using wayland::BufferSide;
using wayland::LogicalSide;

struct Side {
    const char* name;
    std::int64_t logical;
    int scale;  // in 120ths
    int limit;
    int buffer;
    friend void PrintTo(const Side& s, std::ostream* out) { *out << s.name; }
};

class BufferSideTest : public testing::TestWithParam<Side> {};

TEST_P(BufferSideTest, IsTheLogicalSideAtTheScaleRoundedAndKeptInItsRange)
{
    const Side& s = GetParam();
    EXPECT_EQ(BufferSide(s.logical, s.scale, s.limit), s.buffer);
}

INSTANTIATE_TEST_SUITE_P(
    Sides, BufferSideTest,
    testing::Values(Side{"OneAndAHalf", 366, 180, 32767, 549}, Side{"OneAndAHalfHeight", 270, 180, 32767, 405},
                    // 457.5 and 337.5: halves away from zero.
                    Side{"HalfUp", 366, 150, 32767, 458}, Side{"HalfUpHeight", 270, 150, 32767, 338},
                    Side{"JustBelowAHalf", 1, 179, 32767, 1}, Side{"Integer2", 366, 240, 32767, 732},
                    Side{"BelowOne", 366, 60, 32767, 183}, Side{"NeverZero", 1, 1, 32767, 1},
                    Side{"ZeroLogicalIsOne", 0, 240, 32767, 2}, Side{"NegativeLogicalIsOne", -5, 240, 32767, 2},
                    // Products beyond any int: kept to the limit, the scale to 16.
                    Side{"HugeLogical", INT32_MAX, 1920, 32767, 32767},
                    Side{"HugeScale", 366, INT_MAX, 1 << 30, 366 * 16}, Side{"ZeroScaleIsTheLeast", 240, 0, 32767, 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LogicalSide, IsTheMostWhoseBufferFitsThePixels)
{
    struct Case {
        std::int64_t pixels;
        int scale;
        int logical;
    };
    for (const Case c : {Case{1280, 240, 640}, Case{1280, 180, 853}, Case{1281, 240, 640}, Case{1024, 1920, 64},
                         Case{0, 120, 1}, Case{-7, 120, 1}, Case{INT64_MAX, 1, INT32_MAX}, Case{549, 0, 549 * 120}}) {
        EXPECT_EQ(LogicalSide(c.pixels, c.scale), c.logical) << c.pixels << " pixels at " << c.scale << "/120";
    }
    // The round trip a buffer size the program asks for takes: never larger than asked.
    for (int scale : {120, 150, 180, 200, 240, 300, 360})
        for (int pixels = 1; pixels < 2000; ++pixels)
            ASSERT_LE(BufferSide(LogicalSide(pixels, scale), scale, 32767), std::max(pixels, (scale + 60) / 120))
                << pixels << " pixels at " << scale << "/120";
}

TEST(Scales, ACompositorsScaleIsKeptToWhatOutputsUse)
{
    EXPECT_EQ(wayland::IntegerScale(0), 1);
    EXPECT_EQ(wayland::IntegerScale(-3), 1);
    EXPECT_EQ(wayland::IntegerScale(3), 3);
    EXPECT_EQ(wayland::IntegerScale(INT32_MAX), wayland::kMostScale);
    EXPECT_EQ(wayland::FractionalScale(180), 180);
    EXPECT_EQ(wayland::FractionalScale(UINT32_MAX), wayland::kMostScale * wayland::kScaleUnit);
}

}  // namespace
