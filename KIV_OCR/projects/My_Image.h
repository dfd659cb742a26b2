// The round status icons of the task table: one dot image tinted in the
// system colours (grey idle and waiting, blue running, green completed, red
// failed, orange cancelled).
#pragma once

#include <QColor>
#include <QImage>

#include <optional>

class My_Image {
public:
    // Makes the five tints of the status dot; logs "创建颜色".
    My_Image();

    QColor b;
    std::optional<QImage> blue_round;
    std::optional<QImage> green_round;
    std::optional<QImage> red_round;
    std::optional<QImage> orange_round;
    std::optional<QImage> gray_round;

    // The standard status dot that the tints are made from (a filled circle,
    // transparent around it).
    static QImage status_dot(int size = 16);
};

// A copy of the image whose opaque parts take the colour, its transparency kept.
QImage tint_image(const QImage& image, const QColor& colour);
