// Shows a picture scaled down to the space the layout gives it, keeping its
// aspect and never enlarged. Its size hints do not depend on the picture, so a
// large preview never grows the window.
#pragma once

#include <QImage>
#include <QWidget>

class ScaledImageView : public QWidget {
public:
    explicit ScaledImageView(QWidget* parent = nullptr);
    void set_image(const QImage& image);
    const QImage& image() const { return image_; }
    // Where the picture is drawn, in the view's space; empty without one.
    QRectF picture_rect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage image_;
};
