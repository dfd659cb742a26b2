// Reads a matrix of subtitle styles (plain, outlined in several colours, a thin
// outline, drop shadow, opaque and see-through box, grey, low contrast, a fade,
// a short second line, a one-character first line) over backgrounds (flat,
// photo-like, panning, busy and colourful, grain, dark, and two held out of
// tuning), Chinese and English, 720p and 1080p bands, with the platform text
// recognition on every core. Prints per cell (style × background) the
// character error rate, the share of lines read (at most a third of a line's
// characters wrong), lines read that are no line of the cue (picture read as
// text: lines whose letters are mostly not in the cue), and the time per band;
// then compares every cell with the figures recorded in
// bench/tesseract_styles.baseline and prints the cells that read worse.
//   tesseract_styles [--only STYLE] [--background NAME] [--tuning] [--threads N]
//                    [--dump] [--isolated DIR] [--baseline FILE] [--write-baseline]
//                    [--readings FILE]
// --tuning leaves the held-out backgrounds out; --dump prints every band not
// read exactly; --isolated writes such bands and the lines every kind of
// isolation finds in them into DIR; --write-baseline records this run's figures as the baseline;
// --readings writes every band's reading (its name, then each line's text, box and
// confidence), one band per line, sorted, so that two builds can be compared band by band.
#include "platform/subtitle_text_image.h"
#include "platform/text_recognizer.h"
#include "bench_support.h"
#include "subtitle_band.h"
#include "subtitle_matrix.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QMap>
#include <QTextStream>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <thread>
#include <vector>

namespace {

struct Score {
    long errors = 0, chars = 0;
    int lines = 0, found = 0, exact = 0, read = 0, false_lines = 0;
    double ms = 0, cpu_ms = 0;
    int bands = 0;
    void add(const QStringList& truth, const QStringList& got, double band_ms, double band_cpu_ms)
    {
        ms += band_ms;
        cpu_ms += band_cpu_ms;
        ++bands;
        errors += kivtest::edit_distance(truth.join('\n'), got.join('\n'));
        chars += truth.join('\n').size();
        for (const QString& want : truth) {
            ++lines;
            int best = int(want.size());
            for (const QString& g : got)
                best = std::min(best, kivtest::edit_distance(want, g));
            if (best * 3 <= want.size())
                ++found;
            if (got.contains(want))
                ++exact;
        }
        // A line read whose letters are mostly not in the cue: the picture
        // read as text (a misread line of the cue is counted in the error rate).
        const QString all = truth.join(QString());
        for (const QString& g : got) {
            ++read;
            QString left = all;
            int letters = 0, in_cue = 0;
            for (const QChar c : g) {
                if (!c.isLetterOrNumber())
                    continue;
                ++letters;
                const qsizetype at = left.indexOf(c);
                if (at >= 0) {
                    ++in_cue;
                    left.remove(at, 1);
                }
            }
            if (in_cue * 2 < letters)
                ++false_lines;
        }
    }
    void add(const Score& o)
    {
        errors += o.errors;
        chars += o.chars;
        lines += o.lines;
        found += o.found;
        exact += o.exact;
        read += o.read;
        false_lines += o.false_lines;
        ms += o.ms;
        cpu_ms += o.cpu_ms;
        bands += o.bands;
    }
    double cer() const { return chars ? double(errors) / chars : 0; }
    double recall() const { return lines ? double(found) / lines : 1; }
    double precision() const { return read ? double(read - false_lines) / read : 1; }
    double ms_per_band() const { return bands ? ms / bands : 0; }
    double cpu_ms_per_band() const { return bands ? cpu_ms / bands : 0; }
};

// CPU time of the calling thread: wall time per band grows with the load of a
// shared machine, the thread's own CPU time much less.
double thread_cpu_ms()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

QString cell_name(const kivtest::MatrixBand& b)
{
    return b.style + "/" + b.background;
}

// The recorded figures: "style/background lines found errors chars false_lines ms_per_band".
QMap<QString, Score> read_baseline(const QString& file)
{
    QMap<QString, Score> out;
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return out;
    QTextStream in(&f);
    while (!in.atEnd()) {
        const QStringList w = in.readLine().split(' ', Qt::SkipEmptyParts);
        if (w.size() != 7 || w[0].startsWith('#'))
            continue;
        Score s;
        s.lines = w[1].toInt();
        s.found = w[2].toInt();
        s.errors = w[3].toLong();
        s.chars = w[4].toLong();
        s.false_lines = w[5].toInt();
        s.bands = 1;
        s.ms = w[6].toDouble();
        out[w[0]] = s;
    }
    return out;
}

bool write_baseline(const QString& file, const QMap<QString, Score>& cells)
{
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        return false;
    QTextStream out(&f);
    out << "# tesseract_styles per cell: style/background lines found errors chars false_lines ms_per_band\n";
    for (auto it = cells.begin(); it != cells.end(); ++it)
        out << it.key() << ' ' << it->lines << ' ' << it->found << ' ' << it->errors << ' ' << it->chars << ' '
            << it->false_lines << ' ' << QString::number(it->ms_per_band(), 'f', 1) << '\n';
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QString only, only_background, isolated, readings_file, baseline_file = KIV_STYLES_BASELINE;
    bool dump = false, tuning = false, record = false;
    int threads = QThread::idealThreadCount();
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == "--only" && i + 1 < args.size())
            only = args[++i];
        else if (args[i] == "--background" && i + 1 < args.size())
            only_background = args[++i];
        else if (args[i] == "--threads" && i + 1 < args.size())
            threads = std::max(1, args[++i].toInt());
        else if (args[i] == "--baseline" && i + 1 < args.size())
            baseline_file = args[++i];
        else if (args[i] == "--readings" && i + 1 < args.size())
            readings_file = args[++i];
        else if (args[i] == "--isolated" && i + 1 < args.size())
            isolated = args[++i];
        else if (args[i] == "--dump")
            dump = true;
        else if (args[i] == "--tuning")
            tuning = true;
        else if (args[i] == "--write-baseline")
            record = true;
    }

    QString error;
    QList<kivtest::MatrixBand> bands = kivtest::matrix_bands(bench::folder(), &error, only, only_background);
    if (tuning)
        bands.removeIf([](const auto& b) { return kivtest::matrix_background_held_out(b.background); });
    if (bands.isEmpty()) {
        std::fprintf(stderr, "no bands: %s\n", qPrintable(error));
        return 1;
    }

    // Every thread makes its engines (one per language set) before timing.
    std::vector<QStringList> got(size_t(bands.size()));
    std::vector<QList<RecognizedTextObservation>> observations(size_t(bands.size()));
    std::vector<double> ms(size_t(bands.size())), cpu_ms(size_t(bands.size()));
    std::atomic<qsizetype> next{0};
    QElapsedTimer wall;
    auto work = [&] {
        for (const QStringList& set : {QStringList{"zh-Hans"}, QStringList{"en-US"}}) {
            TextRecognitionRequest warm;
            warm.recognitionLanguages = set;
            warm.perform(bands.first().image);
        }
        for (qsizetype i; (i = next++) < bands.size();) {
            TextRecognitionRequest req;
            req.recognitionLanguages = bands[i].languages;
            QElapsedTimer t;
            t.start();
            const double cpu_start = thread_cpu_ms();
            const TextRecognitionResult r = req.perform(bands[i].image);
            cpu_ms[size_t(i)] = thread_cpu_ms() - cpu_start;
            ms[size_t(i)] = double(t.nsecsElapsed()) / 1e6;
            got[size_t(i)] = r.lines();
            observations[size_t(i)] = r.observations;
        }
    };
    {
        std::vector<std::thread> pool;
        wall.start();
        for (int t = 0; t < threads; ++t)
            pool.emplace_back(work);
        for (auto& t : pool)
            t.join();
    }
    const double wall_s = double(wall.nsecsElapsed()) / 1e9;

    if (!readings_file.isEmpty()) {
        QStringList rows;
        for (qsizetype i = 0; i < bands.size(); ++i) {
            const kivtest::MatrixBand& b = bands[i];
            QString row = QString("%1/%2p/%3").arg(cell_name(b)).arg(b.height).arg(i);
            for (const RecognizedTextObservation& o : observations[size_t(i)])
                row += QString("\t%1 [%2,%3 %4x%5] %6")
                           .arg(o.text)
                           .arg(o.box.x())
                           .arg(o.box.y())
                           .arg(o.box.width())
                           .arg(o.box.height())
                           .arg(double(o.confidence), 0, 'f', 4);
            rows << row;
        }
        rows.sort();
        QFile f(readings_file);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(readings_file));
            return 1;
        }
        f.write((rows.join('\n') + '\n').toUtf8());
    }

    QMap<QString, Score> cells, by_style, by_background;
    for (qsizetype i = 0; i < bands.size(); ++i) {
        const kivtest::MatrixBand& b = bands[i];
        cells[cell_name(b)].add(b.lines, got[size_t(i)], ms[size_t(i)], cpu_ms[size_t(i)]);
        if (dump && got[size_t(i)] != b.lines)
            std::printf("  %-32s %dp want: %s\n  %-32s      got:  %s\n", qPrintable(cell_name(b)), b.height,
                        qPrintable(b.lines.join(" | ")), "", qPrintable(got[size_t(i)].join(" | ")));
        if (!isolated.isEmpty() && got[size_t(i)] != b.lines) {
            const QString stem = QString("%1/%2_%3_%4p_%5").arg(isolated, b.style, b.background).arg(b.height).arg(i);
            b.image.save(stem + ".png");
            int h = 0;
            for (const SubtitleTextHypothesis& hyp : subtitle_text_hypotheses(b.image) + even_grey_hypotheses(b.image)) {
                for (qsizetype l = 0; l < hyp.lines.size(); ++l)
                    hyp.lines[l].image().save(QString("%1_h%2_kind%3_line%4.png").arg(stem).arg(h).arg(int(hyp.kind)).arg(l));
                ++h;
            }
        }
    }

    // The matrix: a row per style, a column per background.
    QStringList styles = kivtest::matrix_style_names();
    styles << "none";
    const QStringList backgrounds = kivtest::matrix_background_names();
    std::printf("recall (cer %%) per cell; 'none' rows: lines of picture read\n%-20s", "");
    for (const QString& bg : backgrounds)
        std::printf(" %13s%s", qPrintable(bg), kivtest::matrix_background_held_out(bg) ? "*" : " ");
    std::printf("\n");
    for (const QString& st : styles) {
        std::printf("%-20s", qPrintable(st));
        for (const QString& bg : backgrounds) {
            const auto it = cells.constFind(st + "/" + bg);
            if (it == cells.constEnd())
                std::printf(" %14s", "-");
            else if (st == "none")
                std::printf(" %14d", it->false_lines);
            else
                std::printf("  %5.2f (%5.1f)", it->recall(), it->cer() * 100);
        }
        std::printf("\n");
    }
    std::printf("(* held out of tuning)\n");

    Score total, subtitles;
    QString worst, slowest;
    for (auto it = cells.begin(); it != cells.end(); ++it) {
        total.add(*it);
        by_style[it.key().section('/', 0, 0)].add(*it);
        by_background[it.key().section('/', 1)].add(*it);
        if (it.key().startsWith("none/"))
            continue;
        subtitles.add(*it);
        const Score w = cells.value(worst);
        if (worst.isEmpty() || it->recall() < w.recall() || (it->recall() == w.recall() && it->cer() > w.cer()))
            worst = it.key();
        if (slowest.isEmpty() || it->ms_per_band() > cells.value(slowest).ms_per_band())
            slowest = it.key();
    }
    std::printf("ms per band by style:");
    for (const QString& st : styles)
        if (by_style.contains(st))
            std::printf(" %s=%.0f", qPrintable(st), by_style[st].ms_per_band());
    std::printf("\nms per band by background:");
    for (const QString& bg : backgrounds)
        if (by_background.contains(bg))
            std::printf(" %s=%.0f", qPrintable(bg), by_background[bg].ms_per_band());
    std::printf("\ncpu ms per band by background:");
    for (const QString& bg : backgrounds)
        if (by_background.contains(bg))
            std::printf(" %s=%.0f", qPrintable(bg), by_background[bg].cpu_ms_per_band());
    std::printf("\nslowest cell %s %.0f ms/band; %lld bands on %d threads in %.1f s\n", qPrintable(slowest),
                cells.value(slowest).ms_per_band(), static_cast<long long>(bands.size()), threads, wall_s);
    std::printf("lines of picture read: %d of %d; exact lines %d of %d\n", total.false_lines,
                total.read, subtitles.exact, subtitles.lines);

    // Against the recorded figures.
    const QMap<QString, Score> base = read_baseline(baseline_file);
    if (base.isEmpty()) {
        std::printf("no baseline in %s\n", qPrintable(baseline_file));
    } else {
        int worse = 0, better = 0;
        Score base_total;
        for (auto it = cells.begin(); it != cells.end(); ++it) {
            const auto b = base.constFind(it.key());
            if (b == base.constEnd()) {
                std::printf("new cell %s\n", qPrintable(it.key()));
                continue;
            }
            base_total.ms += b->ms * it->bands;
            base_total.bands += it->bands;
            const bool got_worse = it->found < b->found || it->errors > b->errors || it->false_lines > b->false_lines;
            const bool got_better = it->found > b->found || it->errors < b->errors || it->false_lines < b->false_lines;
            if (got_worse) {
                ++worse;
                std::printf("WORSE  %-34s recall %.2f -> %.2f  cer %.3f -> %.3f  picture lines %d -> %d\n",
                            qPrintable(it.key()), b->recall(), it->recall(), b->cer(), it->cer(), b->false_lines,
                            it->false_lines);
            } else if (got_better) {
                ++better;
            }
        }
        std::printf("against the baseline: %d cells worse, %d better; ms_per_band %.1f -> %.1f\n", worse, better,
                    base_total.ms_per_band(), total.ms_per_band());
    }
    if (record) {
        if (!only.isEmpty() || !only_background.isEmpty() || tuning) {
            std::fprintf(stderr, "the baseline is written from the whole matrix only\n");
            return 1;
        }
        if (!write_baseline(baseline_file, cells)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(baseline_file));
            return 1;
        }
        std::printf("baseline written to %s\n", qPrintable(baseline_file));
    }

    std::printf("tesseract_styles cer=%.4f recall=%.3f worst_cell=%s worst_cell_recall=%.3f ms_per_band=%.1f "
                "worst_cell_ms_per_band=%.1f precision=%.3f cpu_ms_per_band=%.1f\n",
                subtitles.cer(), subtitles.recall(), qPrintable(worst), cells.value(worst).recall(), total.ms_per_band(),
                cells.value(slowest).ms_per_band(), total.precision(), total.cpu_ms_per_band());
    return 0;
}
