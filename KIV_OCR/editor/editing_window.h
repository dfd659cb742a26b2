// Opens an editing window on a task's job: a new window per call, also when
// one is open on the same job. `task_list` is the project window that asks
// (a TaskListHost; may be null or go away first). Main thread only.
#pragma once

#include "recognition/My_video_subORC.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>

void open_editing_window(const QString& title, const std::shared_ptr<My_video_subORC>& job,
                         QPointer<QWidget> task_list);

// The open editing windows that a project window opened.
QList<QWidget*> editing_windows_of(const QWidget* task_list);
