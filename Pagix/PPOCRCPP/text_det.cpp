/*
 * Finds text line boxes. The image is scaled to sides that are multiples of 32, turned into three
 * normalised grey planes and run through the detection network. The first W×H floats of the output
 * become a byte mask, and white regions of exactly 255 become boxes that are widened, filtered by
 * size and unclipped; the boxes are then scaled back to the original image. Boxes keep the scan
 * order of each region's first pixel, top to bottom then left to right. Load failures become
 * loaded_ and info_ rather than exceptions.
 */
#include "text_det.h"

#include "Pagix/PagixConstants.h"
#include "grey_levels.h"
#include "ort_network.h"

#include <onnxruntime_cxx_api.h>

#include <QDebug>
#include <QSettings>

#include <array>
#include <cmath>
#include <stdexcept>

namespace pagix {

const QPoint neighbors[8] = {
    {-1, -1}, {0, -1}, {1, -1}, {-1, 0}, {1, 0}, {-1, 1}, {0, 1}, {1, 1},
};

QSize det_input_size(int width, int height, int limit)
{
    double ratio = 1.0;
    if (width > limit || height > limit) {
        if (width > height && width > limit)
            ratio = double(limit) / width;
        else if (height > limit)
            ratio = double(limit) / height;
    }
    const auto side = [](int s, double r) {
        const int t = int(std::trunc(s * r));
        const int rounded = int(std::round(t / 32.0)) * 32;
        return rounded < 97 ? 96 : rounded;
    };
    return {side(width, ratio), side(height, ratio)};
}

QImage TextDetector::preprocessV2(const QImage& image, int limit)
{
    const QSize size = det_input_size(image.width(), image.height(), limit);
    // Nearest-neighbour scaling with the aspect ratio dropped; detect() scales the boxes back on
    // each axis separately.
    return image.scaled(size, Qt::IgnoreAspectRatio, Qt::FastTransformation);
}

namespace {

// The normalised value of every grey level per plane, computed once exactly as the
// per-pixel formula would.
const std::array<std::array<float, 256>, 3>& det_lut()
{
    static const auto lut = [] {
        std::array<std::array<float, 256>, 3> t{};
        for (int c = 0; c < 3; ++c)
            for (int v = 0; v < 256; ++v)
                t[c][v] = float((v / 255.0 - double(TextDetector::meanValues[c])) / double(TextDetector::stdValues[c]));
        return t;
    }();
    return lut;
}

} // namespace

void TextDetector::normalize_(const QImage& image, std::vector<float>& buffer)
{
    const QImage grey = grey_levels(image);
    const int w = grey.width();
    const int h = grey.height();
    const size_t plane = size_t(w) * size_t(h);
    // Planar layout, with plane c starting at c·w·h, to match the {1, 3, H, W} tensor shape;
    // resizing a reused buffer avoids a new allocation when the size is unchanged.
    buffer.resize(plane * 3);
    const auto& lut = det_lut();
    for (int c = 0; c < 3; ++c) {
        float* out = buffer.data() + c * plane;
        const float* t = lut[c].data();
        for (int y = 0; y < h; ++y) {
            const uchar* row = grey.constScanLine(y);
            float* o = out + size_t(y) * w;
            for (int x = 0; x < w; ++x)
                o[x] = t[row[x]];
        }
    }
}

QImage binarize_map(const float* map, int width, int height)
{
    QImage mask(width, height, QImage::Format_Grayscale8);
    for (int y = 0; y < height; ++y) {
        uchar* row = mask.scanLine(y);
        const float* p = map + size_t(y) * width;
        for (int x = 0; x < width; ++x) {
            const float q = p[x] * 255.0f;
            // Out-of-range or NaN scores are no text (and no undefined conversion).
            const int g = (q > -2147483648.0f && q < 2147483648.0f) ? int(q) : 0;
            // The low byte of the truncated value is kept, so 1.0 gives 255 and 0.99 gives 252;
            // only pixels that end at 255 count as text in findContours.
            row[x] = uchar(g & 0xFF);
        }
    }
    return mask;
}

QList<QRect> TextDetector::findContours(const QImage& mask)
{
    // A Grayscale8 mask comes back from grey_levels unchanged.
    const QImage grey = grey_levels(mask);
    const int w = grey.width();
    const int h = grey.height();
    QList<QRect> boxes;
    if (w <= 0 || h <= 0)
        return boxes;
    std::vector<uint8_t> visited(size_t(w) * size_t(h), 0);
    std::vector<QPoint> stack;
    const auto white = [&](int x, int y) { return grey.constScanLine(y)[x] == 255; };
    int maxArea = 0;
    QList<int> areas;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            if (visited[size_t(y) * w + x] || !white(x, y))
                continue;
            int minX = x, maxX = x, minY = y, maxY = y;
            // Marking on push gives the same 8-connected region as marking on pop,
            // with each pixel pushed once.
            visited[size_t(y) * w + x] = 1;
            stack.assign(1, QPoint(x, y));
            while (!stack.empty()) {
                const QPoint p = stack.back();
                stack.pop_back();
                minX = std::min(minX, p.x());
                maxX = std::max(maxX, p.x());
                minY = std::min(minY, p.y());
                maxY = std::max(maxY, p.y());
                for (const QPoint& n : neighbors) {
                    const int nx = p.x() + n.x();
                    const int ny = p.y() + n.y();
                    if (nx < 0 || ny < 0 || nx >= w || ny >= h)
                        continue;
                    uint8_t& seen = visited[size_t(ny) * w + nx];
                    if (!seen && white(nx, ny)) {
                        seen = 1;
                        stack.emplace_back(nx, ny);
                    }
                }
            }
            // Regions under 4 pixels in both directions are dropped: 3×3 goes, 3×10 stays.
            if (maxX - minX + 1 < 4 && maxY - minY + 1 < 4)
                continue;
            // The corners are inclusive, so a region from x 10 to 49 gives a box from 3 to 56,
            // which is 54 wide.
            const QRect box(QPoint(minX - 7, minY), QPoint(maxX + 7, maxY));
            const int area = box.width() * box.height();
            maxArea = std::max(maxArea, area);
            boxes.append(box);
            areas.append(area);
        }
    }
    // With one box or none there is nothing to compare. Otherwise a box stays only when its area
    // is over a tenth of the largest; every box is at least 15 wide, so maxArea is never zero.
    if (boxes.size() < 2)
        return boxes;
    QList<QRect> kept;
    for (qsizetype i = 0; i < boxes.size(); ++i)
        if (double(areas[i]) / maxArea > 0.1)
            kept.append(boxes[i]);
    return kept;
}

QRect unclip(const QRect& box, double ratio)
{
    const double w = box.width();
    const double h = box.height();
    // Guards the division for boxes with no positive extent.
    if (w + h <= 0)
        return box;
    // Example with a ratio of 2: a 100×20 box gives d = trunc(4000 / 240) = 16 and grows to
    // 132×52.
    const int d = int(std::trunc(w * h * ratio / (2 * (w + h))));
    return QRect(QPoint(box.left() - d, box.top() - d), QPoint(box.right() + d, box.bottom() + d));
}

QList<QRect> unclipRects(const QList<QRect>& boxes, double ratio)
{
    QList<QRect> out;
    out.reserve(boxes.size());
    for (const QRect& b : boxes)
        out.append(unclip(b, ratio));
    return out;
}

QList<QRect> transformRects(const QList<QRect>& boxes, int resizedWidth, int resizedHeight,
                            int originalWidth, int originalHeight)
{
    const double sx = double(originalWidth) / resizedWidth;
    const double sy = double(originalHeight) / resizedHeight;
    QList<QRect> out;
    out.reserve(boxes.size());
    for (const QRect& b : boxes)
        out.append(QRect(int(std::trunc(b.left() * sx)), int(std::trunc(b.top() * sy)),
                         int(std::trunc(b.width() * sx)), int(std::trunc(b.height() * sy))));
    return out;
}

TextDetector::TextDetector(const QString& modelPath, bool useGpu, const SessionSettings& settings)
{
    try {
        initLoad(modelPath, useGpu, settings);
        // Set only after initLoad returns, so any throw leaves the detector unloaded with its
        // message in info_.
        loaded_ = true;
    } catch (const std::exception& e) {
        // Ort::Exception included: a model that cannot be loaded is a status, not a throw.
        ort_.reset();
        info_ = QString::fromUtf8(e.what());
        loaded_ = false;
    }
}

TextDetector::~TextDetector()
{
    qDebug() << "~TextDetector";
}

void TextDetector::initLoad(const QString& modelPath, bool useGpu, const SessionSettings& settings)
{
    useGpu_ = useGpu;
    if (useGpu_) {
        // Read for parity with the settings store; only the CPU provider exists here.
        QSettings store(ORGANIZATION_Name, APPLICATION_Name);
        (void)store.value(QSettings_KEY_PPselection_gpu_Device_location, 0).toInt();
    }
    ort_ = OrtNetwork::load(modelPath, "DBNet", "detection", settings.detGraphOptimization, settings);
}

QList<QRect> TextDetector::detect(const QImage& image) const
{
    if (!loaded_ || !ort_)
        throw std::logic_error("detector is not loaded");
    const int originalWidth = image.width();
    const int originalHeight = image.height();
    const QImage resized = preprocessV2(image, limitSideLen);
    const int W = resized.width();
    const int H = resized.height();

    // Reused per thread: calls on several threads never share it.
    thread_local std::vector<float> inputBuffer;
    normalize_(resized, inputBuffer);
    const std::array<int64_t, 4> shape{1, 3, H, W};
    // CreateTensor wraps inputBuffer without copying, so the buffer must stay untouched until
    // run() returns; the per-thread buffer makes sure of that.
    Ort::Value input = Ort::Value::CreateTensor<float>(ort_->memory, inputBuffer.data(), inputBuffer.size(),
                                                       shape.data(), shape.size());
    std::vector<Ort::Value> outputs = ort_->run(input);
    if (outputs.empty() || !outputs[0].IsTensor())
        throw std::runtime_error("detection network gave no tensor");
    const size_t count = outputs[0].GetTensorTypeAndShapeInfo().GetElementCount();
    // Only the first W×H values, the first plane, are read below, so a shorter output is refused
    // here.
    if (count < size_t(W) * size_t(H))
        throw std::runtime_error("detection map is smaller than its input");
    // GetTensorMutableData: the const accessor maps to a function newer than API 16.
    const float* map = outputs[0].GetTensorMutableData<float>();
    const QImage mask = binarize_map(map, W, H);
    // Unclipping happens in resized coordinates, before the boxes are scaled back.
    const QList<QRect> boxes = unclipRects(findContours(mask), unclipRatio);
    return transformRects(boxes, W, H, originalWidth, originalHeight);
}

} // namespace pagix
