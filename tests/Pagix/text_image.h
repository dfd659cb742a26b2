// Grey test images with rendered text (Noto Sans CJK), for the OCR tests and the
// benchmark. Needs a QGuiApplication; ensure_gui_app() makes one (offscreen).
#pragma once

#include <QImage>
#include <QStringList>

#include <ostream>

// Readable QString values in test failure messages.
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace pagixtest {

void ensure_gui_app();

struct TextImageSpec {
    int width = 1920;
    int height = 200;
    QStringList lines;     // drawn centred, one under the other
    int pixelSize = 48;    // font size in pixels
    int background = 16;   // grey levels
    int foreground = 235;
    bool busy = false;     // a textured background instead of a flat one
    bool bold = false;
};

// An image of format Format_Grayscale8.
QImage render_text(const TextImageSpec& spec);

} // namespace pagixtest
