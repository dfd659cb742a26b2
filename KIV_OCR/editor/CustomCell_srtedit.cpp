/*
 * Builds the row editor as one horizontal strip above a text view. The strip holds the number
 * label; the in-time field, stepper and take-time button; the same three for the out time; then
 * seek, add and delete. The widgets are public fields that the row delegate connects and reads.
 * Return and Enter are swallowed so they do not reach the table.
 */
#include "editor/CustomCell_srtedit.h"

#include "editor/Text_NSTextView.h"
#include "editor/Time_NSStepper.h"
#include "editor/editor_panels.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// The steppers' upper bound: 1e7 seconds is about 115.7 days.
constexpr double kMaxStepperSeconds = 1e7;
}

CustomCell_srtedit::CustomCell_srtedit(QWidget* parent) : QWidget(parent)
{
    setAutoFillBackground(true); // over the view's own drawing of the row
    auto* grid = new QVBoxLayout(this);
    grid->setContentsMargins(4, 2, 4, 2);
    grid->setSpacing(2);
    auto* times = new QHBoxLayout;
    index_text = new QLabel(this);
    index_text->setMinimumWidth(32);
    auto make_stepper = [this] {
        auto* s = new Time_NSStepper(this);
        // Three decimals give millisecond resolution and the step is 0.1 s. With keyboard tracking
        // off, a typed value is reported only when editing finishes, not on every keystroke.
        s->setRange(0, kMaxStepperSeconds);
        s->setDecimals(3);
        s->setSingleStep(0.1);
        s->setKeyboardTracking(false);
        return s;
    };
    in_timeNSTextField = new QLineEdit(this);
    in_timeNSStepper = make_stepper();
    in_time_button = new QPushButton(QStringLiteral("⇥"), this);
    out_timeNSTextField = new QLineEdit(this);
    out_timeNSStepper = make_stepper();
    out_time_button = new QPushButton(QStringLiteral("⇤"), this);
    in_time_button->setToolTip(editor_text("插入当前时间"));
    out_time_button->setToolTip(editor_text("插入当前时间"));
    link_seek = new QPushButton(QStringLiteral("▶"), this);
    add_NSButton = new QPushButton(QStringLiteral("+"), this);
    delete_NSButton = new QPushButton(QStringLiteral("−"), this);
    // The insertion order is the left-to-right order of the strip.
    for (QWidget* w : std::initializer_list<QWidget*>{index_text, in_timeNSTextField, in_timeNSStepper, in_time_button,
                                                      out_timeNSTextField, out_timeNSStepper, out_time_button, link_seek,
                                                      add_NSButton, delete_NSButton})
        times->addWidget(w);
    grid->addLayout(times);
    text_nstextView = new Text_NSTextView(this);
    grid->addWidget(text_nstextView);
}

void CustomCell_srtedit::keyPressEvent(QKeyEvent* event)
{
    // Both Return and Enter are accepted and dropped; all other keys go to the base class.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}
