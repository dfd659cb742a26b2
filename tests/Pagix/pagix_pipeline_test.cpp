// The pipeline's parts with the real models: recogniser line height and
// widths, degenerate boxes, the detector's boxes, the recogniser's graph
// optimisation giving the same text as the network as stored, and lines
// read before.
#include "PPOCRCPP/PPOCR_onnx_strategy.h"
#include "PPOCRCPP/text_det.h"
#include "PPOCRCPP/text_rec.h"

#include "model_paths.h"
#include "text_image.h"

#include <gtest/gtest.h>

#include <memory>

using namespace pagix;
using pagixtest::model_file;

namespace {

// Renders one line at font size px onto the default 1920x200 band; busy switches to the striped
// background with outlined text, as render_text draws it.
QImage line_image(const QString& text, int px = 40, bool busy = false)
{
    pagixtest::TextImageSpec s;
    s.lines = {text};
    s.pixelSize = px;
    s.busy = busy;
    return pagixtest::render_text(s);
}

// The part of a one-line band the detector finds.
QImage text_crop(const QImage& band)
{
    TextDetector det(model_file("det.onnx"), false);
    const QList<QRect> boxes = det.detect(band);
    return boxes.size() == 1 ? band.copy(boxes.front()) : QImage();
}

// The whole pipeline over the built-in models.
std::unique_ptr<PPOCR_onnx_strategy> pipeline()
{
    // The pipeline and render_text both need a QGuiApplication, so one is made before the strategy
    // is built.
    pagixtest::ensure_gui_app();
    return std::make_unique<PPOCR_onnx_strategy>(model_file("rec.onnx").toUtf8(), model_file("det.onnx").toUtf8(),
                                                 model_file("cls.onnx").toUtf8(), model_file("keys.txt").toUtf8());
}

} // namespace

TEST(RecogniserModel, LineHeightComesFromTheNetworkAndCropsScaleToIt)
{
    TextRecognizer rec(model_file("rec.onnx"), model_file("keys.txt"), false);
    ASSERT_TRUE(rec.loaded()) << rec.info().toStdString();
    ASSERT_TRUE(rec.dictionaryLoaded());
    EXPECT_EQ(rec.imgH(), 48);
    // Each row is a crop size and its expected width once scaled to height 48 with the aspect
    // kept: 200x40 gives 200·48/40 = 240, 1000x97 gives 494.8 which comes out 495, and 3x48 would
    // stay 3 but comes out 16, the width floor the next test relies on.
    struct Row {
        int w, h, ew;
    } rows[] = {{200, 40, 240}, {100, 30, 160}, {640, 96, 320}, {1000, 97, 495}, {50, 100, 24}, {3, 48, 16}};
    for (const Row& r : rows) {
        QImage crop(r.w, r.h, QImage::Format_Grayscale8);
        // Only the output size is checked, so a flat grey fill is enough.
        crop.fill(100);
        EXPECT_EQ(rec.preprocess(crop).size(), QSize(r.ew, 48)) << r.w << "x" << r.h;
    }
}

TEST(RecogniserModel, NarrowAndEmptyCropsReadWithoutFailing)
{
    TextRecognizer rec(model_file("rec.onnx"), model_file("keys.txt"), false);
    ASSERT_TRUE(rec.loaded());
    // Without the width floor these would run the network at widths 1 to 4, which it refuses.
    for (const QSize size : {QSize(1, 48), QSize(4, 48), QSize(1, 100), QSize(2, 2)}) {
        QImage crop(size, QImage::Format_Grayscale8);
        crop.fill(200);
        EXPECT_NO_THROW(rec.predict_text(crop)) << size.width() << "x" << size.height();
    }
    // A null QImage reads as an empty string.
    EXPECT_EQ(rec.predict_text(QImage()), "");
}

TEST(RecogniserModel, GraphOptimisationKeepsTheText)
{
    pagixtest::ensure_gui_app();
    // The two recognisers differ only in the graph optimisation level, 0 against 3.
    SessionSettings plain;
    plain.recGraphOptimization = 0;
    SessionSettings optimised;
    optimised.recGraphOptimization = 3;
    TextRecognizer a(model_file("rec.onnx"), model_file("keys.txt"), false, plain);
    TextRecognizer b(model_file("rec.onnx"), model_file("keys.txt"), false, optimised);
    ASSERT_TRUE(a.loaded() && b.loaded());
    const QString lines[] = {
        QStringLiteral("今天天气很好"), QStringLiteral("He said we would talk tomorrow"),
        QStringLiteral("字幕识别 OCR 123"), QStringLiteral("春眠不觉晓，处处闻啼鸟。"),
    };
    for (const QString& text : lines)
        for (bool busy : {false, true}) {
            const QImage crop = text_crop(line_image(text, 36, busy));
            ASSERT_FALSE(crop.isNull()) << text.toStdString();
            // The two readings are compared with each other, not with the rendered text, so a
            // misreading the two share still passes.
            EXPECT_EQ(a.predict_text(crop), b.predict_text(crop)) << text.toStdString();
        }
}

TEST(DetectorModel, BoxesOfTwoLinesInReadingOrder)
{
    pagixtest::ensure_gui_app();
    TextDetector det(model_file("det.onnx"), false);
    ASSERT_TRUE(det.loaded()) << det.info().toStdString();
    pagixtest::TextImageSpec s;
    s.lines = {QStringLiteral("我们明天去北京"), QStringLiteral("今天天气很好")};
    s.pixelSize = 44;
    const QImage band = pagixtest::render_text(s);
    const QList<QRect> boxes = det.detect(band);
    ASSERT_EQ(boxes.size(), 2);
    // Boxes come in reading order, so the first line's box lies higher.
    EXPECT_LT(boxes[0].center().y(), boxes[1].center().y());
    // Both lines are centred: each box straddles the middle of the band.
    for (const QRect& b : boxes) {
        EXPECT_LT(b.left(), band.width() / 2);
        EXPECT_GT(b.right(), band.width() / 2);
        // At 44 px render_text gives each line a slot int(44·1.6) = 70 pixels high, so a box from
        // 30 to 90 high holds one line and not both.
        EXPECT_GE(b.height(), 30);
        EXPECT_LE(b.height(), 90);
    }
}

TEST(PipelineModel, DegenerateBoxesReadAsNothingAndKeepTheModelUsable)
{
    const auto pipe = pipeline();
    PPOCR_onnx_strategy& ocr = *pipe;
    ASSERT_TRUE(ocr.getIsOK()) << ocr.getOutInfo().toStdString();
    const QImage band = line_image(QStringLiteral("今天天气很好"), 48);
    QList<QRect> found;
    QList<QString> texts;
    // The box found for the whole line is kept so it can be fed back as the fourth box below.
    ocr.ocrMain(band, &texts, &found);
    ASSERT_EQ(texts, QList<QString>{QStringLiteral("今天天气很好")});
    // The third box's reading is not checked; only the first two must be empty.
    const QList<QRect> boxes = {
        QRect(100, 50, 0, 40),      // zero width
        QRect(100, 50, 300, 0),     // zero height
        QRect(-500, -500, 40, 40),  // wholly outside: a black crop
        found.front(),
    };
    QList<QString> out;
    QList<QRect> outBoxes;
    ocr.recognize_boxes(band, boxes, &out, &outBoxes);
    // There is one reading per given box, in the same order, even when the box is empty or outside
    // the image.
    ASSERT_EQ(out.size(), 4);
    EXPECT_EQ(out[0], QString());
    EXPECT_EQ(out[1], QString());
    EXPECT_EQ(out[3], QStringLiteral("今天天气很好"));
    EXPECT_EQ(outBoxes, boxes);
    // Degenerate boxes leave the strategy usable and with no error text.
    EXPECT_TRUE(ocr.getIsOK()) << ocr.getOutInfo().toStdString();
    EXPECT_EQ(ocr.getOutInfo(), QString());
}

// A line with exactly the pixels of one read before takes that reading
// without the network; a line differing in one pixel is read again.
TEST(PipelineModel, ALineReadBeforeTakesItsReading)
{
    const auto pipe = pipeline();
    PPOCR_onnx_strategy& ocr = *pipe;
    ASSERT_TRUE(ocr.getIsOK()) << ocr.getOutInfo().toStdString();
    const QImage band = line_image(QStringLiteral("今天天气很好"), 48);
    QList<QRect> found;
    QList<QString> first;
    ocr.ocrMain(band, &first, &found);
    ASSERT_EQ(first, QList<QString>{QStringLiteral("今天天气很好")});
    // The first reading of this band runs the network and records no cache hit.
    EXPECT_EQ(ocr.line_cache_hits(), 0u);

    QList<QString> again;
    // A null box list is accepted; the identical band is served from the line cache, raising the
    // hits to one.
    ocr.ocrMain(band, &again, nullptr);
    EXPECT_EQ(again, first);
    EXPECT_EQ(ocr.line_cache_hits(), 1u);

    QImage touched = band.copy();
    const QPoint p = found.front().center();
    // Format_Grayscale8 holds one byte per pixel, so index x of the row is pixel x; flipping its
    // lowest bit changes a single grey level by one.
    touched.scanLine(p.y())[p.x()] ^= 0x01;
    QList<QString> touched_texts;
    // The text is the same, but the hit count staying at one shows the changed line went through
    // the network again.
    ocr.recognize_boxes(touched, found, &touched_texts, nullptr);
    EXPECT_EQ(touched_texts, first);
    EXPECT_EQ(ocr.line_cache_hits(), 1u) << "a line one pixel apart is read again";
}
