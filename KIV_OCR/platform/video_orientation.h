// How a coded video picture is turned upright: one of the eight quarter-turn
// rotations and mirrorings, taken from a track's preferred transform. Pixel
// coordinates have their origin at the top left.
#pragma once

#include "platform/media_asset.h"

#include <QPoint>
#include <QRect>
#include <QSize>

struct VideoOrientation {
    // Coded pixel (x, y) of a W×H picture goes to upright pixel (u, v):
    //   !swap: u = flip_x ? W-1-x : x,  v = flip_y ? H-1-y : y
    //    swap: u = flip_y ? H-1-y : y,  v = flip_x ? W-1-x : x
    bool swap = false;
    bool flip_x = false;
    bool flip_y = false;

    // The orientation nearest to a transform's linear part; a degenerate
    // transform gives the identity. Scaling and translation are ignored.
    static VideoOrientation of(const AffineTransform& t);

    bool is_identity() const { return !swap && !flip_x && !flip_y; }
    QSize upright_size(QSize coded) const { return swap ? coded.transposed() : coded; }
    QPoint upright_point(QPoint coded_pixel, QSize coded) const;
    // The coded pixels that make up an upright rectangle (which must lie inside
    // the upright picture).
    QRect coded_rect(const QRect& upright, QSize coded) const;
    friend bool operator==(const VideoOrientation&, const VideoOrientation&) = default;
};
