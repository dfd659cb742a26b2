// Time to turn an hour of 48 kHz stereo AAC into the 16 kHz mono samples of the
// speech path, as a multiple of real time, and the peak memory.
//   audio_pcm [--file FILE]
#include "recognition/FileToWav.h"

#include "bench_support.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QUrl>

#include <chrono>
#include <cstdio>

namespace {

// One hour of a 48 kHz stereo tone in AAC, made once and kept in the build folder.
QString hour_of_aac()
{
    return bench::make_once("hour_48k_stereo.m4a", {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=3600",
                                                    "-ac", "2", "-c:a", "aac", "-b:a", "128k"});
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const std::optional<QString> given = bench::option_value(app.arguments(), "--file");
    const QString path = given ? *given : hour_of_aac();
    if (path.isEmpty() || !QFileInfo(path).isFile()) {
        std::fprintf(stderr, "no input file\n");
        return 1;
    }

    const auto t0 = std::chrono::steady_clock::now();
    const auto pcm = FileToWav::extract_pcm_data(QUrl::fromLocalFile(path), std::nullopt);
    const auto t1 = std::chrono::steady_clock::now();
    if (!pcm) {
        std::fprintf(stderr, "cannot read the audio of %s\n", qPrintable(path));
        return 1;
    }
    const double secs = std::chrono::duration<double>(t1 - t0).count();
    const double audio_s = double(pcm->size() - FileToWav::kHeaderBytes) / 2.0 / FileToWav::kSampleRate;
    const double speed = audio_s / secs;
    std::printf("file: %s\n", qPrintable(path));
    std::printf("audio: %.1f s -> %lld samples at 16 kHz (%.1f MB)\n", audio_s,
                (long long)((pcm->size() - FileToWav::kHeaderBytes) / 2), double(pcm->size()) / 1e6);
    std::printf("time: %.2f s, %.0f x real time\n", secs, speed);
    std::printf("audio_pcm speed=%.1f rss_mb=%.1f\n", speed, bench::peak_rss_mb());
    return 0;
}
