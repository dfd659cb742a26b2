// Reads rendered subtitle bands (1920x200, Chinese and English, one and two
// lines, text 24-60 px, busy backgrounds) with the platform text recognition and
// prints time per band, character error rate and the share of lines read exactly.
//   tesseract_band [--n N] [--raw] [--hard] [--fast] [--outline W] [--jpeg Q] [--size WxH] [--lang zh-Hans,en-US] [--seed S] [--dump DIR]
// --raw also measures the picture read as it is, without subtitle isolation;
// --hard draws over pixel noise from cellular automata only; --fast uses the
// fast recognition level; --jpeg passes the bands through JPEG at quality Q, for
// compression artefacts; --size sets the picture size (1920x200); --outline draws outlines of W pixels; --lang reads every band with the given languages.
#include "platform/subtitle_text_image.h"
#include "platform/text_recognizer.h"
#include "bench_support.h"
#include "subtitle_band.h"
#include "subtitle_corpus.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <cstdio>
#include <random>

namespace {

struct Band {
    QImage image;
    QStringList truth;
    QStringList languages;
    bool chinese = false;
};

// A few frames of ffmpeg's synthetic sources as backgrounds; none when ffmpeg is missing.
// With hard, pixel-scale black-and-white noise (cellular automata) instead: every
// white speck on it looks like an outlined glyph part. Seeded, so that runs
// compare: left unseeded, ffmpeg draws other noise every run.
QList<QImage> ffmpeg_backgrounds(const QString& dir, bool hard, QSize size)
{
    QList<QImage> out;
    const QString s = QString("s=%1x%2:r=2").arg(size.width()).arg(size.height());
    const QStringList sources = hard
        ? QStringList{"cellauto=" + s + ":rule=110:seed=1",
                      "life=" + s + ":mold=10:ratio=0.5:seed=2:death_color=#202020:life_color=#e0e0e0"}
        : QStringList{"testsrc2=" + s, "mandelbrot=" + s};
    for (int i = 0; i < sources.size(); ++i) {
        const QString pattern = QString("%1/bg%2_%d.png").arg(dir).arg(i);
        if (!bench::run_ffmpeg({"-f", "lavfi", "-i", sources[i], "-frames:v", "6", pattern}, 60000))
            continue;
        for (int k = 1; k <= 6; k += 2) {
            QImage img(QString("%1/bg%2_%3.png").arg(dir).arg(i).arg(k));
            if (!img.isNull())
                out << img;
        }
    }
    return out;
}

struct Score {
    long errors = 0, chars = 0;
    int exact = 0, lines = 0;
    double ms = 0;
    int bands = 0;
    void add(const QStringList& truth, const QStringList& got)
    {
        errors += kivtest::edit_distance(truth.join('\n'), got.join('\n'));
        chars += truth.join('\n').size();
        for (int i = 0; i < truth.size(); ++i) {
            ++lines;
            if (i < got.size() && got[i] == truth[i] && got.size() == truth.size())
                ++exact;
        }
    }
    double cer() const { return chars ? double(errors) / chars : 0; }
    double exact_rate() const { return lines ? double(exact) / lines : 0; }
};

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    int n = 40;
    unsigned seed = 7;
    bool raw = false;
    bool hard = false;
    bool fast = false;
    QStringList langs; // overrides the bands' own languages
    double outline = 0; // outline pen width; 0: the renderer's choice (size / 7)
    int jpeg = 0;
    QSize size(1920, 200); // band size; a whole frame (1920x1080) when no crop is drawn      // > 0: bands go through JPEG at this quality (compression artefacts)
    QString dump;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == "--n" && i + 1 < args.size())
            n = args[++i].toInt();
        else if (args[i] == "--seed" && i + 1 < args.size())
            seed = args[++i].toUInt();
        else if (args[i] == "--raw")
            raw = true;
        else if (args[i] == "--hard")
            hard = true;
        else if (args[i] == "--outline" && i + 1 < args.size())
            outline = args[++i].toDouble();
        else if (args[i] == "--size" && i + 1 < args.size()) {
            const QStringList wh = args[++i].split('x');
            if (wh.size() == 2)
                size = QSize(wh[0].toInt(), wh[1].toInt());
        } else if (args[i] == "--jpeg" && i + 1 < args.size())
            jpeg = args[++i].toInt();
        else if (args[i] == "--fast")
            fast = true;
        else if (args[i] == "--lang" && i + 1 < args.size())
            langs = args[++i].split(',');
        else if (args[i] == "--dump" && i + 1 < args.size())
            dump = args[++i];
    }

    QTemporaryDir tmp;
    const QList<QImage> ff = ffmpeg_backgrounds(tmp.path(), hard, size);
    const QStringList zh = kivtest::chinese_subtitle_lines();
    const QStringList en = kivtest::english_subtitle_lines();
    std::mt19937 rng(seed);
    auto uni = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    QList<Band> bands;
    for (int i = 0; i < n; ++i) {
        Band b;
        b.chinese = i % 2 == 0;
        const QStringList& pool = b.chinese ? zh : en;
        b.truth << pool[uni(0, int(pool.size()) - 1)];
        kivtest::BandStyle style;
        style.pixel_size = uni(24, 60);
        if (style.pixel_size <= 40 && uni(0, 2) == 0) // two lines fit at the smaller sizes
            b.truth << pool[uni(0, int(pool.size()) - 1)];
        if (uni(0, 3) == 0)
            style.fill = QColor(255, 235, 60); // yellow
        style.bold = uni(0, 3) == 0;
        style.outline_width = outline;
        style.bottom_margin = uni(10, 30);
        const int kind = hard ? 3 + uni(0, int(ff.size()) - 1) : uni(0, int(ff.size()) + 2);
        const QImage bg = kind < 3 ? kivtest::make_background(kind, size.width(), size.height(), unsigned(uni(0, 1 << 30)))
                                   : ff[kind - 3].scaled(size);
        b.image = kivtest::render_band(bg, b.truth, style);
        if (jpeg > 0) {
            QByteArray bytes;
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            b.image.save(&buffer, "JPEG", jpeg);
            b.image = QImage::fromData(bytes, "JPEG").convertToFormat(QImage::Format_ARGB32);
        }
        b.languages = b.chinese ? QStringList{"zh-Hans"} : QStringList{"en-US"};
        if (!dump.isEmpty()) {
            QDir().mkpath(dump);
            b.image.save(QString("%1/band%2.png").arg(dump).arg(i));
            int k = 0;
            for (const auto& line : isolate_subtitle_lines(b.image))
                line.image().save(QString("%1/band%2_line%3.png").arg(dump).arg(i).arg(k++));
        }
        bands << b;
    }

    auto run = [&](bool subtitle_text, Score& total, Score& chinese, Score& english) {
        // Engines are made once per thread and language set; make them before timing.
        for (const QStringList& set : {QStringList{"zh-Hans"}, QStringList{"en-US"}, langs}) {
            TextRecognitionRequest warm;
            warm.recognitionLanguages = set;
            warm.perform(kivtest::make_background(3, 64, 32, 0));
        }
        for (int i = 0; i < bands.size(); ++i) {
            const Band& b = bands[i];
            TextRecognitionRequest req;
            req.recognitionLanguages = langs.isEmpty() ? b.languages : langs;
            req.subtitle_text = subtitle_text;
            if (fast)
                req.recognitionLevel = TextRecognitionLevel::fast;
            QElapsedTimer t;
            t.start();
            const TextRecognitionResult r = req.perform(b.image);
            const double ms = double(t.nsecsElapsed()) / 1e6;
            const QStringList got = r.lines();
            for (Score* s : {&total, b.chinese ? &chinese : &english}) {
                s->add(b.truth, got);
                s->ms += ms;
                ++s->bands;
            }
            if (got != b.truth && !dump.isEmpty())
                std::printf("  band %d %s\n    want: %s\n    got:  %s\n", i, subtitle_text ? "" : "(raw)",
                            qPrintable(b.truth.join(" | ")), qPrintable(got.join(" | ")));
        }
    };
    auto print = [](const char* what, const Score& s) {
        std::printf("%-22s bands=%3d ms/band=%7.1f cer=%.4f exact=%.3f (%d/%d lines)\n", what, s.bands,
                    s.bands ? s.ms / s.bands : 0.0, s.cer(), s.exact_rate(), s.exact, s.lines);
    };

    std::printf("%lld bands, %lld ffmpeg backgrounds\n", static_cast<long long>(bands.size()),
                static_cast<long long>(ff.size()));
    if (raw) {
        Score t, c, e;
        run(false, t, c, e);
        print("raw chinese", c);
        print("raw english", e);
        print("raw all", t);
    }
    Score t, c, e;
    run(true, t, c, e);
    print("subtitle chinese", c);
    print("subtitle english", e);
    print("subtitle all", t);
    {
        QElapsedTimer timer;
        timer.start();
        for (const Band& b : bands)
            isolate_subtitle_lines(b.image);
        std::printf("isolation alone: %.1f ms/band\n", bands.isEmpty() ? 0.0 : double(timer.nsecsElapsed()) / 1e6 / bands.size());
    }
    std::printf("engines created: %d\n", TextRecognitionRequest::engines_created());
    std::printf("tesseract_band ms=%.1f cer=%.4f exact=%.3f\n", t.bands ? t.ms / t.bands : 0.0, t.cer(), t.exact_rate());
    return 0;
}
