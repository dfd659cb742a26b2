/*
 * Builds the text pieces of an ASS subtitle script as strings, and publishes a finished folder of
 * rendered media by renaming it in one step. The script head, the style lines and the events head
 * are joined by the caller in that order; publish_folder works on the file system alone.
 */
#include "ass_script.h"

#include <QDir>
#include <QFile>

#include <cstdio>

namespace kivtest {

// Example: 366012 centiseconds gives hours 366012/360000 = 1, minutes 366012/6000 = 61, then 61 %
// 60 = 1, seconds 3660 % 60 = 0 and centiseconds 12, so "1:01:00.12"; the hours are neither padded
// nor wrapped.
QString ass_time(int centiseconds)
{
    return QString::asprintf("%d:%02d:%02d.%02d", centiseconds / 360000, centiseconds / 6000 % 60,
                             centiseconds / 100 % 60, centiseconds % 100);
}

QString ass_script_head(int play_res_x, int play_res_y)
{
    return QString("[Script Info]\nScriptType: v4.00+\nPlayResX: %1\nPlayResY: %2\nWrapStyle: 2\n"
                   "ScaledBorderAndShadow: yes\n\n[V4+ Styles]\n"
                   "Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, "
                   "BackColour, Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, "
                   "BorderStyle, Outline, Shadow, Alignment, MarginL, MarginR, MarginV, Encoding\n")
        .arg(play_res_x)
        .arg(play_res_y);
}

QString ass_events_head()
{
    return "\n[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n";
}

QString ass_style_line(const AssStyle& s)
{
    // %3 appears twice, so PrimaryColour and SecondaryColour match, and %10 twice, so MarginL
    // equals MarginR; bold is written as -1, ASS's true, and Alignment is fixed at 2.
    return QString("Style: %1,Noto Sans CJK SC,%2,%3,%3,%4,%5,%6,0,0,0,100,100,0,0,%7,%8,%9,2,%10,%10,%11,1\n")
        .arg(s.name)
        .arg(s.size)
        .arg(s.primary, s.outline_colour, s.back_colour)
        .arg(s.bold ? -1 : 0)
        .arg(s.border_style)
        .arg(s.outline, s.shadow)
        .arg(s.margin_lr)
        .arg(s.margin_v);
}

bool publish_folder(const QString& part, const QString& done, QString* error)
{
    QFile mark(part + "/complete");
    if (!mark.open(QIODevice::WriteOnly)) {
        *error = "cannot write in " + part;
        return false;
    }
    mark.close();
    // When the rename fails, the partial folder is thrown away and true is still returned, so the
    // caller goes on to use `done` as another program made it.
    if (std::rename(QFile::encodeName(part).constData(), QFile::encodeName(done).constData()) != 0)
        QDir(part).removeRecursively(); // another program finished first
    return true;
}

} // namespace kivtest
