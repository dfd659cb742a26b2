/*
 * Helpers of BatchFixture: ready_task makes a task through task_for set to read English text every
 * `interval` frames, and srt maps a task name to its SRT path in `out`.
 */
#include "batch_fixture.h"

#include <QDir>

namespace tl {

Run_task_obj_ptr BatchFixture::ready_task(const QString& path, qint64 interval)
{
    Run_task_obj_ptr task = task_for(path);
    task->out_Ex->set_recognitionLanguages({"en-US"});
    task->out_Ex->set_frameNumber_orc(interval);
    return task;
}

QString BatchFixture::srt(const QString& name) const
{
    return QDir(out).filePath(name + ".srt");
}

} // namespace tl
