#include "recognition/recognition_workers.h"

#include "platform/processors.h"

#include <QDebug>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace recognition_workers {

namespace {

constexpr int kNiceness = 5;

class Pool {
public:
    explicit Pool(int n)
    {
        for (int i = 0; i < n; ++i)
            std::thread([this] { loop(); }).detach();
    }
    void submit(std::function<void()> work)
    {
        {
            std::lock_guard lock(mutex_);
            queue_.push_back(std::move(work));
        }
        cv_.notify_one();
    }

private:
    void loop()
    {
        // Below the decoding thread, which the run's speed depends on: on a
        // small machine the recognition threads would otherwise take its time.
        setpriority(PRIO_PROCESS, id_t(gettid()), kNiceness);
        for (;;) {
            std::function<void()> work;
            {
                std::unique_lock lock(mutex_);
                cv_.wait(lock, [this] { return !queue_.empty(); });
                work = std::move(queue_.front());
                queue_.pop_front();
            }
            try {
                work();
            } catch (const std::exception& e) {
                qCritical().noquote() << "uncaught exception in frame recognition:" << e.what();
            } catch (...) {
                qCritical().noquote() << "uncaught exception in frame recognition";
            }
        }
    }

    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> queue_;
};

Pool& pool()
{
    // Never destroyed: the threads keep their engines until the process ends,
    // and no thread outlives an object it uses at exit.
    static Pool* p = new Pool(count());
    return *p;
}

} // namespace

int count()
{
    static const int n = [] {
        if (const char* env = std::getenv("KIV_RECOGNITION_THREADS")) {
            const int v = std::atoi(env);
            if (v >= 1 && v <= 64)
                return v;
        }
        // As many as the processors: the threads run below the decoding, so
        // they take only the time it leaves (on two processors one thread
        // left a processor idle while the decoding waited for results).
        return std::clamp(usable_processors(), 1, 16);
    }();
    return n;
}

void submit(std::function<void()> work) { pool().submit(std::move(work)); }

} // namespace recognition_workers
