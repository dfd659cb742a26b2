#include "recognition/band_change_detector.h"

#include <algorithm>
#include <cstdlib>

namespace {

// The band as 8-bit grey, row after row without padding.
bool gray_of(const QImage& image, std::vector<std::uint8_t>* out)
{
    if (image.isNull())
        return false;
    const int w = image.width(), h = image.height();
    out->resize(std::size_t(w) * std::size_t(h));
    std::uint8_t* dst = out->data();
    switch (image.format()) {
    case QImage::Format_Grayscale8:
        for (int y = 0; y < h; ++y)
            std::copy_n(image.constScanLine(y), w, dst + std::size_t(y) * w);
        return true;
    case QImage::Format_ARGB32:
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32_Premultiplied:
        for (int y = 0; y < h; ++y) {
            const std::uint8_t* src = image.constScanLine(y); // B, G, R, A on little-endian machines
            std::uint8_t* row = dst + std::size_t(y) * w;
            for (int x = 0; x < w; ++x)
                row[x] = std::uint8_t((29 * src[4 * x] + 150 * src[4 * x + 1] + 77 * src[4 * x + 2]) >> 8);
        }
        return true;
    default: {
        const QImage g = image.convertToFormat(QImage::Format_Grayscale8);
        if (g.isNull())
            return false;
        return gray_of(g, out);
    }
    }
}

constexpr int kWindowRadius = 2; // 5×5 windows

// The largest and the smallest value over each pixel's 5×5 window (clipped at
// the edges): a horizontal then a vertical pass, each a few whole-row steps
// (one per neighbour) that the compiler turns into vector instructions.
void window_extremes(const std::vector<std::uint8_t>& g, int w, int h, std::vector<std::uint8_t>* hi_out,
                     std::vector<std::uint8_t>* lo_out)
{
    constexpr int r = kWindowRadius;
    std::vector<std::uint8_t> hmax(g), hmin(lo_out ? g : std::vector<std::uint8_t>());
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* row = g.data() + std::size_t(y) * w;
        std::uint8_t* mx = hmax.data() + std::size_t(y) * w;
        std::uint8_t* mn = lo_out ? hmin.data() + std::size_t(y) * w : nullptr;
        for (int o = 1; o <= r && o < w; ++o) {
            for (int x = 0; x < w - o; ++x)
                mx[x] = std::max(mx[x], row[x + o]);
            for (int x = o; x < w; ++x)
                mx[x] = std::max(mx[x], row[x - o]);
            if (!mn)
                continue;
            for (int x = 0; x < w - o; ++x)
                mn[x] = std::min(mn[x], row[x + o]);
            for (int x = o; x < w; ++x)
                mn[x] = std::min(mn[x], row[x - o]);
        }
    }
    *hi_out = hmax;
    if (lo_out)
        *lo_out = hmin;
    for (int y = 0; y < h; ++y) {
        std::uint8_t* hi = hi_out->data() + std::size_t(y) * w;
        std::uint8_t* lo = lo_out ? lo_out->data() + std::size_t(y) * w : nullptr;
        for (int i = std::max(0, y - r); i <= std::min(h - 1, y + r); ++i) {
            if (i == y)
                continue;
            const std::uint8_t* mx = hmax.data() + std::size_t(i) * w;
            for (int x = 0; x < w; ++x)
                hi[x] = std::max(hi[x], mx[x]);
            if (!lo)
                continue;
            const std::uint8_t* mn = hmin.data() + std::size_t(i) * w;
            for (int x = 0; x < w; ++x)
                lo[x] = std::min(lo[x], mn[x]);
        }
    }
}

std::vector<std::uint8_t> window_range(const std::vector<std::uint8_t>& g, int w, int h)
{
    std::vector<std::uint8_t> hi, lo;
    window_extremes(g, w, h, &hi, &lo);
    for (std::size_t i = 0; i < hi.size(); ++i)
        hi[i] = std::uint8_t(hi[i] - lo[i]);
    return hi;
}

std::vector<std::uint8_t> window_max(const std::vector<std::uint8_t>& g, int w, int h)
{
    std::vector<std::uint8_t> hi;
    window_extremes(g, w, h, &hi, nullptr);
    return hi;
}

} // namespace

bool BandChangeDetector::make_signature(const QImage& band, const QImage& next, Signature* out)
{
    if (band.isNull() || next.isNull() || band.size() != next.size())
        return false;
    std::vector<std::uint8_t> after;
    if (!gray_of(band, &out->gray) || !gray_of(next, &after))
        return false;
    const int w = band.width(), h = band.height();
    out->width = w;
    out->height = h;
    const std::size_t n = std::size_t(w) * std::size_t(h);

    // Structure: the local range over the 5×5 window. Steadiness: the
    // largest change to the next frame over the same window. Structure is
    // steady when the pattern that makes it stands still, not only the pixel
    // itself: the inside of a moving shape next to its edge keeps its value,
    // but its window sees the edge move.
    std::vector<std::uint8_t> diff(n);
    for (std::size_t i = 0; i < n; ++i)
        diff[i] = std::uint8_t(std::abs(int(out->gray[i]) - int(after[i])));
    const std::vector<std::uint8_t> range = window_range(out->gray, w, h);
    const std::vector<std::uint8_t> change = window_max(diff, w, h);
    out->flags.assign(n, 0);
    for (std::size_t i = 0; i < n; ++i) {
        const bool structure = range[i] >= kContrastLevels;
        const bool kept = diff[i] <= kStillLevels;
        const bool steady = change[i] <= kSteadyLevels;
        out->flags[i] = std::uint8_t((structure ? kStructure : 0) | (kept ? kStill : 0) | (steady ? kSteady : 0));
    }
    return true;
}

namespace {

// The pixels whose side × side square lies wholly in the mask.
std::vector<std::uint8_t> solid(const std::vector<std::uint8_t>& mask, int w, int h, int side)
{
    const int e = side / 2;
    const std::size_t n = std::size_t(w) * std::size_t(h);
    std::vector<std::uint8_t> run(n, 0), out(n, 0);
    if (w <= 2 * e || h <= 2 * e)
        return out;
    // Whole-row steps, one per neighbour, as in window_extremes.
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* m = mask.data() + std::size_t(y) * w;
        std::uint8_t* r = run.data() + std::size_t(y) * w;
        std::fill(r + e, r + w - e, std::uint8_t(1));
        for (int i = -e; i <= e; ++i)
            for (int x = e; x < w - e; ++x)
                r[x] &= m[x + i];
    }
    for (int y = e; y + e < h; ++y) {
        std::uint8_t* o = out.data() + std::size_t(y) * w;
        std::fill(o + e, o + w - e, std::uint8_t(1));
        for (int i = -e; i <= e; ++i) {
            const std::uint8_t* r = run.data() + std::size_t(y + i) * w;
            for (int x = e; x < w - e; ++x)
                o[x] &= r[x];
        }
    }
    return out;
}

// The pixels whose 2×2 square (to the right and below) lies wholly in the
// mask: the width of a thin stroke.
std::vector<std::uint8_t> stroke_wide(const std::vector<std::uint8_t>& mask, int w, int h)
{
    std::vector<std::uint8_t> out(mask.size(), 0);
    for (int y = 0; y + 1 < h; ++y) {
        const std::uint8_t* a = mask.data() + std::size_t(y) * w;
        const std::uint8_t* b = a + w;
        std::uint8_t* o = out.data() + std::size_t(y) * w;
        for (int x = 0; x + 1 < w; ++x)
            o[x] = a[x] & a[x + 1] & b[x] & b[x + 1];
    }
    return out;
}

// Whether a connected area of the mask is at least `extent` wide and high.
bool has_area(std::vector<std::uint8_t> mask, int w, int h, int extent)
{
    std::vector<int> stack;
    for (std::size_t start = 0; start < mask.size(); ++start) {
        if (!mask[start])
            continue;
        int x0 = w, x1 = -1, y0 = h, y1 = -1;
        mask[start] = 0;
        stack.assign(1, int(start));
        while (!stack.empty()) {
            const int p = stack.back();
            stack.pop_back();
            const int px = p % w, py = p / w;
            x0 = std::min(x0, px);
            x1 = std::max(x1, px);
            y0 = std::min(y0, py);
            y1 = std::max(y1, py);
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int qx = px + dx, qy = py + dy;
                    if (qx < 0 || qy < 0 || qx >= w || qy >= h)
                        continue;
                    const std::size_t q = std::size_t(qy) * w + std::size_t(qx);
                    if (mask[q]) {
                        mask[q] = 0;
                        stack.push_back(int(q));
                    }
                }
        }
        if (x1 - x0 + 1 >= extent && y1 - y0 + 1 >= extent)
            return true;
    }
    return false;
}

} // namespace

bool BandChangeDetector::same_text(const Signature& ref, const Signature& cur)
{
    if (ref.width != cur.width || ref.height != cur.height)
        return false;
    const int w = cur.width, h = cur.height;
    if (w < kThickSide || h < kThickSide)
        return ref.gray == cur.gray;
    const std::size_t n = std::size_t(w) * std::size_t(h);
    std::vector<std::uint8_t> changed(n), appeared(n), drawn(n);
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t r = ref.flags[i], c = cur.flags[i];
        const bool differs = std::abs(int(ref.gray[i]) - int(cur.gray[i])) > kMatchLevels;
        // Still structure of the reference gone; or still structure, or a still
        // place where the reference had any structure (text that was fading
        // out), that the reference did not have.
        // Where the other band is flat and stands still, structure counts only
        // when its whole window stands still: the inside of a shape moving over
        // a still flat picture keeps its value next to the moving edge.
        const bool r_calm = !(r & kStructure) && (r & kSteady);
        const bool c_calm = !(c & kStructure) && (c & kSteady);
        const bool lost = (r & kStructure) && (r & kStill) && ((r & kSteady) || !c_calm);
        const bool found = (c & kStill)
            && (((c & kStructure) && ((c & kSteady) || !r_calm)) || ((r & kStructure) && !(c & kStructure)));
        changed[i] = std::uint8_t(differs && (lost || found));
        // Structure, still or not, where the reference was flat: text fading
        // in, but also the edges of anything moving in.
        appeared[i] = std::uint8_t(differs && (c & kStructure) && !(r & kStructure));
        // Still structure where the other band is still and flat: nothing
        // moves there, so it is text drawn or taken away, however thin its
        // strokes.
        const bool still_both = (c & kStill) && (r & kStill);
        const bool drawn_here = (c & kStructure) && !(r & kStructure) && (c & kSteady);
        const bool taken_here = (r & kStructure) && !(c & kStructure) && (r & kSteady);
        drawn[i] = std::uint8_t(differs && still_both && (drawn_here || taken_here));
    }
    // A change of text covers an area at least as wide as a thin stroke;
    // compression noise makes single pixels, the edge of a moving part of
    // the picture thin lines. Text fading in is told from the
    // edges of moving things by its thick strokes and outlines over an area,
    // where a moving patterned shape only grazes the flat picture in small
    // spots.
    return !has_area(stroke_wide(changed, w, h), w, h, kMinExtent)
        && !has_area(solid(appeared, w, h, kThickSide), w, h, kMinExtent) && !has_area(std::move(drawn), w, h, kMinExtent);
}

bool BandChangeDetector::unchanged(const QImage& band, const QImage& next)
{
    Signature cur;
    if (!make_signature(band, next, &cur)) {
        has_ref_ = false; // nothing to compare later bands with
        return false;
    }
    // Each band is compared with the band sampled before it, not with the
    // last one called changed: a picture that drifts slowly behind the text
    // then differs little, and a change of text still differs from the band
    // before it. A text that changes a little at each step (a fade) may pass
    // unseen here; the readings around held frames find it.
    const bool same = has_ref_ && same_text(ref_, cur);
    ref_ = std::move(cur);
    has_ref_ = true;
    return same;
}

void BandChangeDetector::reset() { has_ref_ = false; }
