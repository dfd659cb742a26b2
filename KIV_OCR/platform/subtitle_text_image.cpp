#include "platform/subtitle_text_image.h"

#include "platform/see_through_box.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

// The glyph plane of a line at its source size and what it is scaled to; the
// scaled image is written once, on first use, whichever copy of the line asks.
class SubtitleLineImage {
public:
    SubtitleLineImage(QImage clean, QSize scaled_size, int margin);
    const QImage& image() const;

private:
    mutable QImage clean_;
    QSize scaled_size_;
    int margin_;
    mutable std::once_flag written_;
    mutable QImage image_;
};

namespace {

// The brightness planes of an image, made once and shared by the kinds. A grey
// image is its own brightness in all of them. `white` is luma held down to a
// little above the weakest channel: white stays bright, and so does white
// tinted by the picture's colour bleeding into thin strokes (4:2:0 chroma),
// but bright saturated colours (a yellow or cyan area) do not.
// `lift` is how far luma stands above the picture right around it (luma less
// its opening by a window wider than a stroke): strokes keep their lift
// whatever the picture's brightness, areas wider than a stroke have none. It
// is made only when a kind asks for it, and so is `boxed`: inside the boxes
// blended with the picture, how far luma stands above the box's level, the
// box's brightest things (its text) at full scale; nothing outside them.
// `opened` is the weakest channel with every bright thing narrower than two
// pixels both ways taken out (an opening by a 2 x 2 square): a stroke keeps
// its shape, the specks of fine pale grain that touch it and bridge it to
// other strokes go. Made only when a kind asks for it.
// `grey` is how close a pixel is to an even grey of one level (`grey_level`):
// 255 at that level without colour, less by `grey_step` for each level of
// luma off it, or for each level of spread between the channels weighed
// lightly (video coding tints thin grey strokes with the colour around them,
// but leaves their luma). A pixel of that grey with fewer than three
// neighbours of it is a speck of grain, and counts as far off. Made only when
// a kind asks for it, and so is `grey_ground`, the same with the spread
// weighed fully: what rings grey text is far off its level or coloured.
enum class Plane { min_rg, max_rgb, min_rgb, luma, white, lift, boxed, opened, grey, grey_ground };
constexpr int white_tint = 60; // how far the weakest channel may fall below luma and still count as white
constexpr int lift_radius = 6; // half the window: wider than half the boldest stroke of a large glyph
// Channel spread that costs one level: a grey stroke tinted by its colourful
// surroundings stays as close as one a few levels off.
constexpr int grey_step = 8; // closeness lost per level off the grey: glyph pixels are within 8 levels
constexpr double grey_spread_weight = 0.3;
constexpr double grey_ground_spread_weight = 0.6;
constexpr int grey_close = 191; // closeness of the even grey kind's glyph pixels

// What makes a pixel part of a glyph, and what counts as the contrasting ring
// around a glyph, for one kind of subtitle. An inverted plane is read as 255
// minus its value (dark text reads as bright).
struct KindRule {
    Plane glyph_plane;
    bool glyph_inverted;
    int glyph_threshold; // glyph pixels reach this on the glyph plane
    Plane ground_plane;
    bool ground_inverted;
    int ground_threshold;        // ring pixels are below this on the ground plane...
    int ground_contrast;         // ...or, when not 0, this much below the glyph pixel they ring
    double min_outline_fraction; // share of a part's rim that must be ringed
    bool one_colour;             // glyphs differ in colour from the text's typical colour only a little
    bool specks_pass = false;    // the picture's bright specks pass the ring test in numbers (no outline)
    bool stretch = false;        // glyphs only a little brighter: their line is written at full contrast
    // Glyphs stand in a box, a large flat area of the ground's colour: where
    // one holds glyphs, the parts outside every box are picture.
    bool boxed = false;
};

KindRule rule_of(SubtitleTextKind kind)
{
    switch (kind) {
    case SubtitleTextKind::light_outlined: // min(R, G): white and yellow stand out, blue and red do not
        return {Plane::min_rg, false, 200, Plane::max_rgb, false, 100, 0, 0.55, true};
    case SubtitleTextKind::colour_outlined:
        return {Plane::max_rgb, false, 170, Plane::max_rgb, false, 100, 0, 0.55, true};
    case SubtitleTextKind::light_contrast:
        // Ringed by anything clearly darker, in luma. Without an outline the
        // picture's colour bleeds into thin strokes (4:2:0 chroma), so colour
        // does not tell glyph from picture here.
        return {Plane::luma, false, 200, Plane::luma, false, 0, 60, 0.55, false};
    case SubtitleTextKind::white_plain:
        // White ringed by anything clearly darker or more colourful: white
        // text over a bright yellow or green picture stands out only by its
        // lack of colour. Strokes tinted by the picture's colour still count
        // as white.
        return {Plane::white, false, 200, Plane::white, false, 0, 60, 0.55, false, true};
    case SubtitleTextKind::pure_white:
        // Over a picture with pale parts of its own (cream, pink, lavender),
        // only a bright weakest channel tells white text from it; strokes
        // tinted by the picture are partly lost.
        return {Plane::min_rgb, false, 200, Plane::min_rgb, false, 0, 60, 0.55, false, true};
    case SubtitleTextKind::smooth_white:
        // Over fine pale grain (the fringe of a fractal, a noisy bright
        // area) the grain's specks reach the text's level and join its
        // glyphs; strokes are wider than the specks, and stay when they go.
        return {Plane::opened, false, 200, Plane::opened, false, 0, 60, 0.55, false, true};
    case SubtitleTextKind::bright_white:
        // Over pale grain some of whose specks are as wide as thin strokes,
        // opening them away takes strokes too; but the grain mostly stays
        // some levels below the text's white: only the brightest pixels are
        // glyph.
        return {Plane::min_rgb, false, 235, Plane::min_rgb, false, 0, 60, 0.55, false, true};
    case SubtitleTextKind::lifted:
        // Text brighter than the picture right around it by any amount, over
        // any brightness: text half faded in over a textured picture, grey
        // text in a see-through grey box or a little above a grey picture.
        return {Plane::lift, false, 32, Plane::lift, false, 12, 0, 0.55, false, true, true};
    case SubtitleTextKind::clearly_lifted:
        // Over a textured picture the picture's own detail stands a few tens
        // of levels above its surroundings too, runs into the strokes of text
        // faded half in and rings them as brightly as they are ringed by the
        // picture's darker parts: here the glyphs are what stands well above
        // the picture around it, ringed by what stands well below them.
        return {Plane::lift, false, 48, Plane::lift, false, 0, 32, 0.55, false, true, true};
    case SubtitleTextKind::faded_white:
        // White text faded half in is the picture dimmed to a third and more
        // than half of white added: every channel stays above 112 or so,
        // whatever the picture's colour. Over fine colourful grain the grain's
        // single pixels reach that in their weakest channel too, in numbers,
        // but seldom two by two: strokes are what stays whitish when every
        // bright thing narrower than two pixels both ways is taken out. The
        // grain's specks left beside them stand well below that.
        return {Plane::opened, false, 112, Plane::opened, false, 0, 48, 0.55, false, true, true};
    case SubtitleTextKind::dark_on_light:
        return {Plane::max_rgb, true, 200, Plane::min_rgb, true, 100, 0, 0.55, true, false, false, true};
    case SubtitleTextKind::in_box:
        // Inside a box the picture shows only faintly: the text is what
        // stands well above the box's level, ringed by the box.
        return {Plane::boxed, false, 128, Plane::boxed, false, 64, 0, 0.55, true};
    case SubtitleTextKind::even_grey:
        // Grey text only a little above a colourful or grainy picture, which
        // passes through its brightness everywhere: the text is one even
        // grey, its pixels close to it, ringed by pixels twice as far off or
        // coloured. The picture's grey areas at that level are larger than a
        // glyph, its pixels of that grey are specks.
        return {Plane::grey, false, grey_close, Plane::grey_ground, false, 128, 0, 0.55, true, true};
    case SubtitleTextKind::faint:
        // Grey text a few tens of levels above a grey picture, or text half
        // faded in: any pixel above the darkest third, ringed by pixels
        // darker than itself, all of one colour. The stroke's soft edge lies
        // half way between text and picture: 32 levels of contrast leave it
        // 16 above the picture.
        return {Plane::luma, false, 96, Plane::luma, false, 0, 16, 0.55, true};
    }
    return {Plane::min_rg, false, 200, Plane::max_rgb, false, 100, 0, 0.55, true};
}

constexpr int colour_tolerance = 48; // per channel, around the text's typical colour
constexpr int runs_apart_gap = 3;    // glyph heights between a line's runs of glyphs
constexpr int runs_apart_weight = 3; // a run this many times lighter than the middle one, that far apart, may be picture

struct Planes {
    int w = 0, h = 0;
    std::vector<uint8_t> min_rg, max_rgb, min_rgb, luma, white; // only luma for a grey image
    std::vector<uint8_t> lift, boxed, opened, even_grey, grey_ground; // made on demand
    bool lift_made = false, boxed_made = false, opened_made = false;
    int grey_level = 128;   // the level `grey` is to be made for
    int grey_made_for = -1; // the level it was made for, -1 when not made
    std::vector<uint8_t> spread_close, spread_ground; // the closeness the channels' spread leaves
    bool grey_spread_made = false;
    bool boxes_edged = false; // the boxes of `boxed` were found by their edges
    QImage rgb;  // the pixels as (A)RGB32; null for grey images
    // rgb's pixels and line length, read directly per pixel (QImage's
    // accessors are calls into Qt).
    const uchar* rgb_bits = nullptr;
    qsizetype rgb_line = 0;
    bool grey = false;

    const uint8_t* plane(Plane which) const
    {
        if (which == Plane::lift)
            return lift.data();
        if (which == Plane::boxed)
            return boxed.data();
        if (which == Plane::opened)
            return opened.data();
        if (which == Plane::grey)
            return even_grey.data();
        if (which == Plane::grey_ground)
            return grey_ground.data();
        if (grey)
            return luma.data();
        switch (which) {
        case Plane::min_rg:
            return min_rg.data();
        case Plane::max_rgb:
            return max_rgb.data();
        case Plane::min_rgb:
            return min_rgb.data();
        case Plane::white:
            return white.data();
        case Plane::lift:
        case Plane::boxed:
        case Plane::opened:
        case Plane::grey:
        case Plane::grey_ground:
        case Plane::luma:
            break;
        }
        return luma.data();
    }
    QRgb colour(int x, int y) const
    {
        if (grey) {
            const uint8_t v = luma[size_t(y) * w + x];
            return qRgb(v, v, v);
        }
        return reinterpret_cast<const QRgb*>(rgb_bits + ptrdiff_t(y) * rgb_line)[x];
    }
};

// Fills the planes, reusing their buffers: fresh multi-megabyte buffers per
// frame cost more in page faults than the whole analysis.
void read_planes(const QImage& src, Planes& p)
{
    p.w = src.width();
    p.h = src.height();
    const size_t n = size_t(p.w) * p.h;
    p.luma.resize(n);
    p.lift_made = false;
    p.boxed_made = false;
    p.opened_made = false;
    p.grey_made_for = -1;
    p.grey_spread_made = false;
    p.grey = src.format() == QImage::Format_Grayscale8;
    if (p.grey) {
        p.rgb = QImage();
        p.rgb_bits = nullptr;
        for (int y = 0; y < p.h; ++y)
            std::copy_n(src.constScanLine(y), p.w, p.luma.begin() + ptrdiff_t(y) * p.w);
        return;
    }
    p.min_rg.resize(n);
    p.max_rgb.resize(n);
    p.min_rgb.resize(n);
    p.white.resize(n);
    p.rgb = (src.format() == QImage::Format_ARGB32 || src.format() == QImage::Format_RGB32)
        ? src
        : src.convertToFormat(QImage::Format_RGB32);
    p.rgb_bits = p.rgb.constBits();
    p.rgb_line = p.rgb.bytesPerLine();
    for (int y = 0; y < p.h; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(p.rgb.constScanLine(y));
        const size_t row = size_t(y) * p.w;
        uint8_t* mrg = p.min_rg.data() + row;
        uint8_t* mx = p.max_rgb.data() + row;
        uint8_t* mn = p.min_rgb.data() + row;
        uint8_t* lu = p.luma.data() + row;
        uint8_t* wh = p.white.data() + row;
        for (int x = 0; x < p.w; ++x) {
            const uint8_t r = uint8_t(line[x] >> 16), g = uint8_t(line[x] >> 8), b = uint8_t(line[x]);
            const uint8_t rg = std::min(r, g);
            mrg[x] = rg;
            mx[x] = std::max(std::max(r, g), b);
            mn[x] = std::min(rg, b);
            lu[x] = uint8_t((r * 77 + g * 150 + b * 29) >> 8);
            wh[x] = uint8_t(std::min(int(lu[x]), mn[x] + white_tint));
        }
    }
}

// Minimum (or maximum) over a square window of 2r + 1 pixels, a row pass and
// a column pass, each in a few operations per pixel whatever the window
// (van Herk, Gil and Werman): the line is padded with r neutral values on each
// side and cut into pieces of one window; running extremes forward and
// backward within each piece give any window's extreme from two of them.
// Working buffers of the window filters, reused from frame to frame.
struct WindowBuffers {
    std::vector<uint8_t> across, padded, forward, backward;
};

template <bool take_min>
struct WindowExtreme {
    static uint8_t pick(uint8_t a, uint8_t b) { return take_min ? std::min(a, b) : std::max(a, b); }
    static constexpr uint8_t neutral = take_min ? 255 : 0;

    // `lanes` lines of n values, value i of lane l at in[i * step + l * lane_step].
    static void run(const uint8_t* in, uint8_t* out, int n, int lanes, size_t step, size_t lane_step, int r,
                    std::vector<uint8_t>& padded_in, std::vector<uint8_t>& forward, std::vector<uint8_t>& backward)
    {
        const int k = 2 * r + 1, padded = n + 2 * r;
        padded_in.assign(size_t(padded) * lanes, neutral);
        for (int j = 0; j < n; ++j) {
            uint8_t* dst = padded_in.data() + size_t(j + r) * lanes;
            for (int l = 0; l < lanes; ++l)
                dst[l] = in[size_t(j) * step + size_t(l) * lane_step];
        }
        forward.resize(padded_in.size());
        backward.resize(padded_in.size());
        // Piece boundaries counted along, not divided out per value.
        for (int i = 0, at = 0; i < padded; ++i, at = at + 1 == k ? 0 : at + 1) {
            const uint8_t* v = padded_in.data() + size_t(i) * lanes;
            uint8_t* f = forward.data() + size_t(i) * lanes;
            if (at == 0) {
                std::copy_n(v, lanes, f);
                continue;
            }
            const uint8_t* before = f - lanes;
            for (int l = 0; l < lanes; ++l)
                f[l] = pick(before[l], v[l]);
        }
        for (int i = padded - 1, at = (padded - 1) % k; i >= 0; --i, at = at == 0 ? k - 1 : at - 1) {
            const uint8_t* v = padded_in.data() + size_t(i) * lanes;
            uint8_t* g = backward.data() + size_t(i) * lanes;
            if (at == k - 1 || i + 1 == padded) {
                std::copy_n(v, lanes, g);
                continue;
            }
            const uint8_t* after = g + lanes;
            for (int l = 0; l < lanes; ++l)
                g[l] = pick(after[l], v[l]);
        }
        // Output j has the window of padded values j .. j + 2r.
        for (int j = 0; j < n; ++j) {
            const uint8_t* g = backward.data() + size_t(j) * lanes;
            const uint8_t* f = forward.data() + size_t(j + 2 * r) * lanes;
            for (int l = 0; l < lanes; ++l)
                out[size_t(j) * step + size_t(l) * lane_step] = pick(g[l], f[l]);
        }
    }

    static void square(const std::vector<uint8_t>& in, std::vector<uint8_t>& out, int w, int h, int r,
                       WindowBuffers& b)
    {
        b.across.resize(in.size());
        out.resize(in.size());
        // All rows at once, then all columns: with the lines side by side
        // the running extremes take many values at a time.
        run(in.data(), b.across.data(), w, h, 1, size_t(w), r, b.padded, b.forward, b.backward);
        run(b.across.data(), out.data(), h, w, size_t(w), 1, r, b.padded, b.forward, b.backward);
    }
};

void make_lift(Planes& p)
{
    if (p.lift_made)
        return;
    thread_local std::vector<uint8_t> eroded;
    thread_local WindowBuffers buffers;
    WindowExtreme<true>::square(p.luma, eroded, p.w, p.h, lift_radius, buffers);
    WindowExtreme<false>::square(eroded, p.lift, p.w, p.h, lift_radius, buffers);
    for (size_t i = 0; i < p.lift.size(); ++i)
        p.lift[i] = uint8_t(p.luma[i] - p.lift[i]); // the opening never exceeds the picture
    p.lift_made = true;
}

// The opening of the weakest channel (luma for a grey image) by a 2 x 2
// square: each pixel the largest of the minima of the four squares that hold
// it.
void make_opened(Planes& p)
{
    if (p.opened_made)
        return;
    const uint8_t* in = p.plane(Plane::min_rgb);
    const int w = p.w, h = p.h;
    thread_local std::vector<uint8_t> eroded; // each pixel the minimum of the square to its lower right
    eroded.resize(size_t(w) * h);
    p.opened.resize(size_t(w) * h);
    for (int y = 0; y < h; ++y) {
        const uint8_t* row = in + size_t(y) * w;
        const uint8_t* below = in + size_t(std::min(y + 1, h - 1)) * w;
        uint8_t* e = eroded.data() + size_t(y) * w;
        for (int x = 0; x < w; ++x) {
            const int x1 = std::min(x + 1, w - 1);
            e[x] = std::min(std::min(row[x], row[x1]), std::min(below[x], below[x1]));
        }
    }
    for (int y = 0; y < h; ++y) {
        const uint8_t* row = eroded.data() + size_t(y) * w;
        const uint8_t* above = eroded.data() + size_t(std::max(y - 1, 0)) * w;
        uint8_t* o = p.opened.data() + size_t(y) * w;
        for (int x = 0; x < w; ++x) {
            const int x0 = std::max(x - 1, 0);
            o[x] = std::max(std::max(row[x], row[x0]), std::max(above[x], above[x0]));
        }
    }
    p.opened_made = true;
}

// Closeness to the grey for a number of levels off it.
uint8_t grey_closeness(int off)
{
    return uint8_t(std::max(0, 255 - off * grey_step));
}

// The closeness that the spread between the channels leaves each pixel, for
// the glyph and the ground plane: the same at every level, made once per image.
void make_grey_spread(Planes& p)
{
    if (p.grey_spread_made)
        return;
    const size_t n = p.luma.size();
    p.spread_close.resize(n);
    p.spread_ground.resize(n);
    const uint8_t* high = p.plane(Plane::max_rgb);
    const uint8_t* low = p.plane(Plane::min_rgb);
    for (size_t i = 0; i < n; ++i) {
        const int spread = high[i] - low[i];
        p.spread_close[i] = grey_closeness(int(spread * grey_spread_weight));
        p.spread_ground[i] = grey_closeness(int(spread * grey_ground_spread_weight));
    }
    p.grey_spread_made = true;
}

int next_glyph_pixel(const uint8_t* row, int x, int w, uint8_t flip, int min);

// The closeness of each pixel to the grey level, held to what its channels'
// spread leaves it on the glyph and the ground plane. Sixteen pixels at a time
// where the processor can: the levels off the grey, doubled with saturation
// until times grey_step, taken from 255, are grey_closeness of them.
void write_grey_closeness(Planes& p)
{
    static_assert((grey_step & (grey_step - 1)) == 0, "doubling reaches grey_step");
    const size_t n = p.luma.size();
    const uint8_t* luma = p.luma.data();
    size_t i = 0;
#ifdef __SSE2__
    const __m128i level = _mm_set1_epi8(char(p.grey_level)), full = _mm_set1_epi8(char(255));
    auto at = [](const uint8_t* plane, size_t k) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(plane + k)); };
    for (; i + 16 <= n; i += 16) {
        const __m128i v = at(luma, i);
        __m128i off = _mm_or_si128(_mm_subs_epu8(v, level), _mm_subs_epu8(level, v));
        for (int times = 1; times < grey_step; times *= 2)
            off = _mm_adds_epu8(off, off);
        const __m128i c = _mm_subs_epu8(full, off);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p.even_grey.data() + i), _mm_min_epu8(c, at(p.spread_close.data(), i)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p.grey_ground.data() + i), _mm_min_epu8(c, at(p.spread_ground.data(), i)));
    }
#endif
    for (; i < n; ++i) {
        const uint8_t c = grey_closeness(std::abs(luma[i] - p.grey_level));
        p.even_grey[i] = std::min(c, p.spread_close[i]);
        p.grey_ground[i] = std::min(c, p.spread_ground[i]);
    }
}

void make_even_grey(Planes& p)
{
    if (p.grey_made_for == p.grey_level)
        return;
    make_grey_spread(p);
    const int w = p.w, h = p.h;
    const size_t n = p.luma.size();
    p.even_grey.resize(n);
    p.grey_ground.resize(n);
    write_grey_closeness(p);
    // Specks: close pixels with fewer than three close neighbours.
    thread_local std::vector<size_t> specks;
    specks.clear();
    const uint8_t* close = p.even_grey.data();
    for (int y = 1; y + 1 < h; ++y)
        for (int x = next_glyph_pixel(close + size_t(y) * w, 1, w - 1, 0, grey_close); x + 1 < w;
             x = next_glyph_pixel(close + size_t(y) * w, x + 1, w - 1, 0, grey_close)) {
            const size_t i = size_t(y) * w + x;
            int like = 0;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    like += (dx || dy) && close[size_t(y + dy) * w + (x + dx)] >= grey_close;
            if (like < 3)
                specks.push_back(i);
        }
    for (const size_t i : specks)
        p.even_grey[i] = 0;
    p.grey_made_for = p.grey_level;
}

void make_boxed(Planes& p)
{
    if (p.boxed_made)
        return;
    p.boxed.assign(p.luma.size(), 0);
    p.boxes_edged = false;
    for (const SeeThroughBox& box : find_see_through_boxes(p.luma.data(), p.w, p.h)) {
        p.boxes_edged = p.boxes_edged || box.edged;
        const int range = std::max(1, box.text - box.level);
        for (int y = box.inside.top(); y <= box.inside.bottom(); ++y)
            for (int x = box.inside.left(); x <= box.inside.right(); ++x) {
                const size_t i = size_t(y) * p.w + x;
                const int v = std::clamp((p.luma[i] - box.level) * 255 / range, 0, 255);
                p.boxed[i] = std::max(p.boxed[i], uint8_t(v));
            }
    }
    p.boxed_made = true;
}

struct Part {
    int x0, y0, x1, y1; // inclusive bounds
    int area = 0;
    int rim = 0, dark_rim = 0;
    long sum[3] = {0, 0, 0}; // colour sums
    bool border = false;
    bool oversize = false; // too wide or tall for a glyph: only labelled, not measured
    int line = -1;
    bool apart = false; // of its line, but in a light run of glyphs far to the side of the line's middle
    bool unlike = false; // of such runs with no glyph on the line's baseline at its height: not written
    int height() const { return y1 - y0 + 1; }
    int width() const { return x1 - x0 + 1; }
    // Mean stroke width: area over half the perimeter (a stroke of width s and
    // length L has area s·L and perimeter about 2·L).
    double stroke() const { return rim ? 2.0 * area / rim : area; }
    int mean(int c) const { return int(sum[c] / std::max(1, area)); }
};

// The first pixel from x on of a row of w whose value, flipped, reaches
// `min`; w when there is none. Most pixels are no glyph pixels: they are
// passed sixteen at a time where the processor can.
int next_glyph_pixel(const uint8_t* row, int x, int w, uint8_t flip, int min)
{
#ifdef __SSE2__
    const __m128i flips = _mm_set1_epi8(char(flip)), mins = _mm_set1_epi8(char(min));
    for (; x + 16 <= w; x += 16) {
        const __m128i v = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x)), flips);
        const int reached = _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(v, mins), v));
        if (reached)
            return x + __builtin_ctz(unsigned(reached));
    }
#endif
    while (x < w && uint8_t(row[x] ^ flip) < min)
        ++x;
    return x;
}

// 8-connected parts of the glyph pixels, with their ring: for every
// 4-neighbour outside the part, is it or one of the next two pixels in that
// direction a ring pixel. The glyph pixels are taken a row run at a time, and
// runs that touch (diagonals included) join one part: each pixel is read once,
// however the picture's large bright areas wind. Parts are numbered in the
// order of their first pixel, row by row. Parts that touch the edge or outgrow
// a glyph are only labelled, not measured (the picture's large bright areas
// would cost the most otherwise).
class PartFinder {
public:
    PartFinder(const Planes& p, const KindRule& rule, std::vector<int>& label)
        : p_(p), w_(p.w), h_(p.h), label_(label),
          // An inverted plane is read as v ^ 0xFF, which is 255 - v.
          glyph_plane_(p.plane(rule.glyph_plane)), ground_plane_(p.plane(rule.ground_plane)),
          glyph_flip_(rule.glyph_inverted ? 0xFF : 0), ground_flip_(rule.ground_inverted ? 0xFF : 0),
          glyph_min_(rule.glyph_threshold), ground_below_(rule.ground_threshold), contrast_(rule.ground_contrast)
    {
    }

    std::vector<Part> find()
    {
        unlabel();
        find_runs();
        number_parts();
        for (int id = 0; id < int(parts_.size()); ++id)
            if (!parts_[size_t(id)].oversize && parts_[size_t(id)].area >= 4)
                measure(id);
        return std::move(parts_);
    }

private:
    struct Run {
        int y, l, r; // pixels l..r of row y
    };

    bool glyph(size_t i) const { return (glyph_plane_[i] ^ glyph_flip_) >= glyph_min_; }
    // Is q in the ring of glyph pixel i?
    bool ground(size_t q, size_t i) const
    {
        const int v = ground_plane_[q] ^ ground_flip_;
        return contrast_ ? v + contrast_ <= (ground_plane_[i] ^ ground_flip_) : v < ground_below_;
    }

    // The first run of the part holding run i.
    int root(int i)
    {
        while (up_[size_t(i)] != i) {
            up_[size_t(i)] = up_[size_t(up_[size_t(i)])];
            i = up_[size_t(i)];
        }
        return i;
    }
    // The earlier first run stays the part's first.
    void join(int a, int b)
    {
        a = root(a);
        b = root(b);
        if (a < b)
            up_[size_t(b)] = a;
        else if (b < a)
            up_[size_t(a)] = b;
    }

    // Every pixel unlabelled. The label plane is kept from one call to the
    // next (each kind finds its parts in the same picture): only the runs the
    // last call labelled are cleared, where it labelled this plane at this width.
    void unlabel()
    {
        if (label_.size() != size_t(w_) * h_ || labelled_ != &label_ || labelled_width_ != w_) {
            label_.assign(size_t(w_) * h_, -1);
        } else {
            for (const Run& run : runs_)
                std::fill_n(label_.begin() + ptrdiff_t(size_t(run.y) * w_) + run.l, run.r - run.l + 1, -1);
        }
        labelled_ = &label_;
        labelled_width_ = w_;
    }

    // The runs of glyph pixels row by row, each joined to the runs of the row
    // above that it touches.
    void find_runs()
    {
        runs_.clear();
        up_.clear();
        const uint8_t flip = glyph_flip_;
        const int min = glyph_min_;
        int above = 0, above_end = 0; // runs of the row above
        for (int y = 0; y < h_; ++y) {
            const uint8_t* g = glyph_plane_ + size_t(y) * w_;
            const int row_start = int(runs_.size());
            int k = above;
            for (int x = 0; (x = next_glyph_pixel(g, x, w_, flip, min)) < w_;) {
                const int l = x;
                while (x < w_ && uint8_t(g[x] ^ flip) >= min)
                    ++x;
                const int r = x - 1;
                const int id = int(runs_.size());
                runs_.push_back({y, l, r});
                up_.push_back(id);
                // Runs above end left to right: skip those ending before l - 1,
                // join those starting by r + 1.
                while (k < above_end && runs_[size_t(k)].r < l - 1)
                    ++k;
                for (int j = k; j < above_end && runs_[size_t(j)].l <= r + 1; ++j)
                    join(j, id);
            }
            above = row_start;
            above_end = int(runs_.size());
        }
    }

    // Parts numbered by their first run, their runs labelled and measured for
    // size; the runs of each part listed together for measure().
    void number_parts()
    {
        parts_.clear();
        part_of_.resize(runs_.size());
        for (int i = 0; i < int(runs_.size()); ++i) {
            const int first = root(i);
            const Run& run = runs_[size_t(i)];
            if (first == i) {
                part_of_[size_t(i)] = int(parts_.size());
                parts_.push_back(Part{run.l, run.y, run.l, run.y});
            } else {
                part_of_[size_t(i)] = part_of_[size_t(first)];
            }
            const int id = part_of_[size_t(i)];
            Part& part = parts_[size_t(id)];
            std::fill(label_.begin() + ptrdiff_t(size_t(run.y) * w_) + run.l,
                      label_.begin() + ptrdiff_t(size_t(run.y) * w_) + run.r + 1, id);
            part.area += run.r - run.l + 1;
            part.x0 = std::min(part.x0, run.l);
            part.x1 = std::max(part.x1, run.r);
            part.y0 = std::min(part.y0, run.y);
            part.y1 = std::max(part.y1, run.y);
        }
        part_runs_start_.assign(parts_.size() + 1, 0);
        for (Part& part : parts_) {
            part.border = part.x0 == 0 || part.y0 == 0 || part.x1 == w_ - 1 || part.y1 == h_ - 1;
            part.oversize = part.border || part.width() > w_ / 2 || part.height() > h_ * 9 / 10;
        }
        for (const int id : part_of_)
            ++part_runs_start_[size_t(id) + 1];
        for (size_t id = 0; id < parts_.size(); ++id)
            part_runs_start_[id + 1] += part_runs_start_[id];
        part_runs_.resize(runs_.size());
        next_.assign(part_runs_start_.begin(), part_runs_start_.end() - 1);
        for (int i = 0; i < int(runs_.size()); ++i)
            part_runs_[size_t(next_[size_t(part_of_[size_t(i)])]++)] = i;
    }

    // Colour and ring of a part that may be a glyph.
    void measure(int id)
    {
        Part& part = parts_[size_t(id)];
        const int step4[4] = {1, -1, w_, -w_};
        for (int n = part_runs_start_[size_t(id)]; n < part_runs_start_[size_t(id) + 1]; ++n) {
            const Run& run = runs_[size_t(part_runs_[size_t(n)])];
            const int y = run.y;
            for (int x = run.l; x <= run.r; ++x) {
                const size_t i = size_t(y) * w_ + x;
                const QRgb rgb = p_.colour(x, y);
                part.sum[0] += qRed(rgb);
                part.sum[1] += qGreen(rgb);
                part.sum[2] += qBlue(rgb);
                const int room[4] = {w_ - 1 - x, x, h_ - 1 - y, y}; // pixels left in each direction
                for (int d = 0; d < 4; ++d) {
                    if (glyph(i + size_t(step4[d])))
                        continue;
                    ++part.rim;
                    for (int k = 1; k <= 3 && k <= room[d]; ++k)
                        if (ground(i + size_t(step4[d] * k), i)) {
                            ++part.dark_rim;
                            break;
                        }
                }
            }
        }
    }

    const Planes& p_;
    const int w_, h_;
    std::vector<int>& label_;
    const uint8_t* glyph_plane_;
    const uint8_t* ground_plane_;
    const uint8_t glyph_flip_, ground_flip_;
    const int glyph_min_, ground_below_, contrast_;
    std::vector<Part> parts_;
    // Working buffers, kept per thread: a frame's runs number in the tens of thousands.
    static thread_local std::vector<Run> runs_;
    static thread_local std::vector<int> up_, part_of_, part_runs_start_, part_runs_, next_;
    // The label plane the runs were last written to, and at what width.
    static thread_local const std::vector<int>* labelled_;
    static thread_local int labelled_width_;
};

thread_local std::vector<PartFinder::Run> PartFinder::runs_;
thread_local const std::vector<int>* PartFinder::labelled_ = nullptr;
thread_local int PartFinder::labelled_width_ = 0;
thread_local std::vector<int> PartFinder::up_, PartFinder::part_of_, PartFinder::part_runs_start_,
    PartFinder::part_runs_, PartFinder::next_;

// The value below which the given share of the weight lies, of (value,
// weight) pairs.
int weighted_percentile(std::vector<std::pair<int, int>> v, double q)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    long total = 0;
    for (const auto& e : v)
        total += e.second;
    long below = 0;
    for (const auto& [value, weight] : v) {
        below += weight;
        if (double(below) >= q * double(total))
            return value;
    }
    return v.back().first;
}

// Marks and punctuation stand next to full-height glyphs and are not much
// smaller than a stroke is wide; the picture's specks that pass for glyphs lie
// anywhere, and in a line's band would widen the line over the whole picture.
// Without `tiny_too`, only the parts far from every full-height glyph go.
void drop_specks_apart(const std::vector<Part>& parts, std::vector<int>& kept, int glyph, bool tiny_too = true)
{
    std::vector<const Part*> major;
    for (int i : kept)
        if (parts[size_t(i)].height() * 2 >= glyph)
            major.push_back(&parts[size_t(i)]);
    std::erase_if(kept, [&](int i) {
        const Part& c = parts[size_t(i)];
        if (c.height() * 2 >= glyph)
            return false;
        if (tiny_too && c.area * 100 < glyph * glyph)
            return true;
        return std::none_of(major.begin(), major.end(), [&](const Part* m) {
            return c.x1 >= m->x0 - glyph && c.x0 <= m->x1 + glyph && c.y1 >= m->y0 - glyph / 2 && c.y0 <= m->y1 + glyph / 2;
        });
    });
}

// Text stands out from the picture by about as much everywhere; the
// picture's ridges and edges that pass for glyphs mostly stand out less.
void drop_weaker_parts(const uint8_t* plane, int w, const std::vector<int>& label, const std::vector<Part>& parts,
                       std::vector<int>& kept)
{
    std::vector<std::pair<int, int>> strength; // mean on the plane, area
    std::vector<int> mean(parts.size(), 0);
    for (int i : kept) {
        const Part& c = parts[size_t(i)];
        long sum = 0;
        for (int y = c.y0; y <= c.y1; ++y)
            for (int x = c.x0; x <= c.x1; ++x)
                if (label[size_t(y) * w + x] == i)
                    sum += plane[size_t(y) * w + x];
        mean[size_t(i)] = int(sum / std::max(1, c.area));
        strength.emplace_back(mean[size_t(i)], c.area);
    }
    const int typical = weighted_percentile(std::move(strength), 0.5);
    std::erase_if(kept, [&](int i) { return mean[size_t(i)] * 10 < typical * 6; });
}

int percentile(std::vector<int> v, double q);

// Where a line's full-height parts stand: the median of their bottoms and of
// their heights. None without full-height parts.
struct Baseline {
    int base = 0, typical = 0;
    bool any = false;
};

Baseline baseline_of(const std::vector<Part>& parts, const std::vector<int>& kept, int line, int glyph)
{
    std::vector<int> bottoms, heights;
    for (int i : kept) {
        const Part& c = parts[size_t(i)];
        if (c.line == line && c.height() * 2 >= glyph) {
            bottoms.push_back(c.y1);
            heights.push_back(c.height());
        }
    }
    if (heights.empty())
        return {};
    return {percentile(std::move(bottoms), 0.5), percentile(std::move(heights), 0.5), true};
}

// A full-height part of the line's height standing on its baseline, as its
// glyphs do; descenders, marks and picture detail do not.
bool on_baseline(const Part& c, const Baseline& line, int glyph)
{
    return line.any && c.height() * 2 >= glyph && std::abs(c.y1 - line.base) <= std::max(2, line.typical / 6)
        && c.height() * 2 >= line.typical && c.height() * 2 <= line.typical * 3;
}

// A subtitle line is one run of glyphs, the gaps between its words narrower
// than its glyphs are tall, and it stands in the middle of the picture. The
// picture's detail at the line's height far to its side (specks of grain, a
// bright shape) is read as letters before or after the text: a run much
// lighter than the run nearest the middle, with a wide gap between them, is
// marked, so that the line is also written without it. Where no such run has
// a glyph standing on the line's baseline (`baselines`, one per line) at its
// height, they are unlike any word of the line and are not written at all
// (read surely, they would be signs before or after the text); they still
// count for the line's box, so that the line is written at the same scale
// (with `leave_out_unlike` only). Runs of like weight are all the line's.
void mark_runs_apart(std::vector<Part>& parts, const std::vector<int>& kept, const std::vector<Baseline>& baselines,
                     int glyph, int width, bool leave_out_unlike)
{
    const int lines = int(baselines.size());
    for (int b = 0; b < lines; ++b) {
        const Baseline& baseline = baselines[size_t(b)];
        std::vector<int> members, heights;
        for (int i : kept)
            if (parts[size_t(i)].line == b) {
                members.push_back(i);
                if (parts[size_t(i)].height() * 2 >= glyph)
                    heights.push_back(parts[size_t(i)].height());
            }
        const int gap = std::max(glyph, percentile(std::move(heights), 0.5)) * runs_apart_gap;
        std::sort(members.begin(), members.end(), [&](int x, int y) { return parts[size_t(x)].x0 < parts[size_t(y)].x0; });
        struct Run {
            size_t first; // member
            int x0, x1;
            long area;
        };
        std::vector<Run> runs;
        for (size_t m = 0; m < members.size(); ++m) {
            const Part& c = parts[size_t(members[m])];
            if (runs.empty() || c.x0 - runs.back().x1 > gap)
                runs.push_back({m, c.x0, c.x1, 0});
            runs.back().area += c.area;
            runs.back().x1 = std::max(runs.back().x1, c.x1);
        }
        if (runs.size() < 2)
            continue;
        auto off_middle = [&](const Run& r) { return std::max({0, r.x0 - width / 2, width / 2 - r.x1}); };
        const long middle_area = std::min_element(runs.begin(), runs.end(), [&](const Run& x, const Run& y) {
                                     return off_middle(x) < off_middle(y);
                                 })->area;
        // The members of run r: first, end.
        auto run_members = [&](size_t r) {
            return std::pair{members.begin() + ptrdiff_t(runs[r].first),
                             r + 1 < runs.size() ? members.begin() + ptrdiff_t(runs[r + 1].first) : members.end()};
        };
        auto light = [&](size_t r) { return runs[r].area * runs_apart_weight < middle_area; };
        bool all_unlike = true;
        for (size_t r = 0; r < runs.size(); ++r)
            if (light(r)) {
                const auto [first, end] = run_members(r);
                all_unlike = all_unlike
                    && std::none_of(first, end, [&](int i) { return on_baseline(parts[size_t(i)], baseline, glyph); });
            }
        for (size_t r = 0; r < runs.size(); ++r) {
            if (!light(r))
                continue;
            const auto [first, end] = run_members(r);
            for (auto m = first; m != end; ++m) {
                Part& c = parts[size_t(*m)];
                c.apart = true;
                c.unlike = leave_out_unlike && all_unlike;
            }
        }
    }
}

int percentile(std::vector<int> v, double q)
{
    if (v.empty())
        return 0;
    const size_t k = std::min(v.size() - 1, size_t(q * double(v.size() - 1) + 0.5));
    std::nth_element(v.begin(), v.begin() + ptrdiff_t(k), v.end());
    return v[k];
}

constexpr int box_flatness = 12; // per channel, across a box's area (video coding leaves it a few levels off)
constexpr int box_run = 16;      // a box's flat stretch along a row or column, at least: its margins and its sides

// A box behind text: the span of its area on each of its rows.
struct Box {
    QRect bounds;
    std::vector<int> left, right; // per row from bounds.top()
    // Is the rectangle within the box on each of its rows? Boxes of two lines
    // of unlike length touch, and the picture beside the shorter one lies
    // within their bounds but not within the box.
    bool holds(const QRect& r) const
    {
        if (!bounds.contains(r))
            return false;
        for (int y = r.top(); y <= r.bottom(); ++y)
            if (left[size_t(y - bounds.top())] > r.left() || right[size_t(y - bounds.top())] < r.right())
                return false;
        return true;
    }
};

// The boxes behind text: areas of the ground's colour flat along rows or
// columns for box_run pixels or more (a box's margins above and below its
// text, its sides, the gaps between its glyphs), joined where they touch; at
// least two runs wide and one tall, and mostly filling their bounds. A
// textured picture has no such stretches; a flat area of the picture counts as
// a box, as glyphs on it stand as they would in one.
std::vector<Box> flat_boxes(const Planes& p, const KindRule& rule)
{
    const int w = p.w, h = p.h;
    const uint8_t* ground_plane = p.plane(rule.ground_plane);
    const uint8_t flip = rule.ground_inverted ? 0xFF : 0;
    auto ground = [&](size_t i) { return (ground_plane[i] ^ flip) < rule.ground_threshold; };
    auto close = [&](QRgb a, QRgb b) {
        return std::abs(qRed(a) - qRed(b)) <= box_flatness && std::abs(qGreen(a) - qGreen(b)) <= box_flatness
            && std::abs(qBlue(a) - qBlue(b)) <= box_flatness;
    };
    thread_local std::vector<uint8_t> flat;
    thread_local std::vector<int> column_start;
    thread_local std::vector<QRgb> column_colour;
    flat.assign(size_t(w) * h, 0);
    column_start.assign(size_t(w), -1);
    column_colour.assign(size_t(w), 0);
    auto end_column_run = [&](int x, int y_end) {
        const int y0 = column_start[size_t(x)];
        if (y0 >= 0 && y_end - y0 >= box_run)
            for (int y = y0; y < y_end; ++y)
                flat[size_t(y) * w + x] = 1;
        column_start[size_t(x)] = -1;
    };
    for (int y = 0; y < h; ++y) {
        const size_t row = size_t(y) * w;
        // Along the row.
        for (int x = 0; x < w;) {
            if (!ground(row + x)) {
                ++x;
                continue;
            }
            const int x0 = x;
            const QRgb ref = p.colour(x, y);
            while (x < w && ground(row + x) && close(p.colour(x, y), ref))
                ++x;
            if (x - x0 >= box_run)
                std::fill(flat.begin() + ptrdiff_t(row) + x0, flat.begin() + ptrdiff_t(row) + x, 1);
        }
        // Down each column, a row at a time.
        for (int x = 0; x < w; ++x) {
            const bool g = ground(row + x);
            const QRgb c = p.colour(x, y);
            if (column_start[size_t(x)] >= 0 && g && close(c, column_colour[size_t(x)]))
                continue;
            end_column_run(x, y);
            if (g) {
                column_start[size_t(x)] = y;
                column_colour[size_t(x)] = c;
            }
        }
    }
    for (int x = 0; x < w; ++x)
        end_column_run(x, h);

    // Flat areas joined where they touch (8-connected).
    std::vector<Box> boxes;
    thread_local std::vector<int> stack, members;
    for (size_t start = 0; start < flat.size(); ++start) {
        if (flat[start] != 1)
            continue;
        int x0 = w, y0 = h, x1 = -1, y1 = -1;
        members.clear();
        stack.assign(1, int(start));
        flat[start] = 2;
        while (!stack.empty()) {
            const int i = stack.back();
            stack.pop_back();
            members.push_back(i);
            const int x = i % w, y = i / w;
            x0 = std::min(x0, x);
            x1 = std::max(x1, x);
            y0 = std::min(y0, y);
            y1 = std::max(y1, y);
            for (int yy = std::max(0, y - 1); yy <= std::min(h - 1, y + 1); ++yy)
                for (int xx = std::max(0, x - 1); xx <= std::min(w - 1, x + 1); ++xx) {
                    const size_t q = size_t(yy) * w + xx;
                    if (flat[q] == 1) {
                        flat[q] = 2;
                        stack.push_back(int(q));
                    }
                }
        }
        Box box;
        box.bounds = QRect(QPoint(x0, y0), QPoint(x1, y1));
        if (box.bounds.width() < 2 * box_run || box.bounds.height() < box_run
            || long(members.size()) * 10 < long(box.bounds.width()) * box.bounds.height() * 3)
            continue;
        box.left.assign(size_t(box.bounds.height()), w);
        box.right.assign(size_t(box.bounds.height()), -1);
        for (const int i : members) {
            const size_t r = size_t(i / w - y0);
            box.left[r] = std::min(box.left[r], i % w);
            box.right[r] = std::max(box.right[r], i % w);
        }
        boxes.push_back(std::move(box));
    }
    return boxes;
}

// Inside an opaque box the picture is gone: where a box holds a glyph part,
// the parts outside every box are the picture's (specks ringed by the
// ground's colour by chance), and are left out.
void keep_boxed(const Planes& p, const KindRule& rule, const std::vector<Part>& parts, std::vector<int>& kept)
{
    const std::vector<Box> boxes = flat_boxes(p, rule);
    if (boxes.empty())
        return;
    std::vector<int> inside;
    bool glyph_inside = false;
    for (int i : kept) {
        const Part& c = parts[size_t(i)];
        const QRect r(QPoint(c.x0, c.y0), QPoint(c.x1, c.y1));
        if (std::any_of(boxes.begin(), boxes.end(), [&](const Box& b) { return b.holds(r); })) {
            inside.push_back(i);
            glyph_inside = glyph_inside || (c.area >= 20 && c.height() >= 8);
        }
    }
    if (glyph_inside)
        kept = std::move(inside);
}

SubtitleTextHypothesis lines_from_parts(Planes& p, const KindRule& rule, SubtitleTextKind kind,
                                        const SubtitleTextOptions& o, std::vector<Part> parts, std::vector<int> kept,
                                        const std::vector<int>& label, bool second_colour, bool ringed = false);
std::pair<std::vector<int>, bool> colour_groups(const std::vector<Part>& parts, const std::vector<int>& kept);
std::vector<std::vector<int>> ringed_groups(const std::vector<Part>& parts, const std::vector<int>& kept);

// The lines of one kind, found in the image's planes; and when `second` is
// given, into it those of the parts off the typical colour; when `ringed` is
// given, onto it those of the well ringed colour where that is not the
// typical one.
SubtitleTextHypothesis lines_of_kind(Planes& p, SubtitleTextKind kind, const SubtitleTextOptions& o,
                                     SubtitleTextHypothesis* second = nullptr, QList<SubtitleTextHypothesis>* ringed = nullptr)
{
    SubtitleTextHypothesis out;
    out.kind = kind;
    const KindRule rule = rule_of(kind);
    thread_local std::vector<int> label;
    if (rule.glyph_plane == Plane::lift || rule.ground_plane == Plane::lift)
        make_lift(p);
    if (rule.glyph_plane == Plane::boxed)
        make_boxed(p);
    if (rule.glyph_plane == Plane::opened)
        make_opened(p);
    if (rule.glyph_plane == Plane::grey)
        make_even_grey(p);
    std::vector<Part> parts = PartFinder(p, rule, label).find();

    // Glyph parts: inside the picture, ringed by contrast, not larger than a
    // line of text could be.
    std::vector<int> kept;
    for (int i = 0; i < int(parts.size()); ++i) {
        const Part& c = parts[size_t(i)];
        if (c.oversize || c.area < 4 || c.rim == 0)
            continue;
        if (double(c.dark_rim) < rule.min_outline_fraction * c.rim)
            continue;
        kept.push_back(i);
    }
    if (rule.boxed)
        keep_boxed(p, rule, parts, kept);
    if (kept.empty())
        return out;
    if (second) {
        // The parts of another colour than the typical one, around their own
        // typical colour: subtitle glyphs outnumbered by picture detail of one
        // colour (yellow specks around green text).
        auto [off, any] = colour_groups(parts, kept);
        if (any)
            *second = lines_from_parts(p, rule, kind, o, parts, std::move(off), label, true);
    }
    if (ringed)
        for (std::vector<int>& group : ringed_groups(parts, kept)) {
            ringed->append(lines_from_parts(p, rule, kind, o, parts, std::move(group), label, true, true));
            ringed->last().close_colour = ringed->size() > 1;
        }
    return lines_from_parts(p, rule, kind, o, std::move(parts), std::move(kept), label, false);
}

// Typical colour of the parts (the median part's, since glyph parts are the
// many) and, apart from them, the parts of another colour.
struct ColourRef {
    int c[3];
};

ColourRef typical_colour(const std::vector<Part>& parts, const std::vector<int>& kept)
{
    auto median_of = [&](int k) {
        std::vector<int> v;
        for (int i : kept)
            if (parts[size_t(i)].area >= 10)
                v.push_back(parts[size_t(i)].mean(k));
        return v.empty() ? -1 : percentile(v, 0.5);
    };
    return {{median_of(0), median_of(1), median_of(2)}};
}

bool near_colour(const Part& c, const ColourRef& ref, int tolerance = colour_tolerance)
{
    for (int k = 0; k < 3; ++k)
        if (std::abs(c.mean(k) - ref.c[k]) > tolerance)
            return false;
    return true;
}

// Is the part of the text's colour? Within the tolerance around it, or off it
// only by a fuller colour: the video's coarse chroma washes thin strokes
// toward grey, and where the text is small the typical part is such a
// stroke, while a thick one keeps the text's colour (the full yellow of a
// thick stroke among thin yellowish ones). So a part of strokes thicker than the
// typical ones (`thick`) may be fuller: in a channel that stands well off the
// colour's grey, in the direction it stands off, by no more than half as far
// (the picture's specks of a fuller colour still go).
bool of_text_colour(const Part& c, const ColourRef& ref, bool thick)
{
    const int grey = (ref.c[0] + ref.c[1] + ref.c[2]) / 3;
    for (int k = 0; k < 3; ++k) {
        const int off = c.mean(k) - ref.c[k], standing = ref.c[k] - grey;
        const bool fuller = thick && std::abs(standing) > colour_tolerance && (off < 0) == (standing < 0)
            && std::abs(off) * 2 <= std::abs(standing);
        if (std::abs(off) > colour_tolerance && !fuller)
            return false;
    }
    return true;
}

// Outlined text: the picture's specks of one colour that pass for glyphs may
// outnumber the glyphs (the yellow specks of a busy picture around grey or
// green text), but the outline rings the glyphs nearly all round, the specks
// only in places. The colour most of the well ringed area has, and whether
// there are well ringed parts at all.
constexpr int ringed_share = 90; // percent of a part's rim ringed
constexpr int ringed_tolerance = 24; // per channel, the closer tolerance around it

std::pair<ColourRef, bool> ringed_colour(const std::vector<Part>& parts, const std::vector<int>& kept)
{
    std::vector<int> ringed;
    for (int i : kept) {
        const Part& c = parts[size_t(i)];
        if (c.area >= 20 && long(c.dark_rim) * 100 >= long(c.rim) * ringed_share)
            ringed.push_back(i);
    }
    long best_area = 0;
    int best = -1;
    for (int a : ringed) {
        const Part& c = parts[size_t(a)];
        const ColourRef ref{{c.mean(0), c.mean(1), c.mean(2)}};
        long area = 0;
        for (int b : ringed)
            if (near_colour(parts[size_t(b)], ref))
                area += parts[size_t(b)].area;
        if (area > best_area) {
            best_area = area;
            best = a;
        }
    }
    if (best < 0)
        return {ColourRef{}, false};
    const Part& c = parts[size_t(best)];
    const ColourRef ref{{c.mean(0), c.mean(1), c.mean(2)}};
    std::erase_if(ringed, [&](int i) { return !near_colour(parts[size_t(i)], ref); });
    return {typical_colour(parts, ringed), true};
}

// The kept parts of the well ringed colour, where that is not the typical
// colour (none otherwise): those near it, and those close to it. Glyphs of
// one colour differ from it by a few levels, the picture's specks mixed of
// several colours by more; but over a colourful picture the glyphs of thin
// strokes take its tint. The close ones only when they are fewer.
std::vector<std::vector<int>> ringed_groups(const std::vector<Part>& parts, const std::vector<int>& kept)
{
    const auto [ref, any] = ringed_colour(parts, kept);
    const ColourRef typical = typical_colour(parts, kept);
    const int apart
        = std::abs(ref.c[0] - typical.c[0]) + std::abs(ref.c[1] - typical.c[1]) + std::abs(ref.c[2] - typical.c[2]);
    if (!any || apart <= colour_tolerance)
        return {};
    std::vector<int> near, close;
    for (int i : kept)
        if (near_colour(parts[size_t(i)], ref)) {
            near.push_back(i);
            if (near_colour(parts[size_t(i)], ref, ringed_tolerance))
                close.push_back(i);
        }
    std::vector<std::vector<int>> groups{std::move(near)};
    if (close.size() < groups.front().size())
        groups.push_back(std::move(close));
    return groups;
}

// The kept parts off the typical colour, and whether there are any of area.
std::pair<std::vector<int>, bool> colour_groups(const std::vector<Part>& parts, const std::vector<int>& kept)
{
    const ColourRef ref = typical_colour(parts, kept);
    std::vector<int> off;
    bool any = false;
    for (int i : kept)
        if (!near_colour(parts[size_t(i)], ref)) {
            off.push_back(i);
            any = any || parts[size_t(i)].area >= 10;
        }
    return {off, any};
}

// A mask of w × h (0 or 1) grown by a pixel all round, 8-connected: along
// the rows, then down the columns, eight pixels at a time.
std::vector<uint8_t> dilated(const std::vector<uint8_t>& mask, int w, int h)
{
    auto word = [](const uint8_t* at) {
        uint64_t v;
        std::memcpy(&v, at, 8);
        return v;
    };
    const int stride = (w + 7) / 8 * 8;
    std::vector<uint8_t> padded(size_t(stride) + 16, 0); // a row, from one pixel before it
    std::vector<uint8_t> across(size_t(stride) * h);
    for (int y = 0; y < h; ++y) {
        std::copy_n(mask.data() + size_t(y) * w, w, padded.data() + 1);
        uint8_t* a = across.data() + size_t(y) * stride;
        for (int x = 0; x < stride; x += 8) {
            const uint64_t v = word(padded.data() + x) | word(padded.data() + x + 1) | word(padded.data() + x + 2);
            std::memcpy(a + x, &v, 8);
        }
    }
    std::vector<uint8_t> out(mask.size());
    for (int y = 0; y < h; ++y) {
        const uint8_t* a = across.data() + size_t(y) * stride;
        const uint8_t* above = y > 0 ? a - stride : a;
        const uint8_t* below = y + 1 < h ? a + stride : a;
        uint8_t* o = out.data() + size_t(y) * w;
        for (int x = 0; x < w; x += 8) {
            const uint64_t v = word(a + x) | word(above + x) | word(below + x);
            std::memcpy(o + x, &v, size_t(std::min(8, w - x)));
        }
    }
    return out;
}

// Lines of the kept glyph parts.
SubtitleTextHypothesis lines_from_parts(Planes& p, const KindRule& rule, SubtitleTextKind kind,
                                        const SubtitleTextOptions& o, std::vector<Part> parts, std::vector<int> kept,
                                        const std::vector<int>& label, bool second_colour, bool ringed)
{
    SubtitleTextHypothesis out;
    out.kind = kind;
    out.second_colour = second_colour;
    out.ringed_colour = ringed;
    // Text is drawn with one pen and one colour: parts much thicker than the
    // typical stroke, or of another colour, are picture (a white shape on a
    // dark background passes the rim test as well as a glyph does). Typical
    // values come from the median part, since glyph parts are the many.
    // Where the picture's specks pass for glyphs they outnumber the glyphs,
    // but the glyphs still hold most of the area: there, typical values are
    // those of the typical glyph pixel.
    auto typical = [&](std::vector<std::pair<int, int>> value_area, double q) {
        if (rule.specks_pass)
            return weighted_percentile(std::move(value_area), q);
        std::vector<int> v;
        for (const auto& e : value_area)
            v.push_back(e.first);
        return percentile(std::move(v), q);
    };
    auto median_of = [&](auto value) {
        std::vector<std::pair<int, int>> v;
        for (int i : kept)
            if (parts[size_t(i)].area >= 10)
                v.emplace_back(value(parts[size_t(i)]), parts[size_t(i)].area);
        return v.empty() ? -1 : typical(std::move(v), 0.5);
    };
    const int stroke10 = median_of([](const Part& c) { return int(c.stroke() * 10); });
    const ColourRef colour = typical_colour(parts, kept);
    if (stroke10 > 0)
        std::erase_if(kept, [&](int i) {
            const Part& c = parts[size_t(i)];
            if (c.stroke() * 10 > stroke10 * 2 + 10)
                return true;
            return rule.one_colour && !of_text_colour(c, colour, c.stroke() * 10 > stroke10);
        });
    if (rule.stretch)
        drop_weaker_parts(p.plane(rule.glyph_plane), p.w, label, parts, kept);
    if (kept.empty())
        return out;

    // Glyph height: the tall parts of the text (full characters, ascenders).
    // Specks (dots, noise) do not count.
    std::vector<std::pair<int, int>> heights;
    for (int i : kept)
        if (parts[size_t(i)].area >= 20)
            heights.emplace_back(parts[size_t(i)].height(), parts[size_t(i)].area);
    if (heights.empty())
        for (int i : kept)
            heights.emplace_back(parts[size_t(i)].height(), parts[size_t(i)].area);
    const int glyph = std::max(4, typical(std::move(heights), 0.8));
    std::erase_if(kept, [&](int i) { return parts[size_t(i)].height() > glyph * 2; });
    if (rule.specks_pass)
        drop_specks_apart(parts, kept, glyph);
    else if (ringed) // the picture's specks of the text's colour; marks of any size stand by glyphs
        drop_specks_apart(parts, kept, glyph, false);

    // Lines: vertical extents of the major parts merged where they overlap.
    struct Band {
        int y0, y1;
        long area = 0;  // glyph area of its parts
        int majors = 0; // its full-height parts
        int tallest = 0;
        int x0 = 1 << 30, x1 = -1;
        int regular = 0;    // majors on the band's baseline at its height
        int typical = 0;    // median height of its majors
        int tall = 0;       // height of its taller majors: capitals and ascenders, whole characters
        int top = 1 << 30, bottom = -1; // of all its parts, marks and split strokes included
        int extent() const { return bottom - top + 1; }
        // One character: as wide as it is tall. Its parts (a radical and the
        // rest, a split stroke) need not stand on one baseline.
        bool one_glyph() const { return majors > 0 && (x1 - x0 + 1) * 5 <= extent() * 7; }
    };
    std::vector<Band> bands;
    std::vector<int> major;
    for (int i : kept)
        if (parts[size_t(i)].height() * 2 >= glyph)
            major.push_back(i);
    std::sort(major.begin(), major.end(), [&](int a, int b) { return parts[size_t(a)].y0 < parts[size_t(b)].y0; });
    for (int i : major) {
        const Part& c = parts[size_t(i)];
        const int overlap_needed = std::min(c.height(), glyph) / 3;
        if (!bands.empty() && c.y0 <= bands.back().y1 - overlap_needed)
            bands.back().y1 = std::max(bands.back().y1, c.y1);
        else
            bands.push_back({c.y0, c.y1});
    }

    // Only specks (no part half as tall as the glyphs): no line.
    if (bands.empty())
        return out;

    // Every kept part joins the band its centre lies in (with some slack for
    // punctuation and marks); others are noise.
    for (int i : kept) {
        Part& c = parts[size_t(i)];
        const int cy = (c.y0 + c.y1) / 2;
        for (int b = 0; b < int(bands.size()); ++b)
            if (cy >= bands[size_t(b)].y0 - glyph / 4 && cy <= bands[size_t(b)].y1 + glyph / 4) {
                c.line = b;
                Band& band = bands[size_t(b)];
                band.area += c.area;
                if (c.height() * 2 >= glyph)
                    ++band.majors;
                band.tallest = std::max(band.tallest, c.height());
                band.x0 = std::min(band.x0, c.x0);
                band.x1 = std::max(band.x1, c.x1);
                band.top = std::min(band.top, c.y0);
                band.bottom = std::max(band.bottom, c.y1);
                break;
            }
    }

    // Text stands on a baseline, its glyphs of about one height; picture
    // detail that passes for glyphs lies anywhere. Descenders and marks are
    // the few that do not.
    std::vector<Baseline> baselines;
    int majors = 0, regular = 0;
    for (int b = 0; b < int(bands.size()); ++b) {
        baselines.push_back(baseline_of(parts, kept, b, glyph));
        const Baseline& baseline = baselines.back();
        if (!baseline.any)
            continue;
        Band& band = bands[size_t(b)];
        std::vector<int> line_heights;
        for (int i : kept) {
            const Part& c = parts[size_t(i)];
            if (c.line != b || c.height() * 2 < glyph)
                continue;
            line_heights.push_back(c.height());
            band.regular += on_baseline(c, baseline, glyph);
        }
        majors += int(line_heights.size());
        regular += band.regular;
        band.typical = baseline.typical;
        band.tall = percentile(std::move(line_heights), 0.8);
    }

    // White text without outline: the picture's pale specks pass for its
    // glyphs anywhere, and those far beside a line are left out of it when
    // unlike its words, where the glyphs of the lines mostly stand in line
    // (text only a little brighter than the picture breaks up, its own words
    // with it).
    mark_runs_apart(parts, kept, baselines, glyph, p.w,
                    rule.specks_pass && !rule.stretch && regular * 10 >= majors * 6);

    // Subtitles are a few lines of full-size glyphs: the strongest line, and
    // lines with a good share of its glyph area, or short lines of glyphs as
    // tall as its own right next to a kept line (the "OK." under a long
    // sentence). Other lines are picture detail; at most four are read.
    std::vector<int> order(bands.size());
    for (int b = 0; b < int(bands.size()); ++b)
        order[size_t(b)] = b;
    std::sort(order.begin(), order.end(), [&](int a, int b) { return bands[size_t(a)].area > bands[size_t(b)].area; });
    std::vector<char> band_kept(bands.size(), 0);
    const Band& strongest = bands[size_t(order[0])];
    int kept_bands = 0;
    for (int b : order) {
        const Band& band = bands[size_t(b)];
        if (band.area * 10 >= strongest.area * 3 && kept_bands < 4) {
            band_kept[size_t(b)] = 1;
            ++kept_bands;
        }
    }
    for (bool grew = true; grew && kept_bands < 4;) {
        grew = false;
        for (int b = 0; b < int(bands.size()) && kept_bands < 4; ++b) {
            const Band& band = bands[size_t(b)];
            if (band_kept[size_t(b)] || band.tallest * 4 < strongest.tallest * 3
                || band.tallest * 3 > strongest.tallest * 4)
                continue;
            const bool beside = (b > 0 && band_kept[size_t(b - 1)] && band.y0 - bands[size_t(b - 1)].y1 < glyph)
                || (b + 1 < int(bands.size()) && band_kept[size_t(b + 1)] && bands[size_t(b + 1)].y0 - band.y1 < glyph);
            if (!beside)
                continue;
            band_kept[size_t(b)] = 1;
            ++kept_bands;
            grew = true;
        }
    }
    // Short lines right above or below a kept line, with glyphs a little
    // smaller than its own (a one-word answer in a smaller size) or only one
    // or two glyphs (a one-character exclamation), that stand over the kept
    // line's span as stacked subtitle lines do and read as text. Marked, so
    // that a reading without them is read as well.
    std::vector<char> beside_only(bands.size(), 0);
    for (bool grew = true; grew && kept_bands < 4;) {
        grew = false;
        for (int b = 0; b < int(bands.size()) && kept_bands < 4; ++b) {
            const Band& band = bands[size_t(b)];
            if (band_kept[size_t(b)] || band.majors == 0
                || (!band.one_glyph() && band.regular * 10 < band.majors * 6))
                continue;
            const int centre = (band.x0 + band.x1) / 2;
            // Heights are compared by the taller glyphs: the median of a Latin
            // line is its x-height, of a short line a capital's. A character
            // whose strokes fall apart is as tall as all its parts.
            auto next_to = [&](int n) {
                if (n < 0 || n >= int(bands.size()) || !band_kept[size_t(n)] || beside_only[size_t(n)])
                    return false;
                const Band& k = bands[size_t(n)];
                const int gap = n < b ? band.y0 - k.y1 : k.y0 - band.y1;
                return gap * 4 < k.tall * 5 && std::max(band.tall, band.extent()) * 10 >= k.tall * 6
                    && band.tall * 3 <= k.tall * 4 && centre >= k.x0 && centre <= k.x1
                    && band.x1 - band.x0 <= k.x1 - k.x0;
            };
            if (!next_to(b - 1) && !next_to(b + 1))
                continue;
            band_kept[size_t(b)] = 1;
            beside_only[size_t(b)] = 1;
            ++kept_bands;
            grew = true;
        }
    }
    // A short line's glyphs stand together: the picture's specks that pass
    // for marks half a glyph or more beyond them are no part of it (they would
    // widen a one-character line past one character, and be read as signs).
    for (int b = 0; b < int(bands.size()); ++b) {
        if (!beside_only[size_t(b)])
            continue;
        Band& band = bands[size_t(b)];
        int x0 = 1 << 30, x1 = -1;
        for (int i : kept) {
            const Part& c = parts[size_t(i)];
            if (c.line == b && c.height() * 2 >= glyph) {
                x0 = std::min(x0, c.x0);
                x1 = std::max(x1, c.x1);
            }
        }
        // Letters without ascenders and marks join one after another.
        for (bool grew = true; grew;) {
            grew = false;
            for (int i : kept) {
                const Part& c = parts[size_t(i)];
                if (c.line == b && (c.x0 < x0 || c.x1 > x1) && c.x0 <= x1 + glyph / 2 && c.x1 >= x0 - glyph / 2) {
                    x0 = std::min(x0, c.x0);
                    x1 = std::max(x1, c.x1);
                    grew = true;
                }
            }
        }
        band.top = 1 << 30;
        band.bottom = -1;
        for (int i : kept) {
            Part& c = parts[size_t(i)];
            if (c.line != b)
                continue;
            if (c.x0 > x1 || c.x1 < x0) {
                c.line = -1;
                continue;
            }
            band.top = std::min(band.top, c.y0);
            band.bottom = std::max(band.bottom, c.y1);
        }
        band.x0 = x0;
        band.x1 = x1;
    }
    // One character right above or below a longer kept line, however it
    // was kept: the glyphs of a band's line within `x0`..`x1`, `extent` tall
    // (all of them, or those not apart from the line's middle).
    auto lone_character = [&](int b, int x0, int x1, int extent) {
        const Band& band = bands[size_t(b)];
        if (band.majors == 0 || (x1 - x0 + 1) * 5 > extent * 7)
            return false;
        auto longer_next_to = [&](int n) {
            if (n < 0 || n >= int(bands.size()) || !band_kept[size_t(n)] || beside_only[size_t(n)])
                return false;
            const Band& k = bands[size_t(n)];
            const int gap = n < b ? band.y0 - k.y1 : k.y0 - band.y1;
            const int centre = (x0 + x1) / 2;
            return !k.one_glyph() && gap * 4 < k.tall * 5 && centre >= k.x0 && centre <= k.x1;
        };
        return longer_next_to(b - 1) || longer_next_to(b + 1);
    };
    std::vector<char> lone(bands.size(), 0);
    for (int b = 0; b < int(bands.size()); ++b)
        lone[size_t(b)] = band_kept[size_t(b)] && lone_character(b, bands[size_t(b)].x0, bands[size_t(b)].x1, bands[size_t(b)].extent());
    for (int i : kept) {
        Part& c = parts[size_t(i)];
        if (c.line >= 0 && !band_kept[size_t(c.line)])
            c.line = -1;
    }

    for (int b = 0; b < int(bands.size()); ++b) {
        if (!band_kept[size_t(b)])
            continue;
        QRect box, trimmed_box; // of all its parts, and of those not apart
        int line_glyph = 0;
        for (int i : kept) {
            const Part& c = parts[size_t(i)];
            if (c.line != b)
                continue;
            box |= QRect(QPoint(c.x0, c.y0), QPoint(c.x1, c.y1));
            if (!c.apart)
                trimmed_box |= QRect(QPoint(c.x0, c.y0), QPoint(c.x1, c.y1));
            line_glyph = std::max(line_glyph, c.height());
        }
        if (box.isEmpty() || line_glyph * 2 < glyph || box.height() < 8)
            continue;
        // Glyphs stand side by side, a few parts each: many more full-height
        // parts than the line's width holds glyphs is a field of noise.
        if (bands[size_t(b)].majors > 4 * box.width() / line_glyph + 4)
            continue;
        // The parts of the line within `area` (those apart left out when
        // `without_apart`) as dark text on white, scaled to the reading height.
        auto write_line = [&](const QRect& area, bool without_apart) {
            const int line_height = area.height();
            const double scale = std::clamp(double(o.target_glyph_height) / line_height, 0.5, 4.0);
            // Clean glyph plane: the kept parts and the pixel ring around them
            // (their anti-aliased edge), everything else black.
            const QRect grown = area.adjusted(-2, -2, 2, 2).intersected(QRect(0, 0, p.w, p.h));
            QImage clean(grown.size(), QImage::Format_Grayscale8);
            // The line's pixels, looked for within the bounds of its parts
            // alone: a line of the picture's specks spans the picture thinly.
            const int gw = grown.width(), gh = grown.height();
            const uint8_t* glyph_plane = p.plane(rule.glyph_plane);
            std::vector<uint8_t> in(size_t(gw) * gh, 0);
            std::vector<int> strokes; // the glyph plane under them, in no order
            for (int i : kept) {
                const Part& c = parts[size_t(i)];
                // only kept parts have a line
                if (c.line != b || c.unlike || (without_apart && c.apart))
                    continue;
                for (int y = c.y0; y <= c.y1; ++y)
                    for (int x = c.x0; x <= c.x1; ++x)
                        if (label[size_t(y) * p.w + x] == i) {
                            in[size_t(y - grown.top()) * gw + (x - grown.left())] = 1;
                            if (rule.stretch)
                                strokes.push_back(glyph_plane[size_t(y) * p.w + x]);
                        }
            }
            const std::vector<uint8_t> keep = dilated(in, gw, gh);
            // Written as dark text on white.
            int gain256 = 256; // of the glyph plane, in 256ths
            if (rule.stretch)
                gain256 = std::max(256, 255 * 256 / std::max(1, percentile(std::move(strokes), 0.9)));
            // What a kept pixel of each value on the glyph plane is written as.
            uint8_t written[256];
            for (int value = 0; value < 256; ++value) {
                const int v = std::min(255, value * gain256 / 256);
                written[value] = rule.glyph_inverted ? uint8_t(v) : uint8_t(255 - v);
            }
            for (int y = 0; y < gh; ++y) {
                uchar* row = clean.scanLine(y);
                const uint8_t* plane_row = glyph_plane + size_t(y + grown.top()) * p.w + grown.left();
                const uint8_t* keep_row = keep.data() + size_t(y) * gw;
                int x = 0;
                for (; x + 8 <= gw; x += 8) { // eight pixels of background at a time
                    uint64_t any;
                    std::memcpy(&any, keep_row + x, 8);
                    if (!any) {
                        std::memset(row + x, 255, 8);
                        continue;
                    }
                    for (int k = x; k < x + 8; ++k)
                        row[k] = keep_row[k] ? written[plane_row[k]] : 255;
                }
                for (; x < gw; ++x)
                    row[x] = keep_row[x] ? written[plane_row[x]] : 255;
            }
            const QSize scaled_size(std::max(1, int(grown.width() * scale + 0.5)), std::max(1, int(grown.height() * scale + 0.5)));
            const int margin = std::max(10, o.target_glyph_height / 2);
            SubtitleTextLine line;
            line.written = std::make_shared<const SubtitleLineImage>(std::move(clean), scaled_size, margin);
            line.scale = scale;
            line.origin = QPointF(grown.topLeft()) - QPointF(margin, margin) / scale;
            return line;
        };
        SubtitleTextLine line = write_line(box, false);
        line.source_box = box;
        line.beside_only = beside_only[size_t(b)];
        line.lone_character = lone[size_t(b)];
        line.glyphs = bands[size_t(b)].majors;
        line.regular = bands[size_t(b)].regular;
        if (trimmed_box != box && trimmed_box.height() >= 8) {
            SubtitleTextLine trimmed = write_line(trimmed_box, true);
            trimmed.source_box = trimmed_box;
            trimmed.lone_character = lone_character(b, trimmed_box.left(), trimmed_box.right(), trimmed_box.height());
            line.trimmed = std::make_shared<const SubtitleTextLine>(std::move(trimmed));
        }
        out.lines.push_back(std::move(line));
        if (!beside_only[size_t(b)])
            out.glyphs += bands[size_t(b)].majors;
    }
    return out;
}

constexpr SubtitleTextKind all_kinds[] = {SubtitleTextKind::light_outlined, SubtitleTextKind::colour_outlined,
                                          SubtitleTextKind::light_contrast, SubtitleTextKind::white_plain,
                                          SubtitleTextKind::pure_white, SubtitleTextKind::smooth_white,
                                          SubtitleTextKind::dark_on_light,
                                          SubtitleTextKind::lifted, SubtitleTextKind::faint,
                                          SubtitleTextKind::in_box, SubtitleTextKind::clearly_lifted,
                                          SubtitleTextKind::faded_white, SubtitleTextKind::bright_white};

// The planes of this thread's images, their buffers reused from one to the next.
Planes& thread_planes()
{
    thread_local Planes p;
    return p;
}

bool usable(const QImage& image)
{
    return !image.isNull() && image.width() >= 4 && image.height() >= 4;
}

// Levels of grey tried for even grey text, 8 apart: text of any level in
// between lies within 4 levels of one of them, and its pixels within 8, with
// a few levels to spare for video coding; the picture crosses so narrow a
// range of grey in few places. Darker grey is a shadow's or an outline's,
// lighter grey is seen by the kinds of light text.
constexpr int darkest_grey_level = 48, lightest_grey_level = 216, grey_level_step = 8;

// The most common luma of the pixels close to the grey level tried in the
// boxes of the lines: the text's own level, around which its glyphs are
// found whole.
int text_grey_level(const Planes& p, const SubtitleTextHypothesis& h)
{
    std::vector<int> count(256, 0);
    for (const SubtitleTextLine& line : h.lines)
        for (int y = line.source_box.top(); y <= line.source_box.bottom(); ++y)
            for (int x = line.source_box.left(); x <= line.source_box.right(); ++x) {
                const size_t i = size_t(y) * p.w + x;
                if (p.even_grey[i] >= grey_close)
                    ++count[p.luma[i]];
            }
    return int(std::max_element(count.begin(), count.end()) - count.begin());
}

// The text-like hypotheses of the even grey kind, each around the level of
// the text found near a level tried, the one that sees the most regular
// glyphs first.
QList<SubtitleTextHypothesis> even_grey_of(Planes& p, const SubtitleTextOptions& o)
{
    QList<SubtitleTextHypothesis> out;
    std::vector<int> found;
    for (int level = darkest_grey_level; level <= lightest_grey_level; level += grey_level_step) {
        p.grey_level = level;
        const SubtitleTextHypothesis near = lines_of_kind(p, SubtitleTextKind::even_grey, o);
        if (!near.text_like())
            continue;
        p.grey_level = text_grey_level(p, near);
        if (std::find(found.begin(), found.end(), p.grey_level) != found.end())
            continue;
        found.push_back(p.grey_level);
        SubtitleTextHypothesis h = lines_of_kind(p, SubtitleTextKind::even_grey, o);
        if (h.text_like())
            out.append(std::move(h));
    }
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.regular() > b.regular(); });
    return out;
}

} // namespace

SubtitleLineImage::SubtitleLineImage(QImage clean, QSize scaled_size, int margin)
    : clean_(std::move(clean)), scaled_size_(scaled_size), margin_(margin)
{
}

const QImage& SubtitleLineImage::image() const
{
    std::call_once(written_, [this] {
        const QImage scaled = clean_.scaled(scaled_size_, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                                  .convertToFormat(QImage::Format_Grayscale8);
        image_ = QImage(scaled.width() + 2 * margin_, scaled.height() + 2 * margin_, QImage::Format_Grayscale8);
        image_.fill(255);
        for (int y = 0; y < scaled.height(); ++y)
            std::copy_n(scaled.constScanLine(y), scaled.width(), image_.scanLine(y + margin_) + margin_);
        clean_ = QImage();
    });
    return image_;
}

const QImage& SubtitleTextLine::image() const
{
    static const QImage none;
    return written ? written->image() : none;
}

QList<SubtitleTextLine> isolate_subtitle_lines(const QImage& image, const SubtitleTextOptions& o, SubtitleTextKind kind)
{
    if (!usable(image))
        return {};
    Planes& p = thread_planes();
    read_planes(image, p);
    QList<SubtitleTextLine> lines;
    if (kind == SubtitleTextKind::even_grey) {
        const QList<SubtitleTextHypothesis> levels = even_grey_of(p, o);
        if (!levels.isEmpty())
            lines = levels.first().lines;
    } else {
        lines = lines_of_kind(p, kind, o).lines;
    }
    p.rgb = QImage(); // keep no reference to the caller's pixels past the call
    return lines;
}

QList<SubtitleTextHypothesis> even_grey_hypotheses(const QImage& image, const SubtitleTextOptions& o)
{
    if (!usable(image))
        return {};
    Planes& p = thread_planes();
    read_planes(image, p);
    QList<SubtitleTextHypothesis> out = even_grey_of(p, o);
    p.rgb = QImage();
    return out;
}

QList<SubtitleTextHypothesis> subtitle_text_hypotheses(const QImage& image, const SubtitleTextOptions& o)
{
    QList<SubtitleTextHypothesis> out;
    if (!usable(image))
        return out;
    Planes& p = thread_planes();
    read_planes(image, p);
    for (const SubtitleTextKind kind : all_kinds) {
        const bool outlined = kind == SubtitleTextKind::light_outlined || kind == SubtitleTextKind::colour_outlined;
        SubtitleTextHypothesis second;
        QList<SubtitleTextHypothesis> ringed;
        SubtitleTextHypothesis h = lines_of_kind(p, kind, o, outlined ? &second : nullptr, outlined ? &ringed : nullptr);
        h.box_edges = kind == SubtitleTextKind::in_box && p.boxes_edged;
        if (!h.lines.isEmpty())
            out.append(std::move(h));
        if (!second.lines.isEmpty())
            out.append(std::move(second));
        for (SubtitleTextHypothesis& r : ringed)
            if (!r.lines.isEmpty())
                out.append(std::move(r));
    }
    p.rgb = QImage();
    // Outlined text isolates the cleanest (the outline is left out whole), and
    // white or yellow the cleanest of it (the higher threshold keeps the
    // anti-aliased edge out), so a kind further down the list goes first only
    // when it sees a tenth or a fifth more glyphs.
    // Where picture detail passes for glyphs it outnumbers them, so kinds are
    // compared by the glyphs that stand in line, and kinds whose lines are
    // mostly detail come after those that see text. The faint kind sees every
    // light glyph the others see, less cleanly, and goes last among equals.
    auto rank = [](const SubtitleTextHypothesis& h) {
        const int glyphs = h.regular();
        switch (h.kind) {
        case SubtitleTextKind::light_outlined:
            return glyphs * 12;
        case SubtitleTextKind::colour_outlined:
            return glyphs * 11;
        case SubtitleTextKind::light_contrast:
        case SubtitleTextKind::white_plain:
        case SubtitleTextKind::pure_white:
        case SubtitleTextKind::smooth_white:
        case SubtitleTextKind::bright_white:
        case SubtitleTextKind::dark_on_light:
        case SubtitleTextKind::in_box:
            break;
        case SubtitleTextKind::lifted:
        case SubtitleTextKind::clearly_lifted:
        case SubtitleTextKind::faded_white:
        case SubtitleTextKind::faint:
        case SubtitleTextKind::even_grey:
            return glyphs * 9;
        }
        return glyphs * 10;
    };
    // Text in a see-through box is looked for in its boxes only, where no
    // other kind reads it: that kind goes last but one, and before it the
    // clearly lifted kind, which sees only the text that stands well out of a
    // textured picture and so a part of what the lifted kind sees elsewhere.
    // The faded white kind is read last of all.
    auto lateness = [](const SubtitleTextHypothesis& h) {
        return h.kind == SubtitleTextKind::faded_white      ? 3
            : h.kind == SubtitleTextKind::in_box           ? 2
            : h.kind == SubtitleTextKind::clearly_lifted   ? 1
                                                           : 0;
    };
    std::stable_sort(out.begin(), out.end(), [&](const auto& a, const auto& b) {
        if (lateness(a) != lateness(b))
            return lateness(a) < lateness(b);
        if (a.text_like() != b.text_like())
            return a.text_like();
        return rank(a) > rank(b);
    });
    return out;
}

int SubtitleTextHypothesis::regular() const
{
    int n = 0;
    for (const SubtitleTextLine& l : lines)
        if (!l.beside_only)
            n += l.regular;
    return n;
}

bool SubtitleTextHypothesis::text_like() const
{
    // Whitish areas two pixels both ways break thin strokes where they are
    // anti-aliased: the faded white kind's characters fall apart into more
    // parts, more of them off the baseline (Chinese characters into strokes
    // of which fewer than two in five stand at the line's height).
    return glyphs > 0 && regular() * 10 >= glyphs * (kind == SubtitleTextKind::faded_white ? 3 : 6);
}
