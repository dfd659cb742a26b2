#include "editor/editing_window.h"

#include "platform/stdout_log.h"

#include <QString>

void open_editing_window(const QString& title, const std::shared_ptr<My_video_subORC>& job,
                         QPointer<QWidget> task_list)
{
    // The editing window is not part of the program yet.
    (void)job;
    (void)task_list;
    log_line("editing window: " + title);
}
