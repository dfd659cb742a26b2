// Tells whether a sampled frame's subtitle band still shows the text of the
// band sampled before it. Its answer is a hint for reuse, never the last
// word (FrameReuse reads frames around every answer), but a change of text
// must not escape it: one character of a thin font, grey text a little above
// a grey picture.
//
// A plain difference of the bands says nothing: the picture behind the text
// changes from frame to frame. What stays is the text: burnt-in text is drawn
// the same on every frame it is shown, so its pixels keep their values while
// the moving picture's do not. A band is therefore described by its "still
// structure": pixels of local contrast (strokes, outlines, edges) whose value
// is the same on the frame decoded right after it. The text is unchanged when
// no still structure of the reference is gone from the new band and the new
// band has no still structure the reference lacked; moving parts take no part
// on either side. Bands are compared at full size and at the scale of a
// stroke: a connected area of difference a few pixels wide and high is a
// change, however thin; isolated pixels (compression noise) are not. The
// contrast that makes structure is below what the engines still read. Over a
// picture that is flat and still (bars, letterboxes), structure must stand
// still with its whole 5×5 window: a shape gliding over it keeps the values
// inside its edge, not around it.
//
// Where in doubt it answers "changed": no reference yet, other sizes, no frame
// after the band to tell still from moving.
#pragma once

#include <QImage>

#include <cstdint>
#include <vector>

class BandChangeDetector {
public:
    // Decides for one sampled band (any QImage format; grey and BGRA frames are
    // read without conversion) with `next`, the same band of the frame decoded
    // right after it (null when there is none). True: it shows the text of
    // the band before it (the reference). False: it differs, or the answer is
    // not sure. Either way the band becomes the reference.
    bool unchanged(const QImage& band, const QImage& next);

    // Forgets the reference: the next band is recognised.
    void reset();

    // Levels of difference and contrast (out of 255) and the size of an area
    // of difference that makes a change.
    static constexpr int kStillLevels = 6;     // same value on consecutive frames
    static constexpr int kSteadyLevels = 16;   // the same over a 5×5 window on consecutive frames
    static constexpr int kMatchLevels = 24;    // same value on the reference and a later frame
    static constexpr int kContrastLevels = 24; // local range that makes structure (engines read text 32 above)
    static constexpr int kMinExtent = 4; // width and height of an area of difference
    static constexpr int kThickSide = 5; // side of the solid square of structure that appeared

private:
    struct Signature {
        int width = 0, height = 0;
        std::vector<std::uint8_t> gray;  // width × height
        std::vector<std::uint8_t> flags; // kStructure, kStill
    };
    static constexpr std::uint8_t kStructure = 1; // strong local contrast
    static constexpr std::uint8_t kStill = 2;     // same value on the next frame
    static constexpr std::uint8_t kSteady = 4;    // the 5×5 window around it the same on the next frame
    static bool make_signature(const QImage& band, const QImage& next, Signature* out);
    static bool same_text(const Signature& ref, const Signature& cur);

    Signature ref_;
    bool has_ref_ = false;
};
