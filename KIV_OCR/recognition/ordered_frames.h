// The sampled frames of a frame run, recognised on the worker threads and
// handed back in frame order on the run's thread. An outcome may also be
// queued without work (a reused reading), wait for the outcome of a later
// frame before it is handed over, or be sent to be read after all: it keeps
// its place in frame order throughout.
#pragma once

#include "platform/frame_reader.h"
#include "platform/text_recognizer.h"

#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

// What recognising one sampled frame gave, and what the run still has to
// decide for it.
struct FrameOutcome {
    MediaTime time;
    std::optional<TextRecognitionResult> vision; // platform engine
    std::optional<QStringList> pp_lines;         // PP-OCR
    bool engine_failed = false;                  // PP-OCR was not ready before or after its call

    // Reuse (see FrameReuse): a frame held instead of being read keeps its
    // pixels until the frame read after it (at position `awaits`) has been
    // read; `later` is that reading once it is known. A held frame given the
    // reading around it is `reused`.
    bool reused = false;
    std::optional<VideoFrame> held;
    std::optional<qint64> awaits;
    std::shared_ptr<const FrameOutcome> later;
};

// What the run does with an outcome handed to it in frame order.
enum class Delivery {
    next, // taken: go on with the next one
    read, // a held frame to be read after all: it keeps its place
    stop, // the run ends here
};

class OrderedFrames {
public:
    using Work = std::function<FrameOutcome(FrameOutcome&)>;

    explicit OrderedFrames(int limit);
    // Waits for the work still running (its outcome is no longer wanted).
    ~OrderedFrames();
    OrderedFrames(const OrderedFrames&) = delete;
    OrderedFrames& operator=(const OrderedFrames&) = delete;

    // The place in frame order that the next submission takes.
    qint64 next_position() const { return next_submit_; }

    void submit(const MediaTime& t, std::function<FrameOutcome()> work);
    // Queues an outcome that needs no work now (a held frame) in its place.
    void submit_done(const MediaTime& t, FrameOutcome out);

    // Sends the queued outcomes that `pick` picks (before their delivery) to
    // the worker threads again, as `work` of them; they keep their places.
    void redo(const std::function<bool(const FrameOutcome&)>& pick, const Work& work);

    // Hands the outcomes that are next in frame order to `deliver`; one that
    // awaits a later frame's outcome is handed over when that is known. An
    // outcome `deliver` sends to be read goes to the worker threads as `reread`
    // of it and is handed over again. Returns when fewer than the limit are
    // undelivered (all: when none is), or false when delivery stopped for good.
    bool drain(const std::function<Delivery(FrameOutcome&)>& deliver, const Work& reread, bool all);

private:
    struct State;
    // Sends an outcome to the worker threads as `work` of it, keeping its place.
    void requeue(qint64 seq, FrameOutcome held, const Work& work);

    const int limit_;
    std::shared_ptr<State> s_;
    qint64 next_submit_ = 0;  // run's thread only
    qint64 next_deliver_ = 0; // guarded by the state's mutex
    bool stopped_ = false;    // guarded by the state's mutex
};
