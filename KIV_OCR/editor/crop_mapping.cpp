/*
 * Maps crop rectangles between view and video pixels with one scale per axis, the presentation
 * size over the drawn bounds, plus the bounds' offset.
 */
#include "editor/crop_mapping.h"

#include <cmath>

namespace {
bool usable(const QRectF& vb, const QSizeF& ps)
{
    return vb.width() > 0 && vb.height() > 0 && ps.width() > 0 && ps.height() > 0;
}
} // namespace

std::optional<QRectF> crop_view_to_video(const QRectF& f, const QRectF& vb, const QSizeF& ps)
{
    if (!usable(vb, ps))
        return std::nullopt;
    const double sx = ps.width() / vb.width();
    const double sy = ps.height() / vb.height();
    // E.g. bounds 960×540 at (0,30) for 1920×1080 pixels: sx = sy = 2, so a view rectangle at
    // (100,130) of 50×20 becomes (200,200) of 100×40.
    return QRectF((f.x() - vb.x()) * sx, (f.y() - vb.y()) * sy, std::abs(f.width()) * sx, std::abs(f.height()) * sy);
}

std::optional<QRectF> crop_video_to_view(const QRectF& r, const QRectF& vb, const QSizeF& ps)
{
    if (!usable(vb, ps))
        return std::nullopt;
    const double sx = ps.width() / vb.width();
    const double sy = ps.height() / vb.height();
    // Normalised first, so a negative width or height becomes a positive one with the origin
    // moved.
    const QRectF n = r.normalized();
    return QRectF(vb.x() + n.x() / sx, vb.y() + n.y() / sy, n.width() / sx, n.height() / sy);
}

QRectF fit_video_bounds(const QSizeF& view, const QSizeF& picture)
{
    if (view.isEmpty() || picture.isEmpty())
        return {};
    const QSizeF s = picture.scaled(view, Qt::KeepAspectRatio);
    return QRectF((view.width() - s.width()) / 2, (view.height() - s.height()) / 2, s.width(), s.height());
}
