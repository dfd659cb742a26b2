/*
 * Skips reading a band identical to the last one sent for reading, and later copies that reading
 * into the frames that skipped it. Both sides must be called in frame order.
 */
#include "recognition/frame_reuse.h"

#include <cstring>

bool FrameReuse::same_pixels(const QImage& a, const QImage& b)
{
    if (a.isNull() || b.isNull() || a.size() != b.size() || a.format() != b.format())
        return false;
    // Only the pixel bytes of each row are compared, so line-end padding may differ.
    const std::size_t bytes = std::size_t(a.width()) * std::size_t(a.depth()) / 8;
    for (int y = 0; y < a.height(); ++y)
        if (std::memcmp(a.constScanLine(y), b.constScanLine(y), bytes) != 0)
            return false;
    return true;
}

bool FrameReuse::same_as_last_read(const QImage& band)
{
    if (same_pixels(band, last_band_))
        return true;
    last_band_ = band;
    return false;
}

void FrameReuse::take_reading(FrameOutcome& out)
{
    if (!out.reused) {
        last_read_ = out;
        return;
    }
    // The first sampled frame is always read, so there is a reading.
    const MediaTime t = out.time;
    // Keeps the frame's own time; everything else is copied.
    out = last_read_.value_or(FrameOutcome{});
    out.time = t;
    out.reused = true;
}
