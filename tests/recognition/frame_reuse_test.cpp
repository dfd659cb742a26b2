// A frame run that gives sampled frames whose subtitle band did not change
// the last recognised frame's recognition: its items must be those of a run
// that reads every sampled frame, on moving pictures behind the text, text
// that changes by one character and text that fades, with both engines.
#include "platform/frame_reader.h"
#include "recognition/My_video_subORC.h"
#include "recognition/PagixOCRAdapter.h"
#include "recognition/frame_reuse.h"
#include "recognition/ppocr_alerts.h"
#include "recognition/speech_alerts.h"

#include "burnt_subtitles.h"
#include "drawn_caption.h"
#include "item_key.h"
#include "recognition_runs.h"
#include "test_media.h"

#include <gtest/gtest.h>

#include <QDir>

#include <chrono>
#include <cstring>

namespace {

const QString kBuiltin = QStringLiteral(KIV_BUILTIN_MODEL_DIR);
using Caption = kivtest::DrawnCaption;

const QString kOutlined = QStringLiteral("fontcolor=white:borderw=3:bordercolor=black");

// The frame size, the text's size and its distance from the bottom.
struct Frame {
    int width = 640, height = 360, font = 30, margin = 40;
};

// At 25 fps: `background` (a lavfi source taking size and rate) with the
// captions drawn in `style` (white with a black border by default) near the bottom.
QString captioned_video(const QString& name, const QString& background, double seconds,
                        const QList<Caption>& captions, const QString& style = kOutlined, const Frame& frame = {})
{
    const QDir media(QString(KIV_TEST_TMP) + "/media");
    media.mkpath(".");
    const std::optional<QString> filters = kivtest::caption_filters(media.absolutePath(), name, captions, style,
                                                                     frame.font, frame.margin);
    if (!filters)
        return {};
    // A background given as a whole filter chain starts with its source.
    const qsizetype chain = background.indexOf(',');
    const QString head = chain < 0 ? background : background.left(chain);
    const QString source = head + (head.contains('=') ? ":" : "=")
        + QString("size=%1x%2:rate=25").arg(frame.width).arg(frame.height) + (chain < 0 ? QString() : background.mid(chain));
    return kivtest::make_media(name, {"-f", "lavfi", "-i", source, "-t", QString::number(seconds), "-vf",
                                      *filters, "-c:v", "libx264", "-preset", "veryfast", "-pix_fmt",
                                      "yuv420p"});
}

const QString kTestsrc = QStringLiteral("testsrc2");
const QString kGradients = QStringLiteral("gradients=c0=0x204080:c1=0xe0c020:c2=0x40a040:c3=0x802020:speed=0.05:seed=1");
const QString kMandelbrot = QStringLiteral("mandelbrot=end_pts=100:end_scale=0.01");

struct Video {
    const char* name;
    QString path;
    int min_reused; // sampled frames that must take an earlier recognition
};

QList<Video> test_set()
{
    const QString zh1 = QString::fromUtf8("你今天晚上还回来吃饭吗");
    const QString zh2 = QString::fromUtf8("你今天晚上还回来吃面吗"); // one character changed
    return {
        {"moving test pattern, one character changes",
         captioned_video("reuse_testsrc.mp4", kTestsrc, 6,
                         {{0.3, 1.9, "Hello there my friend"},
                          {2.1, 3.5, zh1},
                          {3.5, 4.7, zh2},
                          {4.7, 5.9, "We leave at 7 pm"}}),
         0}, // the picture moves on every frame: every band is read
        {"moving gradients, one letter changes",
         captioned_video("reuse_gradients.mp4", kGradients, 5,
                         {{0.2, 1.3, "We leave at 7 pm"}, {1.3, 4.8, "We leave at 8 pm"}}),
         0},
        {"detailed moving picture",
         captioned_video("reuse_mandelbrot.mp4", kMandelbrot, 4,
                         {{0.3, 1.8, "See you again next spring"}, {2.2, 3.8, zh1}}),
         0},
        {"still black picture, thin Latin text appears after a blank band",
         captioned_video("reuse_black.mp4", QStringLiteral("color=black"), 5,
                         {{0.4, 1.8, zh1}, {2.2, 3.4, "See you at the station"}, {3.6, 4.8, "Room 12 is on the left"}}),
         10},
        {"plain text without outline over a moving picture, one character changes",
         captioned_video("reuse_plain.mp4", kGradients, 5,
                         {{0.3, 1.6, "We leave at 7 pm"}, {1.6, 3.0, "We leave at 8 pm"}, {3.2, 4.7, zh1}},
                         QStringLiteral("fontcolor=white")),
         0},
        {"yellow text with a drop shadow over a detailed moving picture",
         captioned_video("reuse_shadow.mp4", kMandelbrot, 4,
                         {{0.2, 1.8, zh1}, {1.8, 3.8, zh2}},
                         QStringLiteral("fontcolor=yellow:shadowcolor=black:shadowx=2:shadowy=2")),
         0},
        {"fading text",
         captioned_video("reuse_fades.mp4", kGradients, 5,
                         {{0.2, 2.4, "The lights are fading", 0.6}, {2.6, 4.8, zh1, 0.6}}),
         0},
        {"slow fades over a still dark picture",
         captioned_video("reuse_slow_fades.mp4", QStringLiteral("color=0x202830"), 6,
                         {{0.2, 2.8, "Slowly the light comes back", 1.0}, {3.0, 5.8, zh2, 1.0}}),
         2}, // only the shown, unfading parts stand still
        {"fades over the moving test pattern",
         captioned_video("reuse_testsrc_fades.mp4", kTestsrc, 5,
                         {{0.2, 2.4, "The lights are fading", 0.8}, {2.6, 4.8, zh1, 0.8}}),
         0},
    };
}

class FrameReuseTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        scratch_ = kivtest::scratch_dir();
        kivtest::use_scratch_settings(scratch_, kBuiltin);
        set_speech_alerts(std::make_shared<kivtest::CountingSpeechAlerts>());
        set_ppocr_alerts(nullptr);
    }
    void TearDown() override
    {
        set_speech_alerts(nullptr);
        kivtest::restore_model_folders();
    }

    struct Outcome {
        My_sub_ok_list_t items;
        my_sub_list_t frames;
        My_video_subORC::FrameRunCounts counts;
    };
    Outcome run(const QString& path, enumIdentification_engine engine, bool reuse, qint64 interval = 5,
                const QRectF& crop = QRectF(0, 260, 640, 100))
    {
        auto job = My_video_subORC::init_url(MediaAsset::open(QUrl::fromLocalFile(path)));
        job->set_frameNumber_orc(interval);
        job->engine_type_obj().selected_engine = engine;
        job->set_Identification_engine(qint64(engine));
        job->set_recognitionLanguages({"zh-Hans", "en-US"});
        job->set_cropRect(crop);
        job->set_reuse_unchanged_frames(reuse);
        kivtest::RunRecorder d;
        d.job = job.get();
        job->set_delegate(&d);
        Outcome out;
        if (!job->start_run()) {
            ADD_FAILURE() << "run refused";
            return out;
        }
        // Every frame of a detailed picture read by the sanitizer build on a
        // loaded machine takes minutes: this bounds a hang, not the speed.
        EXPECT_TRUE(d.wait_complete(1, std::chrono::seconds(600)));
        job->group().wait();
        job->set_delegate(nullptr);
        EXPECT_EQ(job->status(), status_completed) << job->out_info_str().toStdString();
        out.items = job->my_sub_ok_list().value_or(My_sub_ok_list_t{});
        out.frames = job->sub_list();
        out.counts = job->frame_run_counts();
        return out;
    }

    QString scratch_;
};

std::string describe(const My_sub_ok_list_t& items)
{
    std::string s;
    for (const My_sub_ok_ptr& i : items)
        s += QString("[%1-%2 %3] ").arg(i->in_time.seconds()).arg(i->out_time.seconds()).arg(i->text).toStdString();
    return s;
}

} // namespace

TEST_F(FrameReuseTest, ItemsAreThoseOfReadingEveryFrame)
{
    for (const auto engine : {enumIdentification_engine::pp_OCRCPP, enumIdentification_engine::apple_Vision}) {
        for (const Video& v : test_set()) {
            SCOPED_TRACE(std::string(engine == enumIdentification_engine::pp_OCRCPP ? "PP-OCR: " : "Tesseract: ")
                         + v.name);
            ASSERT_FALSE(v.path.isEmpty());
            const Outcome every = run(v.path, engine, false);
            const Outcome reused = run(v.path, engine, true);
            EXPECT_EQ(every.counts.reused, 0);
            EXPECT_EQ(every.counts.recognised, every.frames.size());
            EXPECT_EQ(reused.counts.recognised + reused.counts.reused, every.counts.recognised);
            EXPECT_GE(reused.counts.reused, v.min_reused);
            // One frame result per sampled frame, at the same times.
            ASSERT_EQ(reused.frames.size(), every.frames.size());
            for (qsizetype i = 0; i < every.frames.size(); ++i) {
                EXPECT_EQ(reused.frames[i]->time, every.frames[i]->time);
                // PP-OCR's reading of one line varies in white space from frame
                // to frame; a reused frame repeats the reference's.
                EXPECT_EQ(kivtest::without_space(reused.frames[i]->text_list.join("")),
                          kivtest::without_space(every.frames[i]->text_list.join("")))
                    << every.frames[i]->time.seconds() << " s";
            }
            SCOPED_TRACE("every frame: " + describe(every.items) + "\nreused: " + describe(reused.items));
            // The merged item's text is the reading most of its frames share.
            // A reused frame repeats a reading two frames agreed on exactly,
            // where reading it might have placed a space elsewhere: white space
            // may differ in a short item.
            EXPECT_EQ(kivtest::item_keys(reused.items), kivtest::item_keys(every.items));
            EXPECT_FALSE(every.items.isEmpty());
        }
    }
}

namespace {

using EngineAndInterval = std::tuple<enumIdentification_engine, int>;

// "PPOCR_interval5": a case's engine and interval as its name.
std::string engine_and_interval(const ::testing::TestParamInfo<EngineAndInterval>& p)
{
    return std::string(std::get<0>(p.param) == enumIdentification_engine::pp_OCRCPP ? "PPOCR" : "Tesseract")
        + "_interval" + std::to_string(std::get<1>(p.param));
}

} // namespace

// With a small interval neighbouring sampled frames are nearly the same
// picture, misread alike, and a fade spans many of them. One case per engine
// and interval, so that they run side by side.
class FrameReuseIntervalTest : public FrameReuseTest,
                               public ::testing::WithParamInterface<EngineAndInterval> {};

TEST_P(FrameReuseIntervalTest, SmallIntervalsGiveTheItemsOfReadingEveryFrame)
{
    const auto [engine, interval] = GetParam();
    for (const Video& v : test_set()) {
        SCOPED_TRACE(std::string(v.name));
        const Outcome every = run(v.path, engine, false, interval);
        const Outcome reused = run(v.path, engine, true, interval);
        SCOPED_TRACE("every frame: " + describe(every.items) + "\nreused: " + describe(reused.items));
        EXPECT_EQ(kivtest::item_keys(reused.items), kivtest::item_keys(every.items));
    }
}

INSTANTIATE_TEST_SUITE_P(EnginesAndIntervals, FrameReuseIntervalTest,
                         ::testing::Combine(::testing::Values(enumIdentification_engine::pp_OCRCPP,
                                                              enumIdentification_engine::apple_Vision),
                                            ::testing::Values(1, 2)),
                         engine_and_interval);

// Ordinary subtitle styles on high-resolution video, where the band is tall
// and the strokes thin next to it: a character changed over a still picture,
// thin Latin text without outline, grey text a little above a grey picture,
// slow fades. Reading every frame reads them; reuse must give the same items,
// times included. One case per engine and interval, side by side.
class FrameReuseHardTest : public FrameReuseTest,
                           public ::testing::WithParamInterface<EngineAndInterval> {};

TEST_P(FrameReuseHardTest, ItemsAreThoseOfReadingEveryFrame)
{
    const auto [engine, interval] = GetParam();
    // A still, detailed picture.
    const QString photo = QStringLiteral("color=c=0x607080,noise=alls=90:allf=u,gblur=sigma=3");
    const Frame hd{1920, 1080, 48, 60};
    const Frame thin{1280, 720, 22, 50};
    const Frame grey{1280, 720, 36, 45};
    const QRectF hd_band(0, 860, 1920, 220), sd_band(0, 580, 1280, 140);
    const struct Case {
        const char* name;
        QString path;
        QRectF crop;
        bool tesseract_reads = true; // Tesseract finds no text in grey on grey, with or without reuse
    } cases[] = {
        {"1080p, one character changes over a still picture",
         captioned_video("reuse_hd_onechar.mp4", photo, 5,
                         {{0.3, 2.5, QString::fromUtf8("下午两点见")}, {2.5, 4.7, QString::fromUtf8("下午三点见")}},
                         QStringLiteral("fontcolor=white:borderw=2:bordercolor=black"), hd),
         hd_band},
        {"720p, thin Latin text without outline, one digit changes",
         captioned_video("reuse_thin_digit.mp4", QStringLiteral("color=0x606060"), 5,
                         {{0.3, 2.5, "Room 12 is on the left"}, {2.5, 4.7, "Room 13 is on the left"}},
                         QStringLiteral("fontcolor=white"), thin),
         sd_band},
        {"grey text 32 levels above a still grey picture",
         captioned_video("reuse_grey.mp4", QStringLiteral("color=0x505050"), 5,
                         {{0.3, 2.5, QString::fromUtf8("他明天早上出发")}, {2.5, 4.7, QString::fromUtf8("她明天早上出发")}},
                         QStringLiteral("fontcolor=0x707070"), grey),
         sd_band, false},
        {"1 s fades without outline on a flat picture",
         captioned_video("reuse_flat_fades.mp4", QStringLiteral("color=0x404040"), 6,
                         {{0.2, 2.8, "The lights are fading", 1.0}, {3.0, 5.8, "Slowly they come back", 1.0}},
                         QStringLiteral("fontcolor=white"), thin),
         sd_band},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.path.isEmpty());
        const Outcome every = run(c.path, engine, false, interval, c.crop);
        const Outcome reused = run(c.path, engine, true, interval, c.crop);
        SCOPED_TRACE("every frame: " + describe(every.items) + "\nreused: " + describe(reused.items));
        if (engine == enumIdentification_engine::pp_OCRCPP || c.tesseract_reads) {
            EXPECT_FALSE(every.items.isEmpty());
            EXPECT_GT(reused.counts.reused, 0);
        }
        EXPECT_EQ(kivtest::item_keys(reused.items), kivtest::item_keys(every.items));
    }
}

INSTANTIATE_TEST_SUITE_P(EnginesAndIntervals, FrameReuseHardTest,
                         ::testing::Combine(::testing::Values(enumIdentification_engine::pp_OCRCPP,
                                                              enumIdentification_engine::apple_Vision),
                                            ::testing::Values(1, 5)),
                         engine_and_interval);

// Which sampled bands take the last reading, over tables of bands, and what
// a frame that takes it is handed.
TEST(FrameReuse, TakesTheReadingOfTheSamePixelsOnly)
{
    QImage a(64, 16, QImage::Format_Grayscale8);
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            a.scanLine(y)[x] = uchar((x * 7 + y * 13) % 251);
    QImage one_level = a.copy();
    one_level.scanLine(9)[40] ^= 1;
    // The same pixels with longer lines (other padding).
    QImage wide(80, 16, QImage::Format_Grayscale8);
    wide.fill(200);
    for (int y = 0; y < a.height(); ++y)
        std::memcpy(wide.scanLine(y), a.constScanLine(y), std::size_t(a.width()));
    const QImage padded(wide.constBits(), 64, 16, wide.bytesPerLine(), QImage::Format_Grayscale8);
    const QImage b = a.mirrored(true, false);
    const QImage colour = a.convertToFormat(QImage::Format_ARGB32);

    const struct Row {
        const char* name;
        QList<QImage> bands;
        const char* taken; // per band: 'R' read, 'C' takes the last reading
    } rows[] = {
        {"the same pixels, then others", {a, a.copy(), b, b, a}, "RCRCR"},
        {"one level of one pixel", {a, one_level, a}, "RRR"},
        {"other padding, same pixels", {a, padded}, "RC"},
        {"compared with the last band read, not the last sampled", {a, a, a, b, a}, "RCCRR"},
        {"another size or format", {a, a.copy(0, 0, 63, 16), colour, colour}, "RRRC"},
        {"no pixels", {QImage(), QImage()}, "RR"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        FrameReuse reuse;
        std::string taken;
        for (const QImage& band : r.bands)
            taken += reuse.same_as_last_read(band) ? 'C' : 'R';
        EXPECT_EQ(taken, r.taken);
    }

    // Delivery: a frame that takes a reading gets the last one read, at its own time.
    FrameReuse reuse;
    FrameOutcome first, copy, second, copy2;
    first.time = MediaTime::make(0, 25);
    first.pp_lines = QStringList{"Room 12"};
    copy.time = MediaTime::make(5, 25);
    copy.reused = true;
    second.time = MediaTime::make(10, 25);
    second.pp_lines = QStringList{"Room 13"};
    copy2 = copy;
    copy2.time = MediaTime::make(15, 25);
    for (FrameOutcome* o : {&first, &copy, &second, &copy2})
        reuse.take_reading(*o);
    EXPECT_EQ(copy.pp_lines, QStringList{"Room 12"});
    EXPECT_EQ(copy.time, MediaTime::make(5, 25));
    EXPECT_TRUE(copy.reused);
    EXPECT_EQ(copy2.pp_lines, QStringList{"Room 13"});
    EXPECT_FALSE(second.reused);
}

// What reuse stands on: over a still picture the decoder gives the same
// pixels frame after frame, and a picture that moves never does.
TEST(FrameReuse, DecodedBandsOfAStillPictureAreTheSame)
{
    const QList<Caption> captions{{0.0, 1.0, "Room 12 is on the left"}, {1.0, 2.0, "Room 13 is on the left"}};
    const QString still = captioned_video("reuse_still_bands.mp4", QStringLiteral("color=0x303840"), 2, captions);
    const QString moving = captioned_video("reuse_moving_bands.mp4", kGradients, 2, captions);
    ASSERT_FALSE(still.isEmpty());
    ASSERT_FALSE(moving.isEmpty());
    const auto bands = [](const QString& path) {
        std::vector<QImage> out;
        auto reader = FrameReader::open(QUrl::fromLocalFile(path), QRectF(0, 260, 640, 100), FramePixelFormat::Planar420);
        while (auto f = reader->next())
            out.push_back(f->luma.copy());
        return out;
    };
    const std::vector<QImage> s = bands(still), m = bands(moving);
    ASSERT_EQ(s.size(), 50u);
    ASSERT_EQ(m.size(), 50u);
    EXPECT_TRUE(FrameReuse::same_pixels(s[10], s[15]));
    EXPECT_FALSE(FrameReuse::same_pixels(s[20], s[30])) << "one digit changed";
    EXPECT_FALSE(FrameReuse::same_pixels(m[10], m[15])) << "the picture moved";
}

// A range that starts late in the file is not decoded from the start, and the
// frames recognised are still every n-th counted from the file's first frame.
TEST_F(FrameReuseTest, LateRangeKeepsTheFrameCount)
{
    // A first frame at 0.1 s: the count starts at the third grid time.
    const QString path = kivtest::make_media(
        "reuse_late_range.mp4", {"-f", "lavfi", "-i", "testsrc2=size=160x90:rate=25:duration=30", "-vf",
                                 "setpts=PTS+0.1/TB", "-c:v", "libx264", "-g", "50", "-pix_fmt", "yuv420p"});
    ASSERT_FALSE(path.isEmpty());
    std::vector<MediaTime> grid;
    const auto whole = FrameReader::open(QUrl::fromLocalFile(path), QRectF(0, 0, 160, 90), FramePixelFormat::BGRA);
    while (auto f = whole->next(false))
        grid.push_back(f->time);
    ASSERT_GT(grid.size(), 700u);

    const MediaTimeRange range{MediaTime::from_seconds(20.02, 600), MediaTime::from_seconds(3, 600)};
    for (const qint64 n : {qint64(5), qint64(7)}) {
        SCOPED_TRACE(n);
        std::vector<MediaTime> expected;
        for (size_t k = 0; k < grid.size(); ++k)
            if (qint64(k) % n == 0 && range.start <= grid[k] && grid[k] <= range.end())
                expected.push_back(grid[k]);
        auto job = My_video_subORC::init_url(MediaAsset::open(QUrl::fromLocalFile(path)));
        job->engine_type_obj().selected_engine = enumIdentification_engine::apple_Vision;
        job->set_cropRect(QRectF(0, 60, 160, 30));
        job->set_frameNumber_orc(n);
        job->set_timeRange(range);
        kivtest::RunRecorder d;
        d.job = job.get();
        job->set_delegate(&d);
        ASSERT_TRUE(job->start_run());
        ASSERT_TRUE(d.wait_complete(1));
        job->group().wait();
        job->set_delegate(nullptr);
        EXPECT_EQ(job->status(), status_completed) << job->out_info_str().toStdString();
        std::vector<MediaTime> got;
        for (const my_sub_ptr& s : job->sub_list())
            got.push_back(s->time);
        EXPECT_EQ(got, expected);
        // Nothing before the range was read: no progress below zero.
        ASSERT_FALSE(d.progress.empty());
        for (float p : d.progress)
            EXPECT_GE(p, 0.0f);
        EXPECT_FLOAT_EQ(d.progress.back(), 1.0f);
    }
}

// Progress is reported about ten times a second however fast frames pass,
// and the last value is always reported.
TEST_F(FrameReuseTest, ProgressIsReportedAtMostTenTimesASecond)
{
    const QString path = kivtest::make_media("reuse_progress.mp4", {"-f", "lavfi", "-i", "color=black:size=64x48:rate=25",
                                                                    "-frames:v", "2000", "-c:v", "libx264", "-pix_fmt",
                                                                    "yuv420p"});
    ASSERT_FALSE(path.isEmpty());
    auto job = My_video_subORC::init_url(MediaAsset::open(QUrl::fromLocalFile(path)));
    job->engine_type_obj().selected_engine = enumIdentification_engine::apple_Vision;
    job->set_cropRect(QRectF(0, 0, 64, 48));
    job->set_frameNumber_orc(25);
    kivtest::RunRecorder d;
    d.job = job.get();
    job->set_delegate(&d);
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(job->start_run());
    ASSERT_TRUE(d.wait_complete(1));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    job->group().wait();
    job->set_delegate(nullptr);
    EXPECT_EQ(job->status(), status_completed);
    EXPECT_EQ(job->sub_list().size(), 80);
    // The start (0.01), the first frame, then at most one per 100 ms, and the last.
    EXPECT_GE(d.progress.size(), 3u);
    EXPECT_LE(double(d.progress.size()), 3 + seconds * 10 + 1) << seconds << " s";
    EXPECT_FLOAT_EQ(d.progress.back(), job->out_progress());
    EXPECT_NEAR(d.progress.back(), 1999.0 / 2000.0, 1e-3);
}
