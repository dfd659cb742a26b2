// Frame run benchmark: speed, memory and accuracy of a whole frame run.
//
// Default: makes (once, cached in the build folder) a 60-second 1920×1080
// 25 fps video with Chinese and English subtitles burnt in from an SRT file it
// writes, then measures on it, with the subtitle band as the crop and
// interval 5: the decode-only time (a frame reader with the same crop reading
// every frame), the frame run's time with PP-OCR and with the platform engine
// (Tesseract), their ratios, speed as a multiple of real time, peak memory,
// character error rate and item recall against the burnt-in SRT.
//
// Then the same runs over the last minute of a 10-minute file (made once)
// against the decode-only time of that minute. Each run prints how
// many sampled frames were read by the engine and how many took an earlier
// frame's reading.
//
//   frame_run --video FILE --crop X,Y,W,H --interval N --engine ppocr|platform
//             --lang CODE[,CODE...] [--srt TRUTH.srt] [--out OUT.srt]
// measures another file (accuracy only with a truth SRT) and writes the items
// it produced to OUT. Runs follow the job's default for reusing unchanged
// frames; --reuse or --no-reuse sets it (either mode).
#include "platform/frame_reader.h"
#include "platform/user_defaults.h"
#include "recognition/My_video_subORC.h"
#include "recognition/recognition_workers.h"
#include "recognition/srt_output.h"
#include "recognition/srt_reader.h"

#include "bench_runs.h"
#include "bench_support.h"
#include "burnt_subtitles.h"
#include "subtitle_corpus.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// A decode-only pass: wall and CPU seconds (all threads), frames read.
struct DecodePass {
    double seconds = 0;
    double cpu = 0;
    long frames = 0;
};

// Reads every frame with pixels, as a run would if it recognised them all;
// from `from` on (entering the file near it, as a run does).
DecodePass decode_only(const MediaAsset& asset, const QRectF& crop, FramePixelFormat format,
                       const MediaTime& from = MediaTime::zero())
{
    const auto t0 = Clock::now();
    const double cpu0 = bench::cpu_seconds();
    auto reader = FrameReader::open(asset, crop, format);
    reader->seek_near(from);
    DecodePass pass;
    while (reader->next(true))
        ++pass.frames;
    if (reader->status() == FrameReader::Status::Failed)
        std::fprintf(stderr, "decode failed: %s\n", reader->error().toUtf8().constData());
    pass.cpu = bench::cpu_seconds() - cpu0;
    pass.seconds = seconds_since(t0);
    return pass;
}

using bench::RunResult;

std::optional<bool> g_reuse; // --reuse / --no-reuse; unset: the job's default

RunResult frame_run(const std::shared_ptr<const MediaAsset>& asset, const QRectF& crop, int interval,
                    enumIdentification_engine engine, const QStringList& languages,
                    std::optional<MediaTimeRange> range = std::nullopt)
{
    return bench::frame_run(asset, crop, interval, engine, languages, g_reuse, range);
}

QList<kivtest::ProducedItem> produced_of(const My_sub_ok_list_t& items)
{
    QList<kivtest::ProducedItem> out;
    for (const My_sub_ok_ptr& i : items)
        out << kivtest::ProducedItem{i->in_time.seconds(), i->out_time.seconds(), i->text};
    return out;
}

QList<kivtest::TruthItem> truth_of_srt(const QString& path)
{
    QList<kivtest::TruthItem> out;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return out;
    for (const Title& t : parse_srt(QString::fromUtf8(f.readAll())).value_or(QList<Title>{}))
        if (t.texts && t.start && t.end)
            out << kivtest::TruthItem{*t.start, *t.end, t.texts->join("\n")};
    return out;
}

// 20 items of 2.4 s with 0.6 s gaps, Chinese and English alternating.
QList<kivtest::TruthItem> default_truth()
{
    const QStringList zh = kivtest::chinese_subtitle_lines();
    const QStringList en = kivtest::english_subtitle_lines();
    QList<kivtest::TruthItem> out;
    for (int i = 0; i < 20; ++i) {
        const double in = 0.52 + 3.0 * i;
        out << kivtest::TruthItem{in, in + 2.4, i % 2 == 0 ? zh[(i / 2) % zh.size()] : en[(i / 2) % en.size()]};
    }
    return out;
}

struct Measure {
    const char* name;
    RunResult run;
    DecodePass decode;
    double duration = 0;
    kivtest::ItemScore score;
    bool scored = false;
    QList<kivtest::TruthItem> truth;
};

void print_measure(const Measure& m)
{
    std::printf("%s: run %.2f s (%d sampled frames: %lld recognised, %lld reused; %lld frames decoded; status %lld%s%s), "
                "decode-only %.2f s, "
                "ratio %.2f, speed %.1fx real time; CPU %.1f s, decode-only CPU %.1f s\n",
                m.name, m.run.seconds, m.run.frames, static_cast<long long>(m.run.counts.recognised),
                static_cast<long long>(m.run.counts.reused), static_cast<long long>(m.run.counts.decoded),
                static_cast<long long>(m.run.status),
                m.run.reason.isEmpty() ? "" : ", ", m.run.reason.toUtf8().constData(), m.decode.seconds,
                m.run.seconds / m.decode.seconds, m.duration / m.run.seconds, m.run.cpu, m.decode.cpu);
    if (m.scored) {
        for (const kivtest::TruthItem& t : m.truth) {
            QString got;
            for (const My_sub_ok_ptr& i : m.run.items)
                if (i->out_time.seconds() > t.in && i->in_time.seconds() < t.out)
                    got += "[" + QString::number(i->in_time.seconds(), 'f', 2) + "-"
                        + QString::number(i->out_time.seconds(), 'f', 2) + " " + i->text.trimmed() + "] ";
            if (kivtest::without_space(got).contains(kivtest::without_space(t.text)))
                continue;
            std::printf("  missed %.2f-%.2f %s: %s\n", t.in, t.out, t.text.toUtf8().constData(),
                        got.isEmpty() ? "(nothing)" : got.toUtf8().constData());
        }
    }
    if (m.scored)
        std::printf("%s: items %lld, cer %.4f, recall %.4f (%d/%d), max in error %.3f s, max out error %.3f s\n", m.name,
                    static_cast<long long>(m.run.items.size()), m.score.cer, m.score.recall, m.score.recalled,
                    m.score.truth_count, m.score.max_in_error, m.score.max_out_error);
}

int usage()
{
    std::fprintf(stderr, "frame_run [--reuse|--no-reuse] [--video FILE --crop X,Y,W,H --interval N --engine ppocr|platform "
                         "--lang CODE[,CODE...] [--srt TRUTH.srt] [--out OUT.srt]]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir settings;
    user_defaults::use_file(settings.filePath("defaults.ini")); // the built-in PP-OCR model, no user settings

    QString video, srt, out, engine_name = "ppocr", lang = "zh-Hans";
    QRectF crop;
    int interval = 5;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        const QString a = args[i];
        const QString v = i + 1 < args.size() ? args[i + 1] : QString();
        if (a == "--video") video = v;
        else if (a == "--srt") srt = v;
        else if (a == "--out") out = v;
        else if (a == "--engine") engine_name = v;
        else if (a == "--lang") lang = v;
        else if (a == "--interval") interval = v.toInt();
        else if (a == "--reuse" || a == "--no-reuse") {
            g_reuse = a == "--reuse";
            continue;
        }
        else if (a == "--crop") {
            const QStringList p = v.split(',');
            if (p.size() != 4)
                return usage();
            crop = QRectF(p[0].toDouble(), p[1].toDouble(), p[2].toDouble(), p[3].toDouble());
        } else
            return usage();
        ++i;
    }
    std::printf("recognition threads: %d\n", recognition_workers::count());

    if (!video.isEmpty()) {
        if (crop.isEmpty() || interval < 1 || (engine_name != "ppocr" && engine_name != "platform"))
            return usage();
        const auto asset = MediaAsset::open(QUrl::fromLocalFile(QFileInfo(video).absoluteFilePath()));
        const bool pp = engine_name == "ppocr";
        Measure m{pp ? "ppocr" : "platform", {}, {}, asset->duration().seconds(), {}, false};
        m.decode = decode_only(*asset, crop, pp ? FramePixelFormat::Planar420 : FramePixelFormat::BGRA);
        m.run = frame_run(asset, crop, interval,
                          pp ? enumIdentification_engine::pp_OCRCPP : enumIdentification_engine::apple_Vision, lang.split(QLatin1Char(',')));
        if (!srt.isEmpty()) {
            m.truth = truth_of_srt(srt);
            m.score = kivtest::score_items(m.truth, produced_of(m.run.items));
            m.scored = true;
        }
        print_measure(m);
        std::printf("peak memory: %.1f MiB\n", bench::peak_rss_mb());
        if (!out.isEmpty() && !save_text_file(QUrl::fromLocalFile(QFileInfo(out).absoluteFilePath()), make_srt_text(m.run.items)))
            std::fprintf(stderr, "could not write %s\n", out.toUtf8().constData());
        std::printf("frame_run speed=%.2f decode_ratio=%.3f cer=%s recall=%s\n", m.duration / m.run.seconds,
                    m.run.seconds / m.decode.seconds, m.scored ? QByteArray::number(m.score.cer, 'f', 4).constData() : "nan",
                    m.scored ? QByteArray::number(m.score.recall, 'f', 4).constData() : "nan");
        return 0;
    }

    // The default measurement.
    const QString path = QDir(bench::folder()).filePath("frame_run_subtitled_1080p_60s.mp4");
    const QList<kivtest::TruthItem> truth = default_truth();
    kivtest::BurnSpec spec;
    spec.width = 1920;
    spec.height = 1080;
    spec.fps = 25;
    spec.seconds = 60;
    spec.font_size = 16;
    spec.encode_args = {"-c:v", "libx264", "-preset", "veryfast", "-crf", "20", "-pix_fmt", "yuv420p"};
    QString error;
    if (!QFile::exists(path))
        std::printf("making %s (once)\n", path.toUtf8().constData());
    if (!kivtest::burn_subtitles(path, truth, spec, &error)) {
        std::fprintf(stderr, "%s\n", error.toUtf8().constData());
        return 1;
    }
    // A 10-minute file with the same items every minute, for a run over its
    // last minute: the run enters the file near the range start instead of
    // decoding the nine minutes before it.
    const QString long_path = QDir(bench::folder()).filePath("frame_run_subtitled_1080p_600s.mp4");
    QList<kivtest::TruthItem> late_truth;
    for (int m = 0; m < 10; ++m)
        for (const kivtest::TruthItem& t : truth)
            late_truth << kivtest::TruthItem{t.in + 60.0 * m, t.out + 60.0 * m, t.text};
    kivtest::BurnSpec long_spec = spec;
    long_spec.seconds = 600;
    if (!QFile::exists(long_path))
        std::printf("making %s (once)\n", long_path.toUtf8().constData());
    if (!kivtest::burn_subtitles(long_path, late_truth, long_spec, &error)) {
        std::fprintf(stderr, "%s\n", error.toUtf8().constData());
        return 1;
    }
    const auto asset = MediaAsset::open(QUrl::fromLocalFile(path));
    const QRectF band(0, 880, 1920, 200);
    const double duration = asset->duration().seconds();
    std::printf("video: %s, %.1f s, crop %g,%g %gx%g, interval 5, %lld truth items\n", path.toUtf8().constData(),
                duration, band.x(), band.y(), band.width(), band.height(), static_cast<long long>(truth.size()));

    const DecodePass decode_420 = decode_only(*asset, band, FramePixelFormat::Planar420);
    std::printf("decode-only (planar 4:2:0, every frame cropped): %.2f s for %ld frames, %.0f frames/s\n",
                decode_420.seconds, decode_420.frames, decode_420.frames / decode_420.seconds);
    const DecodePass decode_bgra = decode_only(*asset, band, FramePixelFormat::BGRA);
    std::printf("decode-only (BGRA, every frame cropped): %.2f s\n", decode_bgra.seconds);

    Measure pp{"ppocr", frame_run(asset, band, 5, enumIdentification_engine::pp_OCRCPP, {"zh-Hans"}), decode_420,
               duration, {}, true};
    pp.truth = truth;
    pp.score = kivtest::score_items(truth, produced_of(pp.run.items));
    print_measure(pp);
    std::printf("peak memory after the PP-OCR run: %.1f MiB\n", bench::peak_rss_mb());

    Measure tess{"platform (Tesseract)",
                 frame_run(asset, band, 5, enumIdentification_engine::apple_Vision, {"zh-Hans", "en-US"}), decode_bgra,
                 duration, {}, true};
    tess.truth = truth;
    tess.score = kivtest::score_items(truth, produced_of(tess.run.items));
    print_measure(tess);
    std::printf("peak memory after both runs: %.1f MiB\n", bench::peak_rss_mb());

    const auto long_asset = MediaAsset::open(QUrl::fromLocalFile(long_path));
    const MediaTimeRange last_minute{MediaTime::from_seconds(540, 600), MediaTime::from_seconds(60, 600)};
    const DecodePass decode_late = decode_only(*long_asset, band, FramePixelFormat::Planar420, last_minute.start);
    std::printf("decode-only of the last minute of %s: %.2f s for %ld frames\n", long_path.toUtf8().constData(),
                decode_late.seconds, decode_late.frames);
    Measure late{"ppocr, last minute of 10",
                 frame_run(long_asset, band, 5, enumIdentification_engine::pp_OCRCPP, {"zh-Hans"}, last_minute),
                 decode_late, 60, {}, true};
    QList<kivtest::TruthItem> minute_truth;
    for (const kivtest::TruthItem& t : late_truth)
        if (t.in >= 540)
            minute_truth << t;
    late.truth = minute_truth;
    late.score = kivtest::score_items(minute_truth, produced_of(late.run.items));
    print_measure(late);
    const DecodePass decode_late_bgra = decode_only(*long_asset, band, FramePixelFormat::BGRA, last_minute.start);
    Measure late_tess{"platform (Tesseract), last minute of 10",
                      frame_run(long_asset, band, 5, enumIdentification_engine::apple_Vision, {"zh-Hans", "en-US"},
                                last_minute),
                      decode_late_bgra, 60, {}, true};
    late_tess.truth = minute_truth;
    late_tess.score = kivtest::score_items(minute_truth, produced_of(late_tess.run.items));
    print_measure(late_tess);

    std::printf("frame_run speed=%.2f decode_ratio=%.3f cer=%.4f recall=%.4f recognised=%lld reused=%lld "
                "tesseract_speed=%.2f tesseract_decode_ratio=%.3f tesseract_cer=%.4f tesseract_recall=%.4f "
                "late_minute_decode_ratio=%.3f late_minute_tesseract_decode_ratio=%.3f\n",
                duration / pp.run.seconds, pp.run.seconds / decode_420.seconds, pp.score.cer, pp.score.recall,
                static_cast<long long>(pp.run.counts.recognised), static_cast<long long>(pp.run.counts.reused),
                duration / tess.run.seconds, tess.run.seconds / decode_bgra.seconds, tess.score.cer, tess.score.recall,
                late.run.seconds / decode_late.seconds, late_tess.run.seconds / decode_late_bgra.seconds);
    return 0;
}
