// How a recognition job reports to its owner. Called on the thread the job is
// running on (its queue during a run, the caller's thread otherwise); the
// implementer moves its reactions to the main thread itself.
#pragma once

#include <QUrl>

#include <optional>

class zokSleepDelegate {
public:
    virtual ~zokSleepDelegate() = default;
    // The job's settings changed.
    virtual void refresh_task_rows() = 0;
    // The job's progress or status changed.
    virtual void task_did_progress() = 0;
    // A run ended (completed, failed or cancelled), with the job's output file.
    virtual void task_did_complete(const std::optional<QUrl>& out_url) = 0;
};
