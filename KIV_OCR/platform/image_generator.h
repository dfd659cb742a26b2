// One picture of a video at a given time, for previews and thumbnails: the
// first video track's frame shown at that time, turned upright, whole or cut
// to a crop rectangle. Each call opens the file anew and decodes from the key
// frame before the time.
#pragma once

#include "platform/media_asset.h"
#include "platform/media_time.h"

#include <QImage>
#include <QRectF>
#include <QString>

#include <optional>

enum class ImageTimeTolerance {
    Exact,          // the latest frame at or before the time
    KeyFrameBefore, // the key frame at or before the time (fast, for thumbnails)
};

struct GeneratedImage {
    QImage image;                              // Format_ARGB32 (B, G, R, A in memory); null on failure
    MediaTime actual_time = MediaTime::invalid(); // time of the frame shown
    QString error;                             // why there is no image
    bool ok() const { return !image.isNull(); }
};

// The frame shown at `time` (before the first frame: the first frame; after
// the last: the last). With a crop rectangle (pixels of the upright frame,
// origin top left, parts outside black) the image has the rectangle's size,
// otherwise the upright frame's.
GeneratedImage copy_image_at(const MediaAsset& asset, const MediaTime& time,
                             const std::optional<QRectF>& crop = std::nullopt,
                             ImageTimeTolerance tolerance = ImageTimeTolerance::Exact);
