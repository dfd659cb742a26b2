// The pipeline's pure steps, case by case: detector resize rule, normalisation
// layout, binarisation, regions to boxes, unclip, scale-back; recogniser width,
// character list, best classes and CTC decoding; the cache of line readings.
#include "PPOCRCPP/line_cache.h"
#include "PPOCRCPP/text_det.h"
#include "PPOCRCPP/text_rec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>

using namespace pagix;

namespace {

// A Format_Grayscale8 mask with every pixel 0, the blank start for the detector and cache tests.
QImage black_mask(int w, int h)
{
    QImage m(w, h, QImage::Format_Grayscale8);
    m.fill(0);
    return m;
}

// Writes value into every pixel of r with both edges included, since QRect's right and bottom are
// inclusive. There is no bounds check, so r must lie inside m.
void paint(QImage& m, const QRect& r, int value = 255)
{
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            m.scanLine(y)[x] = uchar(value);
}

} // namespace

// Per the rows, each side ends as a multiple of 32 between 96 and 928. 500 x 300 becomes 512 x
// 288, 1920 x 1080 becomes 928 x 512, and 1 x 1 is raised to 96 x 96.
TEST(DetectorResize, SizesFollowTheSideLimitAndMultiplesOf32)
{
    struct Row {
        int w, h, ew, eh;
    } rows[] = {
        {1920, 1080, 928, 512}, {1280, 720, 928, 512}, {720, 1280, 512, 928}, {1000, 1000, 928, 928},
        {640, 48, 640, 96},     {100, 50, 96, 96},     {500, 300, 512, 288},  {920, 100, 928, 96},
        {1, 1, 96, 96},         {3840, 2160, 928, 512}, {921, 921, 928, 928}, {200, 1900, 96, 928},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(det_input_size(r.w, r.h, TextDetector::limitSideLen), QSize(r.ew, r.eh)) << r.w << "x" << r.h;
        QImage img(r.w, r.h, QImage::Format_Grayscale8);
        img.fill(7);
        // The resize itself must give exactly the size det_input_size computes, so the two cannot
        // drift apart.
        const QImage resized = TextDetector::preprocessV2(img, TextDetector::limitSideLen);
        EXPECT_EQ(resized.size(), QSize(r.ew, r.eh)) << r.w << "x" << r.h;
    }
}

// A 3 x 2 grey image becomes 18 floats: three planes of 6, each using the same grey value with its
// own channel's mean and standard deviation.
TEST(DetectorNormalise, PlanarLayoutAndChannelStatistics)
{
    QImage img(3, 2, QImage::Format_Grayscale8);
    const int values[2][3] = {{0, 128, 255}, {10, 20, 30}};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            img.scanLine(y)[x] = uchar(values[y][x]);
    std::vector<float> buffer;
    TextDetector::normalize_(img, buffer);
    ASSERT_EQ(buffer.size(), 18u);
    const double mean[3] = {0.485, 0.456, 0.406};
    const double sd[3] = {0.229, 0.224, 0.225};
    for (int c = 0; c < 3; ++c)
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x) {
                // The constants are rounded to float before use, so the expected value comes out
                // bit-exact and EXPECT_EQ can compare. For 128 in channel 0: (0.502 - 0.485) /
                // 0.229 ≈ 0.074.
                const float expected = float((values[y][x] / 255.0 - double(float(mean[c]))) / double(float(sd[c])));
                // The index is plane, then row, then column: c = 1, y = 1, x = 2 is element 11.
                EXPECT_EQ(buffer[size_t(c * 6 + y * 3 + x)], expected) << c << "," << y << "," << x;
            }
}

TEST(DetectorMask, OnlyAProbabilityOfExactlyOneIsText)
{
    struct Row {
        float p;
        int grey;
    } rows[] = {
        {1.0f, 255},        {0.999f, 254}, {0.99999994f, 254}, {0.0f, 0}, {0.5f, 127},
        {2.0f, 254},        {-0.001f, 0},  {std::numeric_limits<float>::quiet_NaN(), 0},
        {std::numeric_limits<float>::infinity(), 0},
    };
    for (const Row& r : rows) {
        // A 1 x 1 map read from the address of a single float.
        const QImage mask = binarize_map(&r.p, 1, 1);
        EXPECT_EQ(mask.constScanLine(0)[0], r.grey) << r.p;
    }
    // Row-major: map[y * W + x] lands at (x, y).
    const float map[6] = {0, 1, 0, 0, 0, 1};
    // Index 1 of the row-major map is (1, 0) and index 5 is (2, 1); index 4 stays black.
    const QImage mask = binarize_map(map, 3, 2);
    EXPECT_EQ(mask.constScanLine(0)[1], 255);
    EXPECT_EQ(mask.constScanLine(1)[2], 255);
    EXPECT_EQ(mask.constScanLine(1)[1], 0);
}

TEST(DetectorContours, RegionsBecomePaddedBoxes)
{
    struct Row {
        const char* name;
        QList<QRect> regions; // white rectangles painted on a 200 x 100 mask
        QList<QRect> expected;
    } rows[] = {
        {"3x3 region dropped", {QRect(10, 10, 3, 3)}, {}},
        {"4x1 region kept", {QRect(10, 10, 4, 1)}, {QRect(QPoint(3, 10), QPoint(20, 10))}},
        {"1x4 region kept", {QRect(10, 10, 1, 4)}, {QRect(QPoint(3, 10), QPoint(17, 13))}},
        {"single region whatever its size", {QRect(50, 50, 4, 2)}, {QRect(QPoint(43, 50), QPoint(60, 51))}},
        // Padded areas 1000 (50 x 20) and 100 (20 x 5): ratio exactly 0.1 is dropped.
        {"ratio 0.1 dropped",
         {QRect(20, 10, 36, 20), QRect(120, 60, 6, 5)},
         {QRect(QPoint(13, 10), QPoint(62, 29))}},
        // Padded area 101 (101 x 1) against 1000 is kept, order of the scan.
        {"ratio above 0.1 kept",
         {QRect(20, 10, 36, 20), QRect(60, 80, 87, 1)},
         {QRect(QPoint(13, 10), QPoint(62, 29)), QRect(QPoint(53, 80), QPoint(153, 80))}},
        {"left edge gives a negative left", {QRect(0, 40, 10, 5)}, {QRect(QPoint(-7, 40), QPoint(16, 44))}},
        {"no white pixel", {}, {}},
        {"scan order is top row first",
         {QRect(150, 5, 10, 10), QRect(10, 30, 10, 10)},
         {QRect(QPoint(143, 5), QPoint(166, 14)), QRect(QPoint(3, 30), QPoint(26, 39))}},
    };
    for (const Row& r : rows) {
        QImage mask = black_mask(200, 100);
        for (const QRect& reg : r.regions)
            paint(mask, reg);
        EXPECT_EQ(TextDetector::findContours(mask), r.expected) << r.name;
    }
}

// The six diagonal pixels touch only at corners, so joining them needs 8-connectivity. Their 6 x 6
// bounds at 10..15 pad to x 3..22. The 254 square adds no box.
TEST(DetectorContours, DiagonalNeighboursJoinAndGreyIsNotWhite)
{
    QImage mask = black_mask(40, 40);
    // A diagonal staircase: 8-connected into one region 6 wide, 6 high.
    for (int i = 0; i < 6; ++i)
        paint(mask, QRect(10 + i, 10 + i, 1, 1));
    // 254 is not text.
    paint(mask, QRect(25, 25, 10, 10), 254);
    EXPECT_EQ(TextDetector::findContours(mask), QList<QRect>{QRect(QPoint(3, 10), QPoint(22, 15))});
}

// Each side moves out by trunc(area × ratio / perimeter). The 20 x 10 box's right edge goes from
// 119 to 125.
TEST(DetectorUnclip, GrowsByAreaOverPerimeter)
{
    struct Row {
        QRect box;
        double ratio;
        QRect expected;
    } rows[] = {
        // 20 x 10: trunc(200 * 2 / 60) = 6 on every side.
        {QRect(100, 50, 20, 10), 2.0, QRect(QPoint(94, 44), QPoint(125, 65))},
        // 18 x 1: trunc(18 * 2 / 38) = 0.
        {QRect(3, 10, 18, 1), 2.0, QRect(3, 10, 18, 1)},
        // 300 x 40 at 1.6: trunc(12000 * 1.6 / 680) = 28.
        {QRect(0, 0, 300, 40), 1.6, QRect(QPoint(-28, -28), QPoint(327, 67))},
    };
    for (const Row& r : rows)
        EXPECT_EQ(unclip(r.box, r.ratio), r.expected) << r.box.x() << "," << r.box.y();
    // unclipRects applies unclip to each box and keeps their order.
    EXPECT_EQ(unclipRects({QRect(100, 50, 20, 10), QRect(3, 10, 18, 1)}, 2.0),
              (QList<QRect>{QRect(QPoint(94, 44), QPoint(125, 65)), QRect(3, 10, 18, 1)}));
}

// Coordinates scale by ow/rw and oh/rh and truncate toward zero. 100 × 1920 / 928 ≈ 206.9 gives
// 206, -7 × 1920 / 928 ≈ -14.5 gives -14, and a height of 1 × 50 / 96 ≈ 0.52 gives 0.
TEST(DetectorScaleBack, TruncatesTowardZeroWithoutClipping)
{
    struct Row {
        QRect box;
        int rw, rh, ow, oh;
        QRect expected;
    } rows[] = {
        // 1920 x 1080 resized to 928 x 512.
        {QRect(100, 50, 200, 40), 928, 512, 1920, 1080, QRect(206, 105, 413, 84)},
        {QRect(-7, 10, 30, 8), 928, 512, 1920, 1080, QRect(-14, 21, 62, 16)},
        // Upscaled small image (100 x 50 at 96 x 96): a thin box goes to zero height.
        {QRect(10, 40, 50, 1), 96, 96, 100, 50, QRect(10, 20, 52, 0)},
        {QRect(0, 0, 96, 96), 96, 96, 100, 50, QRect(0, 0, 100, 50)},
    };
    for (const Row& r : rows)
        EXPECT_EQ(transformRects({r.box}, r.rw, r.rh, r.ow, r.oh), QList<QRect>{r.expected}) << r.box.x();
}

// The width is about w × 48 / h: 200 x 40 gives 240, and 1000 x 97 gives 495 from 494.8. It never
// drops below 16 and never exceeds 4800, which is 100 × 48.
TEST(RecogniserWidth, FollowsAspectWithinFloorAndCap)
{
    struct Row {
        int w, h, expected;
    } rows[] = {
        {200, 40, 240}, {100, 30, 160}, {640, 96, 320}, {1000, 97, 495}, {50, 100, 24},
        // Floor: the network refuses widths of 4 and below.
        {10, 100, 16}, {1, 48, 16}, {16, 48, 16}, {17, 48, 17},
        // Cap: 100 line heights.
        {10000, 10, 4800}, {4800, 48, 4800}, {4801, 48, 4800},
    };
    for (const Row& r : rows)
        EXPECT_EQ(rec_input_width(r.w, r.h, 48), r.expected) << r.w << "x" << r.h;
}

// Grey g becomes (g / 255 - 0.5) × 2 and is repeated in each of the requested planes. The second
// call reuses the buffer and expects exactly one entry, so the buffer is replaced, not appended
// to.
TEST(RecogniserNormalise, MapsGreyToMinusOneToOneInEveryPlane)
{
    QImage img(2, 1, QImage::Format_Grayscale8);
    img.scanLine(0)[0] = 0;
    img.scanLine(0)[1] = 255;
    std::vector<float> buffer;
    TextRecognizer::normalize_(img, 3, buffer);
    EXPECT_EQ(buffer, (std::vector<float>{-1, 1, -1, 1, -1, 1}));
    // The red component of a colour image is the grey level.
    QImage rgb(1, 1, QImage::Format_RGB32);
    rgb.setPixel(0, 0, qRgb(128, 0, 0));
    TextRecognizer::normalize_(rgb, 1, buffer);
    // 128 / 255 is rounded to float first, as in the detector test, so the comparison is exact.
    EXPECT_EQ(buffer, std::vector<float>{float((double(float(128 / 255.0)) - 0.5) * 2.0)});
}

// Per the rows, lines split on LF and one CR is removed from each line's end. A final LF adds no
// empty line, and a single space entry is appended. An empty file gives an empty list, with no
// space.
TEST(CharacterList, LinesThenASpace)
{
    using L = std::vector<std::string>;
    struct Row {
        const char* name;
        QByteArray bytes;
        L expected;
    } rows[] = {
        {"CR LF lines", "a\r\nb\r\nc\r\n", {"a", "b", "c", " "}},
        {"last line without LF", "a\nb", {"a", "b", " "}},
        {"empty lines kept", "a\n\nb\n", {"a", "", "b", " "}},
        {"one CR removed", "x\r\r\n", {"x\r", " "}},
        {"a lone LF is one empty line", "\n", {"", " "}},
        {"UTF-8 kept as bytes", "疗\n绚\n", {"疗", "绚", " "}},
        {"empty file", "", {}},
    };
    for (const Row& r : rows)
        EXPECT_EQ(parse_dictionary(r.bytes), r.expected) << r.name;
}

// Class 0 is the blank and class k names dict[k - 1]. In the first row, 5 gives the fifth entry,
// its repeat collapses, the blank lets 5 count again, and 3 gives the third entry. Classes past
// the list's end are skipped, and an empty list decodes to nothing.
TEST(CtcDecode, GreedyWithRepeatsAndBlanks)
{
    const std::vector<std::string> dict = {"一", "二", "三", "四", "五", " "};
    struct Row {
        const char* name;
        std::vector<int> classes;
        std::string expected;
    } rows[] = {
        {"repeats collapse, blank separates", {0, 5, 5, 0, 5, 3, 3}, "五五三"},
        {"all blank", {0, 0, 0}, ""},
        {"no steps", {}, ""},
        {"first step emitted", {1, 1, 2}, "一二"},
        {"last entry is a space", {6}, " "},
        {"classes beyond the list skipped", {7, 0, 700, 2}, "二"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(ctc_decode(r.classes, dict), r.expected) << r.name;
    EXPECT_EQ(ctc_decode({1, 2}, {}), "");
}

// Each row of 8 scores gives the index of its highest value. A tie keeps the first index, and a
// row where nothing beats the first value gives 0.
TEST(CtcDecode, BestClassTiesGoToTheLowestIndex)
{
    const float scores[] = {
        0.1f, 0.2f, 0.9f, 0.0f, 0.0f, 0.0f, 0.0f, 0.9f, // tie of 2 and 7
        -20000, -20000, -20000, -20000, -20000, -20000, -20000, -20000, // nothing above the start
        0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.5f, 0.0f,
    };
    EXPECT_EQ(argmax_steps(scores, 3, 8), (std::vector<int>{2, 0, 6}));
}

// A line's reading is taken again only for exactly its grey pixels: another
// stride is the same line; one pixel, or the same bytes in another shape, is not.
TEST(LineCache, OnlyTheSamePixelsGiveTheKeptReading)
{
    QImage line = black_mask(30, 8);
    paint(line, QRect(3, 2, 20, 4), 200);
    // Capacity 2; only the first line is stored here.
    LineCache cache(2);
    cache.add(LineCache::key_of(line), "kept");

    // The same 30 pixels per row laid 64 bytes apart; the other bytes are filled with 7 and are
    // not part of the view.
    QImage wide(64, 8, QImage::Format_Grayscale8); // the line's rows, 64 bytes apart
    wide.fill(7);
    for (int y = 0; y < 8; ++y)
        std::copy_n(line.constScanLine(y), 30, wide.scanLine(y));
    // A view over the wide buffer with a 64-byte stride must give the same key, so the key depends
    // only on the visible pixels.
    const QImage view(wide.constBits(), 30, 8, wide.bytesPerLine(), QImage::Format_Grayscale8);
    EXPECT_EQ(cache.find(LineCache::key_of(view)), std::optional<std::string>("kept"));

    QImage one_pixel = line.copy();
    // The last pixel of the last row goes from 0 to 1, and that alone must change the key.
    one_pixel.scanLine(7)[29] = 1;
    EXPECT_FALSE(cache.find(LineCache::key_of(one_pixel)));
    // The same 240 bytes in the same order, shaped as 15 x 16: each original row becomes two half
    // rows. The miss shows the key also covers the image's dimensions.
    QImage same_bytes(15, 16, QImage::Format_Grayscale8);
    for (int y = 0; y < 16; ++y)
        std::copy_n(line.constScanLine(y / 2) + (y % 2) * 15, 15, same_bytes.scanLine(y));
    EXPECT_FALSE(cache.find(LineCache::key_of(same_bytes)));
    // hits counts only the successful find, one of the three lookups.
    EXPECT_EQ(cache.hits(), 1u);
}

TEST(LineCache, DropsTheLineUsedLeastRecently)
{
    const auto line = [](int value) {
        QImage m = black_mask(10, 4);
        paint(m, QRect(1, 1, 8, 2), value);
        return LineCache::key_of(m);
    };
    LineCache cache(2);
    cache.add(line(1), "a");
    cache.add(line(2), "b");
    EXPECT_TRUE(cache.find(line(1))); // a is now the most recent
    cache.add(line(3), "c");          // b goes
    EXPECT_EQ(cache.find(line(1)), std::optional<std::string>("a"));
    EXPECT_FALSE(cache.find(line(2)));
    EXPECT_EQ(cache.find(line(3)), std::optional<std::string>("c"));
    cache.add(line(3), "c again"); // the same line kept once, with its new reading
    cache.add(line(4), "d");
    EXPECT_EQ(cache.find(line(3)), std::optional<std::string>("c again"));
    EXPECT_FALSE(cache.find(line(1)));
    // After clear no line is found.
    cache.clear();
    EXPECT_FALSE(cache.find(line(3)));
    EXPECT_FALSE(cache.find(line(4)));
}
