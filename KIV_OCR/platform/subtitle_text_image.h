// Isolation of burnt-in subtitle text before recognition. A general text reader
// given the raw picture reads the background as much as the text, so the
// glyphs are found first: connected parts that stand out from what rings them,
// that do not touch the edge, are not too big, are drawn with one pen (stroke
// width) and one colour, and stand in a few lines of like height. Subtitles
// come in several looks, so there are several ways of telling glyph from
// picture (the kinds below); each gives its lines as dark text on white,
// scaled to a glyph height that the recogniser reads well. Working buffers
// (about 9 bytes per pixel) are kept per thread and reused from frame to frame.
#pragma once

#include <QImage>
#include <QList>
#include <QPointF>
#include <QRect>

#include <memory>

// How glyphs differ from the picture around them.
enum class SubtitleTextKind {
    light_outlined,  // white or yellow with a dark outline: the common look
    colour_outlined, // any light colour (cyan, green, pink, blue, grey) with a dark outline
    light_contrast,  // light text ringed only by a darker picture or a drop shadow
    white_plain,     // white text without outline over a brighter but more colourful picture
    pure_white,      // white text without outline over a picture with pale parts of its own
    smooth_white,    // white text without outline over fine pale grain, which is narrower than a stroke
    dark_on_light,   // dark text on a light box
    lifted,          // text a little brighter than the picture right around it (a fade, grey in a grey box)
    faint,           // grey or fading text only a little brighter than what rings it
    in_box,          // light text in a box blended with the picture, against the box's own level
    clearly_lifted,  // text well above the picture right around it, over a picture with lifted detail of its own
    faded_white,     // white text faded half in over fine colourful grain: whitish over two pixels both ways
    bright_white,    // white text without outline over pale grain as wide as its thin strokes but a little darker
    even_grey,       // grey text of one even level without outline, near the brightness of a colourful or grainy picture
};

struct SubtitleTextOptions {
    int target_glyph_height = 40; // line height the recogniser gets, in pixels
};

// A line's glyphs as dark text on white at the reading height, scaled when
// first asked for: most lines that isolation finds are never read.
class SubtitleLineImage;

struct SubtitleTextLine {
    const QImage& image() const; // Format_Grayscale8, dark text on white with a white margin
    std::shared_ptr<const SubtitleLineImage> written; // what image() gives; none for a line without glyphs
    QRect source_box; // the line's glyphs in the source image
    double scale = 1; // image pixels per source pixel
    QPointF origin;   // source position of the image's top-left corner
    // Kept only as a short line right above or below a kept line, smaller than
    // it (a one-word answer under a sentence, a one-character exclamation above
    // it); a reading without such lines is read as well.
    bool beside_only = false;
    // One character (its glyph parts no wider than they are tall) right above
    // or below a longer line: an exclamation or a one-word answer.
    bool lone_character = false;
    int glyphs = 0;  // full-height glyph parts
    int regular = 0; // of them, those of the line's height standing on its baseline
    // The line without the runs of glyph parts far to its side and much
    // lighter than the run in the middle (the picture's specks or shapes at
    // the line's height), written the same way, with its own image,
    // source_box, scale, origin and lone_character; none when it has no such
    // runs. Another image
    // of the same line: such a run may also be a word of the text.
    std::shared_ptr<const SubtitleTextLine> trimmed;
};

// One way of reading the picture and the lines it finds.
struct SubtitleTextHypothesis {
    SubtitleTextKind kind = SubtitleTextKind::light_outlined;
    QList<SubtitleTextLine> lines; // top to bottom
    int glyphs = 0;                // full-height glyph parts in those lines, short lines beside others left out
    // Outlined kinds: the lines of the glyph parts off the colour most parts
    // have (text outnumbered by picture detail of one colour), besides the
    // lines of that colour.
    bool second_colour = false;
    // Of them, the lines of the glyph parts of the colour that most of the
    // area ringed nearly all round has, where that is not the typical colour
    // (outlined text among more picture detail of another colour).
    bool ringed_colour = false;
    // Of those, the lines of the parts close to that colour alone (picture
    // specks of mixed colours beside the glyphs left out, and glyphs tinted
    // by the picture with them).
    bool close_colour = false;
    // In_box: its boxes were found by their edges, drawn over a smooth
    // picture, rather than where the picture's grain is dimmed.
    bool box_edges = false;
    // Most glyph parts of its lines stand on one baseline at one height, as
    // text does; picture detail let through lies anywhere.
    bool text_like() const;
    int regular() const; // regular glyph parts of its lines
};

// The lines of one kind, top to bottom. Reads Format_Grayscale8 as brightness
// and any colour format through ARGB32. An image without such text gives no
// lines.
QList<SubtitleTextLine> isolate_subtitle_lines(const QImage& image, const SubtitleTextOptions& options = {},
                                               SubtitleTextKind kind = SubtitleTextKind::light_outlined);

// Every kind that finds lines (the outlined kinds also the lines of their
// glyph parts of a second colour), in the order to read them: text-like ones
// first; among them the one that sees the most regular glyphs first, the kinds
// higher in the list above first when they see nearly as many. Text well
// lifted over a textured picture (clearly_lifted), then text in a box blended
// with the picture (in_box), then white text faded half in over fine
// colourful grain (faded_white) come last, read only where no other kind
// reads surely (but the text of a box found by its edges, which may be read
// whole where another kind read it surely with glyphs lost); the smooth and
// bright white kinds are read after every other kind but the faded white one,
// wherever they stand in the list.
QList<SubtitleTextHypothesis> subtitle_text_hypotheses(const QImage& image, const SubtitleTextOptions& options = {});

// The lines of grey text of one even level (even_grey), a hypothesis for each
// level of grey tried whose glyphs stand in line, the one that sees the most
// regular glyphs first. Not among the kinds above: it tries several levels,
// and is for where no other kind reads the text.
QList<SubtitleTextHypothesis> even_grey_hypotheses(const QImage& image, const SubtitleTextOptions& options = {});
