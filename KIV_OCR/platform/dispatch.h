// Work queues in the manner of the program's design: concurrent and serial
// queues on threads, groups, counting semaphores, and the main queue (the Qt
// event loop of the application object).
#pragma once

#include <QString>

#include <chrono>
#include <functional>
#include <memory>

namespace dispatch {

using Work = std::function<void()>;

// Counts work items in flight; wait() returns when none is left.
class Group {
public:
    Group();
    ~Group();
    void enter();
    void leave();
    // True when the group emptied within the timeout (a negative one waits forever).
    bool wait(std::chrono::milliseconds timeout = std::chrono::milliseconds(-1));

private:
    struct State;
    std::unique_ptr<State> d_;
};

class Semaphore {
public:
    explicit Semaphore(int count = 0);
    ~Semaphore();
    void signal();
    void wait();
    bool wait_for(std::chrono::milliseconds timeout);

private:
    struct State;
    std::unique_ptr<State> d_;
};

// A queue of work items run on its own threads: one at a time in order
// (serial), or side by side (concurrent). The destructor waits for the items
// already queued. An exception escaping an item is logged, never lost silently.
class Queue {
public:
    enum class Kind { Serial, Concurrent };
    Queue(QString label, Kind kind);
    ~Queue();
    Queue(const Queue&) = delete;
    Queue& operator=(const Queue&) = delete;

    const QString& label() const { return label_; }
    // With a group, the item counts in it until it has run and let go of
    // everything it captured: waiting on the group then also waits for that.
    void async(Work work, std::shared_ptr<Group> group = nullptr);
    // Waits until every queued item has run.
    void wait_idle();

private:
    QString label_;
    struct State;
    std::unique_ptr<State> d_;
};

// Runs work on the main thread's event loop (queued, never inline), or inline
// when no application object exists (headless tools).
void main_async(Work work);
// Runs work on the main thread after a delay.
void main_after(std::chrono::milliseconds delay, Work work);
// True on the thread of the application object.
bool on_main_thread();

} // namespace dispatch
