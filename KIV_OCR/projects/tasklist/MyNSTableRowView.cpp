/*
 * A delegate that strips the selected and focus states before the default painting, and draws its
 * own rounded selection beneath the cell instead.
 */
#include "projects/tasklist/MyNSTableRowView.h"

#include <QPainter>
#include <QPainterPath>

void MyNSTableRowView::drawSelectionInRect(QPainter* painter, const QRect& row, const QPalette& palette)
{
    // Inset by five pixels at each side and 0.3 at top and bottom.
    const QRectF r = QRectF(row).adjusted(5, 0.3, -5, -0.3);
    // A lightness of 128 or more counts as a light palette.
    const bool light = palette.color(QPalette::Window).lightness() >= 128;
    QColor fill = light ? QColor(Qt::gray) : QColor(0, 122, 255);
    fill.setAlphaF(0.3f);
    QPainterPath path;
    path.addRoundedRect(r, 5, 5);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->fillPath(path, fill);
    painter->setPen(QColor(255, 255, 255, 0));
    painter->drawPath(path);
    painter->restore();
}

void MyNSTableRowView::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem opt = option;
    const bool selected = opt.state & QStyle::State_Selected;
    // Cleared so that the base paint draws no highlight or focus frame over the custom shape.
    opt.state &= ~QStyle::State_Selected;
    opt.state &= ~QStyle::State_HasFocus;
    if (selected)
        drawSelectionInRect(painter, opt.rect, opt.palette);
    QStyledItemDelegate::paint(painter, opt, index);
}
