#include "projects/tasklist/project_window.h"

#include "platform/stdout_log.h"

#include <QString>

void open_project_window(const QUrl& project_file, const QList<Run_task_obj_ptr>& tasks)
{
    // The project window is not part of the program yet.
    log_line(QString("project window: %1, %2 tasks").arg(project_file.toLocalFile()).arg(tasks.size()));
}
