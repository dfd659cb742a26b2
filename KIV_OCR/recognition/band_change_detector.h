// Tells whether a sampled frame's subtitle band still shows the text of the
// last recognised frame, so that the frame can take that frame's recognition
// instead of being read again.
//
// A plain difference of the bands says nothing: the picture behind the text
// changes from frame to frame. What stays is the text: burnt-in text is drawn
// the same on every frame it is shown, so its pixels keep their values while
// the moving picture's do not. A band is therefore described by its "still
// structure": pixels of strong local contrast (strokes, outlines, edges) whose
// value is the same on the frame decoded right after it. The text is unchanged
// when no still structure of the reference is gone from the new band and the
// new band has no still structure the reference lacked; moving parts take no
// part on either side. Isolated pixels (compression noise) do not count: only
// solid 3×3 areas of difference do. Over a picture that is flat and still
// (bars, letterboxes), structure must stand still with its whole 5×5 window:
// a shape gliding over it keeps the values inside its edge, not around it.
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
    // right after it (null when there is none). True: it shows the reference's
    // text, reuse the reference's recognition. False: it differs, or the
    // answer is not sure; the band becomes the reference (recognise it).
    bool unchanged(const QImage& band, const QImage& next);

    // After unchanged() said true: whether faint differences from the
    // reference remain, as thin text fading in or out leaves (moving things
    // leave them too). Such a frame is read when a change follows it.
    bool doubtful() const { return doubtful_; }

    // Forgets the reference: the next band is recognised.
    void reset();

    // Levels of difference and contrast (out of 255) and the number of solid
    // pixels of difference that make a change.
    static constexpr int kStillLevels = 6;     // same value on consecutive frames
    static constexpr int kSteadyLevels = 16;   // the same over a 5×5 window on consecutive frames
    static constexpr int kMatchLevels = 24;    // same value on the reference and a later frame
    static constexpr int kFaintLevels = 12;    // local range of the difference that gives it a shape
    static constexpr int kContrastLevels = 40; // local range that makes structure
    static constexpr int kMinExtent = 4; // width and height of an area of solid difference
    static constexpr int kSolidSide = 3; // side of the square that counts as solid
    static constexpr int kThickSide = 5; // the same for structure that appeared
    static constexpr int kHalfFromHeight = 160; // bands this tall are compared at half size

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
    struct Comparison {
        bool same = false;     // the same text
        bool doubtful = false; // the same, with faint differences
    };
    static Comparison same_text(const Signature& ref, const Signature& cur);
    // For bands of the same text: whether faint differences remain (see doubtful()).
    static bool faintly_different(const Signature& ref, const Signature& cur);

    Signature ref_;
    bool has_ref_ = false;
    bool doubtful_ = false;
};
