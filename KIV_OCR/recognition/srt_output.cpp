/*
 * Turns subtitle item lists into SRT or plain text and saves it. make_srt_export sorts out which
 * items become cues, orders them, and formats each with srt_time_of and append_with_line_feed.
 * make_plain_text only joins texts. save_text_file hands the UTF-8 bytes to ReplacingFile and
 * reports a failure through the log and an optional error string. display_time_of is a separate
 * short clock format.
 */
#include "srt_output.h"

#include "platform/replacing_file.h"
#include "platform/stdout_log.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// 128-bit arithmetic keeps value * 1000 from overflowing for any 64-bit value.
__extension__ typedef __int128 i128;

QString two_digits(int64_t v)
{
    return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0'));
}

void append_with_line_feed(QString& out, const QString& text)
{
    out += text;
    if (!ends_with_line_feed(text))
        out += QLatin1Char('\n');
}

} // namespace

QString srt_time_of(const MediaTime& time)
{
    if (!time.is_numeric() || time.value < 0)
        return QStringLiteral("00:00:00,000");
    // Milliseconds of value/timescale, rounded half away from zero (values are
    // not negative here, so half up).
    const i128 num = i128(time.value) * 1000;
    const i128 den = time.timescale;
    i128 total_ms = num / den;
    // The remainder decides the rounding. For value 1 at timescale 2000, num = 1000 and den =
    // 2000, so total_ms is 0 with remainder 1000. Since 2 * 1000 >= 2000, the exact half rounds up
    // to 1 ms.
    if (2 * (num % den) >= den)
        ++total_ms;
    const i128 whole_seconds = total_ms / 1000;
    const int64_t ms = int64_t(total_ms % 1000);
    const int64_t hours = int64_t((whole_seconds / 3600) % 100);
    const int64_t minutes = int64_t((whole_seconds / 60) % 60);
    const int64_t seconds = int64_t(whole_seconds % 60);
    return two_digits(hours) + QLatin1Char(':') + two_digits(minutes) + QLatin1Char(':') + two_digits(seconds)
        + QLatin1Char(',') + QStringLiteral("%1").arg(ms, 3, 10, QLatin1Char('0'));
}

QString display_time_of(const MediaTime& time)
{
    const double x = time.seconds();
    if (!std::isfinite(x))
        return QStringLiteral("0");
    // Truncated toward zero; values beyond the int range are clamped rather
    // than converted out of range.
    auto to_int = [](double v) {
        v = std::trunc(v);
        if (v >= double(std::numeric_limits<int>::max()))
            return std::numeric_limits<int>::max();
        if (v <= double(std::numeric_limits<int>::min()))
            return std::numeric_limits<int>::min();
        return int(v);
    };
    // For x = 3725.9 this gives hours 1, minutes to_int(125.9 / 60) = 2 and seconds to_int(5.9) =
    // 5, so "1:02:05". At x = 125 it gives "02:05".
    const double hours = std::trunc(x / 3600);
    const int minutes = to_int(std::fmod(x, 3600) / 60);
    const int seconds = to_int(std::fmod(x, 60));
    if (hours < 1)
        return QString::asprintf("%02i:%02i", minutes, seconds);
    return QString::asprintf("%i:%02i:%02i", to_int(hours), minutes, seconds);
}

bool ends_with_line_feed(const QString& text)
{
    return text.endsWith(QLatin1Char('\n')) && !text.endsWith(QLatin1String("\r\n"));
}

SrtExport make_srt_export(const My_sub_ok_list_t& items)
{
    SrtExport out;
    QList<qsizetype> written; // positions of the items written, in time order
    // The first pass only classifies. A null item is skipped without being listed in left_out, so
    // left_out need not cover every unwritten position.
    for (qsizetype i = 0; i < items.size(); ++i) {
        const My_sub_ok_ptr& item = items.at(i);
        if (!item)
            continue;
        if (item->text.trimmed().isEmpty())
            out.left_out.append({i, SrtLeftOut::no_text});
        else if (item->out_time < item->in_time)
            out.left_out.append({i, SrtLeftOut::ends_before_start});
        else
            written.append(i);
    }
    if (written.isEmpty())
        return out;
    // The positions are sorted, not the items, so each position still indexes the caller's list.
    std::stable_sort(written.begin(), written.end(),
                     [&items](qsizetype a, qsizetype b) { return items.at(a)->in_time < items.at(b)->in_time; });
    QString text;
    qsizetype number = 0;
    for (const qsizetype i : std::as_const(written)) {
        const My_sub_ok& item = *items.at(i);
        // Cues are numbered from 1 over the written items only, so left-out items leave no gap in
        // the numbering.
        text += QString::number(++number);
        text += QLatin1Char('\n');
        text += srt_time_of(item.in_time);
        text += QLatin1String(" --> ");
        text += srt_time_of(item.out_time);
        text += QLatin1Char('\n');
        append_with_line_feed(text, item.text);
        // After the text's own final line feed, this one makes the blank line that ends the block.
        text += QLatin1Char('\n');
    }
    out.text = std::move(text);
    return out;
}

std::optional<QString> make_srt_text(const My_sub_ok_list_t& items)
{
    return make_srt_export(items).text;
}

std::optional<QString> make_plain_text(const My_sub_ok_list_t& items)
{
    // Only an empty list gives none. A list holding only null items gives an empty string.
    if (items.isEmpty())
        return std::nullopt;
    QString out;
    for (const My_sub_ok_ptr& item : items)
        if (item)
            append_with_line_feed(out, item->text);
    return out;
}

std::optional<QString> make_srt_text(const std::optional<My_sub_ok_list_t>& items)
{
    return items ? make_srt_text(*items) : std::nullopt;
}

std::optional<QString> make_plain_text(const std::optional<My_sub_ok_list_t>& items)
{
    return items ? make_plain_text(*items) : std::nullopt;
}

bool save_text_file(const QUrl& file_url, const std::optional<QString>& text, QString* error)
{
    // Every failure path logs, fills the optional error, and returns false through this one
    // lambda.
    const auto fail = [error](const QString& reason) {
        log_line(QStringLiteral("保存失败 ") + reason);
        if (error)
            *error = reason;
        return false;
    };
    if (!text)
        return fail(QStringLiteral("内容为空"));
    // For a URL that is not a local file, the reason given is the URL text itself.
    if (!file_url.isLocalFile())
        return fail(file_url.toString());
    QString why;
    if (!ReplacingFile::write_whole(file_url.toLocalFile(), text->toUtf8(), &why))
        return fail(why);
    return true;
}
