// The process-wide speech recogniser over whisper.cpp: holds the loaded model
// and runs one transcription at a time.
//
// Stopping: a run ends before its next 30-second window when its job's cancel
// flag is set, or when the keep-running cell is cleared while that run is the
// current one. stop_transcription() clears the cell only for the job whose run
// is current, so one job's stop never ends another job's run.
#pragma once

#include "recognition/My_sub_ok.h"
#include "recognition/WhisperContext.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

enum class SpeechOutcome { done, cancelled, failed };

struct SpeechTranscription {
    // The items, times relative to the start of the audio (timescale 1000).
    // Absent only when no model is loaded; after a stop, the items decoded so far.
    std::optional<My_sub_ok_list_t> items;
    SpeechOutcome outcome = SpeechOutcome::failed;
    QString reason; // why it failed (empty otherwise)
};

class MyWhisperObj {
public:
    MyWhisperObj() = default;
    MyWhisperObj(const MyWhisperObj&) = delete;
    MyWhisperObj& operator=(const MyWhisperObj&) = delete;

    // Loads the model file and makes it the current model (a running
    // transcription keeps the model it started with). No path: nothing happens.
    // Throws WhisperError and then leaves the current model as it was.
    void load_whisper_model(const std::optional<QString>& path);
    // Makes the model file at `path` the current model, for a person who
    // picks another one: the file is checked first, and one that is not a
    // model leaves the current model. The current model is let go before the
    // new one loads (two large models need not fit in memory at once); when
    // that load fails all the same, the current model is loaded again.
    // Throws WhisperError with the reason. Any thread.
    void replace_whisper_model(const QString& path);
    // Drops the current model.
    void unload_model();
    bool has_model() const;
    std::shared_ptr<WhisperContext> whisperContext() const;

    // Transcribes PCM data (FileToWav layout). `progress` (may be null) receives
    // the fraction 0..1 during the run; `language` is a whisper.cpp language
    // key (anything else is taken as "auto"); `job_cancelled` is the job's
    // cancel flag. Waits while another transcription runs.
    SpeechTranscription transcribe_wav_data(const QByteArray& data, std::atomic<float>* progress, const QString& language,
                                            const std::atomic<bool>& job_cancelled);
    // The same with a progress callback, called on the transcribing thread.
    using ProgressCallback = std::function<void(float fraction)>;
    SpeechTranscription transcribe_wav_data(const QByteArray& data, ProgressCallback progress, const QString& language,
                                            const std::atomic<bool>& job_cancelled);
    SpeechTranscription transcribe_samples(const std::vector<float>& samples, ProgressCallback progress,
                                           const QString& language, const std::atomic<bool>& job_cancelled);

    // Ends the run of the job with this cancel flag before its next window, if
    // that run is the current one; otherwise does nothing.
    void stop_transcription(const std::atomic<bool>& job_cancelled);
    // The keep-running cell (true: keep running). Clearing it stops whichever
    // run is current; it is set again when the next transcription starts.
    std::atomic<bool>* is_Cancel_ptr() { return &keep_running_; }

private:
    mutable std::mutex model_mutex_; // guards whisperContext_ and model_path_
    std::shared_ptr<WhisperContext> whisperContext_;
    QString model_path_; // the file whisperContext_ was loaded from

    std::mutex run_mutex_; // one transcription at a time

    std::mutex current_mutex_; // guards current_job_ and the reset of keep_running_
    const std::atomic<bool>* current_job_ = nullptr;
    std::atomic<bool> keep_running_{true};
};

// The one recogniser of the process, made on first use; it then loads the model
// named in the user defaults ("setting_whispercpp_model_name", a path inside the
// models folder). A load failure is logged and leaves it without a model.
MyWhisperObj& shared_whisper_obj();
