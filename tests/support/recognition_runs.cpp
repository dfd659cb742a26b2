/*
 * Implements the recorder's reports and the helpers that point settings and model folders at a
 * test's scratch places. task_did_complete counts completions under the mutex and wakes
 * wait_complete. task_did_progress logs each progress value under the same mutex.
 */
#include "recognition_runs.h"

#include "platform/user_defaults.h"
#include "recognition/My_video_subORC.h"
#include "recognition/PagixOCRAdapter.h"
#include "recognition/WhisperCPPModels_Download.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

namespace kivtest {

void RunRecorder::task_did_progress()
{
    // The job's progress is read before the lock is taken.
    const float p = job->out_progress();
    std::function<void(float)> f;
    {
        std::lock_guard lock(m);
        progress.push_back(p);
        // Counts only progress that arrives after at least one completion while the job reports no
        // run in flight.
        if (completes > 0 && !job->is_run_in_flight())
            ++progress_after_complete;
        // The callback is copied under the lock and called after it is released, so a slow
        // callback does not hold `m`.
        f = on_progress;
    }
    if (f)
        f(p);
}

void RunRecorder::task_did_complete(const std::optional<QUrl>&)
{
    std::lock_guard lock(m);
    ++completes;
    cv.notify_all();
}

bool RunRecorder::wait_complete(int n, std::chrono::seconds timeout)
{
    std::unique_lock lock(m);
    // The predicate guards against spurious wakeups and returns true at once when n completions
    // have already been reported.
    return cv.wait_for(lock, timeout, [&] { return completes >= n; });
}

void use_scratch_settings(const QString& scratch, const QString& builtin)
{
    user_defaults::use_file(scratch + "/defaults.ini");
    set_documents_folder(scratch + "/Documents");
    set_builtin_model_folder(builtin);
}

void restore_model_folders()
{
    set_documents_folder({});
    set_builtin_model_folder({});
}

QString linked_model_folder(const QString& from, const QString& parent, const QString& name, const QStringList& without)
{
    const QString dir = QDir(parent).filePath(name);
    QDir().mkpath(dir);
    // Each skipped or failed link leaves that file out of the folder, and the folder is returned
    // anyway.
    for (const QString f : {"rec.onnx", "det.onnx", "cls.onnx", "keys.txt"})
        if (!without.contains(f)) {
            EXPECT_TRUE(QFile::link(QDir(from).filePath(f), QDir(dir).filePath(f))) << f.toStdString();
        }
    return dir;
}

} // namespace kivtest
