/*
 * Shared benchmark helpers: a scratch folder under the build tree, ffmpeg runs that make a media
 * file once and reuse it later, readings of the process's memory and CPU time, a command-line
 * option lookup and the milliseconds between two steady-clock moments. make_once builds on folder
 * and run_ffmpeg; the other helpers stand alone.
 */
#include "bench_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>

namespace bench {

QString folder()
{
    const QString dir = QString(KIV_BENCH_TMP);
    QDir().mkpath(dir);
    return dir;
}

bool run_ffmpeg(const QStringList& args, int timeout_ms)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start("ffmpeg", QStringList{"-nostdin", "-y", "-loglevel", "error"} + args);
    return p.waitForFinished(timeout_ms) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

QString make_once(const QString& name, const QStringList& ffmpeg_args)
{
    const QString out = folder() + "/" + name;
    // A missing file reports size 0, so both a missing file and an empty one are made again.
    if (QFileInfo(out).size() > 0)
        return out;
    std::printf("making %s with ffmpeg (once)...\n", qPrintable(out));
    std::fflush(stdout);
    // The same extension, so that ffmpeg picks the same container.
    const QString tmp = out + ".part." + QFileInfo(out).suffix();
    if (!run_ffmpeg(ffmpeg_args + QStringList{tmp})) {
        std::fprintf(stderr, "ffmpeg failed for %s\n", qPrintable(out));
        QFile::remove(tmp);
        return {};
    }
    // One step, so that a reader never finds the file missing.
    std::rename(QFile::encodeName(tmp).constData(), QFile::encodeName(out).constData());
    return out;
}

double peak_rss_mb()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_maxrss) / 1024.0; // KiB on Linux
}

double cpu_seconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

double current_rss_mb()
{
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        // If statm cannot be opened or read, resident stays 0 and the result is 0 MiB.
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    // statm counts pages: for example, 25600 resident pages of 4096 bytes give 100 MiB.
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

std::optional<QString> option_value(const QStringList& args, const QString& option)
{
    // Only the first occurrence of the option is looked at.
    const qsizetype i = args.indexOf(option);
    if (i >= 0 && i + 1 < args.size())
        return args[i + 1];
    return std::nullopt;
}

double ms_between(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b)
{
    return std::chrono::duration<double, std::milli>(b - a).count();
}

} // namespace bench
