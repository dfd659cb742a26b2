/*
 * Builds the task table's round status icons. One dot is drawn once, and each colour is laid over
 * its opaque pixels, so every icon has the same shape and edge. The constructor fills the five
 * optional images, or leaves them all empty when the dot cannot be made.
 */
#include "projects/My_Image.h"

#include "platform/stdout_log.h"

#include <QPainter>

namespace {

// The system colours the tints stand for.
const QColor kSystemGray(142, 142, 147);
const QColor kSystemBlue(0, 122, 255);
const QColor kSystemGreen(52, 199, 89);
const QColor kSystemRed(255, 59, 48);
const QColor kSystemOrange(255, 149, 0);

} // namespace

QImage My_Image::status_dot(int size)
{
    // Premultiplied ARGB lets the painter blend the antialiased edge. The fill makes everything
    // outside the circle transparent.
    QImage dot(size, size, QImage::Format_ARGB32_Premultiplied);
    dot.fill(Qt::transparent);
    QPainter p(&dot);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // The dot's own colour does not show, since every tint paints over it. The one-pixel inset
    // keeps the antialiased edge inside the image.
    p.setBrush(QColor(40, 200, 60));
    p.drawEllipse(QRectF(1, 1, size - 2, size - 2));
    return dot;
}

My_Image::My_Image() : b(kSystemGray)
{
    const QImage dot = status_dot();
    // A null dot, for example from a size of 0 or less, leaves every tint empty and skips the log
    // line.
    if (dot.isNull())
        return;
    blue_round = tint_image(dot, kSystemBlue);
    green_round = tint_image(dot, kSystemGreen);
    red_round = tint_image(dot, kSystemRed);
    orange_round = tint_image(dot, kSystemOrange);
    gray_round = tint_image(dot, kSystemGray);
    log_line(QStringLiteral("创建颜色"));
}

QImage tint_image(const QImage& image, const QColor& colour)
{
    QImage copy = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter p(&copy);
    // SourceAtop paints the colour only where the dot is already opaque, and keeps each pixel's
    // alpha, so the soft edge stays soft.
    p.setCompositionMode(QPainter::CompositionMode_SourceAtop);
    p.fillRect(QRect(QPoint(0, 0), copy.size()), colour);
    p.end();
    return copy;
}
