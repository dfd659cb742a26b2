// Pieces of the ASS subtitle scripts that the style tables burn in with
// libass, and the one-step publishing of a folder of rendered media that
// several test programs may make at once.
#pragma once

#include <QString>

namespace kivtest {

// "h:mm:ss.cc"
QString ass_time(int centiseconds);

// [Script Info] for a script of the given resolution, then the [V4+ Styles]
// section's format line.
QString ass_script_head(int play_res_x, int play_res_y);

// The [Events] section's heading and format line.
QString ass_events_head();

struct AssStyle {
    QString name;
    int size = 0;
    QString primary, outline_colour, back_colour; // &HAABBGGRR
    bool bold = false;
    int border_style = 1; // 1 outline and shadow, 3 opaque box
    QString outline, shadow; // widths as the script gives them ("3", "2.5")
    int margin_lr = 0, margin_v = 0;
};

// One "Style:" line, in Noto Sans CJK SC, bottom centre.
QString ass_style_line(const AssStyle& style);

// Marks the folder `part` complete and renames it to `done` in one step.
// Programs running at once each render their own; the first rename wins and
// the others' folders are removed. False with *error when the mark cannot be
// written.
bool publish_folder(const QString& part, const QString& done, QString* error);

} // namespace kivtest
