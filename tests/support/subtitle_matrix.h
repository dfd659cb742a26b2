// A matrix of subtitle styles over backgrounds, burnt in by libass through the
// ffmpeg command: each cell is one style over one background, with Chinese and
// English cues, one line and two lines, in a 720p and a 1080p subtitle band,
// encoded with x264 and decoded again as a frame run sees them. The
// backgrounds are made by ffmpeg's source filters with fixed seeds: flat grey,
// a still photo-like picture, a panning one, a busy colourful moving picture
// with patches of the text's colour, heavy grain, a dark picture; two more are
// held out of tuning (a test pattern with digits, a second busy picture). Each
// background also has bands without a subtitle, whose picture must read as no
// text.
#pragma once

#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>

namespace kivtest {

struct MatrixBand {
    QString style;         // "yellow_thin_outline"; "none" for a band without a subtitle
    QString background;    // "busy"
    int height = 1080;     // of the video the band comes from
    QStringList lines;     // the cue's lines, top to bottom (none for "none")
    QStringList languages; // what the reader is told
    QImage image;          // the band as decoded (ARGB32)
};

QStringList matrix_style_names();      // in table order, without "none"
QStringList matrix_background_names(); // in table order, the held-out ones last
bool matrix_background_held_out(const QString& background);

// Renders the matrix once into `folder` (kept and reused when complete) and
// returns its bands; only those of `style` and `background` when given.
// Empty with *error when ffmpeg fails.
QList<MatrixBand> matrix_bands(const QString& folder, QString* error, const QString& style = {},
                               const QString& background = {});

} // namespace kivtest
