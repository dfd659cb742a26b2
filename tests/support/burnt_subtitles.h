// Videos with subtitles burnt into the picture, made by the ffmpeg command
// from an SRT file written here (libass through the `subtitles` filter, Noto
// Sans CJK SC, white text with a black outline), and the measures that compare
// recognised items with the items that were burnt in.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace kivtest {

struct TruthItem {
    double in = 0;  // seconds; shown on frames at in <= t < out
    double out = 0;
    QString text;   // one line
};

// The items as SRT text (numbered blocks, LF line ends).
QString truth_srt(const QList<TruthItem>& items);

struct BurnSpec {
    int width = 640;
    int height = 360;
    int fps = 25;
    double seconds = 4;
    int font_size = 20;         // libass units (script height 288)
    QString background = "testsrc2"; // a lavfi source taking size, rate and duration
    QStringList encode_args = {"-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p"};
};

// The ffmpeg filter that burns the SRT file in, in the style described above.
QString subtitles_filter(const QString& srt_path, int font_size);

// Writes the SRT beside `out_path` (same name, extension .truth.srt) and runs
// ffmpeg. Returns false with *error on failure. Reuses an existing output.
bool burn_subtitles(const QString& out_path, const QList<TruthItem>& items, const BurnSpec& spec, QString* error);

// Texts compared without any white space.
QString without_space(const QString& s);

// Accuracy of produced items against the truth.
struct ItemScore {
    double cer = 0;         // edit distance of the matched texts / truth characters (missing items count whole)
    double recall = 0;      // truth items matched by an overlapping item with the same text
    double max_in_error = 0;  // seconds, over the recalled items
    double max_out_error = 0;
    int truth_count = 0;
    int recalled = 0;
};
struct ProducedItem {
    double in = 0, out = 0;
    QString text;
};
ItemScore score_items(const QList<TruthItem>& truth, const QList<ProducedItem>& produced);

// Levenshtein distance in code points.
int code_point_distance(const QString& a, const QString& b);

} // namespace kivtest
