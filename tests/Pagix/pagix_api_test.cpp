// libPagix through its public API with the real built-in models: exact text of
// rendered subtitle images, buffer checks, failures during OCR, concurrent calls
// on one wrapper, exported constants.
#include "Pagix/PagixConstants.h"
#include "Pagix/PagixOCRWrapper.h"

#include "model_paths.h"
#include "text_image.h"

#include <gtest/gtest.h>

#include <QByteArray>

#include <cstring>
#include <thread>
#include <vector>

using pagixtest::model_file;
using pagixtest::render_text;
using pagixtest::TextImageSpec;

namespace {

// One wrapper over the built-in model folder is shared by every test of this fixture. It is built
// once before the first test and deleted after the last, so a test that leaves it failed affects
// every test that runs after it.
class PagixApi : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The application setup comes before any test renders an image. The paths go in as
        // recogniser, detector, classifier and character list, the same order PagixRunFailure
        // swaps.
        pagixtest::ensure_gui_app();
        ocr = new PagixOCRWrapper(model_file("rec.onnx"), model_file("det.onnx"), model_file("cls.onnx"),
                                  model_file("keys.txt"));
    }
    static void TearDownTestSuite()
    {
        delete ocr;
        ocr = nullptr;
    }
    // Passes the image's own buffer with its total byte size and its bytesPerLine, which can be
    // larger than the width when rows are padded, so the wrapper has to step by the stride it is
    // given.
    static QStringList read(const QImage& img)
    {
        return ocr->ocrWithNSData(img.constBits(), size_t(img.sizeInBytes()), quint64(img.width()),
                                  quint64(img.height()), quint64(img.bytesPerLine()));
    }
    static PagixOCRWrapper* ocr;
};
// Null outside the suite, set only between SetUpTestSuite and TearDownTestSuite.
PagixOCRWrapper* PagixApi::ocr = nullptr;

// Sets only the lines, pixel size and busy background. Width and height keep TextImageSpec's
// defaults unless a caller overrides them, as the 1280 x 720 frame does.
TextImageSpec band(QStringList lines, int px = 48, bool busy = false)
{
    TextImageSpec s;
    s.lines = std::move(lines);
    s.pixelSize = px;
    s.busy = busy;
    return s;
}

} // namespace

// A clean load reports OK and leaves the info text empty.
TEST_F(PagixApi, BuiltInModelLoads)
{
    EXPECT_TRUE(ocr->getIsOK());
    EXPECT_EQ(ocr->getOutInfo(), QString());
}

// Each row compares the whole string list, padding spaces included, so any shift in box padding
// changes the expected text.
TEST_F(PagixApi, ReadsRenderedSubtitlesExactly)
{
    // A full-size frame with two lines over a busy background, the case closest to a video still.
    TextImageSpec frame = band({QStringLiteral("他说这件事情明天再谈"), QStringLiteral("He said we would talk tomorrow")}, 40, true);
    frame.width = 1280;
    frame.height = 720;
    TextImageSpec small = band({QStringLiteral("你好")}, 40);
    small.width = 640;
    small.height = 100;
    struct Row {
        const char* name;
        TextImageSpec spec;
        QStringList expected;
    } rows[] = {
        {"Chinese, one line", band({QStringLiteral("今天天气很好")}), {QStringLiteral("今天天气很好")}},
        // The box's padding reads as a space on either side of Latin text.
        {"English, one line", band({QStringLiteral("Hello World")}), {QStringLiteral(" Hello World ")}},
        {"Chinese and English, two lines",
         band({QStringLiteral("我们明天去北京"), QStringLiteral("We go to Beijing tomorrow")}, 44),
         {QStringLiteral("我们明天去北京"), QStringLiteral(" We go to Beijing tomorrow ")}},
        {"two Chinese lines",
         band({QStringLiteral("春眠不觉晓"), QStringLiteral("处处闻啼鸟")}, 44),
         {QStringLiteral("春眠不觉晓"), QStringLiteral("处处闻啼鸟 ")}},
        {"busy background", band({QStringLiteral("这是一个测试字幕")}, 48, true), {QStringLiteral("这是一个测试字幕")}},
        {"whole frame, busy, two lines", frame,
         {QStringLiteral("他说这件事情明天再谈"), QStringLiteral(" He said we would talk tomorrow")}},
        {"small image", small, {QStringLiteral("你好")}},
    };
    // The row's name is printed on a failure so the failing case can be found.
    for (const Row& r : rows) {
        const QImage img = render_text(r.spec);
        EXPECT_EQ(read(img), r.expected) << r.name;
    }
    EXPECT_TRUE(ocr->getIsOK());
}

// Copies the image row by row into a buffer whose rows are 37 bytes longer than the image is wide.
// Only a reader that steps by the stride it is given, and not by the width, sees the original
// picture.
TEST_F(PagixApi, RowStrideWiderThanWidth)
{
    const QImage img = render_text(band({QStringLiteral("今天天气很好")}));
    const int stride = img.width() + 37;
    // Padding bytes are white: read as pixels they would change the image.
    QByteArray data(stride * img.height(), char(255));
    // Copying width bytes per row treats the rendered image as one byte per pixel, the same layout
    // the exact-size check below relies on.
    for (int y = 0; y < img.height(); ++y)
        std::memcpy(data.data() + qsizetype(y) * stride, img.constScanLine(y), size_t(img.width()));
    // This is the QByteArray overload, which takes the buffer's size from the array instead of a
    // separate argument.
    EXPECT_EQ(ocr->ocrWithNSData(data, quint64(img.width()), quint64(img.height()), quint64(stride)),
              QStringList{QStringLiteral("今天天气很好")});
}

// An empty lines list draws only the background. Neither a flat nor a busy one may yield text, and
// a read that finds nothing is not an error.
TEST_F(PagixApi, NoTextGivesAnEmptyList)
{
    TextImageSpec flat = band({});
    EXPECT_EQ(read(render_text(flat)), QStringList());
    flat.busy = true;
    EXPECT_EQ(read(render_text(flat)), QStringList());
    EXPECT_TRUE(ocr->getIsOK());
}

// Each row is wrong in one way and must give an empty list without setting the failure flag or
// writing info text.
TEST_F(PagixApi, BadBufferArgumentsGiveAnEmptyListAndKeepTheModelUsable)
{
    // 640 x 100 bytes is 64000, the size every row below measures against.
    const QByteArray data(640 * 100, char(16));
    // Worked cases: 100 rows of 640 need 64000 bytes, so 63999 is one short and 101 rows need
    // 64640. 16385 is one past 16384. A stride of 2^62 times 4 rows is 2^64, which wraps to 0 in
    // 64-bit arithmetic. 2^32 + 640 cut to 32 bits is 640, which would fit the buffer.
    struct Row {
        const char* name;
        const std::uint8_t* data;
        size_t size;
        std::uint64_t w, h, bpr;
    } rows[] = {
        {"null data", nullptr, 64000, 640, 100, 640},
        {"zero width", reinterpret_cast<const std::uint8_t*>(data.constData()), 64000, 0, 100, 640},
        {"zero height", reinterpret_cast<const std::uint8_t*>(data.constData()), 64000, 640, 0, 640},
        {"bytes per row below width", reinterpret_cast<const std::uint8_t*>(data.constData()), 64000, 640, 100, 639},
        {"buffer one byte short", reinterpret_cast<const std::uint8_t*>(data.constData()), 63999, 640, 100, 640},
        {"rows beyond the buffer", reinterpret_cast<const std::uint8_t*>(data.constData()), 64000, 640, 101, 640},
        {"width above the limit", reinterpret_cast<const std::uint8_t*>(data.constData()), 64000, 16385, 1, 16385},
        {"height above the limit", reinterpret_cast<const std::uint8_t*>(data.constData()), 64000, 1, 16385, 1},
        {"bytes per row overflowing", reinterpret_cast<const std::uint8_t*>(data.constData()), 64000, 640, 4,
         (std::uint64_t(1) << 62)},
        {"sizes beyond 32 bits", reinterpret_cast<const std::uint8_t*>(data.constData()), 64000,
         (std::uint64_t(1) << 32) + 640, 100, (std::uint64_t(1) << 32) + 640},
    };
    for (const Row& r : rows)
        EXPECT_EQ(ocr->ocrWithNSData(r.data, r.size, r.w, r.h, r.bpr), QStringList()) << r.name;
    // Refused arguments leave the wrapper OK with no info text; only a network failure while
    // running changes those, as PagixRunFailure shows.
    EXPECT_TRUE(ocr->getIsOK());
    EXPECT_EQ(ocr->getOutInfo(), QString());
    // The exact size is accepted.
    const QImage img = render_text(band({QStringLiteral("你好")}));
    // Stride equals width here and the buffer is exactly width times height bytes, the boundary
    // the "one byte short" row sits one below.
    QByteArray exact(reinterpret_cast<const char*>(img.constBits()), img.width() * img.height());
    EXPECT_EQ(ocr->ocrWithNSData(exact, quint64(img.width()), quint64(img.height()), quint64(img.width())),
              QStringList{QStringLiteral("你好")});
}

TEST_F(PagixApi, ConcurrentCallsOnOneWrapperGiveTheSingleThreadResults)
{
    // Three images with different text, so a thread handed another call's result would be caught.
    const QImage images[] = {
        render_text(band({QStringLiteral("今天天气很好")})),
        render_text(band({QStringLiteral("我们明天去北京"), QStringLiteral("We go to Beijing tomorrow")}, 44)),
        render_text(band({QStringLiteral("这是一个测试字幕")}, 48, true)),
    };
    // The single-thread readings are the reference, not literal text, so this test checks
    // agreement between threads and not accuracy.
    std::vector<QStringList> expected;
    for (const QImage& img : images)
        expected.push_back(read(img));
    constexpr int kThreads = 4;
    constexpr int kRounds = 2;
    std::vector<std::vector<QStringList>> got(kThreads);
    std::vector<std::thread> threads;
    // Thread t starts at image t mod 3 and walks the images in order twice, so the threads start
    // on different images; thread 1 reads images 1, 2, 0, 1, 2, 0.
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int r = 0; r < kRounds; ++r)
                for (size_t i = 0; i < std::size(images); ++i)
                    got[size_t(t)].push_back(read(images[(i + size_t(t)) % std::size(images)]));
        });
    for (auto& th : threads)
        th.join();
    // The k-th result of thread t is checked against image (k + t) mod 3, the index the thread
    // read; for thread 1, k = 2 is image 0.
    for (int t = 0; t < kThreads; ++t)
        for (size_t k = 0; k < got[size_t(t)].size(); ++k)
            EXPECT_EQ(got[size_t(t)][k], expected[(k + size_t(t)) % std::size(images)]) << "thread " << t;
    // Concurrent reads leave the shared wrapper OK.
    EXPECT_TRUE(ocr->getIsOK());
}

// Networks that load but fail when run: the detector's network run on the
// recogniser's 48-pixel lines, or the recogniser's network on the detector's input.
TEST(PagixRunFailure, OnnxRuntimeFailureDuringOcrIsReportedAndStaysReported)
{
    // The rendered image is the same for both rows; only the networks differ.
    pagixtest::ensure_gui_app();
    const QImage img = render_text(band({QStringLiteral("今天天气很好")}));
    struct Row {
        const char* name;
        QString rec, det;
    } rows[] = {
        {"detection network as recogniser", model_file("det.onnx"), model_file("det.onnx")},
        {"recognition network as detector", model_file("rec.onnx"), model_file("rec.onnx")},
    };
    for (const Row& r : rows) {
        // The classifier and character list are the built-in ones; only the recogniser and
        // detector paths vary.
        PagixOCRWrapper w(r.rec, r.det, model_file("cls.onnx"), model_file("keys.txt"));
        // Both files are valid networks, so the load succeeds and the mismatch only shows when a
        // network runs. ASSERT ends the test here if it does not, instead of reporting an
        // unrelated OCR failure.
        ASSERT_TRUE(w.getIsOK()) << r.name << ": " << w.getOutInfo().toStdString();
        const QImage& i = img;
        EXPECT_EQ(w.ocrWithNSData(i.constBits(), size_t(i.sizeInBytes()), quint64(i.width()), quint64(i.height()),
                                  quint64(i.bytesPerLine())),
                  QStringList())
            << r.name;
        // A failure while running turns getIsOK false.
        EXPECT_FALSE(w.getIsOK()) << r.name;
        const QString info = w.getOutInfo();
        // Both rows expect the same det header line, even the one where the recogniser network is
        // the swapped one.
        EXPECT_TRUE(info.startsWith(QStringLiteral("识别中错误(det)\n"))) << r.name << ": " << info.toStdString();
        EXPECT_TRUE(info.endsWith(QStringLiteral("\n")));
        // The header followed by an empty line is the shortest possible text, so a longer one
        // carries a runtime message.
        EXPECT_GT(info.size(), QStringLiteral("识别中错误(det)\n\n").size()) << r.name;
        // Further calls still run (and fail again); the flag never comes back.
        w.ocrWithNSData(i.constBits(), size_t(i.sizeInBytes()), quint64(i.width()), quint64(i.height()),
                        quint64(i.bytesPerLine()));
        EXPECT_FALSE(w.getIsOK());
        // The info text accumulates: the second failure appends a second header instead of
        // replacing the first.
        EXPECT_EQ(w.getOutInfo().count(QStringLiteral("识别中错误(det)\n")), 2) << r.name;
    }
}

TEST(PagixConstants, ExportedValues)
{
    EXPECT_EQ(ORGANIZATION_Name, QStringLiteral("trelk"));
    EXPECT_EQ(APPLICATION_Name, QStringLiteral("kivocr"));
    EXPECT_EQ(QSettings_KEY_PPselection_gpu_Device_location, QStringLiteral("PPOCRSetting/gpu_Device_location"));
    EXPECT_EQ(QSettings_KEY_PPselection_modelFolder_name, QStringLiteral("PPOCRSetting/modelFolder_name"));
    EXPECT_EQ(MY_DIY_Color_MAIN, QStringLiteral("#24A5DE"));
    EXPECT_EQ(PagixVersionNumber, 1.0);
    EXPECT_STREQ(reinterpret_cast<const char*>(PagixVersionString), "@(#)PROGRAM:Pagix  PROJECT:KIV_OCR-1\n");
    EXPECT_TRUE(MAC_INIT_PATH.empty());
    // _HOMEDir is compared with HOME only when the variable is set; without it the check is
    // skipped.
    const char* home = std::getenv("HOME");
    if (home) {
        EXPECT_STREQ(_HOMEDir, home);
    }
}
