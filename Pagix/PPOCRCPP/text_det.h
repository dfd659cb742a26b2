// The DB text detector: probability map from the detection network, boxes from
// the pixels whose probability is exactly 1.0.
#pragma once

#include "session_settings.h"

#include <QImage>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

#include <memory>
#include <vector>

namespace pagix {

struct OrtNetwork;

// The eight neighbour offsets (x, y) walked by the region search, in search order.
extern const QPoint neighbors[8];

// Size the detection network is run at: long side limited to `limit` (before
// rounding), both sides rounded to a multiple of 32, sides below 97 made 96.
QSize det_input_size(int width, int height, int limit);
// Mask of the probability map: grey = low 8 bits of trunc(p * 255) (single precision).
QImage binarize_map(const float* map, int width, int height);
// A box widened on every side by trunc(w*h*ratio / (2*(w+h))).
QRect unclip(const QRect& box, double ratio);
QList<QRect> unclipRects(const QList<QRect>& boxes, double ratio);
// Boxes scaled from the resized image back to the original one (truncating).
QList<QRect> transformRects(const QList<QRect>& boxes, int resizedWidth, int resizedHeight,
                            int originalWidth, int originalHeight);

class TextDetector {
public:
    // Loads the network; never throws. `loaded()` and `info()` tell the outcome.
    TextDetector(const QString& modelPath, bool useGpu, const SessionSettings& settings = {});
    ~TextDetector();
    TextDetector(const TextDetector&) = delete;
    TextDetector& operator=(const TextDetector&) = delete;

    bool loaded() const { return loaded_; }
    const QString& info() const { return info_; }

    // Boxes of a grey image in its own coordinates. Needs loaded(); throws
    // Ort::Exception or std::exception on failure. Safe to call from several
    // threads at once: every buffer is per call (reused per thread).
    QList<QRect> detect(const QImage& image) const;

    // The image scaled to det_input_size with fast (nearest) scaling.
    static QImage preprocessV2(const QImage& image, int limit);
    // Planar float input (3 planes of H x W) of a grey image: (v/255 - mean[c]) / std[c].
    static void normalize_(const QImage& image, std::vector<float>& buffer);
    // Boxes of the 8-connected white (255) regions of a grey mask, in scan order,
    // padded 7 pixels left and right; tiny regions and comparatively small boxes dropped.
    static QList<QRect> findContours(const QImage& mask);

    static constexpr int limitSideLen = 920;
    static constexpr double unclipRatio = 2.0;
    static constexpr float meanValues[3] = {0.485f, 0.456f, 0.406f};
    static constexpr float stdValues[3] = {0.229f, 0.224f, 0.225f};

private:
    void initLoad(const QString& modelPath, bool useGpu, const SessionSettings& settings);

    bool useGpu_ = false;
    std::unique_ptr<OrtNetwork> ort_;
    bool loaded_ = false;
    QString info_;
};

} // namespace pagix
