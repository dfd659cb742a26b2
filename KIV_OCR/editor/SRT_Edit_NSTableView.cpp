/*
 * A table view that lets its key delegate take keys first, and that pulls the focus back to itself
 * out of a row's editor before that row is removed.
 */
#include "editor/SRT_Edit_NSTableView.h"

#include <QKeyEvent>

SRT_Edit_NSTableView::SRT_Edit_NSTableView(QWidget* parent) : QTableView(parent) {}

void SRT_Edit_NSTableView::keyPressEvent(QKeyEvent* event)
{
    // A delegate that returns true consumes the key; otherwise the table's usual key handling
    // runs.
    if (my_keyDown_Delegate && my_keyDown_Delegate->handle_table_key(event))
        return;
    QTableView::keyPressEvent(event);
}

void SRT_Edit_NSTableView::rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end)
{
    // Only top-level rows are checked, and only the index widget in column 0.
    if (model() && !parent.isValid()) {
        // The window's focus widget, also while another window is active.
        QWidget* focus = window()->focusWidget();
        for (int row = start; focus && row <= end; ++row) {
            QWidget* editor = indexWidget(model()->index(row, 0));
            if (editor && (editor == focus || editor->isAncestorOf(focus))) {
                // The focus moves before the base class removes the rows.
                setFocus(Qt::OtherFocusReason);
                break;
            }
        }
    }
    QTableView::rowsAboutToBeRemoved(parent, start, end);
}
