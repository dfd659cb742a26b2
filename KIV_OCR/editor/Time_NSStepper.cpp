#include "editor/Time_NSStepper.h"

#include <QWheelEvent>

Time_NSStepper::Time_NSStepper(QWidget* parent) : QDoubleSpinBox(parent)
{
    setFocusPolicy(Qt::StrongFocus); // the wheel gives no focus
}

void Time_NSStepper::wheelEvent(QWheelEvent* event)
{
    if (!hasFocus()) {
        event->ignore(); // on to the list, which scrolls
        return;
    }
    QDoubleSpinBox::wheelEvent(event);
}
