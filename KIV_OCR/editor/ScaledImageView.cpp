/*
 * Keeps one image and paints it centred in the view, scaled down with its aspect ratio kept when
 * it is larger than the view.
 */
#include "editor/ScaledImageView.h"

#include <QPainter>

ScaledImageView::ScaledImageView(QWidget* parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void ScaledImageView::set_image(const QImage& image)
{
    image_ = image;
    update();
}

QRectF ScaledImageView::picture_rect() const
{
    // With no image or a zero-sized view, the rect is empty.
    if (image_.isNull() || width() <= 0 || height() <= 0)
        return {};
    QSizeF s = image_.size();
    // Example: a 480×160 image in a 240×160 view scales to 240×80 and sits at (0, 40); a 100×50
    // image stays 100×50 at (70, 55).
    if (s.width() > width() || s.height() > height())
        s.scale(QSizeF(size()), Qt::KeepAspectRatio);
    return QRectF((width() - s.width()) / 2, (height() - s.height()) / 2, s.width(), s.height());
}

QSize ScaledImageView::sizeHint() const
{
    return {240, 80};
}

QSize ScaledImageView::minimumSizeHint() const
{
    return {40, 20};
}

void ScaledImageView::paintEvent(QPaintEvent*)
{
    if (image_.isNull())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(picture_rect(), image_);
}
