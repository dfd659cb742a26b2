/*
 * Runs each frame's work on the recognition workers, collects the outcomes in a map keyed by
 * submission number, and hands them out strictly in that order. The state is shared with the
 * queued tasks, and running counts tasks not yet finished, so the destructor can wait for them.
 */
#include "recognition/ordered_frames.h"

#include "recognition/recognition_workers.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <map>
#include <mutex>
#include <vector>

struct OrderedFrames::State {
    std::mutex m;
    std::condition_variable cv;
    std::map<qint64, FrameOutcome> done; // finished, by position in frame order
    int running = 0;

    // On a worker thread: runs one frame's work (an exception becomes a
    // failed reading) and puts its outcome in its place.
    template <typename Work> void finish(qint64 seq, const MediaTime& t, Work&& work)
    {
        FrameOutcome out;
        try {
            out = work();
        } catch (const std::exception& e) {
            // A thrown exception discards any partial outcome and records a failed platform
            // reading with its message.
            out = {};
            out.vision = TextRecognitionResult{false, QString::fromUtf8(e.what()), {}};
        }
        // The submitted time overrides any time the work set.
        out.time = t;
        std::lock_guard lock(m);
        done.emplace(seq, std::move(out));
        --running;
        // This wakes both a waiting drain and the destructor.
        cv.notify_all();
    }
};

OrderedFrames::OrderedFrames(int limit) : limit_(std::max(1, limit)), s_(std::make_shared<State>()) {}

OrderedFrames::~OrderedFrames()
{
    std::unique_lock lock(s_->m);
    s_->cv.wait(lock, [this] { return s_->running == 0; });
}

void OrderedFrames::submit(const MediaTime& t, std::function<FrameOutcome()> work)
{
    const qint64 seq = next_submit_++;
    {
        std::lock_guard lock(s_->m);
        // Counted before queuing, so the destructor cannot miss a task that has not started yet.
        ++s_->running;
    }
    recognition_workers::submit([s = s_, seq, t, work = std::move(work)] { s->finish(seq, t, work); });
}

void OrderedFrames::submit_done(const MediaTime& t, FrameOutcome out)
{
    const qint64 seq = next_submit_++;
    out.time = t;
    std::lock_guard lock(s_->m);
    s_->done.emplace(seq, std::move(out));
}

bool OrderedFrames::drain(const std::function<Delivery(FrameOutcome&)>& deliver, bool all)
{
    std::unique_lock lock(s_->m);
    for (;;) {
        if (stopped_)
            return false;
        const auto it = s_->done.find(next_deliver_);
        if (it != s_->done.end()) {
            FrameOutcome out = std::move(it->second);
            s_->done.erase(it);
            // The lock is released during delivery so workers can store outcomes meanwhile.
            lock.unlock();
            const Delivery d = deliver(out);
            lock.lock();
            if (d == Delivery::stop) {
                // Every later drain returns false at once.
                stopped_ = true;
                return false;
            }
            ++next_deliver_;
            continue;
        }
        const qint64 undelivered = next_submit_ - next_deliver_;
        // Undelivered counts both running and stored outcomes. With limit 4, drain returns at 3,
        // leaving room for one more submission.
        if (all ? undelivered == 0 : undelivered < limit_)
            return true;
        s_->cv.wait(lock);
    }
}
