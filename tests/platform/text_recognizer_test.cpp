#include "platform/frame_reader.h"
#include "platform/subtitle_text_image.h"
#include "platform/text_recognizer.h"
#include "burnt_subtitles.h"
#include "subtitle_band.h"
#include "subtitle_matrix.h"
#include "subtitle_styles.h"
#include "test_media.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>

#include <algorithm>
#include <cstdlib>
#include <future>
#include <random>
#include <thread>

namespace {

// Fonts need a GUI application (offscreen platform, set by the test environment).
void ensure_app()
{
    static int argc = 1;
    static char name[] = "text_recognizer_test";
    static char* argv[] = {name, nullptr};
    if (!QGuiApplication::instance())
        new QGuiApplication(argc, argv); // lives for the whole test program
}

// A band read with the languages its subtitle was made in.
TextRecognitionResult read_band(const QImage& image, const QStringList& languages)
{
    TextRecognitionRequest req;
    req.recognitionLanguages = languages;
    return req.perform(image);
}

// How far the closest of the lines read is from a line wanted.
int closest_distance(const QString& want, const QStringList& got)
{
    int best = int(want.size());
    for (const QString& g : got)
        best = std::min(best, kivtest::edit_distance(want, g));
    return best;
}

// One frame of an ffmpeg test source as a subtitle background.
QImage ffmpeg_background(const QString& name, const QString& source)
{
    const QString path = kivtest::make_media(name, {"-f", "lavfi", "-i", source, "-frames:v", "1"});
    QImage img(path);
    EXPECT_FALSE(img.isNull()) << path.toStdString();
    return img;
}

struct BandCase {
    const char* what;
    QStringList lines;
    QStringList languages;
    int pixel_size;
    QColor fill;
    int background; // 0..3 made in process, 4 testsrc2, 5 mandelbrot
    bool grey;      // hand over the luma plane, as the PP-OCR frame path has it
};

QImage band_for(const BandCase& c)
{
    QImage bg;
    if (c.background == 4)
        bg = ffmpeg_background("band_testsrc2.png", "testsrc2=s=1920x200");
    else if (c.background == 5)
        bg = ffmpeg_background("band_mandelbrot.png", "mandelbrot=s=1920x200");
    else
        bg = kivtest::make_background(c.background, 1920, 200, 42);
    kivtest::BandStyle style;
    style.pixel_size = c.pixel_size;
    style.fill = c.fill;
    QImage band = kivtest::render_band(bg, c.lines, style);
    return c.grey ? band.convertToFormat(QImage::Format_Grayscale8) : band;
}

const QColor yellow(255, 235, 60);

std::vector<BandCase> band_cases()
{
    return {
        {"chinese one line over testsrc2", {QString::fromUtf8("别担心，一切都会好起来的")}, {"zh-Hans"}, 44, Qt::white, 4, false},
        {"chinese two lines over noise",
         {QString::fromUtf8("你今天晚上还回来吃饭吗？"), QString::fromUtf8("我们明天早上八点在车站见面")}, {"zh-Hans"}, 36, Qt::white, 0, false},
        {"small chinese over a gradient with bright blobs", {QString::fromUtf8("谢谢你一直陪在我身边")}, {"zh-Hans"}, 24, Qt::white, 1, false},
        {"yellow chinese over shapes, grey frame", {QString::fromUtf8("这本书是我爷爷留给我的")}, {"zh-Hans"}, 40, yellow, 2, true},
        {"english one line over mandelbrot", {"Don't worry, everything will be fine."}, {"en-US"}, 48, Qt::white, 5, false},
        {"english two lines over shapes",
         {"We will meet at the station at eight.", "Hurry up! The train is about to leave."}, {"en-US"}, 34, yellow, 2, false},
        {"small english over noise", {"Thank you for staying by my side."}, {"en-US"}, 26, Qt::white, 0, false},
        {"bilingual lines, chinese language",
         {QString::fromUtf8("我一直相信你会回来的"), "I always believed you would come back."}, {"zh-Hans"}, 34, Qt::white, 1, false},
        {"english words inside a chinese line", {QString::fromUtf8("我们明天一起去New York看看吧")}, {"zh-Hans"}, 40, Qt::white, 2, false},
    };
}

class TextRecognizer : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ensure_app(); }
};

TEST_F(TextRecognizer, ReadsSubtitleBandsExactly)
{
    for (const BandCase& c : band_cases()) {
        TextRecognitionRequest req;
        req.recognitionLanguages = c.languages;
        const TextRecognitionResult r = req.perform(band_for(c));
        ASSERT_TRUE(r.ok) << c.what << ": " << r.reason.toStdString();
        EXPECT_EQ(r.lines(), c.lines) << c.what << "\n  got: " << r.lines().join(" | ").toStdString();
    }
}

// A line that libass renders in a way Tesseract misreads at the usual size
// (哭 as 闫, with less confidence than the other characters), over the testsrc2
// frame where it was met: the doubtful line is read again and comes out right.
TEST_F(TextRecognizer, DoubtfulLinesAreReadAgainAtAnotherSize)
{
    const QString line = QString::fromUtf8("你知道她为什么哭吗");
    const QString srt = kivtest::write_file("cry.srt", kivtest::truth_srt({{0, 3600, line}}).toUtf8());
    const QString filter = "select=eq(n\\,937)," + kivtest::subtitles_filter(srt, 16) + ",crop=1920:200:0:880";
    const QString png = kivtest::make_media(
        "libass_band_cry.png", {"-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=25", "-vf", filter, "-frames:v", "1"});
    ASSERT_FALSE(png.isEmpty());
    const QImage band(png);
    for (const QImage& image : {band, band.convertToFormat(QImage::Format_Grayscale8)}) {
        TextRecognitionRequest req;
        req.recognitionLanguages = {"zh-Hans"};
        const TextRecognitionResult r = req.perform(image);
        ASSERT_TRUE(r.ok) << r.reason.toStdString();
        EXPECT_EQ(r.lines(), QStringList{line}) << (image.isGrayscale() ? "grey" : "colour")
                                                << "\n  got: " << r.lines().join(" | ").toStdString();
    }
}

// A line burnt in by libass over a picture and subsampled to 4:2:0 as video
// frames are, read with one language: one line, at most one wrong character
// in ten. `look` replaces the white outlined look's "Outline=2,Shadow=0".
void expect_burnt_line_read(const char* what, const QString& source, const QString& look, const QString& line,
                            const char* language)
{
    // Media are made once per build under their name: the name says what is in them.
    const QString name = QString("no_outline_%1").arg(QString(what).replace(' ', '_'));
    const QString srt = kivtest::write_file(name + ".srt", kivtest::truth_srt({{0, 10, line}}).toUtf8());
    QString subtitles = kivtest::subtitles_filter(srt, 14);
    subtitles.replace("Outline=2,Shadow=0", look);
    const QString png = kivtest::make_media(name + ".png",
                                            {"-filter_complex", source + "," + subtitles
                                                 + ",crop=1280:150:0:570,format=yuv420p",
                                             "-frames:v", "1"});
    ASSERT_FALSE(png.isEmpty()) << what;
    TextRecognitionRequest req;
    req.recognitionLanguages = {language};
    const TextRecognitionResult r = req.perform(QImage(png));
    ASSERT_TRUE(r.ok) << r.reason.toStdString();
    EXPECT_EQ(r.lines().size(), 1) << what << "\n  got: " << r.lines().join(" | ").toStdString();
    if (r.lines().size() == 1) {
        EXPECT_LE(kivtest::edit_distance(r.lines().first(), line), std::max<qsizetype>(1, line.size() / 10))
            << what << "\n  got: " << r.lines().first().toStdString();
    }
}

// White text without outline, plain or with only a drop shadow: over the test
// pattern's bright yellow and blue bars, where it stands out by its lack of
// colour more than by its brightness, and over a busy picture of pale specks
// and pink glow, whose specks pass for glyphs in numbers.
TEST_F(TextRecognizer, ReadsTextWithoutOutlineOverPictures)
{
    const QString busy = "color=c=0xe080c0:s=1280x720[g];"
                         "life=s=213x120:ratio=0.15:seed=21:life_color=#e8e0a0:death_color=#000000:mold=0,"
                         "scale=1280:720:flags=bicubic[l];[g][l]blend=all_mode=lighten";
    const QString plain = "Outline=0,Shadow=0", shadow = "Outline=0,Shadow=2";
    expect_burnt_line_read("plain over yellow and blue bars", "testsrc2=s=1280x720", plain,
                           QString::fromUtf8("今天的天气真不错"), "zh-Hans");
    expect_burnt_line_read("shadow over yellow and blue bars", "testsrc2=s=1280x720", shadow, "The weather is nice.",
                           "en-US");
    expect_burnt_line_read("plain over pale specks and glow", busy, plain, QString::fromUtf8("外面下着大雨别出去了"),
                           "zh-Hans");
    expect_burnt_line_read("shadow over pale specks and glow", busy, shadow, "Please close the door.", "en-US");
}

// Grey text in a see-through grey box over a photo-like picture, which stands
// out from the box by less than the picture's own brightness varies: the
// outlined kinds find it in the same place but broken, and read nothing of
// it; the lifted kind's own lines of that place are read too.
TEST_F(TextRecognizer, ReadsGreyTextInASeeThroughBoxOverAPhoto)
{
    const QString photo = "color=c=0x607080:s=107x60,noise=alls=90:allf=u:all_seed=17,scale=1280:720:flags=bicubic,"
                          "eq=contrast=1.4:saturation=0.9";
    const QString grey_box = "BorderStyle=3,Outline=3,Shadow=0,PrimaryColour=&H00B0B0B0,OutlineColour=&H60404040,"
                             "BackColour=&H60404040";
    expect_burnt_line_read("grey in a grey box over a photo", photo, grey_box, "I always believed you would come back.",
                           "en-US");
}

TEST_F(TextRecognizer, LinesComeTopToBottomWithTheirBoxes)
{
    const BandCase c = band_cases()[1];
    TextRecognitionRequest req;
    req.recognitionLanguages = c.languages;
    const TextRecognitionResult r = req.perform(band_for(c));
    ASSERT_EQ(r.observations.size(), 2);
    const QRect image(0, 0, 1920, 200);
    for (const auto& o : r.observations) {
        EXPECT_TRUE(image.contains(o.box)) << o.box.x() << "," << o.box.y() << " " << o.box.width() << "x" << o.box.height();
        EXPECT_GT(o.confidence, 0.5f);
        EXPECT_LE(o.confidence, 1.0f);
        // Text of 36 px: boxes about that tall, centred in the band.
        EXPECT_GT(o.box.height(), 20);
        EXPECT_LT(o.box.height(), 70);
        EXPECT_NEAR(o.box.center().x(), 960, 60);
    }
    EXPECT_LT(r.observations[0].box.bottom(), r.observations[1].box.top());
}

TEST_F(TextRecognizer, PicturesWithoutSubtitlesGiveNoLines)
{
    QImage black(1920, 200, QImage::Format_ARGB32);
    black.fill(Qt::black);
    QImage white(640, 120, QImage::Format_Grayscale8);
    white.fill(255);
    // Only flat specks: bright dashes one pixel high, ringed by black, give
    // parts but no glyph tall enough to make a line.
    QImage dashes = black.copy();
    for (int i = 0; i < 40; ++i)
        for (int x = 0; x < 12; ++x)
            for (const QColor& c : {QColor(255, 0, 0), QColor(255, 255, 255)})
                dashes.setPixelColor(40 + 45 * i + x, c == QColor(255, 0, 0) ? 60 : 140, c);
    const struct {
        const char* what;
        QImage image;
    } rows[] = {
        {"black frame", black},
        {"white frame", white},
        {"tiny frame", QImage(2, 2, QImage::Format_ARGB32)},
        {"flat specks", dashes},
        // White shapes on a dark ground have dark rims too, but are no text.
        {"bright shapes", kivtest::make_background(2, 1920, 200, 3)},
        {"testsrc2 with its own small print", ffmpeg_background("band_testsrc2.png", "testsrc2=s=1920x200")},
        {"mandelbrot", ffmpeg_background("band_mandelbrot.png", "mandelbrot=s=1920x200")},
    };
    for (const auto& row : rows) {
        TextRecognitionRequest req;
        req.recognitionLanguages = {"zh-Hans"};
        const TextRecognitionResult r = req.perform(row.image);
        EXPECT_TRUE(r.ok) << row.what;
        EXPECT_TRUE(r.lines().isEmpty()) << row.what << ": " << r.lines().join(" | ").toStdString();
    }
}

TEST_F(TextRecognizer, NullImageFailsWithReason)
{
    TextRecognitionRequest req;
    const TextRecognitionResult r = req.perform(QImage());
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.reason.isEmpty());
    EXPECT_TRUE(r.observations.isEmpty());
}

TEST_F(TextRecognizer, DarkTextOnALightPageIsReadWithAndWithoutIsolation)
{
    // Dark text on a light page has no bright glyphs with dark outlines, but
    // stands out as dark glyphs ringed by light: the isolation finds it (and
    // reads no garbage from the letters' bright counters), as the raw reading does.
    QImage page(900, 120, QImage::Format_ARGB32);
    page.fill(Qt::white);
    kivtest::BandStyle style;
    style.fill = Qt::black;
    style.outline = Qt::black;
    style.outline_width = 0.01;
    style.family = "DejaVu Sans";
    style.pixel_size = 40;
    const QImage img = kivtest::render_band(page, {"Plain printed text"}, style);
    TextRecognitionRequest req;
    req.recognitionLanguages = {"en-US"};
    EXPECT_EQ(req.perform(img).lines(), QStringList{"Plain printed text"}) << req.perform(img).lines().join(" | ").toStdString();
    req.subtitle_text = false;
    EXPECT_EQ(req.perform(img).lines(), QStringList{"Plain printed text"});
}

// Frames as the frame source gives them: an H.264 video with a burnt-in
// subtitle, decoded, cropped to the subtitle band, as BGRA and as the luma plane.
TEST_F(TextRecognizer, ReadsDecodedVideoFrames)
{
    const QStringList lines = {QString::fromUtf8("他们已经等了整整三个小时"), "They have been waiting for three hours."};
    kivtest::BandStyle style;
    style.pixel_size = 36;
    const QImage picture = kivtest::render_band(ffmpeg_background("frame_testsrc2.png", "testsrc2=s=1280x400"), lines, style);
    const QString png = kivtest::scratch_dir() + "/subtitled.png";
    ASSERT_TRUE(picture.save(png));
    const QString video = kivtest::make_media(
        "subtitled_h264.mp4", {"-loop", "1", "-i", png, "-t", "0.4", "-r", "5", "-c:v", "libx264", "-pix_fmt", "yuv420p"});
    ASSERT_FALSE(video.isEmpty());
    const QRectF band(0, 200, 1280, 200);
    for (const FramePixelFormat format : {FramePixelFormat::BGRA, FramePixelFormat::Planar420}) {
        const auto reader = FrameReader::open(QUrl::fromLocalFile(video), band, format);
        ASSERT_EQ(reader->status(), FrameReader::Status::Reading) << reader->error().toStdString();
        const std::optional<VideoFrame> frame = reader->next();
        ASSERT_TRUE(frame && frame->has_pixels());
        const QImage& image = format == FramePixelFormat::BGRA ? frame->image : frame->luma;
        ASSERT_EQ(image.size(), QSize(1280, 200));
        TextRecognitionRequest req;
        req.recognitionLanguages = {"zh-Hans"};
        const TextRecognitionResult r = req.perform(image);
        ASSERT_TRUE(r.ok) << r.reason.toStdString();
        EXPECT_EQ(r.lines(), lines) << (format == FramePixelFormat::BGRA ? "BGRA" : "luma")
                                    << "\n  got: " << r.lines().join(" | ").toStdString();
    }
}

TEST(TextRecognitionLanguages, MapInstalledLanguagesInOrder)
{
    const struct {
        QStringList codes;
        QString expected;
    } rows[] = {
        {{"zh-Hans"}, "chi_sim+eng"},                 // English mixed into Chinese subtitles
        {{"zh-Hans", "en-US"}, "chi_sim+eng"},
        {{"ja-JP", "zh-Hans"}, "jpn+chi_sim+eng"},
        {{"en-US", "zh-Hant", "ja-JP", "ko-KR"}, "eng+chi_tra+jpn+kor"},
        {{"en-US", "en-US"}, "eng"},                   // one language named twice
        {{"en-GB", "de-DE"}, "deu"},                   // a code the platform does not list
        {{"fr-FR", "de-DE", "es-ES", "it-IT", "pt-BR", "ru-RU"}, "fra+deu+spa+ita+por+rus"},
        {{"vi-VT", "ko-KR"}, "kor+eng"},               // Vietnamese data is not installed
        {{"xx-YY"}, "eng"},                            // unknown: fall back to English
        {{"vi-VT"}, "eng"},
        {{}, "eng"},
    };
    for (const auto& row : rows) {
        TextRecognitionRequest req;
        req.recognitionLanguages = row.codes;
        EXPECT_EQ(req.engine_languages(), row.expected) << row.codes.join(",").toStdString();
    }
}

TEST_F(TextRecognizer, UninstalledLanguageFallsBackToEnglish)
{
    const BandCase c = band_cases()[4];
    TextRecognitionRequest req;
    req.recognitionLanguages = {"vi-VT", "xx"};
    const TextRecognitionResult r = req.perform(band_for(c));
    ASSERT_TRUE(r.ok) << r.reason.toStdString();
    EXPECT_EQ(r.lines(), c.lines);
}

TEST_F(TextRecognizer, UnreadableLanguageDataFailsWithReason)
{
    QTemporaryDir data;
    QFile bad(data.filePath("eng.traineddata"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write(QByteArray(4096, 'x'));
    bad.close();
    const QByteArray old = qgetenv("TESSDATA_PREFIX");
    auto restore = [&] {
        if (old.isEmpty())
            qunsetenv("TESSDATA_PREFIX");
        else
            qputenv("TESSDATA_PREFIX", old);
    };
    // A new thread: this thread may hold an English engine already.
    std::async(std::launch::async, [&] {
        TextRecognitionRequest req;
        req.recognitionLanguages = {"en-US"};
        const QImage img = kivtest::make_background(3, 100, 50, 0);
        qputenv("TESSDATA_PREFIX", data.path().toLocal8Bit());
        const TextRecognitionResult r = req.perform(img);
        restore();
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(r.reason.contains("eng")) << r.reason.toStdString();
        EXPECT_TRUE(r.observations.isEmpty());
        // A failed load is not kept: with the data back, the same thread reads.
        EXPECT_TRUE(req.perform(img).ok);
    }).get();
    restore();
}

TEST_F(TextRecognizer, EachThreadMakesOneEnginePerLanguageSet)
{
    const QImage img = band_for(band_cases()[6]);
    std::async(std::launch::async, [&] {
        auto perform = [&](QStringList langs) {
            TextRecognitionRequest req;
            req.recognitionLanguages = langs;
            return req.perform(img);
        };
        const int before = TextRecognitionRequest::engines_created();
        perform({"en-US"});
        EXPECT_EQ(TextRecognitionRequest::engines_created(), before + 1);
        perform({"en-US", "en-GB"}); // same engine language set
        perform({"en-US"});
        EXPECT_EQ(TextRecognitionRequest::engines_created(), before + 1);
        perform({"fr-FR"});
        EXPECT_EQ(TextRecognitionRequest::engines_created(), before + 2);
        perform({"en-US"});
        EXPECT_EQ(TextRecognitionRequest::engines_created(), before + 2);
        // Another thread makes its own.
        std::async(std::launch::async, [&] { perform({"en-US"}); }).get();
        EXPECT_EQ(TextRecognitionRequest::engines_created(), before + 3);
    }).get();
}

TEST_F(TextRecognizer, ConcurrentThreadsReadAsOneThreadDoes)
{
    const std::vector<BandCase> cases = band_cases();
    std::vector<QImage> images;
    for (const auto& c : cases)
        images.push_back(band_for(c));
    auto read_all = [&](size_t first) {
        std::vector<QStringList> out(cases.size());
        for (size_t k = 0; k < cases.size(); ++k) {
            const size_t i = (first + k) % cases.size(); // threads in different orders
            TextRecognitionRequest req;
            req.recognitionLanguages = cases[i].languages;
            out[i] = req.perform(images[i]).lines();
        }
        return out;
    };
    const std::vector<QStringList> sequential = read_all(0);
    std::vector<std::future<std::vector<QStringList>>> runs;
    for (size_t t = 0; t < 3; ++t)
        runs.push_back(std::async(std::launch::async, read_all, t * 2));
    for (auto& run : runs)
        EXPECT_EQ(run.get(), sequential);
}

int process_threads()
{
    return int(QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

// Tesseract's OpenMP must not start teams of threads even when the user has not
// set OMP_THREAD_LIMIT (which libgomp reads before main). Checked in a child
// process started without the variable: reading in a new thread starts no
// OpenMP worker threads.
TEST_F(TextRecognizer, OpenMpStartsNoTeamsWithoutTheLimitVariable)
{
    const BandCase c = band_cases()[6];
    if (qEnvironmentVariableIsSet("KIV_OPENMP_CHILD")) {
        const QImage img = band_for(c);
        std::thread([&] {
            // A team's threads stay in the calling thread's pool until it ends.
            const int before = process_threads();
            TextRecognitionRequest req;
            req.recognitionLanguages = c.languages;
            EXPECT_EQ(req.perform(img).lines(), c.lines);
            EXPECT_EQ(process_threads(), before);
        }).join();
        EXPECT_STREQ(std::getenv("OMP_THREAD_LIMIT"), "1");
        return;
    }
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("OMP_THREAD_LIMIT");
    env.insert("KIV_OPENMP_CHILD", "1");
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QFileInfo("/proc/self/exe").symLinkTarget(),
                {"--gtest_filter=TextRecognizer.OpenMpStartsNoTeamsWithoutTheLimitVariable"});
    ASSERT_TRUE(child.waitForFinished(120000));
    const QByteArray out = child.readAll();
    EXPECT_EQ(child.exitCode(), 0) << out.toStdString();
    EXPECT_TRUE(out.contains("[  PASSED  ] 1 test")) << out.toStdString();
}

// Common subtitle looks burnt in by libass (outlined in white, yellow and light
// colours, plain, with only a drop shadow, black on a white box), Chinese and
// English, one line and two lines with a short second line, over moving
// pictures: every line is read, with at most one wrong character in ten.
class SubtitleStyles : public ::testing::TestWithParam<QString> {
protected:
    static void SetUpTestSuite() { ensure_app(); }
};

TEST_P(SubtitleStyles, EveryLineIsRead)
{
    QString error;
    const QList<kivtest::StyledBand> bands = kivtest::styled_bands(QString(KIV_TEST_TMP) + "/media", &error, GetParam());
    ASSERT_EQ(bands.size(), 4) << error.toStdString();
    for (const kivtest::StyledBand& b : bands) {
        const TextRecognitionResult r = read_band(b.image, b.languages);
        ASSERT_TRUE(r.ok) << r.reason.toStdString();
        const QStringList got = r.lines();
        ASSERT_EQ(got.size(), b.lines.size()) << "want: " << b.lines.join(" | ").toStdString()
                                              << "\n  got: " << got.join(" | ").toStdString();
        for (qsizetype i = 0; i < got.size(); ++i)
            EXPECT_LE(kivtest::edit_distance(got[i], b.lines[i]), std::max<qsizetype>(1, b.lines[i].size() / 10))
                << "want: " << b.lines[i].toStdString() << "\n  got: " << got[i].toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Looks, SubtitleStyles, ::testing::ValuesIn(kivtest::subtitle_style_names()),
                         [](const auto& row) { return row.param.toStdString(); });

TEST(SubtitleTextImage, KeepsTheShortLineOfATwoLineSubtitle)
{
    ensure_app();
    kivtest::BandStyle style;
    style.pixel_size = 36;
    for (const QStringList& lines : {QStringList{QString::fromUtf8("我们明天早上八点在车站见面吧"), QString::fromUtf8("好的")},
                                     QStringList{QString::fromUtf8("走吧"), QString::fromUtf8("我们明天早上八点在车站见面吧")},
                                     QStringList{"We will meet at the station at eight.", "OK."}}) {
        const QImage band = kivtest::render_band(kivtest::make_background(1, 1920, 200, 5), lines, style);
        const QList<SubtitleTextLine> found = isolate_subtitle_lines(band);
        ASSERT_EQ(found.size(), 2) << lines.join(" | ").toStdString();
        EXPECT_LT(found[0].source_box.bottom(), found[1].source_box.top());
        TextRecognitionRequest req;
        req.recognitionLanguages = {lines.first().at(0).unicode() < 128 ? "en-US" : "zh-Hans"};
        EXPECT_EQ(req.perform(band).lines(), lines);
    }
}

// A short line in a smaller size under a sentence, with outlined specks of
// the picture a little apart from its glyphs (on each side, and far out to
// one side): the specks are no part of the short line, and a one-character
// line stays one character.
TEST(SubtitleTextImage, SpecksApartFromAShortLineAreLeftOut)
{
    ensure_app();
    struct Row {
        const char* sentence;
        const char* short_line;
        const char* language;
        bool one_character;
    };
    const Row rows[] = {{"我们明天早上八点在车站见面吧", "行", "zh-Hans", true},
                        {"我从来没有见过这么美的地方", "没问题", "zh-Hans", false},
                        {"We will meet at the station at eight.", "Sure.", "en-US", false}};
    for (const Row& row : rows) {
        kivtest::BandStyle sentence_style, short_style;
        sentence_style.pixel_size = 60;
        sentence_style.bottom_margin = 80;
        short_style.pixel_size = 44;
        short_style.bottom_margin = 20;
        QImage band = kivtest::render_band(kivtest::make_background(3, 1920, 220, 1), {QString::fromUtf8(row.sentence)},
                                           sentence_style);
        band = kivtest::render_band(band, {QString::fromUtf8(row.short_line)}, short_style);
        const QList<SubtitleTextLine> before = isolate_subtitle_lines(band);
        ASSERT_EQ(before.size(), 2) << row.short_line;
        const QRect glyphs = before[1].source_box;
        // Specks: white dots ringed by black, a little apart and far out.
        {
            QPainter p(&band);
            p.setPen(QPen(Qt::black, 3));
            p.setBrush(Qt::white);
            for (const int x : {glyphs.left() - 40, glyphs.right() + 30, glyphs.right() + 160})
                p.drawEllipse(QPoint(x, glyphs.center().y()), 5, 5);
        }
        const QList<SubtitleTextLine> found = isolate_subtitle_lines(band);
        ASSERT_EQ(found.size(), 2) << row.short_line;
        EXPECT_TRUE(found[1].beside_only) << row.short_line;
        EXPECT_LE(std::abs(found[1].source_box.left() - glyphs.left()), 2) << row.short_line;
        EXPECT_LE(std::abs(found[1].source_box.right() - glyphs.right()), 2) << row.short_line;
        EXPECT_EQ(found[1].lone_character, row.one_character) << row.short_line;
        EXPECT_EQ(read_band(band, {row.language}).lines(),
                  QStringList({QString::fromUtf8(row.sentence), QString::fromUtf8(row.short_line)}));
    }
}

TEST(SubtitleTextImage, EachLookHasItsKind)
{
    ensure_app();
    // Dark text on a light box is found as dark glyphs, not as the box's holes.
    QImage picture = kivtest::make_background(0, 1200, 160, 9);
    {
        QPainter p(&picture);
        p.fillRect(QRect(300, 50, 600, 70), Qt::white);
    }
    kivtest::BandStyle dark;
    dark.fill = Qt::black;
    dark.outline = Qt::white;
    dark.outline_width = 0.01;
    dark.pixel_size = 40;
    dark.bottom_margin = 50;
    const QImage boxed = kivtest::render_band(picture, {"Plain printed text"}, dark);
    const QList<SubtitleTextHypothesis> hypotheses = subtitle_text_hypotheses(boxed);
    ASSERT_FALSE(hypotheses.isEmpty());
    EXPECT_EQ(hypotheses.first().kind, SubtitleTextKind::dark_on_light);
    ASSERT_EQ(hypotheses.first().lines.size(), 1);
    EXPECT_NEAR(hypotheses.first().lines[0].source_box.center().x(), 600, 20);
    // Outlined white text is read first as what it is.
    kivtest::BandStyle outlined;
    outlined.pixel_size = 40;
    const QImage band = kivtest::render_band(kivtest::make_background(2, 1920, 200, 3), {"Hurry up!"}, outlined);
    const QList<SubtitleTextHypothesis> outlined_hypotheses = subtitle_text_hypotheses(band);
    ASSERT_FALSE(outlined_hypotheses.isEmpty());
    EXPECT_EQ(outlined_hypotheses.first().kind, SubtitleTextKind::light_outlined);
}

// Dark text in opaque light boxes over a light picture strewn with dark
// specks, which pass for glyphs as the text does (dark, ringed by light): a
// long line, and under it a short one in a narrower box. Each line is its
// box's text alone: the specks beside it, also those beside the narrower box,
// are left out.
TEST(SubtitleTextImage, DarkTextInABoxIsTheBoxsTextAlone)
{
    ensure_app();
    std::mt19937 rng(12);
    auto light = [&] { return int(150 + rng() % 100); };
    QImage picture(1280, 170, QImage::Format_ARGB32);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixel(x, y, qRgb(light(), light(), light()));
    const QRect long_box(380, 30, 520, 56), short_box(580, 86, 120, 56);
    {
        QPainter p(&picture);
        for (int i = 0; i < 900; ++i)
            p.fillRect(QRect(int(rng() % 1280), int(rng() % 170), 3 + int(rng() % 3), 4 + int(rng() % 4)),
                       QColor(int(rng() % 40), int(rng() % 40), int(rng() % 40)));
        p.fillRect(long_box, Qt::white);
        p.fillRect(short_box, Qt::white);
        QFont font("Noto Sans CJK SC");
        font.setPixelSize(36);
        p.setFont(font);
        p.setPen(Qt::black);
        p.drawText(long_box, Qt::AlignCenter, QString::fromUtf8("我们明天早上八点见"));
        p.drawText(short_box, Qt::AlignCenter, QString::fromUtf8("好的"));
    }
    const QList<SubtitleTextLine> lines = isolate_subtitle_lines(picture, {}, SubtitleTextKind::dark_on_light);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(long_box.contains(lines[0].source_box)) << lines[0].source_box.x() << " " << lines[0].source_box.width();
    EXPECT_TRUE(short_box.contains(lines[1].source_box)) << lines[1].source_box.x() << " " << lines[1].source_box.width();
    TextRecognitionRequest req;
    req.recognitionLanguages = {"zh-Hans"};
    EXPECT_EQ(req.perform(picture).lines(), QStringList({QString::fromUtf8("我们明天早上八点见"), QString::fromUtf8("好的")}));
}

// White text without outline over fine pale grain: single pixels and pairs
// as bright as the text, close enough to touch its strokes. Without the grain
// narrower than a stroke, the text is one line of its own width and height,
// and reads as it is.
TEST(SubtitleTextImage, FinePaleGrainIsNoPartOfWhiteStrokes)
{
    ensure_app();
    std::mt19937 rng(5);
    QImage picture(1280, 150, QImage::Format_ARGB32);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const int v = rng() % 3 == 0 ? 225 + int(rng() % 31) : 120 + int(rng() % 60);
            picture.setPixel(x, y, qRgb(v, v, v));
        }
    const QRect text_area(340, 40, 600, 70);
    {
        QPainter p(&picture);
        QFont font("Noto Sans CJK SC");
        font.setPixelSize(40);
        p.setFont(font);
        p.setPen(Qt::white);
        p.drawText(text_area, Qt::AlignCenter, QString::fromUtf8("我们明天早上八点见"));
    }
    const QList<SubtitleTextLine> lines = isolate_subtitle_lines(picture, {}, SubtitleTextKind::smooth_white);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(text_area.contains(lines[0].source_box)) << lines[0].source_box.x() << " " << lines[0].source_box.width();
    EXPECT_GE(lines[0].source_box.width(), 9 * 40 - 20);
    EXPECT_LE(lines[0].source_box.height(), 40 + 4);
    EXPECT_EQ(read_band(picture, {"zh-Hans"}).lines(), QStringList({QString::fromUtf8("我们明天早上八点见")}));
}

// Grey text of one level over fine grain of many colours whose brightness
// passes through the text's everywhere: the text is the even grey among the
// coloured and brighter or darker pixels, one line of its own width.
TEST(SubtitleTextImage, EvenGreyTextIsFoundAmongColouredGrain)
{
    ensure_app();
    std::mt19937 rng(7);
    QImage picture(1280, 150, QImage::Format_ARGB32);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixel(x, y, qRgb(int(rng() % 200), int(rng() % 200), int(rng() % 200)));
    const QRect text_area(340, 40, 600, 70);
    {
        QPainter p(&picture);
        QFont font("Noto Sans CJK SC");
        font.setPixelSize(40);
        p.setFont(font);
        p.setPen(QColor(112, 112, 112));
        p.drawText(text_area, Qt::AlignCenter, QString::fromUtf8("我们明天早上八点见"));
    }
    const QList<SubtitleTextLine> lines = isolate_subtitle_lines(picture, {}, SubtitleTextKind::even_grey);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(text_area.contains(lines[0].source_box)) << lines[0].source_box.x() << " " << lines[0].source_box.width();
    EXPECT_GE(lines[0].source_box.width(), 9 * 40 - 20);
    EXPECT_EQ(read_band(picture, {"zh-Hans"}).lines(), QStringList({QString::fromUtf8("我们明天早上八点见")}));
}

TEST(SubtitleTextImage, KeepsOutlinedGlyphsAndDropsPicture)
{
    ensure_app();
    // Outlined text over white shapes on a dark ground: one line, the text's
    // own width, dark on white.
    kivtest::BandStyle style;
    style.pixel_size = 30;
    const QImage band = kivtest::render_band(kivtest::make_background(2, 1920, 200, 3),
                                             {QString::fromUtf8("警察马上就到了")}, style);
    const QList<SubtitleTextLine> lines = isolate_subtitle_lines(band);
    ASSERT_EQ(lines.size(), 1);
    const SubtitleTextLine& l = lines[0];
    EXPECT_EQ(l.image().format(), QImage::Format_Grayscale8);
    EXPECT_NEAR(l.source_box.center().x(), 960, 15);
    EXPECT_NEAR(l.source_box.width(), 7 * 30, 30);
    EXPECT_LT(l.source_box.height(), 36);
    // Scaled to the reading height; the margin is white.
    EXPECT_GT(l.scale, 1.0);
    EXPECT_EQ(l.image().pixelColor(0, 0), QColor(255, 255, 255));
    EXPECT_EQ(l.image().pixelColor(l.image().width() - 1, l.image().height() - 1), QColor(255, 255, 255));
    // A copy of the line gives the image already written, not another.
    const SubtitleTextLine copy = l;
    EXPECT_EQ(copy.image().cacheKey(), l.image().cacheKey());
}

// Styles over hard pictures, burnt in by libass and decoded, Chinese and
// English, 720p and 1080p: yellow text with a thin dark outline over a busy,
// grainy picture with yellow patches; white and cyan outlined text over the
// same picture, where outlined specks of another colour outnumber the glyphs;
// light green outlined text over grain and over the busy picture, whose
// specks ringed in places pass for glyphs in greater number than the glyphs;
// a second line in a smaller size, and a one-character line above a long one,
// over flat, panning and dark pictures; text half faded in and grey text without
// outline over a dark picture, grey text only 32 levels above a flat grey
// picture, and grey text in a see-through grey box over grain, whose noise
// joins the glyphs to itself outside the box, and over a panning photo-like
// picture, where the outlined kinds read the grey text surely with letters
// lost; dark text in an opaque light box
// over the busy picture, whose dark specks ringed by light pass for glyphs
// outside the box; white text without outline over a grainy picture, whose
// specks at the line's height far to its side pass for glyphs. Nearly every
// line is read, with few wrong characters, and nothing of the picture.
struct MatrixCell {
    const char* style;
    const char* background;
};

class HardPictures : public ::testing::TestWithParam<MatrixCell> {
protected:
    static void SetUpTestSuite() { ensure_app(); }
};

TEST_P(HardPictures, NearlyEveryLineIsRead)
{
    QString error;
    const QList<kivtest::MatrixBand> bands
        = kivtest::matrix_bands(QString(KIV_TEST_TMP) + "/media", &error, GetParam().style, GetParam().background);
    ASSERT_EQ(bands.size(), 8) << error.toStdString();
    int lines = 0, found = 0;
    long errors = 0, chars = 0;
    for (const kivtest::MatrixBand& b : bands) {
        const TextRecognitionResult r = read_band(b.image, b.languages);
        ASSERT_TRUE(r.ok) << r.reason.toStdString();
        const QStringList got = r.lines();
        errors += kivtest::edit_distance(b.lines.join('\n'), got.join('\n'));
        chars += b.lines.join('\n').size();
        for (const QString& want : b.lines) {
            ++lines;
            found += closest_distance(want, got) * 3 <= want.size();
        }
        EXPECT_LE(got.size(), b.lines.size()) << "want: " << b.lines.join(" | ").toStdString()
                                              << "\n  got: " << got.join(" | ").toStdString();
    }
    EXPECT_GE(found * 10, lines * 9) << found << " of " << lines << " lines read";
    EXPECT_LE(errors * 100, chars * 5) << errors << " wrong of " << chars;
}

INSTANTIATE_TEST_SUITE_P(Matrix, HardPictures,
                         ::testing::Values(MatrixCell{"yellow_thin_outline", "busy"},
                                           MatrixCell{"white_outline", "busy"}, MatrixCell{"cyan_outline", "busy"},
                                           MatrixCell{"green_outline", "grain"}, MatrixCell{"green_outline", "busy"},
                                           MatrixCell{"short_second_line", "flat"},
                                           MatrixCell{"short_second_line", "pan"},
                                           MatrixCell{"short_second_line", "dark"},
                                           MatrixCell{"one_char_first_line", "flat"},
                                           MatrixCell{"one_char_first_line", "pan"},
                                           MatrixCell{"one_char_first_line", "dark"},
                                           MatrixCell{"one_char_first_line", "photo"},
                                           MatrixCell{"one_char_first_line", "grain"},
                                           MatrixCell{"fade", "dark"}, MatrixCell{"low_contrast", "dark"},
                                           MatrixCell{"low_contrast", "flat"},
                                           MatrixCell{"opaque_box", "busy"}, MatrixCell{"white_plain", "grain"},
                                           MatrixCell{"grey_box", "grain"}, MatrixCell{"grey_box", "pan"}),
                         [](const auto& row) { return std::string(row.param.style) + "_over_" + row.param.background; });

// White text, plain and with a drop shadow, over the test pattern, whose
// bright bars swallow the start of each line: what the kinds by glyph count
// read of the rest ("气真不错" of 今天的天气真不错) is kept, not dropped as an
// unsure short reading, nor replaced by a reading of another kind that holds
// less.
TEST(HardPictureBackgrounds, PartOfALineReadIsKept)
{
    ensure_app();
    for (const char* style : {"white_plain", "white_shadow"}) {
        QString error;
        const QList<kivtest::MatrixBand> bands
            = kivtest::matrix_bands(QString(KIV_TEST_TMP) + "/media", &error, style, "testsrc");
        ASSERT_EQ(bands.size(), 8) << error.toStdString();
        for (const kivtest::MatrixBand& b : bands) {
            EXPECT_FALSE(read_band(b.image, b.languages).lines().isEmpty())
                << style << " " << b.height << "p want: " << b.lines.join(" | ").toStdString();
        }
    }
}

// Grey text in a see-through grey box over a photo-like picture: the
// outlined kinds find it broken, and read a few of its letters surely ("Su e."
// of a whole sentence). Such a reading does not end the search, and the line
// is read.
TEST(HardPictureBackgrounds, ASureReadingOfFewLettersDoesNotEndTheSearch)
{
    ensure_app();
    QString error;
    const QList<kivtest::MatrixBand> bands
        = kivtest::matrix_bands(QString(KIV_TEST_TMP) + "/media", &error, "grey_box", "photo");
    ASSERT_EQ(bands.size(), 8) << error.toStdString();
    for (const kivtest::MatrixBand& b : bands) {
        if (b.languages != QStringList{"en-US"})
            continue;
        const QStringList got = read_band(b.image, b.languages).lines();
        const QString& want = b.lines.first();
        EXPECT_LE(closest_distance(want, got) * 3, want.size()) << b.height << "p want: " << b.lines.join(" | ").toStdString()
                                         << "\n  got: " << got.join(" | ").toStdString();
    }
}

// The band of the matrix cell `style`/`background` whose lines `is_it`
// picks; `what` names it in a failure.
template <typename Pick>
void find_cell_band(const char* style, const char* background, Pick is_it, const char* what, kivtest::MatrixBand& band)
{
    QString error;
    const QList<kivtest::MatrixBand> bands
        = kivtest::matrix_bands(QString(KIV_TEST_TMP) + "/media", &error, style, background);
    ASSERT_EQ(bands.size(), 8) << error.toStdString();
    const auto found = std::find_if(bands.begin(), bands.end(), [&](const auto& b) { return is_it(b.lines); });
    ASSERT_NE(found, bands.end()) << what;
    band = *found;
}

// White text in a see-through dark box over a busy picture, whose bright
// shapes at the line's height far to its side pass for glyphs of the line:
// the line is read without them, not as ". ee : My grandfather ... 1k".
TEST(HardPictureBackgrounds, ShapesFarBesideALineAreNotReadAsItsLetters)
{
    ensure_app();
    struct Row {
        const char* style;
        const char* background;
        const char* line;
    };
    const Row rows[] = {
        {"translucent_box", "busy", "My grandfather left this book to me."},
        {"translucent_box", "busy", "Can you do me a favor?"},
    };
    for (const Row& row : rows) {
        kivtest::MatrixBand band;
        ASSERT_NO_FATAL_FAILURE(find_cell_band(
            row.style, row.background, [&](const QStringList& lines) { return lines.first() == row.line; }, row.line,
            band));
        const QStringList got = read_band(band.image, band.languages).lines();
        EXPECT_TRUE(got.contains(row.line)) << row.style << "/" << row.background << " want: " << row.line
                                            << "\n  got: " << got.join(" | ").toStdString();
    }
}

// White text without outline, plain or with a drop shadow, over the busy
// picture, whose fractal's pale specks stand far to the left of the line at
// its height: none of them stands on the line's baseline at its height, so
// they are no word of it, and the line read begins with its own first word,
// not with a sign ("~ His phone ...", "x Are you ...").
TEST(HardPictureBackgrounds, SpecksFarBesideALineAreNotReadAsSignsBeforeIt)
{
    ensure_app();
    struct Row {
        const char* style;
        const char* background;
        const char* line;
    };
    const Row rows[] = {
        {"white_shadow", "busy", "His phone has been busy all day."},
        {"white_shadow", "busy", "Are you coming home for dinner tonight?"},
    };
    for (const Row& row : rows) {
        const QString want = QString::fromUtf8(row.line);
        kivtest::MatrixBand band;
        ASSERT_NO_FATAL_FAILURE(find_cell_band(
            row.style, row.background, [&](const QStringList& lines) { return lines.first() == want; }, row.line,
            band));
        const QStringList got = read_band(band.image, band.languages).lines();
        const QString first_word = want.section(' ', 0, 0) + ' ';
        EXPECT_TRUE(!got.isEmpty() && got.first().startsWith(first_word))
            << row.style << "/" << row.background << " want: " << row.line << "\n  got: " << got.join(" | ").toStdString();
    }
}

// Bands over busy pictures that read exactly, each row for what joins the
// glyphs there:
// - white text without outline, plain or with a drop shadow only, over the
//   busy picture, where the fractal's fringe is fine pale grain as bright as
//   the text: the grain joins the glyphs to itself and to each other, and the
//   kinds that see white read the lines with wrong or extra letters, or not
//   the short line under them; written without the grain, each line is read;
// - white text with a drop shadow over that grain, some of whose specks are
//   as wide as the text's thin strokes, so that opening them away takes
//   strokes too (是的 under the sentence reads as "-是的" or not at all), but
//   which stays some levels below the text's white: its brightest pixels
//   alone are the glyphs;
// - a short second line under a sentence of white text without outline over
//   that grain: the kind that reads the sentence surely takes in the specks
//   above and below the short line, which reads as nothing; another kind of
//   text without outline finds it without them, and it is read;
// - the same in a see-through dark box over the busy picture;
// - light grey outlined text over fine noise in many colours, whose specks,
//   some near the text's colour, pass for glyphs right beside its glyphs: the
//   lines are read as they are, the specks left out;
// - a short second line under a sentence over grain: the outlined kind that
//   reads the sentence surely takes in specks at its side and finds no short
//   line; other kinds find the sentence without the specks, and the short
//   line under it;
// - light grey outlined text over grain, whose specks beside the line the
//   kinds by glyph count read unsurely as letters around it: the lines of the
//   colour the outline rings read surely, the short line under it too, and
//   take that reading's place though they hold fewer letters;
// - a short second line under a sentence over the busy picture, where the
//   sentence reads unsurely with a wrong letter: the same lines read surely
//   take its place;
// - white text with a drop shadow over the busy picture, where the shadow
//   rings too little of most glyphs' rims for the outlined kind, which finds
//   a few of them and reads them unsurely as garbage: the white kinds read
//   last see the whole line without the grain, and read it surely;
// - white text in a see-through dark box over the busy picture, white text
//   with a drop shadow over the panned picture, white text without outline
//   over grain, and white outlined text over the busy picture, where a kind
//   with a ring test lets through only some of the glyphs and reads them
//   surely (天的天气 of 今天的天气真不错, a word or a short line's first
//   character left out, letters lost): the white kinds read last see the
//   whole line, and read it better.
// - grey text in a see-through grey box over the busy picture, grainy in
//   places and smooth in others: the picture's quiet stretches beside the box
//   end at its sides and rows, which stand out as edges, and the text is read
//   against the box's own level, without the picture's specks around it;
//   where the faint kind reads a part of it surely ("The doct rest."), the
//   box found by its edges reads it whole, and so over a photo-like picture,
//   where another kind reads a speck after it as a sign;
// - yellow text with a thin outline over grain, whose first reading is
//   unsure with a wrong letter: a sure reading of the boxed kind that holds
//   fewer letters does not end the search, and another kind reads it right.
// A matrix band, picked by its lines (joined with " | "), and the lines it
// should read as.
struct ExactBand {
    const char* style;
    const char* background;
    const char* lines;
};

void expect_read_exactly(const QList<ExactBand>& rows)
{
    for (const ExactBand& row : rows) {
        const QString want = QString::fromUtf8(row.lines);
        kivtest::MatrixBand band;
        ASSERT_NO_FATAL_FAILURE(find_cell_band(
            row.style, row.background, [&](const QStringList& lines) { return lines.join(" | ") == want; }, row.lines,
            band));
        const QStringList got = read_band(band.image, band.languages).lines();
        EXPECT_EQ(got.join(" | ").toStdString(), want.toStdString()) << row.style << "/" << row.background;
    }
}

TEST(HardPictureBackgrounds, TextAmongPictureSpecksIsReadWhole)
{
    ensure_app();
    expect_read_exactly({
        {"white_plain", "busy", "我们的船明天中午出发 | 快跑"},
        {"white_plain", "busy", "He said he would never leave this place."},
        {"white_shadow", "busy", "我们的船明天中午出发"},
        {"white_shadow", "busy", "Everyone is looking for you."},
        {"white_shadow", "busy", "别担心，一切都会好起来的 | 是的"},
        {"white_plain", "busy", "外面下着大雨，别出去了 | 再见"},
        {"white_plain", "busy", "Don't trust anything anyone tells you. | Let's go."},
        {"translucent_box", "busy", "My grandfather left this book to me. | Let's go."},
        {"grey_outline", "busy2", "所有的人都在找你"},
        {"grey_outline", "busy2", "我们明天早上八点在车站见面吧 | 谢谢你"},
        {"short_second_line", "grain", "时间不多了，我们走吧 | 我知道"},
        {"grey_outline", "grain", "不要相信任何人说的话 | 行"},
        {"short_second_line", "busy", "Why didn't you tell me earlier? | Run!"},
        {"white_shadow", "busy", "There is no time left, let's go."},
        {"translucent_box", "busy", "今天的天气真不错"},
        {"white_shadow", "pan", "The doctor says he needs some rest."},
        {"white_shadow", "pan", "They have been waiting for three hours."},
        {"translucent_box", "busy", "Don't worry, everything will be fine."},
        {"translucent_box", "busy", "他说他再也不会离开这里了"},
        {"white_plain", "grain", "你为什么不早点告诉我 | 睡不着"},
        {"one_char_first_line", "busy", "啊 | 妈妈做的饭最好吃了"},
        {"grey_box", "busy", "时间不多了，我们走吧"},
        {"grey_box", "busy", "所有的人都在找你"},
        {"grey_box", "busy", "Don't trust anything anyone tells you."},
        {"grey_box", "busy", "The doctor says he needs some rest."},
        {"grey_box", "photo", "I always believed you would come back."},
        {"yellow_thin_outline", "grain", "这条路一直走就到海边"},
    });
}

// A one-character exclamation over a sentence, over pictures of coarse
// colour and of grain: the model reads it at one size as itself and at
// another as a character of like shape (嗯 as 咽, 喂 as 哩), and it is read as
// the exclamation it is.
TEST(HardPictureBackgrounds, ExclamationsOverSentencesAreRead)
{
    ensure_app();
    expect_read_exactly({
        {"one_char_first_line", "photo", "喂 | 我想和你谈谈关于未来的计划"},
        {"one_char_first_line", "photo", "嗯 | 下午两点在门口等我"},
        {"one_char_first_line", "grain", "喂 | 这件事情我已经考虑很久了"},
        {"one_char_first_line", "grain", "喂 | 他的电话一直打不通"},
    });
}

// Small yellow text with a thin dark outline over a dark picture: the video's
// coarse chroma washes its thin strokes toward grey, so that the typical
// part is yellowish, and a part of thicker strokes that keeps the full yellow
// (the 小 of 小时) is of the text's colour too, not left out.
TEST(HardPictureBackgrounds, ThickStrokesOfTheFullColourAreKept)
{
    ensure_app();
    expect_read_exactly({
        {"yellow_thin_outline", "dark", "他们已经等了整整三个小时 | 没问题"},
    });
}

// A short second line under a sentence over the busy picture: the kinds by
// glyph count see mostly picture there, and the outlined kind that reads the
// sentence finds the short line among specks, or not at all; another outlined
// kind that finds the same sentence finds the short line cleanly. Most short
// lines are read, and nothing more.
TEST(HardPictureBackgrounds, ShortLinesUnderSentencesAreReadWhereAnotherKindFindsThem)
{
    ensure_app();
    QString error;
    const QList<kivtest::MatrixBand> bands
        = kivtest::matrix_bands(QString(KIV_TEST_TMP) + "/media", &error, "short_second_line", "busy");
    ASSERT_EQ(bands.size(), 8) << error.toStdString();
    int short_lines_read = 0;
    for (const kivtest::MatrixBand& b : bands) {
        const QStringList got = read_band(b.image, b.languages).lines();
        const QString& want = b.lines.last();
        short_lines_read += closest_distance(want, got) * 3 <= want.size();
        EXPECT_LE(got.size(), b.lines.size()) << b.height << "p want: " << b.lines.join(" | ").toStdString()
                                              << "\n  got: " << got.join(" | ").toStdString();
    }
    EXPECT_GE(short_lines_read * 2, int(bands.size())) << short_lines_read << " of " << bands.size() << " short lines read";
}

// Text without outline half faded in over textured pictures, a photo-like
// still and a panning one: the picture's own detail stands above its
// surroundings about as far as the faded strokes, runs into them and rings
// them brightly. All lines but one over the still (its Chinese sentences,
// which Tesseract reads only unsurely there, among them) and a good part over
// the panning picture are read, and nothing more than the subtitle's lines.
// Over grain of many colours, whose single pixels are as bright as the faded
// strokes and touch them everywhere, half the lines are read.
TEST(HardPictureBackgrounds, TextHalfFadedInOverTexturedPicturesIsRead)
{
    ensure_app();
    struct Row {
        const char* background;
        int lines_read_in_12; // at least
    };
    for (const Row& row : {Row{"photo", 11}, Row{"pan", 4}, Row{"grain", 6}}) {
        QString error;
        const QList<kivtest::MatrixBand> bands
            = kivtest::matrix_bands(QString(KIV_TEST_TMP) + "/media", &error, "fade", row.background);
        ASSERT_EQ(bands.size(), 8) << error.toStdString();
        int lines = 0, found = 0;
        for (const kivtest::MatrixBand& b : bands) {
            const QStringList got = read_band(b.image, b.languages).lines();
            for (const QString& want : b.lines) {
                ++lines;
                found += closest_distance(want, got) * 3 <= want.size();
            }
            EXPECT_LE(got.size(), b.lines.size()) << row.background << " " << b.height << "p want: "
                                                  << b.lines.join(" | ").toStdString()
                                                  << "\n  got: " << got.join(" | ").toStdString();
        }
        ASSERT_EQ(lines, 12);
        EXPECT_GE(found, row.lines_read_in_12) << row.background << ": " << found << " of " << lines << " lines read";
    }
}

// The same pictures without a subtitle read as no text at all.
TEST(HardPictureBackgrounds, AloneGiveNoLines)
{
    ensure_app();
    for (const char* background : {"flat", "photo", "pan", "busy", "grain", "dark"}) {
        QString error;
        const QList<kivtest::MatrixBand> bands
            = kivtest::matrix_bands(QString(KIV_TEST_TMP) + "/media", &error, "none", background);
        ASSERT_EQ(bands.size(), 4) << error.toStdString();
        for (const kivtest::MatrixBand& b : bands) {
            EXPECT_EQ(read_band(b.image, b.languages).lines(), QStringList()) << background << " " << b.height << "p";
        }
    }
}

// Text of one even grey without outline over pictures that pass through its
// brightness: grey text 32 levels above a grey picture of fine colourful
// grain, and light grey text in a see-through grey box over the busy
// picture, whose grey areas and specks run into the box. Many lines are read,
// and nothing more than the subtitle's lines.
TEST(HardPictureBackgrounds, EvenGreyTextIsReadWhereThePictureCrossesItsLevel)
{
    ensure_app();
    struct Row {
        const char* style;
        const char* background;
        int lines_read_in_12; // at least
    };
    for (const Row& row : {Row{"low_contrast", "grain", 5}, Row{"grey_box", "busy", 5}}) {
        QString error;
        const QList<kivtest::MatrixBand> bands
            = kivtest::matrix_bands(QString(KIV_TEST_TMP) + "/media", &error, row.style, row.background);
        ASSERT_EQ(bands.size(), 8) << error.toStdString();
        int lines = 0, found = 0;
        for (const kivtest::MatrixBand& b : bands) {
            const QStringList got = read_band(b.image, b.languages).lines();
            for (const QString& want : b.lines) {
                ++lines;
                found += closest_distance(want, got) * 3 <= want.size();
            }
            EXPECT_LE(got.size(), b.lines.size()) << row.style << "/" << row.background << " " << b.height
                                                  << "p want: " << b.lines.join(" | ").toStdString()
                                                  << "\n  got: " << got.join(" | ").toStdString();
        }
        ASSERT_EQ(lines, 12);
        EXPECT_GE(found, row.lines_read_in_12) << row.style << "/" << row.background << ": " << found << " of "
                                               << lines << " lines read";
    }
}

} // namespace
