// The frame interval's stepper: a whole number from its minimum up. A number
// below the minimum typed into it ("-5", "0") is refused where it is typed:
// the field keeps its value and `on_refused` is told what was refused, so the
// panel can say so, rather than the sign being dropped and "-5" read as 5.
#pragma once

#include <QSpinBox>

#include <functional>

class IntervalSpinBox : public QSpinBox {
public:
    explicit IntervalSpinBox(QWidget* parent = nullptr);

    std::function<void(const QString& typed)> on_refused;

protected:
    QValidator::State validate(QString& input, int& pos) const override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    // What was typed when it is a number below the minimum (empty otherwise).
    QString refused_text() const;
};
