// The task table's model: one column, one row per task, showing the task's
// name (the row's cell widget shows the rest).
#pragma once

#include "projects/Run_task_obj.h"

#include <QAbstractTableModel>
#include <QList>

class TaskTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;
    // Replaces the rows shown; true when the row count changed.
    bool set_tasks(const QList<Run_task_obj_ptr>& tasks);
    const QList<Run_task_obj_ptr>& tasks() const { return tasks_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    QList<Run_task_obj_ptr> tasks_;
};
