/*
 * Turns a track's four-character format codes into texts, each decoded and trimmed of blanks, and
 * joins them with commas.
 */
#include "recognition/track_format_text.h"

#include <QStringList>

QString four_char_code_text(uint32_t code)
{
    // The fifth, zero byte ends the string when none of the code's own bytes is zero.
    char bytes[5] = {char(code >> 24), char(code >> 16), char(code >> 8), char(code), 0};
    QString s = QString::fromUtf8(bytes); // stops at the first zero byte
    qsizetype begin = 0, end = s.size();
    const auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (begin < end && blank(s[begin]))
        ++begin;
    while (end > begin && blank(s[end - 1]))
        --end;
    return s.mid(begin, end - begin);
}

QString track_format_text(const MediaTrack& track)
{
    QStringList parts;
    for (const uint32_t code : track.format_codes)
        parts.append(four_char_code_text(code));
    return parts.join(u',');
}
