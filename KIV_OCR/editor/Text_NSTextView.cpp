/*
 * Adds one entry to the text view's standard context menu; the entry logs and then calls
 * insertContentCallback with this view when a callback is set.
 */
#include "editor/Text_NSTextView.h"

#include "editor/editor_panels.h"
#include "platform/stdout_log.h"

#include <QContextMenuEvent>
#include <QMenu>

Text_NSTextView::Text_NSTextView(QWidget* parent) : QPlainTextEdit(parent) {}

QMenu* Text_NSTextView::make_context_menu()
{
    QMenu* menu = createStandardContextMenu();
    if (!menu)
        return nullptr;
    QAction* a = menu->addAction(editor_text("插入当前时间点识别文字内容"));
    QObject::connect(a, &QAction::triggered, this, [this] {
        log_line(QStringLiteral("插入识别文字"));
        if (insertContentCallback)
            insertContentCallback(this);
    });
    return menu;
}

void Text_NSTextView::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu* menu = make_context_menu();
    if (!menu)
        return;
    // The menu is shown without blocking and deletes itself once closed.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}
