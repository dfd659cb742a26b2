/*
 * Builds the widgets of one task row and lays them out in a grid, then draws a faint green border
 * over them on each paint. The row's fields are public pointers that are filled from outside; the
 * cell itself holds no task.
 */
#include "projects/tasklist/CustomCell.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>

CustomCell::CustomCell(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground); // the row view draws the selection behind
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(8, 4, 8, 4);
    t_Imageview = new QLabel(this);
    // This is a 16:9 thumbnail slot, and scaled contents stretch any picture to 96 by 54.
    t_Imageview->setFixedSize(96, 54);
    t_Imageview->setScaledContents(true);
    name_textfield = new QLabel(this);
    QFont bold = name_textfield->font();
    bold.setBold(true);
    name_textfield->setFont(bold);
    raw_info_textfield = new QLabel(this);
    raw_info_textfield->setWordWrap(true);
    duration_info_textfield = new QLabel(this);
    mediaType_textfield = new QLabel(this);
    prest_name_textfield = new QLabel(this);
    zt_imageview = new QLabel(this);
    zt_textfield = new QLabel(this);
    zt_progress = new QProgressBar(this);
    // Progress is kept in percent, 0 to 100, as a thin bar with no text.
    zt_progress->setRange(0, 100);
    zt_progress->setTextVisible(false);
    zt_progress->setMaximumHeight(8);
    st_image = new QLabel(this);
    st_image->setFixedSize(16, 16);
    st_image->setScaledContents(true);
    open_editor_button = new QPushButton(QCoreApplication::translate("Localizable", "打开编辑器"), this);
    link_file_button = new QPushButton(QCoreApplication::translate("Localizable", "重新链接"), this);
    cocleView = new QWidget(this);
    cocleView->setFixedWidth(6);
    // The auto-filled background lets the six-pixel swatch show its palette's window colour.
    cocleView->setAutoFillBackground(true);

    // The swatch and thumbnail span all three grid rows at the left. Name, duration and type share
    // row 0, and the information text takes rows 1 and 2 under them.
    grid->addWidget(cocleView, 0, 0, 3, 1);
    grid->addWidget(t_Imageview, 0, 1, 3, 1);
    grid->addWidget(name_textfield, 0, 2);
    grid->addWidget(duration_info_textfield, 0, 3);
    grid->addWidget(mediaType_textfield, 0, 4);
    grid->addWidget(raw_info_textfield, 1, 2, 2, 3);
    auto* status = new QHBoxLayout;
    status->addWidget(st_image);
    status->addWidget(zt_textfield, 1);
    // Column 5 stacks status, progress and the two buttons, one per row. Only column 2 takes spare
    // width.
    grid->addLayout(status, 0, 5);
    grid->addWidget(zt_progress, 1, 5);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(link_file_button);
    buttons->addWidget(open_editor_button);
    grid->addLayout(buttons, 2, 5);
    grid->setColumnStretch(2, 1);
}

void CustomCell::paintEvent(QPaintEvent* event)
{
    // The border is drawn after the base paint, so it lies on top.
    QWidget::paintEvent(event);
    // A thin border in the strongest green.
    QPainter p(this);
    p.setPen(QPen(QColor(0, 255, 0, 40), 1));
    // Shrunk by one pixel at the right and bottom so the 1-pixel pen stays inside the widget.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}
