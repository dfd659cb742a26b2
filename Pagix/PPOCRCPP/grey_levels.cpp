/*
 * Turns any image into one byte per pixel taken from the red channel. It reads 32-bit pixels in
 * place and converts every other format to RGB888 first. For a grey source, red equals the level;
 * alpha is ignored.
 */
#include "grey_levels.h"

namespace pagix {

QImage grey_levels(const QImage& image)
{
    if (image.format() == QImage::Format_Grayscale8 || image.isNull())
        return image;
    QImage grey(image.size(), QImage::Format_Grayscale8);
    if (image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_ARGB32) {
        // What smooth scaling of a grey image gives: read the red byte in place.
        for (int y = 0; y < image.height(); ++y) {
            const auto* src = reinterpret_cast<const QRgb*>(image.constScanLine(y));
            uchar* dst = grey.scanLine(y);
            for (int x = 0; x < image.width(); ++x)
                dst[x] = uchar(qRed(src[x]));
        }
        return grey;
    }
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    for (int y = 0; y < rgb.height(); ++y) {
        const uchar* src = rgb.constScanLine(y);
        uchar* dst = grey.scanLine(y);
        for (int x = 0; x < rgb.width(); ++x)
            dst[x] = src[3 * x];
    }
    return grey;
}

} // namespace pagix
