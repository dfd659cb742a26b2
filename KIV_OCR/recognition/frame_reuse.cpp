#include "recognition/frame_reuse.h"

ReusePlanner::Reading FrameReuse::reading_of(const FrameOutcome& o)
{
    if (o.engine_failed)
        return std::nullopt;
    if (o.vision)
        return o.vision->ok ? ReusePlanner::Reading(o.vision->lines()) : std::nullopt;
    return o.pp_lines;
}

void FrameReuse::take(VideoFrame&& f, const QImage& band, const QImage& next_band, const Read& read)
{
    const bool unchanged = detector_.unchanged(band, next_band);
    if (planner_.plan(unchanged) == ReusePlanner::Step::hold) {
        held_.push_back(std::move(f));
        return;
    }
    // The held frames take their places first; the frame read comes right after them.
    const qint64 reader_position = frames_.next_position() + qint64(held_.size());
    for (VideoFrame& h : held_) {
        FrameOutcome out;
        out.time = h.time;
        out.held = std::move(h);
        out.awaits = reader_position;
        frames_.submit_done(out.time, std::move(out));
    }
    held_.clear();
    read(std::move(f));
}

void FrameReuse::finish(const Read& read)
{
    planner_.finish();
    for (VideoFrame& h : held_)
        read(std::move(h));
    held_.clear();
}

Delivery FrameReuse::settle(FrameOutcome& out, const OrderedFrames::Work& read_held)
{
    if (!out.held) {
        planner_.read(reading_of(out));
        last_read_ = out;
        return Delivery::next;
    }
    if (last_read_ && out.later && planner_.copies(reading_of(*out.later))) {
        const MediaTime t = out.time;
        out = *last_read_;
        out.time = t;
        out.reused = true;
        return Delivery::next;
    }
    // The others held for the same reading are read side by side.
    const qint64 w = out.awaits.value_or(-1);
    frames_.redo([w](const FrameOutcome& o) { return o.held && o.awaits == w; }, read_held);
    return Delivery::read;
}
