// Reads a table of common subtitle styles (libass through ffmpeg over moving
// pictures: outlined, plain, drop shadow, opaque box, coloured; Chinese and
// English; two-line cues with a short line) with the platform text recognition
// and prints, per style and in all, the character error rate, the share of
// lines read (at most a third of a line's characters wrong), the share read
// exactly and the time per band.
//   tesseract_styles [--only STYLE] [--repeat N] [--dump]
// --repeat reads the table N times (the time is the mean); --dump prints every
// band that is not read exactly.
#include "platform/subtitle_text_image.h"
#include "platform/text_recognizer.h"
#include "bench_support.h"
#include "subtitle_band.h"
#include "subtitle_styles.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMap>

#include <algorithm>
#include <cstdio>

namespace {

struct Score {
    long errors = 0, chars = 0;
    int lines = 0, found = 0, exact = 0;
    double ms = 0;
    int bands = 0;
    void add(const QStringList& truth, const QStringList& got)
    {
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
    }
    double cer() const { return chars ? double(errors) / chars : 0; }
    double recall() const { return lines ? double(found) / lines : 0; }
    double exact_rate() const { return lines ? double(exact) / lines : 0; }
    double ms_per_band() const { return bands ? ms / bands : 0; }
};

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QString only;
    int repeat = 1;
    bool dump = false;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == "--only" && i + 1 < args.size())
            only = args[++i];
        else if (args[i] == "--repeat" && i + 1 < args.size())
            repeat = std::max(1, args[++i].toInt());
        else if (args[i] == "--dump")
            dump = true;
    }

    QString error;
    const QList<kivtest::StyledBand> bands = kivtest::styled_bands(bench::folder(), &error, only);
    if (bands.isEmpty()) {
        std::fprintf(stderr, "no bands: %s\n", qPrintable(error));
        return 1;
    }
    // Engines are made once per thread and language set; make them before timing.
    for (const QStringList& set : {QStringList{"zh-Hans"}, QStringList{"en-US"}}) {
        TextRecognitionRequest warm;
        warm.recognitionLanguages = set;
        warm.perform(bands.first().image);
    }

    QMap<QString, Score> by_style;
    Score total;
    for (int round = 0; round < repeat; ++round) {
        for (const kivtest::StyledBand& b : bands) {
            TextRecognitionRequest req;
            req.recognitionLanguages = b.languages;
            QElapsedTimer t;
            t.start();
            const TextRecognitionResult r = req.perform(b.image);
            const double ms = double(t.nsecsElapsed()) / 1e6;
            const QStringList got = r.lines();
            for (Score* s : {&total, &by_style[b.style]}) {
                s->ms += ms;
                ++s->bands;
                if (round == 0)
                    s->add(b.lines, got);
            }
            if (dump && round == 0 && got != b.lines)
                std::printf("  %-20s want: %s\n  %-20s got:  %s\n", qPrintable(b.style), qPrintable(b.lines.join(" | ")),
                            "", qPrintable(got.join(" | ")));
        }
    }
    for (const QString& name : kivtest::subtitle_style_names()) {
        if (!by_style.contains(name))
            continue;
        const Score& s = by_style[name];
        std::printf("%-20s ms/band=%7.1f cer=%.4f recall=%.3f exact=%.3f (%d/%d lines)\n", qPrintable(name),
                    s.ms_per_band(), s.cer(), s.recall(), s.exact_rate(), s.exact, s.lines);
    }
    {
        // The best of five rounds: the least disturbed by other work on the machine.
        double best = 1e9;
        for (int round = 0; round < 5; ++round) {
            QElapsedTimer timer;
            timer.start();
            for (const kivtest::StyledBand& b : bands)
                subtitle_text_hypotheses(b.image);
            best = std::min(best, double(timer.nsecsElapsed()) / 1e6 / double(bands.size()));
        }
        std::printf("isolation alone (every kind): %.2f ms/band\n", best);
    }
    std::printf("%lld bands, exact=%.3f (%d/%d lines)\n", static_cast<long long>(bands.size()), total.exact_rate(),
                total.exact, total.lines);
    std::printf("tesseract_styles cer=%.4f recall=%.3f ms_per_band=%.1f\n", total.cer(), total.recall(),
                total.ms_per_band());
    return 0;
}
