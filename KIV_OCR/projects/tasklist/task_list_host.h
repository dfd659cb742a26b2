// What an editing window asks of the project window that opened it.
#pragma once

class My_video_subORC;
class QWidget;

class TaskListHost {
public:
    virtual ~TaskListHost() = default;
    // Saves the project and shows the outcome on `window`.
    virtual void save_project(QWidget* window) = 0;
    // Whether one of the project's tasks has this job: a task deleted from
    // the project takes its work out of every later save.
    virtual bool holds_job(const My_video_subORC* job) const = 0;
};
