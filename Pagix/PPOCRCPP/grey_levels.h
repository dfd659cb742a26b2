// Grey level of every pixel as one byte: the image itself when it is
// Format_Grayscale8, otherwise the red component of its 24-bit RGB form.
#pragma once

#include <QImage>

namespace pagix {

QImage grey_levels(const QImage& image);

} // namespace pagix
