// The media of restored tasks: a project's rows show at once, and the files
// are read afterwards on worker threads. A worker only reads a file and hands
// back a value (TaskMedia); the task takes it on the main thread, where the
// table reads tasks. What needs a task's media before its turn (an editing
// window, a paste, the batch) asks for it.
#include "projects/tasklist/My_task_list_NSViewController.h"

#include "projects/tasklist/task_table_texts.h"

#include <QThread>

#include <algorithm>
#include <iterator>

namespace {
// Reading a file is mostly waiting for the decoder: a few workers fill the
// thumbnails quickly and leave cores to the window and to running jobs.
int media_workers()
{
    return std::clamp(QThread::idealThreadCount() / 2, 1, 4);
}

constexpr size_t kAppliedPerTurn = 8;

struct ProbeList {
    std::vector<std::pair<Run_task_obj_ptr, QUrl>> tasks; // in list order
    std::atomic<size_t> next{0};
};
} // namespace

void My_task_list_NSViewController::load_task_media(const QList<Run_task_obj_ptr>& tasks)
{
    auto work = std::make_shared<ProbeList>();
    for (const Run_task_obj_ptr& task : tasks)
        if (task && !task->media_known)
            work->tasks.emplace_back(task, task->in_file_obj);
    if (work->tasks.empty())
        return;
    media_in_flight_ += int(work->tasks.size());
    show_run_indicator();
    const int workers = std::min<int>(media_workers(), int(work->tasks.size()));
    for (int w = 0; w < workers; ++w) {
        // The worker touches no task: it reads the file at the URL it was
        // given, and the task (held only to be handed back) takes the result
        // on the main thread.
        queue_media_->async(
            [this, work] {
                for (size_t i = work->next++; i < work->tasks.size() && !closing_; i = work->next++) {
                    TaskMedia media = probe_task_media(work->tasks[i].second);
                    bool post = false;
                    {
                        QMutexLocker lock(&probed_mutex_);
                        probed_.emplace_back(work->tasks[i].first, std::move(media));
                        post = !std::exchange(apply_pending_, true);
                    }
                    if (post) {
                        dispatch::main_async([alive = alive_] {
                            if (My_task_list_NSViewController* c = alive->data())
                                c->apply_probed_media();
                        });
                    }
                }
            },
            group_media_);
    }
}

void My_task_list_NSViewController::apply_probed_media()
{
    // A few results per turn of the event loop: each fills its row again.
    std::vector<std::pair<Run_task_obj_ptr, TaskMedia>> batch;
    bool more = false;
    {
        QMutexLocker lock(&probed_mutex_);
        const size_t n = std::min(probed_.size(), kAppliedPerTurn);
        std::move(probed_.begin(), probed_.begin() + std::ptrdiff_t(n), std::back_inserter(batch));
        probed_.erase(probed_.begin(), probed_.begin() + std::ptrdiff_t(n));
        more = !probed_.empty();
        apply_pending_ = more;
    }
    if (more) {
        dispatch::main_async([alive = alive_] {
            if (My_task_list_NSViewController* c = alive->data())
                c->apply_probed_media();
        });
    }
    for (auto& [task, media] : batch) {
        apply_task_media(*task, std::move(media));
        task_description_text(*task);
    }
    media_in_flight_ -= int(batch.size());
    reload_table();
    show_run_indicator();
}

void My_task_list_NSViewController::ensure_task_media(const Run_task_obj_ptr& task)
{
    if (!task || task->media_known)
        return;
    apply_task_media(*task, probe_task_media(task->in_file_obj));
    task_description_text(*task);
    reload_table();
}

void My_task_list_NSViewController::wait_for_task_media()
{
    // The count falls on the main thread once a task has taken its media, so
    // at zero every task has it. Nothing being read means no wait at all: the
    // main thread may itself be waiting for the walk.
    while (media_in_flight_.load() > 0) {
        if (closing_)
            return;
        QThread::msleep(20);
    }
}
