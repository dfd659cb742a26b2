// The text of one subtitle item in its row, with a context-menu entry that
// inserts the text recognised in the frame at the player's time.
#pragma once

#include <QPlainTextEdit>

#include <functional>

class QMenu;

class Text_NSTextView : public QPlainTextEdit {
public:
    explicit Text_NSTextView(QWidget* parent = nullptr);
    std::function<void(Text_NSTextView*)> insertContentCallback;
    // The context menu with the entry that inserts the recognised text.
    QMenu* make_context_menu();

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
};
