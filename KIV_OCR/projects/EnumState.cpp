/*
 * Translates a task's run state both ways: into the one-character text that the project file
 * stores, back from that text, and into a readable text for the log. Storing keeps only the case,
 * so a conversion's fraction and an error's text are lost on a round trip. Reading falls back to
 * `read` for anything it does not know.
 */
#include "projects/EnumState.h"

QString EnumState::stored_text() const
{
    switch (kind_) {
    case Case::read:
        return QStringLiteral("1");
    case Case::parsing:
        return QStringLiteral("2");
    case Case::conversion:
        return QStringLiteral("3");
    case Case::write:
        return QStringLiteral("4");
    case Case::carry_out:
        return QStringLiteral("5");
    case Case::error:
        return QStringLiteral("6");
    }
    // Reached only by a `kind_` outside the six enumerators; such a value is stored as "1".
    return QStringLiteral("1");
}

EnumState EnumState::from_stored_text(const std::optional<QString>& text)
{
    // A missing text, for example an older entry without the key, opens as `read`, the state the
    // batch walk starts from.
    if (!text)
        return read();
    if (*text == QLatin1String("2"))
        return parsing();
    // The stored text has no fraction, so a reopened conversion always restarts its count at 0.
    if (*text == QLatin1String("3"))
        return conversion(0);
    if (*text == QLatin1String("4"))
        return write();
    if (*text == QLatin1String("5"))
        return carry_out();
    return read(); // "1", "6" (an error does not survive reopening) and anything else
}

QString EnumState::debug_text() const
{
    switch (kind_) {
    case Case::read:
        return QStringLiteral("read");
    case Case::parsing:
        return QStringLiteral("parsing");
    case Case::conversion:
        // The fraction is formatted as a plain number: 0.25 gives "conversion(0.25)".
        return QStringLiteral("conversion(%1)").arg(fraction_);
    case Case::write:
        return QStringLiteral("write");
    case Case::carry_out:
        return QStringLiteral("carry_out");
    case Case::error:
        return QStringLiteral("error(%1)").arg(error_text_);
    }
    return {};
}
