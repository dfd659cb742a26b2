// The run state of a task as the batch walk uses it: only tasks in `read` are
// started. It does not follow the job's status. The project file stores it as
// the one-character texts "1" to "6".
#pragma once

#include <QString>

#include <optional>

class EnumState {
public:
    enum class Case { read, parsing, conversion, write, carry_out, error };

    static EnumState read() { return EnumState(Case::read); }
    static EnumState parsing() { return EnumState(Case::parsing); }
    static EnumState conversion(double fraction) { return EnumState(Case::conversion, fraction); }
    static EnumState write() { return EnumState(Case::write); }
    static EnumState carry_out() { return EnumState(Case::carry_out); }
    static EnumState error(const QString& text) { return EnumState(Case::error, 0, text); }

    Case kind() const { return kind_; }
    double fraction() const { return fraction_; }      // of `conversion`
    QString error_text() const { return error_text_; } // of `error`

    // "1" read, "2" parsing, "3" conversion (the fraction is not kept), "4"
    // write, "5" carry_out, "6" error.
    QString stored_text() const;
    // The state a stored text opens as: "1" to "5" their case ("3" as
    // conversion with 0); "6", any other text and none give read.
    static EnumState from_stored_text(const std::optional<QString>& text);
    // The case's name, for the log.
    QString debug_text() const;

    friend bool operator==(const EnumState&, const EnumState&) = default;

private:
    explicit EnumState(Case c, double fraction = 0, QString error_text = {})
        : kind_(c), fraction_(fraction), error_text_(std::move(error_text))
    {
    }
    Case kind_;
    double fraction_;
    QString error_text_;
};
