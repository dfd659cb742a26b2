// Which sampled frames of a frame run the engine reads, and which take the
// reading of the frames around them.
//
// A frame whose band the change detector finds unchanged is held instead of
// being read, but the pixels alone never decide: a held frame takes a reading
// only when the frames read on both sides of it, the last one before and the
// first one after, read exactly the same, and that reading is not "nothing".
// Otherwise every frame held between them is read after all. At most
// kMaxHeld frames are held in a row, so at least every third frame that could
// have been copied is read anyway, and a change the detector missed is found
// by the next reading at the latest.
//
// Text fading in or out reads as nothing in its faint frames: two such
// readings agreeing say nothing about the frames between them, which an
// engine may read, so an empty reading is never copied.
//
// Both halves work in frame order: plan() as frames are sampled (before any
// of them is read), the rest as readings are handed over.
#pragma once

#include <QStringList>

#include <optional>

class ReusePlanner {
public:
    // The lines read in a frame; none when the reading failed.
    using Reading = std::optional<QStringList>;

    static constexpr int kMaxHeld = 2;

    enum class Step {
        read, // the engine reads the frame; the frames held before it wait for its reading
        hold, // kept, to take the reading around it (see copies())
    };

    // A sampled frame and the change detector's verdict on it.
    Step plan(bool unchanged);
    // The frames held since the last one planned to be read.
    int held() const { return held_; }
    // No frame follows: the frames still held are read. Returns how many.
    int finish();

    // A frame the engine read (a held frame read after all counts too).
    void read(const Reading& r) { last_ = r; }
    // A held frame, with the reading of the first frame read after it: true
    // when it takes copied(), false when it must be read. A held frame gets
    // this answer only after the reading of every frame before it.
    bool copies(const Reading& after) const;
    // The reading a held frame takes: that of the last frame read before it.
    const Reading& copied() const { return last_; }

    // Whether a reading holds any text (white space is none).
    static bool has_text(const Reading& r);

private:
    int held_ = 0;  // planning side
    Reading last_;  // delivery side
};
