#include "platform/subtitle_text_image.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

// Brightness (glyph test) and darkness (outline test) planes of the image.
struct Planes {
    int w = 0, h = 0;
    std::vector<uint8_t> bright; // high for white and yellow
    std::vector<uint8_t> value;  // max channel: low only for black-ish pixels
    QImage rgb;                  // the pixels as (A)RGB32; null for grey images
    QRgb colour(int x, int y) const
    {
        if (rgb.isNull()) {
            const uint8_t g = bright[size_t(y) * w + x];
            return qRgb(g, g, g);
        }
        return reinterpret_cast<const QRgb*>(rgb.constScanLine(y))[x];
    }
};

// Fills p, reusing its buffers: fresh multi-megabyte buffers per frame cost
// more in page faults than the whole analysis.
void read_planes(const QImage& src, Planes& p)
{
    p.w = src.width();
    p.h = src.height();
    p.bright.resize(size_t(p.w) * p.h);
    if (src.format() == QImage::Format_Grayscale8) {
        for (int y = 0; y < p.h; ++y)
            std::copy_n(src.constScanLine(y), p.w, p.bright.begin() + ptrdiff_t(y) * p.w);
        p.value.assign(p.bright.begin(), p.bright.end());
        p.rgb = QImage();
        return;
    }
    p.value.resize(p.bright.size());
    p.rgb = (src.format() == QImage::Format_ARGB32 || src.format() == QImage::Format_RGB32)
        ? src
        : src.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < p.h; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(p.rgb.constScanLine(y));
        for (int x = 0; x < p.w; ++x) {
            const int r = qRed(line[x]), g = qGreen(line[x]), b = qBlue(line[x]);
            const size_t i = size_t(y) * p.w + x;
            p.bright[i] = uint8_t(std::min(r, g));
            p.value[i] = uint8_t(std::max({r, g, b}));
        }
    }
}

struct Part {
    int x0, y0, x1, y1; // inclusive bounds
    int area = 0;
    int rim = 0, dark_rim = 0;
    long sum[3] = {0, 0, 0}; // colour sums
    bool border = false;
    int line = -1;
    int height() const { return y1 - y0 + 1; }
    int width() const { return x1 - x0 + 1; }
    // Mean stroke width: area over half the perimeter (a stroke of width s and
    // length L has area s·L and perimeter about 2·L).
    double stroke() const { return rim ? 2.0 * area / rim : area; }
    int mean(int c) const { return int(sum[c] / std::max(1, area)); }
};

// 8-connected parts of the bright mask, with their rim darkness: for every
// 4-neighbour outside the part, is it or one of the next two pixels in that
// direction darker than the outline threshold.
std::vector<Part> find_parts(const Planes& p, const SubtitleTextOptions& o, std::vector<int>& label)
{
    const int w = p.w, h = p.h;
    label.assign(size_t(w) * h, -1);
    std::vector<Part> parts;
    thread_local std::vector<int> stack;
    const int dx4[4] = {1, -1, 0, 0}, dy4[4] = {0, 0, 1, -1};
    auto bright = [&](int x, int y) { return p.bright[size_t(y) * w + x] >= o.bright_threshold; };
    for (int sy = 0; sy < h; ++sy) {
        for (int sx = 0; sx < w; ++sx) {
            const size_t si = size_t(sy) * w + sx;
            if (label[si] >= 0 || !bright(sx, sy))
                continue;
            const int id = int(parts.size());
            Part part{sx, sy, sx, sy};
            label[si] = id;
            stack.assign(1, int(si));
            while (!stack.empty()) {
                const int i = stack.back();
                stack.pop_back();
                const int x = i % w, y = i / w;
                ++part.area;
                const QRgb rgb = p.colour(x, y);
                part.sum[0] += qRed(rgb);
                part.sum[1] += qGreen(rgb);
                part.sum[2] += qBlue(rgb);
                part.x0 = std::min(part.x0, x);
                part.x1 = std::max(part.x1, x);
                part.y0 = std::min(part.y0, y);
                part.y1 = std::max(part.y1, y);
                if (x == 0 || y == 0 || x == w - 1 || y == h - 1)
                    part.border = true;
                for (int d = 0; d < 4; ++d) {
                    const int nx = x + dx4[d], ny = y + dy4[d];
                    if (nx < 0 || ny < 0 || nx >= w || ny >= h)
                        continue;
                    if (bright(nx, ny))
                        continue;
                    ++part.rim;
                    for (int k = 0; k < 3; ++k) {
                        const int qx = x + dx4[d] * (k + 1), qy = y + dy4[d] * (k + 1);
                        if (qx < 0 || qy < 0 || qx >= w || qy >= h)
                            break;
                        if (p.value[size_t(qy) * w + qx] < o.dark_threshold) {
                            ++part.dark_rim;
                            break;
                        }
                    }
                }
                for (int ny = std::max(0, y - 1); ny <= std::min(h - 1, y + 1); ++ny)
                    for (int nx = std::max(0, x - 1); nx <= std::min(w - 1, x + 1); ++nx) {
                        const size_t ni = size_t(ny) * w + nx;
                        if (label[ni] < 0 && bright(nx, ny)) {
                            label[ni] = id;
                            stack.push_back(int(ni));
                        }
                    }
            }
            parts.push_back(part);
        }
    }
    return parts;
}

int percentile(std::vector<int> v, double q)
{
    if (v.empty())
        return 0;
    const size_t k = std::min(v.size() - 1, size_t(q * double(v.size() - 1) + 0.5));
    std::nth_element(v.begin(), v.begin() + ptrdiff_t(k), v.end());
    return v[k];
}

} // namespace

QList<SubtitleTextLine> isolate_subtitle_lines(const QImage& image, const SubtitleTextOptions& o)
{
    QList<SubtitleTextLine> out;
    if (image.isNull() || image.width() < 4 || image.height() < 4)
        return out;
    thread_local Planes p;
    thread_local std::vector<int> label;
    read_planes(image, p);
    std::vector<Part> parts = find_parts(p, o, label);
    p.rgb = QImage(); // keep no reference to the caller's pixels past the call

    // Glyph parts: inside the picture, ringed by the outline, not larger than a
    // line of text could be.
    std::vector<int> kept;
    for (int i = 0; i < int(parts.size()); ++i) {
        const Part& c = parts[size_t(i)];
        if (c.border || c.area < 4 || c.rim == 0)
            continue;
        if (double(c.dark_rim) < o.min_outline_fraction * c.rim)
            continue;
        if (c.width() > p.w / 2 || c.height() > p.h * 9 / 10)
            continue;
        kept.push_back(i);
    }
    if (kept.empty())
        return out;

    // Text is drawn with one pen and one colour: parts much thicker than the
    // typical stroke, or of another colour, are picture (a white shape on a
    // dark background passes the rim test as well as a glyph does). Typical
    // values come from the median part, since glyph parts are the many.
    auto median_of = [&](auto value) {
        std::vector<int> v;
        for (int i : kept)
            if (parts[size_t(i)].area >= 10)
                v.push_back(value(parts[size_t(i)]));
        return v.empty() ? -1 : percentile(v, 0.5);
    };
    const int stroke10 = median_of([](const Part& c) { return int(c.stroke() * 10); });
    const int ref[3] = {median_of([](const Part& c) { return c.mean(0); }),
                        median_of([](const Part& c) { return c.mean(1); }),
                        median_of([](const Part& c) { return c.mean(2); })};
    if (stroke10 > 0)
        std::erase_if(kept, [&](int i) {
            const Part& c = parts[size_t(i)];
            if (c.stroke() * 10 > stroke10 * 2 + 10)
                return true;
            for (int k = 0; k < 3; ++k)
                if (std::abs(c.mean(k) - ref[k]) > o.colour_tolerance)
                    return true;
            return false;
        });
    if (kept.empty())
        return out;

    // Glyph height: the tall parts of the text (full characters, ascenders).
    // Specks (dots, noise) do not count.
    std::vector<int> heights;
    for (int i : kept)
        if (parts[size_t(i)].area >= 20)
            heights.push_back(parts[size_t(i)].height());
    if (heights.empty())
        for (int i : kept)
            heights.push_back(parts[size_t(i)].height());
    const int glyph = std::max(4, percentile(heights, 0.8));
    std::erase_if(kept, [&](int i) { return parts[size_t(i)].height() > glyph * 2; });

    // Lines: vertical extents of the major parts merged where they overlap.
    struct Band { int y0, y1; };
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

    // Every kept part joins the band its centre lies in (with some slack for
    // punctuation and marks); others are noise.
    for (int i : kept) {
        Part& c = parts[size_t(i)];
        const int cy = (c.y0 + c.y1) / 2;
        for (int b = 0; b < int(bands.size()); ++b)
            if (cy >= bands[size_t(b)].y0 - glyph / 4 && cy <= bands[size_t(b)].y1 + glyph / 4) {
                c.line = b;
                break;
            }
    }

    // Subtitles are a few lines of full-size glyphs: lines with far less glyph
    // area than the strongest one are picture detail, and at most four are read.
    std::vector<long> band_area(bands.size(), 0);
    for (int i : kept)
        if (parts[size_t(i)].line >= 0)
            band_area[size_t(parts[size_t(i)].line)] += parts[size_t(i)].area;
    std::vector<int> order(bands.size());
    for (int b = 0; b < int(bands.size()); ++b)
        order[size_t(b)] = b;
    std::sort(order.begin(), order.end(), [&](int a, int b) { return band_area[size_t(a)] > band_area[size_t(b)]; });
    std::vector<char> band_kept(bands.size(), 0);
    for (size_t k = 0; k < order.size() && k < 4; ++k)
        if (band_area[size_t(order[k])] * 10 >= band_area[size_t(order[0])] * 3)
            band_kept[size_t(order[k])] = 1;
    for (int i : kept) {
        Part& c = parts[size_t(i)];
        if (c.line >= 0 && !band_kept[size_t(c.line)])
            c.line = -1;
    }

    for (int b = 0; b < int(bands.size()); ++b) {
        if (!band_kept[size_t(b)])
            continue;
        QRect box;
        int line_glyph = 0;
        for (int i : kept) {
            const Part& c = parts[size_t(i)];
            if (c.line != b)
                continue;
            box |= QRect(QPoint(c.x0, c.y0), QPoint(c.x1, c.y1));
            line_glyph = std::max(line_glyph, c.height());
        }
        if (box.isEmpty() || line_glyph * 2 < glyph || box.height() < 8)
            continue;
        const int line_height = box.height();
        const double scale = std::clamp(double(o.target_glyph_height) / line_height, 0.5, 4.0);
        // Clean brightness: the kept parts and the pixel ring around them (their
        // anti-aliased edge), everything else black.
        const QRect grown = box.adjusted(-2, -2, 2, 2).intersected(QRect(0, 0, p.w, p.h));
        QImage clean(grown.size(), QImage::Format_Grayscale8);
        clean.fill(0);
        auto in_line = [&](int x, int y) {
            const int l = label[size_t(y) * p.w + x];
            return l >= 0 && parts[size_t(l)].line == b; // only kept parts have a line
        };
        std::vector<uint8_t> keep(size_t(grown.width()) * grown.height(), 0);
        for (int y = grown.top(); y <= grown.bottom(); ++y)
            for (int x = grown.left(); x <= grown.right(); ++x)
                if (in_line(x, y))
                    for (int yy = std::max(grown.top(), y - 1); yy <= std::min(grown.bottom(), y + 1); ++yy)
                        for (int xx = std::max(grown.left(), x - 1); xx <= std::min(grown.right(), x + 1); ++xx)
                            keep[size_t(yy - grown.top()) * grown.width() + (xx - grown.left())] = 1;
        for (int y = 0; y < grown.height(); ++y) {
            uchar* row = clean.scanLine(y);
            for (int x = 0; x < grown.width(); ++x)
                if (keep[size_t(y) * grown.width() + x])
                    row[x] = 255 - p.bright[size_t(y + grown.top()) * p.w + (x + grown.left())];
                else
                    row[x] = 255;
        }
        // (row values are already inverted: dark text on white)
        const QSize scaled_size(std::max(1, int(grown.width() * scale + 0.5)), std::max(1, int(grown.height() * scale + 0.5)));
        const QImage scaled = clean.scaled(scaled_size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                                  .convertToFormat(QImage::Format_Grayscale8);
        const int margin = std::max(10, o.target_glyph_height / 2);
        QImage framed(scaled.width() + 2 * margin, scaled.height() + 2 * margin, QImage::Format_Grayscale8);
        framed.fill(255);
        for (int y = 0; y < scaled.height(); ++y)
            std::copy_n(scaled.constScanLine(y), scaled.width(), framed.scanLine(y + margin) + margin);
        out.push_back({framed, box, scale, QPointF(grown.topLeft()) - QPointF(margin, margin) / scale});
    }
    return out;
}
