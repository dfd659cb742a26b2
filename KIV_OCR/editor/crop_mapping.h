// Conversions of the crop rectangle between the player view and video pixels.
// Both spaces have their origin at the top left with y growing downwards (Qt's
// widget space and the upright picture's pixels), so the mapping is a scale
// and a shift: the picture of `presentation` pixels is drawn in `video_bounds`.
#pragma once

#include <QRectF>
#include <QSizeF>

#include <optional>

// The view rectangle (origin as stored, absolute width and height) in pixels;
// none when the bounds or the picture are empty. No rounding.
std::optional<QRectF> crop_view_to_video(const QRectF& frame, const QRectF& video_bounds, const QSizeF& presentation);
// The inverse.
std::optional<QRectF> crop_video_to_view(const QRectF& pixels, const QRectF& video_bounds, const QSizeF& presentation);
// Where a picture of `picture` size is drawn in a view of `view` size: scaled
// to fit, keeping its aspect, centred.
QRectF fit_video_bounds(const QSizeF& view, const QSizeF& picture);
