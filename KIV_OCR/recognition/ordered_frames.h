// The sampled frames of a frame run, recognised on the worker threads and
// handed back in frame order on the run's thread. An outcome may also be
// queued without work (a frame that takes an earlier frame's reading): it
// keeps its place in frame order.
#pragma once

#include "platform/frame_reader.h"
#include "platform/text_recognizer.h"

#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

// What recognising one sampled frame gave.
struct FrameOutcome {
    MediaTime time;
    std::optional<TextRecognitionResult> vision; // platform engine
    std::optional<QStringList> pp_lines;         // PP-OCR
    bool engine_failed = false;                  // PP-OCR was not ready before or after its call

    // Not read: it takes the reading of the last frame read before it (see FrameReuse).
    bool reused = false;
};

// What the run does with an outcome handed to it in frame order.
enum class Delivery {
    next, // taken: go on with the next one
    stop, // the run ends here
};

class OrderedFrames {
public:
    explicit OrderedFrames(int limit);
    // Waits for the work still running (its outcome is no longer wanted).
    ~OrderedFrames();
    OrderedFrames(const OrderedFrames&) = delete;
    OrderedFrames& operator=(const OrderedFrames&) = delete;

    void submit(const MediaTime& t, std::function<FrameOutcome()> work);
    // Queues an outcome that needs no work in its place.
    void submit_done(const MediaTime& t, FrameOutcome out);

    // Hands the outcomes that are next in frame order to `deliver`. Returns
    // when fewer than the limit are undelivered (all: when none is), or false
    // when delivery stopped for good.
    bool drain(const std::function<Delivery(FrameOutcome&)>& deliver, bool all);

private:
    struct State;

    const int limit_;
    std::shared_ptr<State> s_;
    qint64 next_submit_ = 0;  // run's thread only
    qint64 next_deliver_ = 0; // guarded by the state's mutex
    bool stopped_ = false;    // guarded by the state's mutex
};
