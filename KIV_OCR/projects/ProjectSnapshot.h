// What a project file holds of a task list, told without writing it: per task,
// the task itself, its source file, the state number and bookmark that the
// file stores, and its job with the job's change count. Two snapshots are
// equal exactly when a save of the one list would store what a save of the
// other stored (a job whose count moved may still encode the same; it counts
// as changed). Cheap: no encoding, no file.
#pragma once

#include "projects/Run_task_obj.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <optional>
#include <vector>

class ProjectSnapshot {
public:
    ProjectSnapshot() = default;
    // The caller holds whatever guards the tasks' fields.
    static ProjectSnapshot of(const QList<Run_task_obj_ptr>& tasks);

    friend bool operator==(const ProjectSnapshot&, const ProjectSnapshot&) = default;

private:
    struct Entry {
        Run_task_obj_ptr task; // held, so that a new task never takes a gone one's place
        My_video_subORC_ptr job;
        quint64 job_changes = 0;
        QUrl source;
        QString state;
        std::optional<QByteArray> bookmark;
        friend bool operator==(const Entry&, const Entry&) = default;
    };
    std::vector<Entry> entries_;
};
