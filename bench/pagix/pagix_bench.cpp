// PP-OCR timing with the built-in models: milliseconds per OCR call for a
// 1920x200 subtitle band with one and with two lines and for a 1280x720 frame,
// on one and on four intra-op threads, and the peak resident memory of one
// loaded pipeline. --image FILE measures that image instead.
// --det-graph-level N / --rec-graph-level N: ONNX Runtime graph optimisation
// level of each network (A/B against the library's defaults); --no-spin: idle
// intra-op threads sleep instead of spinning.
// --model-dir DIR takes the four files from DIR.
#include "PPOCRCPP/PPOCR_onnx_strategy.h"
#include "bench_support.h"
#include "text_image.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QImage>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

struct Case {
    const char* name;
    QImage image;
};

// Median wall-clock milliseconds of `runs` calls after one warm-up call (and the
// median process CPU time, which a busy machine disturbs less); prints the texts
// once. Every call reads its lines with the network: the readings of lines
// seen before are forgotten.
double measure(pagix::PPOCR_onnx_strategy& ocr, const Case& c, int runs, double* cpuMedian)
{
    QList<QString> texts = ocr.test_ocr(c.image);
    std::printf("  %-6s %4dx%-4d texts:", c.name, c.image.width(), c.image.height());
    for (const QString& t : texts)
        std::printf(" [%s]", t.toUtf8().constData());
    std::printf("\n");
    std::vector<double> ms, cpu;
    for (int i = 0; i < runs; ++i) {
        ocr.forget_lines();
        QElapsedTimer timer;
        const double cpu0 = bench::cpu_seconds();
        timer.start();
        texts = ocr.test_ocr(c.image);
        ms.push_back(double(timer.nsecsElapsed()) / 1e6);
        cpu.push_back((bench::cpu_seconds() - cpu0) * 1e3);
    }
    std::sort(ms.begin(), ms.end());
    std::sort(cpu.begin(), cpu.end());
    *cpuMedian = cpu[cpu.size() / 2];
    return ms[ms.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    QString modelDir = QStringLiteral(PAGIX_BUILTIN_MODEL_DIR);
    QString imagePath;
    pagix::SessionSettings defaults;
    int detLevel = defaults.detGraphOptimization;
    int recLevel = defaults.recGraphOptimization;
    bool spin = defaults.allowSpinning;
    int runs = 7;
    for (int i = 1; i < argc; ++i) {
        const QByteArray a = argv[i];
        if (a == "--image" && i + 1 < argc)
            imagePath = QString::fromLocal8Bit(argv[++i]);
        else if (a == "--model-dir" && i + 1 < argc)
            modelDir = QString::fromLocal8Bit(argv[++i]);
        else if (a == "--runs" && i + 1 < argc)
            runs = std::max(1, atoi(argv[++i]));
        else if (a == "--no-spin")
            spin = false;
        else if (a == "--det-graph-level" && i + 1 < argc)
            detLevel = std::clamp(atoi(argv[++i]), 0, 3);
        else if (a == "--rec-graph-level" && i + 1 < argc)
            recLevel = std::clamp(atoi(argv[++i]), 0, 3);
        else {
            std::fprintf(stderr, "usage: %s [--image FILE] [--model-dir DIR] [--runs N] [--no-spin] [--det-graph-level 0-3] [--rec-graph-level 0-3]\n", argv[0]);
            return 2;
        }
    }

    std::vector<Case> cases;
    if (!imagePath.isEmpty()) {
        const QImage img = QImage(imagePath).convertToFormat(QImage::Format_Grayscale8);
        if (img.isNull()) {
            std::fprintf(stderr, "cannot read image %s\n", qPrintable(imagePath));
            return 1;
        }
        cases.push_back({"image", img});
    } else {
        pagixtest::TextImageSpec band1;
        band1.lines = {QStringLiteral("这是一个测试字幕，我们明天去北京")};
        pagixtest::TextImageSpec band2;
        band2.lines = {QStringLiteral("今天天气很好，我们出去走走吧"), QStringLiteral("The weather is fine today")};
        band2.pixelSize = 44;
        pagixtest::TextImageSpec frame;
        frame.width = 1280;
        frame.height = 720;
        frame.busy = true;
        frame.lines = {QStringLiteral("他说这件事情明天再谈"), QStringLiteral("He said we would talk tomorrow")};
        frame.pixelSize = 40;
        cases.push_back({"band1", pagixtest::render_text(band1)});
        cases.push_back({"band2", pagixtest::render_text(band2)});
        cases.push_back({"frame", pagixtest::render_text(frame)});
    }

    const QByteArray rec = (modelDir + QStringLiteral("/rec.onnx")).toUtf8();
    const QByteArray det = (modelDir + QStringLiteral("/det.onnx")).toUtf8();
    const QByteArray cls = (modelDir + QStringLiteral("/cls.onnx")).toUtf8();
    const QByteArray keys = (modelDir + QStringLiteral("/keys.txt")).toUtf8();

    std::vector<double> oneCore;
    double rssMb = 0;
    for (int threads : {1, 4}) {
        const double baseMb = bench::current_rss_mb();
        pagix::SessionSettings settings;
        settings.intraOpThreads = threads;
        settings.detGraphOptimization = detLevel;
        settings.recGraphOptimization = recLevel;
        settings.allowSpinning = spin;
        QElapsedTimer loadTimer;
        loadTimer.start();
        pagix::PPOCR_onnx_strategy ocr(rec.constData(), det.constData(), cls.constData(), keys.constData(), settings);
        const double loadMs = double(loadTimer.nsecsElapsed()) / 1e6;
        if (!ocr.getIsOK()) {
            std::fprintf(stderr, "models did not load:\n%s", ocr.getOutInfo().toUtf8().constData());
            return 1;
        }
        std::printf("\n%d intra-op thread(s), graph optimisation det %d rec %d, load %.0f ms, resident %.1f MB after "
                    "loading\n",
                    threads, detLevel, recLevel, loadMs, bench::current_rss_mb());
        for (const Case& c : cases) {
            double cpu = 0;
            const double ms = measure(ocr, c, runs, &cpu);
            std::printf("  %-6s %.1f ms per call (%.1f ms CPU)\n", c.name, ms, cpu);
            if (threads == 1)
                oneCore.push_back(ms);
        }
        if (threads == 1) {
            // The process's peak so far (Qt, fonts and this one pipeline).
            rssMb = bench::peak_rss_mb();
            std::printf("  peak resident memory %.1f MB (%.1f MB before loading)\n", rssMb, baseMb);
        }
    }
    if (!imagePath.isEmpty())
        std::printf("pagix image_ms=%.1f rss_mb=%.1f\n", oneCore[0], rssMb);
    else
        std::printf("pagix band1_ms=%.1f band2_ms=%.1f frame_ms=%.1f rss_mb=%.1f\n", oneCore[0], oneCore[1], oneCore[2],
                    rssMb);
    return 0;
}
