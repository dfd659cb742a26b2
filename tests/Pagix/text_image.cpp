/*
 * Makes the grey test images. ensure_gui_app gives the process the QGuiApplication that QFont and
 * QPainter need, on the offscreen platform unless another is set. render_text fills a
 * Format_Grayscale8 image, optionally paints a textured background, and draws each line centred in
 * a slot 1.6 times the pixel size, outlining it in the background grey when busy. The font family
 * is looked up once and then reused.
 */
#include "text_image.h"

#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace pagixtest {

void ensure_gui_app()
{
    // Later calls, or a test that already made its own application, return at once.
    if (QGuiApplication::instance())
        return;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // QGuiApplication keeps references to argc and argv, so they are statics that outlive it; the
    // application itself is never deleted and lasts for the process.
    static int argc = 1;
    static char name[] = "pagix_test";
    static char* argv[] = {name, nullptr};
    static QGuiApplication* app = new QGuiApplication(argc, argv);
    (void)app;
}

namespace {
QString cjk_family()
{
    // The lambda runs only on the first call; the family name stays fixed afterwards.
    static const QString family = [] {
        const int id = QFontDatabase::addApplicationFont(QStringLiteral("/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc"));
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        // A font collection can hold several families, and the first whose name contains "SC" is
        // chosen.
        for (const QString& f : families)
            if (f.contains(QLatin1String("SC")))
                return f;
        // If the font file cannot be added, no families are reported and the family is asked for
        // by name instead.
        return families.isEmpty() ? QStringLiteral("Noto Sans CJK SC") : families.first();
    }();
    return family;
}
} // namespace

QImage render_text(const TextImageSpec& spec)
{
    ensure_gui_app();
    QImage image(spec.width, spec.height, QImage::Format_Grayscale8);
    image.fill(spec.background);
    if (spec.busy) {
        // Diagonal stripes and soft blobs in the darker half of the range.
        for (int y = 0; y < spec.height; ++y) {
            uchar* row = image.scanLine(y);
            for (int x = 0; x < spec.width; ++x) {
                // The sum runs from 70 − 35 − 25 + 0 = 10 to 70 + 35 + 25 + 32 = 162 and is
                // clamped to between the background level and 150, so with the default background
                // of 16 every pixel lies in 16..150.
                const double v = 70 + 35 * std::sin((x + 2 * y) * 0.07) + 25 * std::sin(x * 0.013) * std::cos(y * 0.05)
                                 + ((x * 7 + y * 13) % 17) * 2;
                row[x] = uchar(std::clamp(int(v), spec.background, 150));
            }
        }
    }
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    QFont font(cjk_family());
    font.setPixelSize(spec.pixelSize);
    font.setBold(spec.bold);
    painter.setFont(font);
    const int lineHeight = int(spec.pixelSize * 1.6);
    // This centres the block of lines vertically: with the defaults and one line at 48 px,
    // lineHeight is 76 and top is (200 − 76)/2 = 62.
    const int top = (spec.height - lineHeight * int(spec.lines.size())) / 2;
    for (qsizetype i = 0; i < spec.lines.size(); ++i) {
        const QRect box(0, top + int(i) * lineHeight, spec.width, lineHeight);
        if (spec.busy) {
            // Dark outline under the text, as burnt-in subtitles have.
            QPainterPath path;
            const QFontMetrics fm(font);
            const int w = fm.horizontalAdvance(spec.lines[i]);
            // x centres the line by its advance, and the baseline sits so that the glyph box is
            // centred within its slot.
            path.addText((spec.width - w) / 2.0, box.top() + (lineHeight + fm.ascent() - fm.descent()) / 2.0, font,
                         spec.lines[i]);
            // The 4-pixel pen is centred on the outline; filling afterwards covers its inner half
            // and leaves a 2-pixel dark rim outside.
            painter.strokePath(path, QPen(QColor(spec.background, spec.background, spec.background), 4));
            painter.fillPath(path, QColor(spec.foreground, spec.foreground, spec.foreground));
        } else {
            painter.setPen(QColor(spec.foreground, spec.foreground, spec.foreground));
            painter.drawText(box, Qt::AlignCenter, spec.lines[i]);
        }
    }
    // Painting is finished before the image is returned.
    painter.end();
    return image;
}

} // namespace pagixtest
