// Row drawing of the task table and the subtitle editor's table: a selected
// row gets a rounded rectangle (grey in a light palette, blue in a dark one, at
// alpha 0.3) instead of the default highlight.
#pragma once

#include <QStyledItemDelegate>

class MyNSTableRowView : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // The selection shape of a row rectangle.
    static void drawSelectionInRect(QPainter* painter, const QRect& row, const QPalette& palette);
};
