// Reusing readings of unchanged frames against reading every sampled frame,
// on hard media: for each video, engine and interval, a run without reuse and
// one with it, back to back, their items compared (texts without white space,
// in and out times to the millisecond) and both timed.
//
//   reuse_equality --cases DIR [--only NAME] [--engine ppocr|platform]
//
// DIR holds the shared hard media set (its media folder: made by its
// make.py and recipes.sh). Beside it the benchmark makes (once, in the build
// folder) cases of its own: a character changed for a fraction of a second and
// back, punctuation that changes, thin text at 1080p, slow fades over a
// still picture. b, c, i and the first of its own run at intervals 1, 5 and 10,
// the others at 5.
//
// Last line: reuse_equality pairs=N identical=M speedup=X, speedup being the
// time without reuse over the time with it, summed over all pairs.
#include "recognition/recognition_workers.h"
#include "platform/user_defaults.h"

#include "bench_runs.h"
#include "bench_support.h"
#include "burnt_subtitles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cmath>
#include <cstdio>

namespace {

struct Case {
    QString name; // short name, the file's
    QString path;
    QRectF crop;
    QList<int> intervals;
};

struct Caption {
    double in, out;
    QString text;
    double fade = 0;
};

// A 1920×1080 25 fps video of a still, detailed picture with the captions
// drawn near the bottom in `style` and `font` pixels, made once.
QString own_video(const QString& name, double seconds, const QList<Caption>& captions, const QString& style, int font)
{
    const QString font_file = QStringLiteral("/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc");
    QStringList filters;
    for (qsizetype i = 0; i < captions.size(); ++i) {
        const Caption& c = captions[i];
        const QString text_file = QDir(bench::folder()).filePath(QString("%1.%2.txt").arg(name).arg(i));
        QFile f(text_file);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return {};
        f.write(c.text.toUtf8());
        f.close();
        QString alpha = "1";
        if (c.fade > 0)
            alpha = QString("min(1\\,min((t-%1)/%3\\,(%2-t)/%3))").arg(c.in).arg(c.out).arg(c.fade);
        filters << QString("drawtext=fontfile=%1:textfile=%2:fontsize=%6:%5:x=(w-tw)/2:y=h-th-70:"
                           "enable='between(t,%3,%4)':alpha='%7'")
                       .arg(font_file, text_file)
                       .arg(c.in)
                       .arg(c.out)
                       .arg(style)
                       .arg(font)
                       .arg(alpha);
    }
    return bench::make_once(name, {"-f", "lavfi", "-i",
                                   "color=c=0x607080:size=1920x1080:rate=25,noise=alls=90:allf=u,gblur=sigma=3",
                                   "-t", QString::number(seconds), "-vf", filters.join(','), "-c:v", "libx264",
                                   "-preset", "veryfast", "-crf", "20", "-pix_fmt", "yuv420p"});
}

QList<Case> own_cases()
{
    const QRectF band(0, 860, 1920, 220);
    const QString outlined = "fontcolor=white:borderw=2:bordercolor=black";
    const QString room12 = "Room 12 is on the left", zh = QString::fromUtf8("下午两点见");
    return {
        {"k_blips_1080p25",
         own_video("k_blips_1080p25.mp4", 20,
                   {{0.5, 4.0, room12}, {4.0, 4.4, "Room 13 is on the left"}, {4.4, 8.0, room12},
                    {8.5, 11.0, "Really."}, {11.0, 13.5, "Really?"},
                    {14.0, 16.0, zh}, {16.0, 16.4, QString::fromUtf8("下午三点见")}, {16.4, 19.5, zh}},
                   outlined, 48),
         band, {1, 5, 10}},
        {"l_thin_1080p25",
         own_video("l_thin_1080p25.mp4", 13,
                   {{0.5, 3.0, "It happened in 1999"}, {3.0, 6.0, "It happened in 1998"},
                    {6.5, 9.0, QString::fromUtf8("他说明天见")}, {9.0, 12.5, QString::fromUtf8("她说明天见")}},
                   "fontcolor=white", 26),
         band, {5}},
        {"m_slow_fades_1080p25",
         own_video("m_slow_fades_1080p25.mp4", 14,
                   {{0.3, 4.3, "The lights are fading", 1.5},
                    {4.5, 8.5, QString::fromUtf8("你今天晚上还回来吃饭吗"), 1.5},
                    {9.0, 13.5, "Slowly they come back", 2.0}},
                   "fontcolor=white:borderw=1:bordercolor=black", 40),
         band, {5}},
    };
}

// The shared set: every video in DIR, its band by its height.
QList<Case> shared_cases(const QString& dir)
{
    QList<Case> out;
    const QStringList files = QDir(dir).entryList({"*.mp4", "*.mkv", "*.ts"}, QDir::Files, QDir::Name);
    for (const QString& f : files) {
        if (f.startsWith("h_master"))
            continue; // the masters the h files are encoded from
        Case c;
        c.name = QFileInfo(f).completeBaseName();
        c.path = QDir(dir).filePath(f);
        c.crop = f.contains("1080p") ? QRectF(0, 860, 1920, 220) : QRectF(0, 580, 1280, 140);
        const QChar letter = f.at(0);
        if (letter == 'b' || letter == 'c' || letter == 'i')
            c.intervals = {1, 5, 10};
        else
            c.intervals = {5};
        out << c;
    }
    return out;
}

using Key = std::tuple<qint64, qint64, QString>; // in and out in milliseconds, text without white space

QList<Key> keys_of(const My_sub_ok_list_t& items)
{
    QList<Key> out;
    for (const My_sub_ok_ptr& i : items)
        out << Key{std::llround(i->in_time.seconds() * 1000), std::llround(i->out_time.seconds() * 1000),
                   kivtest::without_space(i->text)};
    return out;
}

void print_items(const char* label, const QList<Key>& keys)
{
    std::printf("    %s:", label);
    for (const Key& k : keys)
        std::printf(" [%.3f-%.3f %s]", std::get<0>(k) / 1000.0, std::get<1>(k) / 1000.0,
                    std::get<2>(k).toUtf8().constData());
    std::printf("\n");
}

int usage()
{
    std::fprintf(stderr, "reuse_equality --cases DIR [--only NAME] [--engine ppocr|platform]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir settings;
    user_defaults::use_file(settings.filePath("defaults.ini")); // the built-in PP-OCR model, no user settings

    QString dir, only, engine_name;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == "--cases") dir = args[i + 1];
        else if (args[i] == "--only") only = args[i + 1];
        else if (args[i] == "--engine") engine_name = args[i + 1];
        else return usage();
    }
    if (args.size() % 2 == 0 || (!engine_name.isEmpty() && engine_name != "ppocr" && engine_name != "platform"))
        return usage();
    QList<Case> cases;
    if (!dir.isEmpty()) {
        cases = shared_cases(dir);
        if (cases.isEmpty()) {
            std::fprintf(stderr, "no videos in %s\n", dir.toUtf8().constData());
            return 1;
        }
    } else {
        std::printf("no --cases folder: only the benchmark's own cases\n");
    }
    cases += own_cases();
    std::printf("recognition threads: %d\n", recognition_workers::count());

    struct Engine {
        const char* name;
        enumIdentification_engine engine;
    };
    QList<Engine> engines;
    if (engine_name.isEmpty() || engine_name == "ppocr")
        engines << Engine{"ppocr", enumIdentification_engine::pp_OCRCPP};
    if (engine_name.isEmpty() || engine_name == "platform")
        engines << Engine{"platform", enumIdentification_engine::apple_Vision};
    const QStringList languages{"zh-Hans", "en-US"};

    int pairs = 0, identical = 0;
    double without = 0, with = 0;
    long long read = 0, copied = 0;
    for (const Engine& e : engines) {
        for (const Case& c : cases) {
            if (!only.isEmpty() && !c.name.startsWith(only))
                continue;
            if (c.path.isEmpty()) {
                std::fprintf(stderr, "%s could not be made\n", c.name.toUtf8().constData());
                return 1;
            }
            const auto asset = MediaAsset::open(QUrl::fromLocalFile(QFileInfo(c.path).absoluteFilePath()));
            for (int n : c.intervals) {
                const bench::RunResult off = bench::frame_run(asset, c.crop, n, e.engine, languages, false);
                const bench::RunResult on = bench::frame_run(asset, c.crop, n, e.engine, languages, true);
                const QList<Key> a = keys_of(off.items), b = keys_of(on.items);
                const bool same = a == b && off.status == on.status;
                ++pairs;
                identical += same ? 1 : 0;
                without += off.seconds;
                with += on.seconds;
                read += on.counts.recognised;
                copied += on.counts.reused;
                std::printf("%-26s %-8s n=%-2d no reuse %6.2f s, reuse %6.2f s (%lld read, %lld copied), %lld items: %s\n",
                            c.name.toUtf8().constData(), e.name, n, off.seconds, on.seconds,
                            static_cast<long long>(on.counts.recognised), static_cast<long long>(on.counts.reused),
                            static_cast<long long>(a.size()), same ? "identical" : "DIFFERENT");
                if (off.status != status_completed || on.status != status_completed)
                    std::printf("    status %lld / %lld: %s / %s\n", static_cast<long long>(off.status),
                                static_cast<long long>(on.status), off.reason.toUtf8().constData(),
                                on.reason.toUtf8().constData());
                if (off.frames == 0)
                    std::printf("    no sampled frame: the pair says nothing (is the file complete?)\n");
                if (!same) {
                    print_items("no reuse", a);
                    print_items("reuse   ", b);
                }
                std::fflush(stdout);
            }
        }
    }
    std::printf("sampled frames with reuse: %lld read, %lld copied; time without reuse %.1f s, with %.1f s\n", read,
                copied, without, with);
    std::printf("reuse_equality pairs=%d identical=%d speedup=%.3f\n", pairs, identical, with > 0 ? without / with : 0.0);
    return 0;
}
