// The fixture of the batch tests: tasks made ready to read English text, and
// where their SRT files land.
#pragma once

#include "tasklist_support.h"

namespace tl {

class BatchFixture : public ControllerTest {
protected:
    // A task reading English text on every `interval`-th frame.
    Run_task_obj_ptr ready_task(const QString& path, qint64 interval = 5);
    // The SRT file of the task named `name` in the output folder.
    QString srt(const QString& name) const;
};

} // namespace tl
