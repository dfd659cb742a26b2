// Helpers for tests that run recognition jobs: a delegate that records a job's
// reports and waits for its runs, speech alerts that count, and model folders
// made of links to the built-in PP-OCR files.
#pragma once

#include "recognition/speech_alerts.h"
#include "recognition/zokSleepDelegate.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

class My_video_subORC;

namespace kivtest {

// Records the job's reports; called on the job's queue. Read the fields under
// `m`, or after the job's group has finished.
struct RunRecorder : zokSleepDelegate {
    My_video_subORC* job = nullptr; // set before the first run
    std::mutex m;
    std::condition_variable cv;
    int completes = 0;
    // Progress reported after a completion while no run was in flight.
    int progress_after_complete = 0;
    std::vector<float> progress; // the job's progress at each report
    std::function<void(float)> on_progress; // runs on the job's queue

    void refresh_task_rows() override {}
    void task_did_progress() override;
    void task_did_complete(const std::optional<QUrl>&) override;
    // Waits until `n` completions have been reported; false on timeout.
    bool wait_complete(int n = 1, std::chrono::seconds timeout = std::chrono::seconds(180));
};

// Counts the missing-model alerts; ignores download failures.
struct CountingSpeechAlerts : SpeechAlerts {
    std::atomic<int> missing{0};
    void missing_model() override { ++missing; }
    void download_failed(const QString&, const QString&) override {}
};

// Points the settings file, the documents folder and the built-in PP-OCR model
// folder at a test's own places: defaults.ini and Documents inside `scratch`,
// and `builtin`. restore_model_folders() puts both folders back to their
// defaults.
void use_scratch_settings(const QString& scratch, const QString& builtin);
void restore_model_folders();

// Makes parent/name holding links to the PP-OCR model files (rec.onnx,
// det.onnx, cls.onnx, keys.txt) of `from`, without the ones named; a failed
// link is a test failure. Returns the folder.
QString linked_model_folder(const QString& from, const QString& parent, const QString& name,
                            const QStringList& without = {});

} // namespace kivtest
