// A time stepper of a subtitle row. It changes only while it has the keyboard
// focus: the wheel over an unfocused stepper scrolls the list.
#pragma once

#include <QDoubleSpinBox>

class Time_NSStepper : public QDoubleSpinBox {
public:
    explicit Time_NSStepper(QWidget* parent = nullptr);

protected:
    void wheelEvent(QWheelEvent* event) override;
};
