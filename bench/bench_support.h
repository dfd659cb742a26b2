// What the benchmarks share: media made once with the ffmpeg command and kept
// in the build folder, the process's memory figures and the time between two
// moments.
#pragma once

#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

namespace bench {

// The build folder's bench-tmp folder (created).
QString folder();

// `name` inside folder(), made by `ffmpeg -nostdin -y -loglevel error <args>
// <file>` when it is not there yet (written aside and renamed when complete,
// so an interrupted run leaves nothing half made). Empty when ffmpeg fails.
QString make_once(const QString& name, const QStringList& ffmpeg_args);

// Runs `ffmpeg -nostdin -y -loglevel error <args>`; its errors go to stderr.
// False when it fails or runs longer than timeout_ms (-1: no limit).
bool run_ffmpeg(const QStringList& args, int timeout_ms = -1);

// The process's peak resident memory so far, in MiB.
double peak_rss_mb();
// The process's resident memory now, in MiB.
double current_rss_mb();
// CPU time the process has used so far, all threads, in seconds.
double cpu_seconds();

// The word after `option` among a program's arguments; nothing when the
// option is not there or is the last word.
std::optional<QString> option_value(const QStringList& args, const QString& option);

// The time from a to b, in ms.
double ms_between(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b);

} // namespace bench
