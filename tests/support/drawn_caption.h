// Captions drawn into a video by the ffmpeg command's drawtext filter (Noto
// Sans CJK, centred near the bottom), each shown over its own time span and
// optionally fading in and out.
#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace kivtest {

struct DrawnCaption {
    double in, out; // seconds
    QString text;
    double fade = 0; // seconds of fading in and out
};

// The filter chain that draws the captions `font` pixels high, `margin` pixels
// above the bottom, in `style` (drawtext options such as
// "fontcolor=white:borderw=2:bordercolor=black"). Each text is written to
// `<text_dir>/<name>.<i>.txt` for the filter to read; nothing when one cannot be.
std::optional<QString> caption_filters(const QString& text_dir, const QString& name,
                                       const QList<DrawnCaption>& captions, const QString& style, int font, int margin);

} // namespace kivtest
