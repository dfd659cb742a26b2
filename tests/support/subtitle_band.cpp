/*
 * Draws outlined subtitle lines over a background image, makes seeded synthetic backgrounds of
 * several kinds, and measures text difference in code points. Within one build, the same kind,
 * size and seed give the same background. Tests can therefore render a band over it and compare
 * the recognised text with edit_distance.
 */
#include "subtitle_band.h"

#include <QFont>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <algorithm>
#include <random>
#include <vector>

namespace kivtest {

QImage render_band(const QImage& background, const QStringList& lines, const BandStyle& style)
{
    // Painting happens on an ARGB32 copy, so `background` itself stays unchanged.
    QImage img = background.convertToFormat(QImage::Format_ARGB32);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QFont font(style.family);
    font.setPixelSize(style.pixel_size);
    font.setBold(style.bold);
    const QFontMetricsF fm(font);
    // Without an outline width the pen scales with the text but is at least 2: 21 px text gives 3,
    // and 10 px gives 2.
    const double pen = style.outline_width > 0 ? style.outline_width : std::max(2.0, style.pixel_size / 7.0);
    const double line_step = fm.height() * 1.1;
    // The first baseline is raised so that the last line's descent ends bottom_margin above the
    // bottom. Each line then moves down 1.1 line heights, so three lines start two steps higher.
    double baseline = img.height() - style.bottom_margin - fm.descent() - line_step * (lines.size() - 1);
    for (const QString& line : lines) {
        QPainterPath path;
        // Each line is centred by its own advance width.
        const double x = (img.width() - fm.horizontalAdvance(line)) / 2;
        path.addText(QPointF(x, baseline), font, line);
        // Outline first, twice the pen so that half of it shows outside the glyph.
        p.strokePath(path, QPen(style.outline, pen * 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.fillPath(path, style.fill);
        baseline += line_step;
    }
    return img;
}

QImage make_background(int kind, int width, int height, unsigned seed)
{
    std::mt19937 rng(seed);
    auto uni = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    QImage img(width, height, QImage::Format_ARGB32);
    switch (kind) {
    case 0: {
        // Coarse noise: blocks of random colour, blurred a little by scaling up.
        QImage small(std::max(1, width / 6), std::max(1, height / 6), QImage::Format_ARGB32);
        for (int y = 0; y < small.height(); ++y)
            for (int x = 0; x < small.width(); ++x)
                small.setPixel(x, y, qRgb(uni(0, 255), uni(0, 255), uni(0, 255)));
        img = small.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                  .convertToFormat(QImage::Format_ARGB32);
        break;
    }
    case 1: {
        QPainter p(&img);
        // A diagonal three-stop gradient under six pale radial glows, with random centres and
        // radii between a quarter of the height and the whole height.
        QLinearGradient g(0, 0, width, height);
        g.setColorAt(0, QColor(uni(0, 255), uni(0, 255), uni(0, 255)));
        g.setColorAt(0.5, QColor(uni(0, 255), uni(0, 255), uni(0, 255)));
        g.setColorAt(1, QColor(uni(0, 255), uni(0, 255), uni(0, 255)));
        p.fillRect(img.rect(), g);
        for (int i = 0; i < 6; ++i) {
            const QPointF c(uni(0, width), uni(0, height));
            QRadialGradient r(c, uni(height / 4, height));
            r.setColorAt(0, QColor(255, 255, uni(180, 255)));
            r.setColorAt(1, Qt::transparent);
            p.fillRect(img.rect(), r);
        }
        break;
    }
    case 2: {
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillRect(img.rect(), QColor(uni(0, 120), uni(0, 120), uni(0, 120)));
        for (int i = 0; i < 60; ++i) {
            // About one shape in five is white (uni(0, 4) == 0) and the rest take random colours;
            // shapes may start up to 50 pixels off the left or top edge.
            const QColor c = uni(0, 4) == 0 ? QColor(Qt::white) : QColor(uni(0, 255), uni(0, 255), uni(0, 255));
            const QRectF r(uni(-50, width), uni(-50, height), uni(10, 300), uni(5, 120));
            p.setPen(Qt::NoPen);
            p.setBrush(c);
            if (uni(0, 1))
                p.drawRect(r);
            else
                p.drawEllipse(r);
        }
        break;
    }
    // Any other kind gives plain black.
    default:
        img.fill(Qt::black);
        break;
    }
    return img;
}

int edit_distance(const QString& a, const QString& b)
{
    const QList<uint> x = a.toUcs4();
    const QList<uint> y = b.toUcs4();
    // The same two-row Levenshtein table over UCS-4 code points; "kitten" against "sitting" gives
    // 3.
    std::vector<int> prev(y.size() + 1), cur(y.size() + 1);
    for (qsizetype j = 0; j <= y.size(); ++j)
        prev[j] = int(j);
    for (qsizetype i = 1; i <= x.size(); ++i) {
        cur[0] = int(i);
        for (qsizetype j = 1; j <= y.size(); ++j)
            cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + (x[i - 1] == y[j - 1] ? 0 : 1)});
        std::swap(prev, cur);
    }
    return prev[y.size()];
}

} // namespace kivtest
