#include "platform/dispatch.h"

#include <QCoreApplication>
#include <QDebug>
#include <QMetaObject>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <condition_variable>
#include <exception>
#include <mutex>

namespace dispatch {

struct Group::State {
    std::mutex m;
    std::condition_variable cv;
    long count = 0;
};

Group::Group() : d_(std::make_unique<State>()) {}
Group::~Group() = default;

void Group::enter()
{
    std::lock_guard lock(d_->m);
    ++d_->count;
}

void Group::leave()
{
    std::lock_guard lock(d_->m);
    if (--d_->count <= 0) {
        d_->count = 0;
        d_->cv.notify_all();
    }
}

bool Group::wait(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(d_->m);
    auto empty = [this] { return d_->count == 0; };
    if (timeout.count() < 0) {
        d_->cv.wait(lock, empty);
        return true;
    }
    return d_->cv.wait_for(lock, timeout, empty);
}

struct Semaphore::State {
    std::mutex m;
    std::condition_variable cv;
    long count;
};

Semaphore::Semaphore(int count) : d_(std::make_unique<State>()) { d_->count = count; }
Semaphore::~Semaphore() = default;

void Semaphore::signal()
{
    std::lock_guard lock(d_->m);
    ++d_->count;
    d_->cv.notify_one();
}

void Semaphore::wait()
{
    std::unique_lock lock(d_->m);
    d_->cv.wait(lock, [this] { return d_->count > 0; });
    --d_->count;
}

bool Semaphore::wait_for(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(d_->m);
    if (!d_->cv.wait_for(lock, timeout, [this] { return d_->count > 0; }))
        return false;
    --d_->count;
    return true;
}

struct Queue::State {
    QThreadPool pool;
};

namespace {
thread_local const Queue* t_current_queue = nullptr; // the queue whose item runs on this thread
}

Queue::Queue(QString label, Kind kind) : label_(std::move(label)), d_(std::make_unique<State>())
{
    // Serial: one thread takes the items in order. Concurrent: long runs must
    // never starve each other, so the pool is not bounded by the core count.
    d_->pool.setMaxThreadCount(kind == Kind::Serial ? 1 : 256);
    d_->pool.setExpiryTimeout(5000);
}

Queue::~Queue()
{
    // The last owner of a queue may let go of it from one of the queue's own
    // items; waiting there would wait for itself. The pool then outlives the
    // queue and its threads end when idle.
    if (t_current_queue == this) {
        (void)d_.release();
        return;
    }
    d_->pool.waitForDone();
}

void Queue::async(Work work, std::shared_ptr<Group> group)
{
    if (group)
        group->enter();
    d_->pool.start([this, label = label_, work = std::move(work), group = std::move(group)]() mutable {
        t_current_queue = this;
        try {
            work();
        } catch (const std::exception& e) {
            qCritical().noquote() << "uncaught exception on queue" << label << ":" << e.what();
        } catch (...) {
            qCritical().noquote() << "uncaught exception on queue" << label;
        }
        // Releasing the item may release the last reference to the queue's
        // owner; the destructor sees it is on its own thread and does not wait.
        // The group is held by the item, so it outlives that owner.
        work = nullptr;
        t_current_queue = nullptr;
        if (group)
            group->leave();
    });
}

void Queue::wait_idle() { d_->pool.waitForDone(); }

void main_async(Work work)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        work();
        return;
    }
    QMetaObject::invokeMethod(app, std::move(work), Qt::QueuedConnection);
}

void main_after(std::chrono::milliseconds delay, Work work)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        QThread::msleep(static_cast<unsigned long>(delay.count()));
        work();
        return;
    }
    main_async([delay, work = std::move(work)]() mutable { QTimer::singleShot(delay, QCoreApplication::instance(), std::move(work)); });
}

bool on_main_thread()
{
    QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

} // namespace dispatch
