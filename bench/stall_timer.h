// The main thread's longest stall: a 5 ms timer on its event loop, and a stall
// is the longest gap between two of its ticks. Beside it, the thread's own work
// between two ticks (thread CPU time), since a stall on a loaded machine also
// holds the time the thread waited for a processor.
#pragma once

#include <QTimer>

#include <chrono>

namespace bench {

class StallTimer {
public:
    using Clock = std::chrono::steady_clock;

    StallTimer();
    StallTimer(const StallTimer&) = delete;
    StallTimer& operator=(const StallTimer&) = delete;

    // Starts ticking, counting from now.
    void start();
    void stop();

    double max_stall_ms() const { return max_stall_ms_; }
    // When the longest stall ended (the epoch while there was none).
    Clock::time_point stall_end() const { return stall_end_; }
    double max_busy_ms() const { return max_busy_ms_; }

private:
    void tick();

    QTimer ticker_;
    Clock::time_point last_tick_{};
    double last_cpu_ms_ = 0;
    double max_stall_ms_ = 0;
    Clock::time_point stall_end_{};
    double max_busy_ms_ = 0;
};

} // namespace bench
