// A table of common subtitle styles rendered by libass through the ffmpeg
// command over moving pictures: outlined white and yellow, white without any
// border, white and yellow with only a drop shadow, black on an opaque white
// box, and coloured text (cyan, light green, pink, light blue, light grey) with
// a dark outline; each in Chinese and English, one line and two lines whose
// second line is short. One frame per cue, cropped to the subtitle band and
// passed through 4:2:0 chroma as decoded video is.
#pragma once

#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>

namespace kivtest {

struct StyledBand {
    QString style;         // the table's style name ("cyan_outline")
    QStringList lines;     // the cue's lines, top to bottom
    QStringList languages; // what the reader is told ("zh-Hans" or "en-US")
    QImage image;          // the band as decoded (ARGB32)
};

// The style names, in table order.
QStringList subtitle_style_names();

// Renders the table once into `folder` (kept and reused when complete) and
// returns its bands in table order; only the bands of `style` when given.
// Empty with *error when ffmpeg fails.
QList<StyledBand> styled_bands(const QString& folder, QString* error, const QString& style = {});

} // namespace kivtest
