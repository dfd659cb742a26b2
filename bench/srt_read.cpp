// Reading SRT files as the editor's import does (read, decode, parse): a
// 100 MB file of ordinary cues with CR LF line endings, then 32 MB of each
// hostile pattern. Prints the speed of each (MB are 2^20 bytes); the hostile
// figure is the slowest pattern's. Sizes can be given as the first two
// arguments (ordinary MB, hostile MB).
#include "recognition/srt_reader.h"

#include "bench_support.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr double kMiB = 1024.0 * 1024.0;

QByteArray ordinary(qsizetype bytes)
{
    QByteArray out;
    out.reserve(bytes + 256);
    for (int i = 1; out.size() < bytes; ++i) {
        const int ms = i % 100000 * 2500; // below 100 hours
        auto t = [](int v) {
            char buf[32];
            std::snprintf(buf, sizeof buf, "%02d:%02d:%02d,%03d", v / 3600000, v / 60000 % 60, v / 1000 % 60, v % 1000);
            return QByteArray(buf);
        };
        out += QByteArray::number(i) + "\r\n" + t(ms) + " --> " + t(ms + 2000) + "\r\n";
        out += QStringLiteral("第%1句：这是一行字幕文字\r\nand a second line of the cue\r\n\r\n").arg(i).toUtf8();
    }
    return out;
}

QByteArray repeated(const QByteArray& unit, qsizetype bytes)
{
    return unit.repeated(std::max<qsizetype>(1, bytes / unit.size()));
}

struct Pattern {
    const char* name;
    QByteArray (*make)(qsizetype bytes);
};

const Pattern kHostile[] = {
    {"LF CR LF", [](qsizetype b) { return repeated("\n\r\n", b); }},
    {"CR CR LF", [](qsizetype b) { return repeated("\r\r\n", b); }},
    {"CR only", [](qsizetype b) { return repeated("\r", b); }},
    {"one long line", [](qsizetype b) { return "1\n00:00:01,000 --> 00:00:02,000\n" + repeated("x", b); }},
    {"long cue lines", [](qsizetype b) {
         return repeated("1\n00:00:01,000 --> 00:00:02,000\n" + QByteArray(65536, 'y') + "\n\n", b);
     }},
    {"empty cues", [](qsizetype b) { return repeated("1\n00:00:01,000 --> 00:00:02,000\n\n", b); }},
    {"cues without blank lines", [](qsizetype b) { return repeated("1\n0:0:1,0 --> 0:0:2,0\n", b); }},
    {"digits", [](qsizetype b) { return repeated("9", b); }},
    {"number lines", [](qsizetype b) { return repeated("1\n", b); }},
    {"time soup", [](qsizetype b) { return repeated("1:1:1,1", b); }},
    {"long hours", [](qsizetype b) { return repeated("1\n000000000001:00:00,000 --> 00:00:02,000\nx\n\n", b); }},
};

// Writes the bytes to a file, reads it back as the editor does and returns MB/s.
double read_speed(const char* name, QByteArray bytes)
{
    const double mb = double(bytes.size()) / kMiB;
    const QString path = bench::folder() + QStringLiteral("/srt_read.srt");
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            std::exit(1);
        }
    }
    bytes = QByteArray(); // only the reader's memory counts
    const auto t0 = std::chrono::steady_clock::now();
    const Subtitles subtitles = Subtitles::load_srt_file(path);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    QFile::remove(path);
    const qsizetype cues = subtitles.titles ? subtitles.titles->size() : -1;
    std::printf("%-26s %7.1f MB %8.3f s %9.1f MB/s %9lld cues\n", name, mb, s, mb / s, static_cast<long long>(cues));
    std::fflush(stdout);
    return mb / s;
}

} // namespace

int main(int argc, char** argv)
{
    const double ordinary_mb = argc > 1 ? std::atof(argv[1]) : 100;
    const double hostile_mb = argc > 2 ? std::atof(argv[2]) : 32;
    const double ordinary_speed = read_speed("ordinary (CR LF)", ordinary(qsizetype(ordinary_mb * kMiB)));
    double hostile_speed = 0;
    for (const Pattern& p : kHostile) {
        const double v = read_speed(p.name, p.make(qsizetype(hostile_mb * kMiB)));
        hostile_speed = hostile_speed == 0 ? v : std::min(hostile_speed, v);
    }
    std::printf("srt_read ordinary_mb_s=%.1f hostile_mb_s=%.1f rss_mb=%.0f\n", ordinary_speed, hostile_speed,
                bench::peak_rss_mb());
    return 0;
}
