// How a recognition job reports to its owner. Called on the thread the job is
// running on (its queue during a run, the caller's thread otherwise); the
// implementer moves its reactions to the main thread itself.
//
// Jobs reach a delegate only through its handle. An implementer whose
// reactions use its own members calls close_delegate_handle() first in its
// destructor; the base destructor closes it too, for implementers without
// such members.
#pragma once

#include "recognition/DelegateHandle.h"

#include <QUrl>

#include <memory>
#include <optional>

class zokSleepDelegate {
public:
    zokSleepDelegate() : handle_(std::make_shared<DelegateHandle>(this)) {}
    virtual ~zokSleepDelegate() { handle_->close(); }
    zokSleepDelegate(const zokSleepDelegate&) = delete;
    zokSleepDelegate& operator=(const zokSleepDelegate&) = delete;

    // The job's settings changed.
    virtual void refresh_task_rows() = 0;
    // The job's progress or status changed.
    virtual void task_did_progress() = 0;
    // A run ended (completed, failed or cancelled), with the job's output file.
    virtual void task_did_complete(const std::optional<QUrl>& out_url) = 0;

    const std::shared_ptr<DelegateHandle>& delegate_handle() const { return handle_; }

protected:
    // No job calls in after this, and calls in flight on other threads have returned.
    void close_delegate_handle() { handle_->close(); }

private:
    std::shared_ptr<DelegateHandle> handle_;
};
