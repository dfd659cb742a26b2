#include "platform/see_through_box.h"
#include "test_media.h"

#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// A see-through grey box (64 grey at 62 % over the picture) with light grey
// strokes in it standing for its text, drawn by ffmpeg over a picture of 1280 ×
// 150 and encoded as 4:2:0, as burnt-in subtitles come.
QString box_over(const QString& name, const QString& picture, const QList<QRect>& boxes)
{
    QString graph = picture;
    for (const QRect& b : boxes) {
        graph += QString(",drawbox=x=%1:y=%2:w=%3:h=%4:color=0x404040@0.62:t=fill")
                     .arg(b.x())
                     .arg(b.y())
                     .arg(b.width())
                     .arg(b.height());
        // Strokes as far apart as a line of text's, in its middle rows.
        for (int x = b.x() + 8; x + 4 < b.right() - 6; x += 22)
            graph += QString(",drawbox=x=%1:y=%2:w=3:h=%3:color=0xb0b0b0:t=fill").arg(x).arg(b.y() + 10).arg(b.height() - 20);
    }
    return kivtest::make_media(name, {"-f", "lavfi", "-i", graph + ",format=yuv420p", "-frames:v", "1"});
}

std::vector<SeeThroughBox> boxes_in(const QString& file)
{
    const QImage image = QImage(file).convertToFormat(QImage::Format_RGB32);
    EXPECT_FALSE(image.isNull()) << file.toStdString();
    std::vector<uint8_t> luma(size_t(image.width()) * image.height());
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb c = reinterpret_cast<const QRgb*>(image.constScanLine(y))[x];
            luma[size_t(y) * image.width() + x] = uint8_t((qRed(c) * 77 + qGreen(c) * 150 + qBlue(c) * 29) >> 8);
        }
    return find_see_through_boxes(luma.data(), image.width(), image.height());
}

const QString grain = "gradients=s=1280x150:c0=0x305070:c1=0x907050:seed=2,noise=alls=22:allf=t+u:all_seed=9";
const QString photo = "color=c=0x607080:s=107x13,noise=alls=90:allf=u:all_seed=17,scale=1280:150:flags=bicubic";
// Grain on the left, a lighter photo-like picture on the right.
const QString grain_and_photo = "color=c=0x90a0b0:s=54x13,noise=alls=90:allf=u:all_seed=17,scale=640:150:flags=bicubic[p];"
    + grain + "[g];[g][p]overlay=x=640";

// Over grain, whose noise joins the glyphs to itself in every other way of
// finding them, and over a smooth picture, where the box stands out by its
// edges, the boxes are found: all of each box but its edges, nothing of the
// picture beside them (but for a pixel or two of the box's edge). A line's box
// may be found in parts, which together cover it. The picture alone holds no
// box.
TEST(SeeThroughBox, FoundOverGrainAndOverASmoothPicture)
{
    const QRect line(400, 40, 480, 60), wide(300, 20, 680, 56), narrow(560, 72, 160, 56);
    const struct {
        const char* what;
        QString picture;
        QList<QRect> boxes;
    } rows[] = {
        {"a box over grain", grain, {line}},
        // Two lines, each in its own box: the second, shorter one's box
        // overlaps the first's.
        {"a wide box over a narrow one, over grain", grain, {wide, narrow}},
        {"grain alone", grain, {}},
        {"a box over a photo-like picture", photo, {line}},
        {"a wide box over a narrow one, over a photo-like picture", photo, {wide, narrow}},
        {"a photo-like picture alone", photo, {}},
        // The box's side over grain is no edge, and its side over the smooth
        // picture is one: the quiet stretch found around the box runs on
        // over the smooth picture, only as far as that side.
        {"a box half over grain and half over a smooth picture", grain_and_photo, {line}},
        {"grain beside a smooth picture alone", grain_and_photo, {}},
    };
    int n = 0;
    for (const auto& row : rows) {
        const std::vector<SeeThroughBox> found
            = boxes_in(box_over(QString("see_through_box_%1.png").arg(n++), row.picture, row.boxes));
        if (row.boxes.isEmpty()) {
            EXPECT_TRUE(found.empty()) << row.what;
            continue;
        }
        auto in_drawn = [&](const QPoint& p) {
            return std::any_of(row.boxes.begin(), row.boxes.end(),
                               [&](const QRect& b) { return b.adjusted(-2, -2, 2, 2).contains(p); });
        };
        auto in_found = [&](const QPoint& p) {
            return std::any_of(found.begin(), found.end(), [&](const SeeThroughBox& b) { return b.inside.contains(p); });
        };
        for (const SeeThroughBox& box : found) {
            const QRect& r = box.inside;
            for (const QPoint& corner : {r.topLeft(), r.topRight(), r.bottomLeft(), r.bottomRight()})
                EXPECT_TRUE(in_drawn(corner)) << row.what << ": " << r.x() << "," << r.y() << " " << r.width() << "x"
                                              << r.height();
            EXPECT_GE(box.text - box.level, 40) << row.what;
        }
        for (const QRect& drawn : row.boxes) {
            int points = 0, covered = 0;
            const QRect core = drawn.adjusted(6, 6, -6, -6);
            for (int y = core.top(); y <= core.bottom(); y += 4)
                for (int x = core.left(); x <= core.right(); x += 4, ++points)
                    covered += in_found(QPoint(x, y));
            EXPECT_GE(covered * 100, points * 95) << row.what << ": " << covered << " of " << points;
        }
    }
}

} // namespace
