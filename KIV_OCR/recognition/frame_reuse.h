// The frame run's reuse of readings: a sampled frame whose subtitle band the
// change detector finds unchanged is held instead of being read, and takes
// the reading of the frames read around it when they agree (ReusePlanner
// decides); otherwise it is read after all, in its place in frame order. The
// items are those of reading every sampled frame.
#pragma once

#include "recognition/band_change_detector.h"
#include "recognition/ordered_frames.h"
#include "recognition/reuse_planner.h"

#include <functional>
#include <optional>
#include <vector>

class FrameReuse {
public:
    // Sends a frame to be read, in its place in frame order.
    using Read = std::function<void(VideoFrame&&)>;

    explicit FrameReuse(OrderedFrames& frames) : frames_(frames) {}

    // A sampled frame, its band, and the same band of the frame decoded right
    // after it (null when there is none).
    void take(VideoFrame&& f, const QImage& band, const QImage& next_band, const Read& read);
    // No frame follows: the frames still held are read.
    void finish(const Read& read);

    // In frame order, as outcomes are handed to the run: a held frame takes
    // the reading around it (Delivery::next) or is to be read (Delivery::read;
    // the others held for the same reading are sent with it, as `read_held`
    // of them). A reading is remembered for the held frames after it.
    Delivery settle(FrameOutcome& out, const OrderedFrames::Work& read_held);

    // The reading of an outcome, as the planner compares them.
    static ReusePlanner::Reading reading_of(const FrameOutcome& o);

private:
    OrderedFrames& frames_;
    BandChangeDetector detector_;
    ReusePlanner planner_;
    std::vector<VideoFrame> held_;         // planned to be held, waiting for the next frame read
    std::optional<FrameOutcome> last_read_; // the reading a held frame copies
};
