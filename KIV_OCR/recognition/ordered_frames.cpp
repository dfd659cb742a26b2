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
            out = {};
            out.vision = TextRecognitionResult{false, QString::fromUtf8(e.what()), {}};
        }
        out.time = t;
        std::lock_guard lock(m);
        done.emplace(seq, std::move(out));
        --running;
        cv.notify_all();
    }
};

namespace {

// The reading of an outcome, without what the run decides for it.
FrameOutcome reading_of(const FrameOutcome& o)
{
    FrameOutcome r;
    r.time = o.time;
    r.vision = o.vision;
    r.pp_lines = o.pp_lines;
    r.engine_failed = o.engine_failed;
    return r;
}

} // namespace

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

void OrderedFrames::requeue(qint64 seq, FrameOutcome held, const Work& work)
{
    {
        std::lock_guard lock(s_->m);
        ++s_->running;
    }
    recognition_workers::submit([s = s_, seq, held = std::move(held), work]() mutable {
        s->finish(seq, held.time, [&] { return work(held); });
    });
}

void OrderedFrames::redo(const std::function<bool(const FrameOutcome&)>& pick, const Work& work)
{
    std::vector<std::pair<qint64, FrameOutcome>> picked;
    {
        std::lock_guard lock(s_->m);
        for (auto it = s_->done.begin(); it != s_->done.end();) {
            if (it->first >= next_deliver_ && pick(it->second)) {
                picked.emplace_back(it->first, std::move(it->second));
                it = s_->done.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& [seq, held] : picked)
        requeue(seq, std::move(held), work);
}

bool OrderedFrames::drain(const std::function<Delivery(FrameOutcome&)>& deliver, const Work& reread, bool all)
{
    std::unique_lock lock(s_->m);
    for (;;) {
        if (stopped_)
            return false;
        const auto it = s_->done.find(next_deliver_);
        const auto later = it != s_->done.end() && it->second.awaits ? s_->done.find(*it->second.awaits)
                                                                      : s_->done.end();
        // An outcome that awaits a later one waits until that one is finished;
        // a held frame has no reading to hand over with it.
        if (it != s_->done.end() && (!it->second.awaits || later != s_->done.end())) {
            FrameOutcome out = std::move(it->second);
            s_->done.erase(it);
            if (out.awaits && !later->second.held)
                out.later = std::make_shared<const FrameOutcome>(reading_of(later->second));
            lock.unlock();
            const Delivery d = deliver(out);
            if (d == Delivery::read)
                requeue(next_deliver_, std::move(out), reread);
            lock.lock();
            switch (d) {
            case Delivery::stop:
                stopped_ = true;
                return false;
            case Delivery::next:
                ++next_deliver_;
                break;
            case Delivery::read:
                break;
            }
            continue;
        }
        const qint64 undelivered = next_submit_ - next_deliver_;
        if (all ? undelivered == 0 : undelivered < limit_)
            return true;
        s_->cv.wait(lock);
    }
}
