// The way a job reaches its delegate. The delegate closes its handle before it
// goes away: a closed handle lets no call in, and closing waits until the calls
// already in flight on other threads have returned. A job keeps the handle, not
// the delegate, so a job that outlives its owner (a deleted task, a window left
// open on it) finds the handle closed instead of calling a destroyed object.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

class zokSleepDelegate;

class DelegateHandle {
public:
    explicit DelegateHandle(zokSleepDelegate* target) : target_(target) {}
    DelegateHandle(const DelegateHandle&) = delete;
    DelegateHandle& operator=(const DelegateHandle&) = delete;

    // The delegate for one call, null when closed. A non-null result must be
    // followed by leave() on the same thread.
    zokSleepDelegate* enter();
    void leave();
    // After this no call enters. Waits for the calls in flight on other
    // threads; a call on this thread (the delegate closing from inside a
    // report) is not waited for.
    void close();
    // The delegate while open, else null.
    zokSleepDelegate* target() const;

private:
    mutable std::mutex m_;
    std::condition_variable cv_;
    zokSleepDelegate* target_;
    std::vector<std::thread::id> in_flight_;
};
