/*
 * Measures the main thread's longest stall: a 5 ms timer calls tick, which keeps the widest gap
 * between ticks and the most thread CPU time between two; start resets both baselines first.
 */
#include "stall_timer.h"

#include "bench_support.h"

#include <algorithm>

#include <time.h>

namespace bench {

namespace {

// CPU time the calling thread has used, in ms.
double thread_cpu_ms()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1000.0 + double(ts.tv_nsec) / 1e6;
}

} // namespace

StallTimer::StallTimer()
{
    ticker_.setInterval(5);
    QObject::connect(&ticker_, &QTimer::timeout, [this] { tick(); });
}

void StallTimer::start()
{
    last_tick_ = Clock::now();
    last_cpu_ms_ = thread_cpu_ms();
    ticker_.start();
}

void StallTimer::stop()
{
    ticker_.stop();
}

void StallTimer::tick()
{
    const auto now = Clock::now();
    const double cpu = thread_cpu_ms();
    max_busy_ms_ = std::max(max_busy_ms_, cpu - last_cpu_ms_);
    last_cpu_ms_ = cpu;
    // Strictly greater, so an equal later gap keeps the earlier stall_end_.
    if (ms_between(last_tick_, now) > max_stall_ms_) {
        max_stall_ms_ = ms_between(last_tick_, now);
        stall_end_ = now;
    }
    last_tick_ = now;
}

} // namespace bench
