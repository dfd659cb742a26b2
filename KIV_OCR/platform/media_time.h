// Rational media time (value / timescale seconds) with flags and epoch, and a
// time range made of two of them. Arithmetic and comparison are exact.
#pragma once

#include <compare>
#include <cstdint>

struct MediaTime {
    enum Flag : uint32_t {
        Valid = 1u << 0,
        HasBeenRounded = 1u << 1,
        PositiveInfinity = 1u << 2,
        NegativeInfinity = 1u << 3,
        Indefinite = 1u << 4,
    };
    static constexpr int32_t kMaxTimescale = 0x7fffffff;

    int64_t value = 0;
    int32_t timescale = 0;
    uint32_t flags = 0;
    int64_t epoch = 0;

    static MediaTime zero() { return {0, 1, Valid, 0}; }
    static MediaTime invalid() { return {}; }
    static MediaTime indefinite() { return {0, 0, Valid | Indefinite, 0}; }
    static MediaTime positive_infinity() { return {0, 0, Valid | PositiveInfinity, 0}; }
    static MediaTime negative_infinity() { return {0, 0, Valid | NegativeInfinity, 0}; }
    // A valid time; a timescale that is not above 0 gives the invalid time.
    static MediaTime make(int64_t value, int32_t timescale);
    // Nearest time of the given timescale, halves away from zero. Not finite
    // seconds give the invalid time.
    static MediaTime from_seconds(double seconds, int32_t timescale);

    bool is_valid() const { return (flags & Valid) != 0; }
    bool is_indefinite() const { return is_valid() && (flags & Indefinite) != 0; }
    bool is_positive_infinity() const { return is_valid() && (flags & PositiveInfinity) != 0; }
    bool is_negative_infinity() const { return is_valid() && (flags & NegativeInfinity) != 0; }
    // Valid and finite: value and timescale carry the time.
    bool is_numeric() const;

    // Seconds as a double: NaN for invalid or indefinite times, ±infinity for infinite ones.
    double seconds() const;
    // The same time in another timescale, rounded half away from zero.
    MediaTime convert_scale(int32_t new_timescale) const;
    // Same fields (not only the same rational value).
    bool same_as(const MediaTime& o) const
    {
        return value == o.value && timescale == o.timescale && flags == o.flags && epoch == o.epoch;
    }

    // Exact comparison of the rational values: invalid < -inf < finite < +inf < indefinite.
    friend std::strong_ordering operator<=>(const MediaTime& a, const MediaTime& b);
    friend bool operator==(const MediaTime& a, const MediaTime& b) { return (a <=> b) == 0; }
    // Exact when the sum fits the least common multiple of the timescales,
    // otherwise rounded to the larger timescale and flagged as rounded.
    friend MediaTime operator+(const MediaTime& a, const MediaTime& b);
    friend MediaTime operator-(const MediaTime& a, const MediaTime& b);
    MediaTime operator-() const;
};

struct MediaTimeRange {
    MediaTime start = MediaTime::invalid();
    MediaTime duration = MediaTime::invalid();

    static MediaTimeRange make(MediaTime start, MediaTime duration) { return {start, duration}; }
    bool is_valid() const { return start.is_valid() && duration.is_valid() && duration >= MediaTime::zero(); }
    MediaTime end() const { return start + duration; }
    friend bool operator==(const MediaTimeRange& a, const MediaTimeRange& b)
    {
        return a.start == b.start && a.duration == b.duration;
    }
};
