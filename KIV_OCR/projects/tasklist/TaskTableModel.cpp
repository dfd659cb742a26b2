/*
 * Holds the tasks as the rows of a one-column table and tells attached views how the rows changed.
 * A change in count resets the model; the same count signals that every row's data changed.
 */
#include "projects/tasklist/TaskTableModel.h"

bool TaskTableModel::set_tasks(const QList<Run_task_obj_ptr>& tasks)
{
    // Only the count is compared: five tasks replaced by five others signal rows 0 to 4 as
    // changed, not a reset.
    const bool resized = tasks.size() != tasks_.size();
    if (resized) {
        beginResetModel();
        tasks_ = tasks;
        endResetModel();
    } else {
        tasks_ = tasks;
        if (!tasks_.isEmpty())
            emit dataChanged(index(0, 0), index(int(tasks_.size()) - 1, 0));
    }
    return resized;
}

int TaskTableModel::rowCount(const QModelIndex& parent) const
{
    // A flat table: no index has children.
    return parent.isValid() ? 0 : int(tasks_.size());
}

int TaskTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 1;
}

QVariant TaskTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= tasks_.size())
        return {};
    if (role == Qt::AccessibleTextRole || role == Qt::UserRole)
        return tasks_[index.row()]->name;
    return {};
}
