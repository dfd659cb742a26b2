// What an editing window asks of the project window that opened it.
#pragma once

class QWidget;

class TaskListHost {
public:
    virtual ~TaskListHost() = default;
    // Saves the project and shows the outcome on `window`.
    virtual void save_project(QWidget* window) = 0;
};
