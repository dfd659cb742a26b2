// Keeps a run's progress reports to about ten a second: every report makes the
// receiver refresh a window, while a frame run passes hundreds of frames a
// second. The value is always stored; only the report waits.
#pragma once

#include <chrono>

class ProgressThrottle {
public:
    using Clock = std::chrono::steady_clock;
    explicit ProgressThrottle(std::chrono::milliseconds interval = std::chrono::milliseconds(100))
        : interval_(interval)
    {
    }

    // True for the first value and then for the first value after each
    // interval; a value that is not reported is owed until flush().
    bool due()
    {
        const Clock::time_point now = Clock::now();
        if (reported_once_ && now - last_ < interval_) {
            owed_ = true;
            return false;
        }
        reported_once_ = true;
        last_ = now;
        owed_ = false;
        return true;
    }
    // True when the last value was not reported (report it, at the end of a run).
    bool flush()
    {
        const bool owed = owed_;
        owed_ = false;
        if (owed)
            last_ = Clock::now();
        return owed;
    }

private:
    std::chrono::milliseconds interval_;
    Clock::time_point last_{};
    bool reported_once_ = false;
    bool owed_ = false;
};
