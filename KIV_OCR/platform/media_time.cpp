/*
 * Implements MediaTime construction, conversion, ordering and addition using 128-bit
 * intermediates, so a 64-bit value times a 32-bit timescale cannot overflow. Non-numeric kinds are
 * settled first, by rank in comparisons and by special cases in add. Finite times are compared by
 * cross-multiplication and summed exactly at a common timescale when the result fits. Otherwise
 * the sum is rounded, and the rounding is recorded in HasBeenRounded. Subtraction and negation
 * both go through add.
 */
#include "media_time.h"

#include <cmath>
#include <limits>
#include <numeric>

namespace {

__extension__ typedef __int128 i128; // exact products of two 64-bit values

// Integer division of a 128-bit value rounded half away from zero.
i128 div_round(i128 num, i128 den)
{
    // Making the divisor positive lets the remainder test work against a positive den.
    if (den < 0) {
        num = -num;
        den = -den;
    }
    i128 q = num / den;
    i128 r = num % den;
    if (r < 0)
        r = -r;
    if (2 * r >= den)
        q += (num < 0) ? -1 : 1;
    return q;
}

bool fits_i64(i128 v)
{
    return v >= std::numeric_limits<int64_t>::min() && v <= std::numeric_limits<int64_t>::max();
}

// Rank of the non-numeric kinds for ordering; finite times share rank 2.
int rank(const MediaTime& t)
{
    if (!t.is_valid())
        return 0;
    if (t.is_negative_infinity())
        return 1;
    if (t.is_positive_infinity())
        return 3;
    if (t.is_indefinite())
        return 4;
    return 2;
}

// Invalid wins over indefinite, which wins over infinities; only two finite times reach the
// arithmetic.
MediaTime add(const MediaTime& a, const MediaTime& b, bool subtract)
{
    if (!a.is_valid() || !b.is_valid())
        return MediaTime::invalid();
    if (a.is_indefinite() || b.is_indefinite())
        return MediaTime::indefinite();
    const bool a_inf = !a.is_numeric();
    const bool b_inf = !b.is_numeric();
    if (a_inf || b_inf) {
        const int sa = a_inf ? (a.is_positive_infinity() ? 1 : -1) : 0;
        int sb = b_inf ? (b.is_positive_infinity() ? 1 : -1) : 0;
        if (subtract)
            sb = -sb;
        // Opposite infinities, such as +inf + -inf or +inf - +inf, give the invalid time.
        if (sa != 0 && sb != 0 && sa != sb)
            return MediaTime::invalid();
        // A finite time with an infinity takes the infinity's sign after negation: 5 - (+inf)
        // gives -inf.
        const int s = sa != 0 ? sa : sb;
        return s > 0 ? MediaTime::positive_infinity() : MediaTime::negative_infinity();
    }
    const i128 bv = subtract ? -i128(b.value) : i128(b.value);
    // A rounded operand marks the result as rounded too. Every result built below has epoch 0.
    uint32_t rounded = (a.flags | b.flags) & MediaTime::HasBeenRounded;
    if (a.timescale == b.timescale) {
        const i128 sum = i128(a.value) + bv;
        if (fits_i64(sum))
            return {int64_t(sum), a.timescale, MediaTime::Valid | rounded, 0};
    }
    // Example: timescales 600 and 1000 have lcm 3000, so 600/600 + 500/1000 becomes 3000 + 1500 =
    // 4500/3000, exactly 1.5 s.
    const i128 lcm = std::lcm(int64_t(a.timescale), int64_t(b.timescale));
    if (lcm <= MediaTime::kMaxTimescale) {
        const i128 sum = i128(a.value) * (lcm / a.timescale) + bv * (lcm / b.timescale);
        if (fits_i64(sum))
            return {int64_t(sum), int32_t(lcm), MediaTime::Valid | rounded, 0};
    }
    // Fall back to the larger timescale, rounding.
    const int32_t ts = a.timescale > b.timescale ? a.timescale : b.timescale;
    const i128 num = i128(a.value) * b.timescale + bv * a.timescale;
    // The exact sum is num / (a.timescale·b.timescale) seconds. Scaling it by ts and rounding
    // gives the nearest value at the larger timescale.
    const i128 v = div_round(num * ts, i128(a.timescale) * b.timescale);
    // A result that does not fit in 64 bits saturates to an infinity of its sign.
    if (!fits_i64(v))
        return v > 0 ? MediaTime::positive_infinity() : MediaTime::negative_infinity();
    return {int64_t(v), ts, MediaTime::Valid | MediaTime::HasBeenRounded, 0};
}

} // namespace

MediaTime MediaTime::make(int64_t value, int32_t timescale)
{
    if (timescale <= 0)
        return invalid();
    return {value, timescale, Valid, 0};
}

MediaTime MediaTime::from_seconds(double seconds, int32_t timescale)
{
    if (!std::isfinite(seconds) || timescale <= 0)
        return invalid();
    const double v = std::round(seconds * timescale); // std::round: halves away from zero
    // 9.2e18 lies just below the int64 limit, so the cast below stays in range.
    if (v >= 9.2e18 || v <= -9.2e18)
        return seconds > 0 ? positive_infinity() : negative_infinity();
    MediaTime t = make(int64_t(v), timescale);
    // Example: 1.5 s at timescale 1 rounds to 2, which differs from 1.5, so the time is flagged as
    // rounded.
    if (double(t.value) != seconds * timescale)
        t.flags |= HasBeenRounded;
    return t;
}

bool MediaTime::is_numeric() const
{
    return is_valid() && (flags & (PositiveInfinity | NegativeInfinity | Indefinite)) == 0 && timescale > 0;
}

double MediaTime::seconds() const
{
    if (is_positive_infinity())
        return std::numeric_limits<double>::infinity();
    if (is_negative_infinity())
        return -std::numeric_limits<double>::infinity();
    if (!is_numeric())
        return std::numeric_limits<double>::quiet_NaN();
    return double(value) / double(timescale);
}

MediaTime MediaTime::convert_scale(int32_t new_timescale) const
{
    // Non-numeric times, including the invalid one, come back unchanged, as does a request for the
    // same timescale.
    if (!is_numeric() || new_timescale == timescale)
        return *this;
    if (new_timescale <= 0)
        return invalid();
    // Example: 1001/30000 at timescale 600 is 20.02, which rounds to 20 and is flagged as rounded.
    const i128 v = div_round(i128(value) * new_timescale, timescale);
    if (!fits_i64(v))
        return v > 0 ? positive_infinity() : negative_infinity();
    MediaTime t{int64_t(v), new_timescale, flags, epoch};
    if (i128(t.value) * timescale != i128(value) * new_timescale)
        t.flags |= HasBeenRounded;
    return t;
}

std::strong_ordering operator<=>(const MediaTime& a, const MediaTime& b)
{
    const int ra = rank(a), rb = rank(b);
    // Non-finite times compare by rank alone, so two +inf compare equal, and so do two invalid
    // times.
    if (ra != rb || ra != 2)
        return ra <=> rb;
    // Epoch outranks value: any time in a lower epoch is less, whatever its value.
    if (a.epoch != b.epoch)
        return a.epoch <=> b.epoch;
    // Cross-multiplication compares without rounding: 1/2 against 500/1000 gives 1000 and 1000, so
    // they are equal.
    const i128 l = i128(a.value) * b.timescale;
    const i128 r = i128(b.value) * a.timescale;
    return l < r ? std::strong_ordering::less : l > r ? std::strong_ordering::greater : std::strong_ordering::equal;
}

MediaTime operator+(const MediaTime& a, const MediaTime& b) { return add(a, b, false); }
MediaTime operator-(const MediaTime& a, const MediaTime& b) { return add(a, b, true); }

// Computed as zero minus this: -(+inf) gives -inf, and a finite time keeps its timescale because
// lcm(1, ts) is ts.
MediaTime MediaTime::operator-() const { return MediaTime::zero() - *this; }
