// The frame run's reuse of readings. An engine's reading is a function of
// the pixels it is given, so a sampled frame whose band is the band of the
// last frame read, pixel for pixel, takes that frame's reading instead of
// being read again: the items are exactly those of reading every frame. Over
// a still picture (and on the blank band between subtitles over it) the
// decoder often gives the same pixels frame after frame; anything that moves
// or changes, however little, is read.
//
// A likeness of pixels short of equality says nothing certain: text that
// fades, a character that changes, a picture behind the text that moves all
// change what an engine reads in ways no comparison of pixels can tell in
// advance.
#pragma once

#include "recognition/ordered_frames.h"

#include <QImage>

#include <optional>

class FrameReuse {
public:
    // In frame order, as frames are sampled: true when the band (any QImage
    // format) is that of the last frame sent to be read, pixel for pixel; the
    // frame then takes its reading (see take_reading). False: the frame is to
    // be read, and its band is the one the next bands are compared with.
    bool same_as_last_read(const QImage& band);

    // In frame order, as outcomes are handed to the run: a frame read is
    // remembered; a frame that takes a reading gets that of the last frame
    // read before it (its time is kept).
    void take_reading(FrameOutcome& out);

    // Whether two images hold the same pixels (the padding at line ends aside).
    static bool same_pixels(const QImage& a, const QImage& b);

private:
    QImage last_band_;                      // sampling side
    std::optional<FrameOutcome> last_read_; // delivery side
};
