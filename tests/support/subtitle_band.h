// Subtitle band images for the text recognition tests and benchmark: lines of
// bright text with a dark outline, drawn with QPainter over a busy background,
// as burnt-in subtitles look in a cropped video frame. Needs a QGuiApplication
// (the offscreen platform is enough) for font rendering.
#pragma once

#include <QColor>
#include <QImage>
#include <QString>
#include <QStringList>

namespace kivtest {

struct BandStyle {
    QString family = "Noto Sans CJK SC";
    int pixel_size = 40;          // font size in pixels
    QColor fill = Qt::white;      // glyph colour
    QColor outline = Qt::black;   // outline colour
    double outline_width = 0;     // pen width in pixels; 0 picks pixel_size / 7 (at least 2)
    bool bold = false;
    int bottom_margin = 20;       // pixels between the last line and the bottom edge
};

// Draws the lines centred, the last one bottom_margin above the bottom edge, over
// a copy of the background (converted to ARGB32, as frames arrive).
QImage render_band(const QImage& background, const QStringList& lines, const BandStyle& style);

// Backgrounds made in process, repeatable from the seed: 0 random noise, 1 colour
// gradient with bright blobs, 2 random rectangles and ellipses (including white
// ones), 3 plain black.
QImage make_background(int kind, int width, int height, unsigned seed);

// Character error rate helpers: Levenshtein distance between two texts in code points.
int edit_distance(const QString& a, const QString& b);

} // namespace kivtest
