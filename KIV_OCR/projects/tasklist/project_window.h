// Opens a project window on a project file: a new window per call, showing the
// given tasks (those restored from the file, or none for a new project).
// Main thread only.
#pragma once

#include "projects/Run_task_obj.h"

#include <QList>
#include <QUrl>

class My_task_list_NSViewController;

void open_project_window(const QUrl& project_file, const QList<Run_task_obj_ptr>& tasks);

// The same, giving the window's task-list controller (owned by the window,
// which deletes itself when closed).
My_task_list_NSViewController* show_project_window(const QUrl& project_file, const QList<Run_task_obj_ptr>& tasks);
