// SRT and plain-text output of subtitle items, the time texts shown with
// them, and writing a text file atomically.
#pragma once

#include "platform/media_time.h"
#include "recognition/My_sub_ok.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

// HH:MM:SS,mmm, milliseconds rounded half away from zero from the exact
// value/timescale (so 59988/30000 s gives 00:00:02,000); hours beyond two
// digits keep their last two. A time that is not a finite non-negative number
// (invalid, indefinite, infinite, negative) gives 00:00:00,000.
QString srt_time_of(const MediaTime& time);

// Short clock text: "%02i:%02i" under one hour, "%i:%02i:%02i" from one hour
// on; "0" for a time whose seconds are not finite.
QString display_time_of(const MediaTime& time);

// True when the text's last character is a line feed (a final CR LF is one
// character and does not count).
bool ends_with_line_feed(const QString& text);

// Why an item is not written as an SRT cue: players show no cue without
// text, and none that ends before it starts.
enum class SrtLeftOut { no_text, ends_before_start };
struct SrtLeftOutItem {
    qsizetype position; // in the list given
    SrtLeftOut reason;
    friend bool operator==(const SrtLeftOutItem&, const SrtLeftOutItem&) = default;
};
struct SrtExport {
    std::optional<QString> text; // none when no cue is written
    QList<SrtLeftOutItem> left_out;
};
// Numbered SRT blocks in time order (by in time; items starting together keep
// their list order), LF line breaks, an empty line after each block. Items
// whose text is empty or only white space, or whose out time is before their
// in time, are left out and listed.
SrtExport make_srt_export(const My_sub_ok_list_t& items);
// The text of make_srt_export. None for an empty list.
std::optional<QString> make_srt_text(const My_sub_ok_list_t& items);
// The same for a list that may be absent (none then).
std::optional<QString> make_srt_text(const std::optional<My_sub_ok_list_t>& items);

// Each item's text followed by a line feed when it lacks one. None for an
// empty list.
std::optional<QString> make_plain_text(const My_sub_ok_list_t& items);
std::optional<QString> make_plain_text(const std::optional<My_sub_ok_list_t>& items);

// Writes the text as UTF-8 into a temporary file that then replaces the
// target. No text: logs "保存失败 内容为空" and writes nothing. A failed write
// logs "保存失败" and leaves the target as it was. When it does not write, the
// reason goes to `error` when one is given.
bool save_text_file(const QUrl& file_url, const std::optional<QString>& text, QString* error = nullptr);
