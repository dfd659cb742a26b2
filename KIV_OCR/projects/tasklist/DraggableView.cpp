/*
 * A label that accepts any drag and, on drop, passes the mime data to its delegate when one is
 * set.
 */
#include "projects/tasklist/DraggableView.h"

#include "platform/stdout_log.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>

DraggableView::DraggableView(QWidget* parent) : QLabel(parent)
{
    setAcceptDrops(true);
}

void DraggableView::dragEnterEvent(QDragEnterEvent* event)
{
    log_line(QStringLiteral("dragging enter"));
    // Accepting at enter is what lets move and drop events follow; the dragged content is not
    // checked.
    event->acceptProposedAction();
}

void DraggableView::dragMoveEvent(QDragMoveEvent* event)
{
    event->acceptProposedAction();
}

void DraggableView::dropEvent(QDropEvent* event)
{
    log_line(QStringLiteral("prepareForDragOperation"));
    if (nebbit_Delegate)
        nebbit_Delegate->add_dropped_files(event->mimeData());
    event->acceptProposedAction();
}
