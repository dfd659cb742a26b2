#include "projects/ProjectSnapshot.h"

ProjectSnapshot ProjectSnapshot::of(const QList<Run_task_obj_ptr>& tasks)
{
    ProjectSnapshot s;
    s.entries_.reserve(size_t(tasks.size()));
    for (const Run_task_obj_ptr& task : tasks) {
        // A task without a job is not written to the file.
        if (!task || !task->out_Ex)
            continue;
        s.entries_.push_back(Entry{task, task->out_Ex, task->out_Ex->change_count(), task->in_file_obj,
                                   task->state_obj.stored_text(), task->bookmarkData});
    }
    return s;
}
