/*
 * Reduces a transform's linear part to an axis swap plus mirrorings, then maps points and
 * rectangles between coded and upright pixels. coded_rect undoes upright_point.
 */
#include "platform/video_orientation.h"

#include <cmath>

VideoOrientation VideoOrientation::of(const AffineTransform& t)
{
    VideoOrientation o;
    // The larger sum picks the nearer orientation; on a tie it stays unswapped.
    const double straight = std::abs(t.a) + std::abs(t.d);
    const double turned = std::abs(t.b) + std::abs(t.c);
    if (straight == 0 && turned == 0)
        return o;
    // Example: b = 1, c = -1, a = d = 0 gives turned 2 > straight 0, so swap with flip_y set and
    // flip_x clear.
    if (turned > straight) {
        // u follows y (through c), v follows x (through b).
        o.swap = true;
        o.flip_y = t.c < 0;
        o.flip_x = t.b < 0;
    } else {
        o.flip_x = t.a < 0;
        o.flip_y = t.d < 0;
    }
    return o;
}

QPoint VideoOrientation::upright_point(QPoint p, QSize coded) const
{
    const int x = flip_x ? coded.width() - 1 - p.x() : p.x();
    const int y = flip_y ? coded.height() - 1 - p.y() : p.y();
    return swap ? QPoint(y, x) : QPoint(x, y);
}

QRect VideoOrientation::coded_rect(const QRect& r, QSize coded) const
{
    // Ranges along the upright axes, then back through the flips.
    int x0, x1, y0, y1;
    if (swap) {
        y0 = r.left(); y1 = r.right();
        x0 = r.top(); x1 = r.bottom();
    } else {
        x0 = r.left(); x1 = r.right();
        y0 = r.top(); y1 = r.bottom();
    }
    // A flip reverses the range, so its ends trade places: on width 100, x 10..19 becomes 80..89.
    if (flip_x) {
        const int a = coded.width() - 1 - x1, b = coded.width() - 1 - x0;
        x0 = a; x1 = b;
    }
    if (flip_y) {
        const int a = coded.height() - 1 - y1, b = coded.height() - 1 - y0;
        y0 = a; y1 = b;
    }
    return QRect(QPoint(x0, y0), QPoint(x1, y1));
}
