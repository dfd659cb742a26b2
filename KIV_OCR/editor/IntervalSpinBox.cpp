#include "editor/IntervalSpinBox.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QRegularExpression>

namespace {
// A sign and digits, or a sign alone while it is being typed.
bool looks_like_a_number(const QString& text)
{
    static const QRegularExpression number(QStringLiteral("^[+-]?[0-9]*$"));
    return number.match(text).hasMatch();
}
} // namespace

IntervalSpinBox::IntervalSpinBox(QWidget* parent) : QSpinBox(parent) {}

QValidator::State IntervalSpinBox::validate(QString& input, int& pos) const
{
    const QValidator::State state = QSpinBox::validate(input, pos);
    // Shown as typed, so that it can be refused visibly rather than lose its sign.
    if (state == QValidator::Invalid && looks_like_a_number(input.trimmed()))
        return QValidator::Intermediate;
    return state;
}

void IntervalSpinBox::keyPressEvent(QKeyEvent* event)
{
    const bool entered = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    const QString refused = entered ? refused_text() : QString();
    QSpinBox::keyPressEvent(event); // puts the kept value back (and may report it as set)
    if (!refused.isEmpty() && on_refused)
        on_refused(refused);
}

void IntervalSpinBox::focusOutEvent(QFocusEvent* event)
{
    const QString refused = refused_text();
    QSpinBox::focusOutEvent(event);
    if (!refused.isEmpty() && on_refused)
        on_refused(refused);
}

QString IntervalSpinBox::refused_text() const
{
    const QString typed = cleanText().trimmed();
    if (typed.isEmpty() || !looks_like_a_number(typed))
        return {};
    bool ok = false;
    const qlonglong n = typed.toLongLong(&ok);
    if ((ok && n >= minimum()) || (!ok && !typed.startsWith('-')))
        return {}; // taken (or too large: the field keeps its maximum)
    return typed;
}
