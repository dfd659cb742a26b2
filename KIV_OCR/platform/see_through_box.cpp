#include "platform/see_through_box.h"

#include <algorithm>
#include <cstdlib>

namespace {

constexpr int min_box_width = 48;     // a box around one small character and its margin
constexpr int min_box_height = 14;
constexpr int min_text_contrast = 24; // the brightest things in a box above its level
constexpr int grainy = 8;             // mean change from pixel to pixel of a grainy picture
constexpr int side_window = 4;        // columns whose texture tells box from grain: less than a box's margin
constexpr int quiet_piece = 32;       // pixels of a row whose texture is judged at once, every half piece
constexpr int max_text_rows = 72;     // rows of a line of large text

int at(const uint8_t* luma, int w, int x, int y)
{
    return luma[size_t(y) * w + x];
}

// Mean change from pixel to pixel along rows y0..y1 between x0 and x1: how
// much texture the picture has there.
int texture(const uint8_t* luma, int w, int x0, int x1, int y0, int y1)
{
    long sum = 0, n = 0;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x < x1; ++x, ++n)
            sum += std::abs(at(luma, w, x + 1, y) - at(luma, w, x, y));
    return n ? int(sum / n) : 0;
}

// Mean change from row to row in columns c .. c + n - 1 over rows y0..y1.
int column_texture(const uint8_t* luma, int w, int c, int n, int y0, int y1)
{
    long sum = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = c; x < c + n; ++x)
            sum += std::abs(at(luma, w, x, y + 1) - at(luma, w, x, y));
    return int(sum / std::max(1, n * (y1 - y0)));
}


// The box over rows y0..y1 and columns left..right, with its level and the
// level of its text; false when it holds nothing clearly brighter.
bool measure_box(const uint8_t* luma, int w, int left, int right, int y0, int y1, SeeThroughBox& box)
{
    box.inside = QRect(QPoint(left, y0), QPoint(right, y1));
    std::vector<int> levels;
    levels.reserve(size_t(box.inside.width()) * box.inside.height());
    for (int y = y0; y <= y1; ++y)
        for (int x = left; x <= right; ++x)
            levels.push_back(at(luma, w, x, y));
    auto quantile = [&](double q) {
        const auto k = levels.begin() + ptrdiff_t(q * double(levels.size() - 1));
        std::nth_element(levels.begin(), k, levels.end());
        return *k;
    };
    box.level = quantile(0.5);
    box.text = quantile(0.98);
    return box.text - box.level >= min_text_contrast;
}

// Over a grainy picture the noise's own edges run on into a box's, but inside
// the box the grain is dimmed: a box is a rectangle where the texture drops.
// Texture is measured a piece of a row at a time; quiet pieces in rows that
// follow each other over about the same stretch make a box, whose sides and
// top and bottom are then found a few columns and rows at a time.
std::vector<SeeThroughBox> boxes_by_quiet(const uint8_t* luma, int w, int h, int typical)
{
    std::vector<SeeThroughBox> out;
    const int step = quiet_piece / 2;
    const int pieces = (w - 1 - quiet_piece) / step + 1; // piece k: pixels k·step .. k·step + quiet_piece - 1
    const int quiet_below = typical * 6 / 10;
    struct Group {
        int x0, x1, y0, y1;
        bool rows_left_out = false; // rows another group left out: its width is not known
    };
    std::vector<Group> groups;
    for (int y = 0; y < h; ++y) {
        int run_start = -1;
        auto close = [&](int end_piece) { // pieces run_start .. end_piece - 1
            const int x0 = run_start * step, x1 = (end_piece - 1) * step + quiet_piece - 1;
            if (x1 - x0 + 1 < min_box_width)
                return;
            // Rows of text in a box may be too busy to be quiet: across them
            // the box goes on where its rows below are quiet over about the
            // same stretch as its rows above.
            auto same_stretch = [&](const Group& g) {
                return std::abs(x0 - g.x0) <= quiet_piece && std::abs(x1 - g.x1) <= quiet_piece;
            };
            for (Group& g : groups)
                if (x0 <= g.x1 && x1 >= g.x0 && (g.y1 >= y - 1 || (g.y1 >= y - max_text_rows && same_stretch(g)))) {
                    g.x0 = std::min(g.x0, x0);
                    g.x1 = std::max(g.x1, x1);
                    g.y1 = y;
                    return;
                }
            groups.push_back({x0, x1, y, y});
        };
        for (int k = 0; k <= pieces; ++k) {
            bool quiet = false;
            if (k < pieces) {
                long sum = 0;
                const uint8_t* row = luma + size_t(y) * w + size_t(k) * step;
                for (int x = 0; x < quiet_piece; ++x)
                    sum += std::abs(row[x + 1] - row[x]);
                quiet = sum < long(quiet_below) * quiet_piece;
            }
            if (quiet && run_start < 0) {
                run_start = k;
            } else if (!quiet && run_start >= 0) {
                close(k);
                run_start = -1;
            }
        }
    }
    for (size_t n = 0; n < groups.size(); ++n) {
        const Group g = groups[n]; // copied: groups may grow below
        if (g.y1 - g.y0 + 1 < min_box_height || g.x1 - g.x0 + 1 < min_box_width)
            continue;
        int left = g.x0, right = g.x1, top = g.y0, bottom = g.y1;
        const int threshold = typical * 7 / 10;
        if (g.rows_left_out) {
            // The longest stretch of quiet columns over these rows.
            int best = 0;
            for (int c = g.x0, start = -1; c <= g.x1 + 1; ++c) {
                const bool quiet = c <= g.x1 && c + side_window < w
                    && column_texture(luma, w, c, side_window, g.y0, g.y1) <= threshold;
                if (quiet && start < 0)
                    start = c;
                if (!quiet && start >= 0) {
                    if (c - start > best) {
                        best = c - start;
                        left = start;
                        right = c - 1 + side_window - 1;
                    }
                    start = -1;
                }
            }
            if (best + side_window - 1 < min_box_width)
                continue;
        }
        auto grainy_row = [&](int y) {
            return y < 0 || y + 1 >= h || texture(luma, w, left, right, y, y + 1) > threshold;
        };
        // Rows first: a narrower box right below (a second, shorter line's)
        // joins the group over its own width only, where the rows beside it
        // are grainy.
        while (bottom - top + 1 >= min_box_height && grainy_row(bottom - 1))
            --bottom;
        while (bottom - top + 1 >= min_box_height && grainy_row(top))
            ++top;
        if (bottom - top + 1 < min_box_height)
            continue;
        // The rows left out may hold that narrower box.
        if (g.y1 - bottom >= min_box_height)
            groups.push_back({g.x0, g.x1, bottom + 1, g.y1, true});
        if (top - g.y0 >= min_box_height)
            groups.push_back({g.x0, g.x1, g.y0, top - 1, true});
        auto grainy_column = [&](int c) {
            return c < 1 || c + side_window > w - 1 || column_texture(luma, w, c, side_window, top, bottom) > threshold;
        };
        const int reach = 2 * quiet_piece;
        for (int k = 0; k < reach && !grainy_column(left - side_window); ++k)
            --left;
        while (left < right && grainy_column(left))
            ++left;
        for (int k = 0; k < reach && !grainy_column(right + 1); ++k)
            ++right;
        while (right > left && grainy_column(right - side_window + 1))
            --right;
        for (int k = 0; k < quiet_piece && !grainy_row(top - 2); ++k)
            --top;
        for (int k = 0; k < quiet_piece && !grainy_row(bottom + 1); ++k)
            ++bottom;
        SeeThroughBox box;
        if (right - left + 1 >= min_box_width && bottom - top + 1 >= min_box_height
            && measure_box(luma, w, left + 1, right - 1, top + 1, bottom - 1, box))
            out.push_back(box);
    }
    return out;
}

} // namespace

std::vector<SeeThroughBox> find_see_through_boxes(const uint8_t* luma, int w, int h)
{
    if (w < min_box_width + 8 || h < min_box_height + 8)
        return {};
    // How grainy the picture is: its mean change from pixel to pixel, on a
    // sample of its pixels.
    long sum = 0, n = 0;
    for (int y = 0; y < h; y += 4)
        for (int x = 0; x + 1 < w; x += 4, ++n)
            sum += std::abs(at(luma, w, x + 1, y) - at(luma, w, x, y));
    const int typical = int(sum / std::max(1L, n));
    if (typical <= grainy)
        return {};
    // Groups of one box's rows, split by its text, find it again or a part
    // of it: the larger boxes stand, those lying within them are dropped.
    std::vector<SeeThroughBox> found = boxes_by_quiet(luma, w, h, typical), out;
    auto area = [](const QRect& r) { return long(r.width()) * r.height(); };
    std::stable_sort(found.begin(), found.end(), [&](const auto& a, const auto& b) { return area(a.inside) > area(b.inside); });
    for (const SeeThroughBox& box : found)
        if (std::none_of(out.begin(), out.end(), [&](const SeeThroughBox& kept) {
                return area(kept.inside & box.inside) * 10 >= area(box.inside) * 9;
            }))
            out.push_back(box);
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.inside.top() < b.inside.top(); });
    return out;
}
