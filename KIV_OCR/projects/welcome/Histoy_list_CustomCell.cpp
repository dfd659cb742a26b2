/*
 * Lays out one recent-project row as two plain-text labels: a bold name above a smaller path in
 * the placeholder text colour. The table sets their text.
 */
#include "projects/welcome/Histoy_list_CustomCell.h"

#include <QLabel>
#include <QVBoxLayout>

Histoy_list_CustomCell::Histoy_list_CustomCell(QWidget* parent)
    : QWidget(parent), nameText(new QLabel(this)), urlText(new QLabel(this))
{
    // Clicks go through to the table, which selects and opens rows.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    QFont bold = nameText->font();
    bold.setBold(true);
    nameText->setFont(bold);
    QFont small = urlText->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    urlText->setFont(small);
    urlText->setForegroundRole(QPalette::PlaceholderText);
    // Plain text keeps a name or path containing markup characters from being shown as rich text.
    urlText->setTextFormat(Qt::PlainText);
    nameText->setTextFormat(Qt::PlainText);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 4, 8, 4);
    layout->setSpacing(2);
    layout->addWidget(nameText);
    layout->addWidget(urlText);
}
