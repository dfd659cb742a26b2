/*
 * MediaTime is checked as an exact rational time, an integer value over an int32 timescale,
 * together with flags and special values: invalid, negative and positive infinity, and indefinite.
 * The checks cover comparison across timescales, sums and differences moved to a common timescale,
 * the rounded flag when exactness is lost, conversion to and from seconds, and MediaTimeRange's
 * end and validity.
 */
#include "platform/media_time.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(MediaTime, ExactComparisonAcrossTimescales)
{
    struct Row {
        MediaTime a, b;
        // Expected sign of the three-way comparison a <=> b, as -1, 0 or 1.
        int expected; // sign of a <=> b
    } rows[] = {
        {MediaTime::make(1, 3), MediaTime::make(333333, 1000000), 1},
        {MediaTime::make(600, 600), MediaTime::make(1000, 1000), 0},
        {MediaTime::make(-1, 2), MediaTime::zero(), -1},
        {MediaTime::make(INT64_MAX, 1), MediaTime::make(INT64_MAX, 2), 1},
        {MediaTime::invalid(), MediaTime::negative_infinity(), -1},
        {MediaTime::positive_infinity(), MediaTime::make(INT64_MAX, 1), 1},
        {MediaTime::indefinite(), MediaTime::positive_infinity(), 1},
    };
    for (const auto& r : rows) {
        // The rows need exact comparison. 1/3 exceeds 333333/1000000 by only 1/3000000, and
        // INT64_MAX/1 against INT64_MAX/2 would overflow 64 bits if cross-multiplied. The special
        // values are expected to order as invalid < negative infinity < finite < positive infinity
        // < indefinite.
        const auto c = r.a <=> r.b;
        const int got = c < 0 ? -1 : c > 0 ? 1 : 0;
        EXPECT_EQ(got, r.expected) << r.a.value << "/" << r.a.timescale << " vs " << r.b.value << "/" << r.b.timescale;
    }
}

TEST(MediaTime, AdditionIsExactOrFlaggedRounded)
{
    // Common timescale: the least common multiple.
    const MediaTime s = MediaTime::make(1, 600) + MediaTime::make(1, 1000);
    // lcm(600, 1000) = 3000, so 1/600 = 5/3000 and 1/1000 = 3/3000, which sum to 8/3000 with no
    // rounding.
    EXPECT_EQ(s.timescale, 3000);
    EXPECT_EQ(s.value, 8);
    EXPECT_FALSE(s.flags & MediaTime::HasBeenRounded);

    // Same timescale keeps it.
    const MediaTime d = MediaTime::make(90, 30) - MediaTime::make(30, 30);
    EXPECT_EQ(d.timescale, 30);
    EXPECT_EQ(d.value, 60);

    // Coprime large timescales overflow the maximum: rounded to the larger one.
    const MediaTime r = MediaTime::make(1, 2147483629) + MediaTime::make(1, 2147483587);
    // The two timescales are coprime, so their common multiple is their product, far beyond int32.
    // The sum is instead rounded onto the larger timescale, giving a value near 2 with the rounded
    // flag set.
    EXPECT_EQ(r.timescale, 2147483629);
    EXPECT_TRUE(r.flags & MediaTime::HasBeenRounded);
    EXPECT_NEAR(r.seconds(), 2.0 / 2147483600.0, 1e-15);

    EXPECT_FALSE((MediaTime::invalid() + MediaTime::zero()).is_valid());
    EXPECT_TRUE((MediaTime::positive_infinity() + MediaTime::make(5, 1)).is_positive_infinity());
    // Infinity minus infinity has no defined value, so the result is invalid rather than zero.
    EXPECT_FALSE((MediaTime::positive_infinity() - MediaTime::positive_infinity()).is_valid());
    EXPECT_TRUE((MediaTime::indefinite() + MediaTime::zero()).is_indefinite());
}

TEST(MediaTime, SecondsAndConversion)
{
    EXPECT_DOUBLE_EQ(MediaTime::make(7447, 600).seconds(), 7447.0 / 600.0);
    EXPECT_TRUE(std::isnan(MediaTime::invalid().seconds()));
    EXPECT_TRUE(std::isnan(MediaTime::indefinite().seconds()));
    EXPECT_TRUE(std::isinf(MediaTime::negative_infinity().seconds()));
    // A timescale of zero or below makes the time invalid.
    EXPECT_FALSE(MediaTime::make(1, 0).is_valid());
    EXPECT_FALSE(MediaTime::make(1, -5).is_valid());

    struct Row {
        double seconds;
        int32_t timescale;
        int64_t value;
    } rows[] = {
        {1.5, 600, 900}, {1.0 / 1200, 600, 1}, {-1.0 / 1200, 600, -1}, {12.41167, 1000, 12412}, {0, 1, 0},
    };
    for (const auto& r : rows) {
        // Rounding is half away from zero. At timescale 600, 1/1200 s is 0.5 units and rounds to
        // 1, -1/1200 s rounds to -1, and 12.41167 s at 1000 is 12411.67 units and rounds to 12412.
        const MediaTime t = MediaTime::from_seconds(r.seconds, r.timescale);
        EXPECT_EQ(t.value, r.value) << r.seconds;
        EXPECT_EQ(t.timescale, r.timescale);
    }
    EXPECT_FALSE(MediaTime::from_seconds(NAN, 600).is_valid());

    // 1001/30000 s at timescale 600 is 1001·600/30000 = 20.02 units. It becomes 20, and the
    // rounded flag is set.
    const MediaTime c = MediaTime::make(1001, 30000).convert_scale(600);
    EXPECT_EQ(c.value, 20); // 20.02 rounds to 20
    EXPECT_TRUE(c.flags & MediaTime::HasBeenRounded);
    EXPECT_EQ(MediaTime::make(-1, 1200).convert_scale(600).value, -1); // half away from zero
    // 3/2 moved to timescale 4 is exactly 6/4, since 3·4/2 = 6.
    EXPECT_TRUE(MediaTime::make(3, 2).convert_scale(4).same_as(MediaTime::make(6, 4)));
}

TEST(MediaTimeRange, EndAndValidity)
{
    // Start 2 s and duration 600/600 = 1 s give an end at 3 s, compared across timescales.
    const MediaTimeRange r = MediaTimeRange::make(MediaTime::make(2, 1), MediaTime::make(600, 600));
    EXPECT_TRUE(r.is_valid());
    EXPECT_EQ(r.end(), MediaTime::make(3, 1));
    EXPECT_FALSE(MediaTimeRange{}.is_valid());
    // A default range is invalid, and so is a range with a negative duration.
    EXPECT_FALSE(MediaTimeRange::make(MediaTime::zero(), MediaTime::make(-1, 1)).is_valid());
}
