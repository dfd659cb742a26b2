/*
 * Checks and reads the time texts typed into the editor's time fields.
 */
#include "editor/srt_time_text.h"

#include "platform/stdout_log.h"

#include <QStringList>

bool is_time_text_allowed(const QString& text)
{
    static const QString allowed = QStringLiteral("0123456789:,");
    for (QChar c : text)
        if (!allowed.contains(c))
            return false;
    const qsizetype comma = text.indexOf(u',');
    if (text.count(u',') > 1 || text.count(u':') > 2)
        return false;
    // E.g. "1:2,5" passes, while "1,5:2" fails because a colon follows the comma.
    return comma < 0 || text.indexOf(u':', comma) < 0;
}

MediaTime parse_srt_time(const QString& text)
{
    // A number that cannot be read counts 0.
    const auto number = [](const QString& part) {
        bool ok = false;
        const double v = part.toDouble(&ok);
        return ok ? v : 0.0;
    };
    const qsizetype comma = text.indexOf(u',');
    const QString clock = comma < 0 ? text : text.left(comma);
    // The part after the comma is milliseconds: ",5" adds 5 ms, not half a second.
    const double ms = comma < 0 ? 0.0 : number(text.mid(comma + 1));
    const QStringList parts = clock.split(u':');
    double secs = ms / 1000;
    double unit = 1;
    // Parts are read from the right with units 1, 60 and 3600; the unit limit stops after hours.
    // E.g. "1:02:03,500" gives 0.5 + 3 + 120 + 3600 = 3723.5 seconds.
    for (qsizetype i = parts.size() - 1; i >= 0 && unit <= 3600; --i, unit *= 60)
        secs += number(parts.at(i)) * unit;
    log_line(QStringLiteral("时间 %1").arg(secs));
    return MediaTime::from_seconds(secs, 1000);
}
