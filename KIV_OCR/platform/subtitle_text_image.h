// Isolation of burnt-in subtitle text before recognition. Subtitles are bright
// glyphs (white, yellow) with a dark outline over moving pictures; a general
// text reader given the raw picture reads the background as much as the text.
// This finds the bright connected parts that are ringed by dark pixels, drops
// those that touch the edge, are too big, too thick or of another colour than
// the text, groups the rest into lines of glyphs (the few with the most glyph
// area), and returns each line as dark text on white, scaled to a glyph height
// that the recogniser reads well. Working buffers (about 6 bytes per pixel) are
// kept per thread and reused from frame to frame.
#pragma once

#include <QImage>
#include <QList>
#include <QPointF>
#include <QRect>

struct SubtitleTextOptions {
    int bright_threshold = 200;         // glyph pixels are at least this bright (0..255)
    int dark_threshold = 100;           // outline pixels are darker than this
    double min_outline_fraction = 0.55; // share of a part's rim that must be dark
    int colour_tolerance = 48;          // per channel, around the text's typical colour
    int target_glyph_height = 40;       // line height the recogniser gets, in pixels
};

struct SubtitleTextLine {
    QImage image;     // Format_Grayscale8, dark text on white with a white margin
    QRect source_box; // the line's glyphs in the source image
    double scale = 1; // image pixels per source pixel
    QPointF origin;   // source position of the image's top-left corner
};

// Lines top to bottom. Reads Format_Grayscale8 as brightness and any colour
// format through ARGB32 (brightness min(R, G), so white and yellow stand out;
// darkness max(R, G, B)). An image without such text gives no lines.
QList<SubtitleTextLine> isolate_subtitle_lines(const QImage& image, const SubtitleTextOptions& options = {});
