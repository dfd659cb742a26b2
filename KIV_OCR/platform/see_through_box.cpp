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
constexpr int edge_step = 8;          // a box's edge steps luma by this much at least, where it is seen
constexpr int edge_marks = 6;         // tenths of a box's top or bottom edge that step
constexpr int edge_gap = 48;          // pixels along it where the picture is as dark as the box
constexpr int side_marks = 7;         // tenths of a box's side that step, where it is found
constexpr int edge_reach = 8;         // how far beyond a top or bottom edge's end its side may lie
constexpr int dimmed_texture = 6;     // tenths of the picture's texture left inside a box, at most
constexpr int sixteenths = 16;        // a smooth picture's texture is told in sixteenths of a level
constexpr int min_smooth_texture = 24; // in sixteenths: a picture flatter than that shows no box

int at(const uint8_t* luma, int w, int x, int y)
{
    return luma[size_t(y) * w + x];
}

// Mean change from pixel to pixel along rows y0..y1 between x0 and x1: how
// much texture the picture has there, in levels or, with `scale`, in parts of
// a level.
int texture(const uint8_t* luma, int w, int x0, int x1, int y0, int y1, int scale = 1)
{
    long sum = 0, n = 0;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x < x1; ++x, ++n)
            sum += std::abs(at(luma, w, x + 1, y) - at(luma, w, x, y));
    return n ? int(sum * scale / n) : 0;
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
        // A box dims the grain: the picture right above or below it is
        // grainy. A smooth part of the picture is quiet up to the band's
        // edges.
        const bool dims = (top >= 2 && grainy_row(top - 2)) || (bottom + 2 < h && grainy_row(bottom + 1));
        SeeThroughBox box;
        if (dims && right - left + 1 >= min_box_width && bottom - top + 1 >= min_box_height
            && measure_box(luma, w, left + 1, right - 1, top + 1, bottom - 1, box))
            out.push_back(box);
    }
    return out;
}

// A box found by its edges, and which of its sides stand out as edges too.
struct EdgedBox {
    SeeThroughBox box;
    bool left_side = false, right_side = false;
};

// Is there a step in luma across row y (dy 1) or column x (dx 1) one or two
// pixels wide, with the picture smoother on both sides: where a box's edge
// lies (between pixels, it may take two) and the picture is not as dark as
// the box.
bool edge_at(const uint8_t* luma, int w, int x, int y, int dx, int dy)
{
    auto v = [&](int k) { return int(luma[size_t(y + k * dy) * w + x + k * dx]); };
    const int step = std::abs(v(1) - v(-1));
    return step >= edge_step && step >= 2 * std::abs(v(-1) - v(-2)) && step >= 2 * std::abs(v(2) - v(1));
}

// The top and bottom edges of boxes: rows where, over a stretch at least a
// box wide, most columns step as an edge does (but where the picture is as
// dark as the box: there the edge steps nothing, over a part of the stretch
// at most edge_gap wide), and the picture on one side of the stretch is
// dimmed to at most dimmed_texture tenths of its texture on the other. A
// box's top edge is followed by its bottom edge below, over the same stretch
// or a part of it (a second, shorter line's box joins the first's under it):
// the box spans the top edge's stretch, down to the nearest bottom edge
// within it; a shorter box under a wider one spans its own bottom edge's
// stretch, up to the nearest top edge over it.
std::vector<EdgedBox> boxes_by_edges(const uint8_t* luma, int w, int h)
{
    struct Edge {
        int y, x0, x1; // the box's first row (top) or last (bottom)
        int inside;    // texture of the rows next to it in the box
    };
    std::vector<Edge> tops, bottoms;
    const int step = quiet_piece / 2;
    thread_local std::vector<uint8_t> marks;
    marks.resize(size_t(w));
    for (int y = 4; y + 4 < h; ++y) {
        for (int x = 0; x < w; ++x)
            marks[size_t(x)] = edge_at(luma, w, x, y, 0, 1);
        int run_start = -1, run_end = -1;
        auto close = [&]() {
            if (run_start < 0)
                return;
            // The stretch from the first to the last edge column.
            int x0 = run_start, x1 = run_end;
            while (x0 < x1 && !marks[size_t(x0)])
                ++x0;
            while (x1 > x0 && !marks[size_t(x1)])
                --x1;
            run_start = -1;
            int n = 0;
            for (int x = x0; x <= x1; ++x)
                n += marks[size_t(x)];
            if (x1 - x0 + 1 < min_box_width || n * 10 < (x1 - x0 + 1) * edge_marks)
                return;
            const int above = texture(luma, w, x0, x1, y - 3, y - 1, sixteenths);
            const int below = texture(luma, w, x0, x1, y + 2, y + 4, sixteenths);
            if (below * 10 <= above * dimmed_texture && above >= min_smooth_texture)
                tops.push_back({y + 1, x0, x1, below});
            else if (above * 10 <= below * dimmed_texture && below >= min_smooth_texture)
                bottoms.push_back({y, x0, x1, above});
        };
        for (int x = 0; x + quiet_piece <= w; x += step) {
            int n = 0;
            for (int c = x; c < x + quiet_piece; ++c)
                n += marks[size_t(c)];
            if (n * 2 < quiet_piece)
                continue;
            if (run_start >= 0 && x > run_end + edge_gap)
                close();
            if (run_start < 0)
                run_start = x;
            run_end = x + quiet_piece - 1;
        }
        close();
    }
    std::vector<EdgedBox> out;
    // A top or bottom edge may run on into a step of the picture beside the
    // box: the box's side is where most of its rows step as an edge does,
    // the outermost such column near the stretch's end. Where none does, the
    // box may go on beyond the end, over a picture too grainy to show it.
    auto side = [&](int end, int y0, int y1, int inwards, bool& found) {
        for (int k = -edge_reach; k <= edge_gap; ++k) {
            const int x = end + k * inwards;
            if (x < 2 || x + 3 > w)
                continue;
            int n = 0;
            for (int y = y0; y <= y1; ++y)
                n += edge_at(luma, w, x, y, 1, 0);
            if (n * 10 >= (y1 - y0 + 1) * side_marks) {
                found = true;
                return x + inwards; // the step lies across x - 1 .. x + 1
            }
        }
        found = false;
        return end;
    };
    auto add = [&](int x0, int x1, int y0, int y1) {
        EdgedBox edged;
        x0 = side(x0, y0, y1, 1, edged.left_side);
        x1 = side(x1, y0, y1, -1, edged.right_side);
        if (x1 - x0 + 1 < min_box_width)
            return;
        edged.box.edged = true;
        if (y1 - y0 + 1 >= min_box_height && measure_box(luma, w, x0 + 1, x1 - 1, y0 + 1, y1 - 1, edged.box))
            out.push_back(edged);
    };
    // Both margins of a box, above and below its text, are the picture
    // dimmed alike: where the picture is smooth and the text sharp, rows of
    // text may step and stand out of the margin as an edge does.
    auto alike = [](const Edge& a, const Edge& b) {
        return a.inside <= 2 * b.inside + sixteenths && b.inside <= 2 * a.inside + sixteenths;
    };
    for (const Edge& top : tops) {
        const Edge* nearest = nullptr;
        for (const Edge& b : bottoms)
            if (b.y > top.y && b.x0 <= top.x1 && b.x1 >= top.x0 && alike(top, b) && (!nearest || b.y < nearest->y))
                nearest = &b;
        if (!nearest)
            continue;
        // Where the top and bottom edges mostly overlap, each may miss a
        // part of the box's width where the picture was as dark as the box.
        const int overlap = std::min(top.x1, nearest->x1) - std::max(top.x0, nearest->x0) + 1;
        const bool same = overlap * 2 >= std::min(top.x1 - top.x0, nearest->x1 - nearest->x0) + 1;
        add(same ? std::min(top.x0, nearest->x0) : top.x0, same ? std::max(top.x1, nearest->x1) : top.x1, top.y,
            nearest->y);
    }
    for (const Edge& bottom : bottoms) {
        const Edge* nearest = nullptr;
        for (const Edge& t : tops)
            if (t.y < bottom.y && t.x0 <= bottom.x0 + step && t.x1 >= bottom.x1 - step && alike(t, bottom)
                && (!nearest || t.y > nearest->y))
                nearest = &t;
        if (nearest && (nearest->x0 < bottom.x0 - step || nearest->x1 > bottom.x1 + step))
            add(bottom.x0, bottom.x1, nearest->y, bottom.y);
    }
    return out;
}

// Over a grainy picture a side of a box found by its edges that stands out
// as no edge may be where the picture turns grainy: the box goes on over the
// grain while its rows stay quiet there and the picture's rows above or below
// it do not. False when the box then holds nothing clearly brighter.
bool extend_over_grain(const uint8_t* luma, int w, int h, int typical, EdgedBox& edged)
{
    SeeThroughBox& box = edged.box;
    const int top = box.inside.top(), bottom = box.inside.bottom();
    if (top < 6 || bottom + 6 >= h)
        return true;
    const int threshold = typical * 7 / 10;
    auto dimmed = [&](int c) {
        if (c < 1 || c + side_window > w - 1)
            return false;
        const int outside = std::max(column_texture(luma, w, c, side_window, top - 6, top - 2),
                                     column_texture(luma, w, c, side_window, bottom + 2, bottom + 6));
        return outside > threshold && column_texture(luma, w, c, side_window, top, bottom) * 10 <= outside * dimmed_texture;
    };
    int left = box.inside.left(), right = box.inside.right();
    if (!edged.left_side)
        while (dimmed(left - side_window))
            --left;
    if (!edged.right_side)
        while (dimmed(right + 1))
            ++right;
    return (left == box.inside.left() && right == box.inside.right())
        || measure_box(luma, w, left, right, top, bottom, box);
}

// A quiet stretch found around a box may run on over a smooth part of the
// picture beside it, above or below it. A side of a box found by its edges
// over the same rows that stands out as an edge bounds the stretch, and so
// do that box's top and bottom then; a side that does not bounds nothing:
// the box may go on there over grain. False when what is left holds nothing
// clearly brighter.
bool bound_by_sides(const uint8_t* luma, int w, const std::vector<EdgedBox>& edged, SeeThroughBox& box)
{
    int left = box.inside.left(), right = box.inside.right(), top = box.inside.top(), bottom = box.inside.bottom();
    for (const EdgedBox& e : edged) {
        const QRect& r = e.box.inside;
        const int rows = std::min(r.bottom(), box.inside.bottom()) - std::max(r.top(), box.inside.top()) + 1;
        if (rows * 2 < r.height())
            continue;
        bool bounded = false;
        if (e.left_side && r.left() > left && r.left() < right) {
            left = r.left();
            bounded = true;
        }
        if (e.right_side && r.right() < right && r.right() > left) {
            right = r.right();
            bounded = true;
        }
        if (bounded) {
            top = std::max(top, r.top());
            bottom = std::min(bottom, r.bottom());
        }
    }
    if (left == box.inside.left() && right == box.inside.right())
        return true;
    return right - left + 1 >= min_box_width && bottom - top + 1 >= min_box_height
        && measure_box(luma, w, left, right, top, bottom, box);
}

// Boxes over a grainy picture: where the grain is dimmed, bounded by the sides
// of boxes found by their edges, and those boxes too, gone on over the grain.
std::vector<SeeThroughBox> boxes_over_grain(const uint8_t* luma, int w, int h, int typical)
{
    std::vector<EdgedBox> edged = boxes_by_edges(luma, w, h);
    std::vector<SeeThroughBox> out;
    // Those found by their edges first: of a quiet stretch bounded to the
    // same box they stand.
    for (EdgedBox e : edged)
        if (extend_over_grain(luma, w, h, typical, e))
            out.push_back(e.box);
    for (SeeThroughBox& box : boxes_by_quiet(luma, w, h, typical))
        if (bound_by_sides(luma, w, edged, box))
            out.push_back(box);
    return out;
}

std::vector<SeeThroughBox> boxes_over_smooth(const uint8_t* luma, int w, int h)
{
    std::vector<SeeThroughBox> out;
    for (const EdgedBox& e : boxes_by_edges(luma, w, h))
        out.push_back(e.box);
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
    // Groups of one box's rows, split by its text, find it again or a part
    // of it, and so do the edges of the boxes of two lines: the larger boxes
    // stand, those lying within them are dropped.
    std::vector<SeeThroughBox> found = typical > grainy ? boxes_over_grain(luma, w, h, typical) : boxes_over_smooth(luma, w, h), out;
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
