/*
 * Owns the shared whisper.cpp context behind model_mutex_ and hands out shared_ptr copies, so
 * loading, replacing or unloading never frees a context a running transcription holds.
 * Transcriptions queue on run_mutex_. While one runs, current_job_ points at its cancel flag, so
 * stop_transcription clears keep_running_ for that run alone. shared_whisper_obj makes the single
 * instance and tries the saved model once.
 */
#include "recognition/MyWhisperObj.h"

#include "platform/stdout_log.h"
#include "recognition/FileToWav.h"
#include "recognition/WhisperCPPModels_Download.h"
#include "platform/user_defaults.h"
#include "recognition/recognition_keys.h"
#include "recognition/whisper_model_check.h"

#include <QDir>

#include <cstdio>
#include <limits>

void MyWhisperObj::load_whisper_model(const std::optional<QString>& path)
{
    if (!path)
        return;
    log_line(*path);
    // The context is built before the lock, so a slow load does not block has_model() or
    // whisperContext(), and a throw leaves both fields untouched.
    auto ctx = create_whisper_context(*path); // throws; the current model stays
    std::lock_guard lock(model_mutex_);
    whisperContext_ = std::move(ctx);
    model_path_ = *path;
}

void MyWhisperObj::replace_whisper_model(const QString& path)
{
    const WhisperModelCheck check = check_whisper_model_file(path);
    if (!check.ok)
        throw WhisperError(WhisperError::couldNotInitializeContext,
                           QString("The model file %1 cannot be loaded: %2").arg(path, check.reason));
    // The fallback path is remembered only when a model is loaded; otherwise working stays empty
    // and the fallback load does nothing.
    std::optional<QString> working;
    {
        std::lock_guard lock(model_mutex_);
        if (whisperContext_)
            working = model_path_;
    }
    unload_model();
    try {
        load_whisper_model(path);
    } catch (const WhisperError&) {
        try {
            // A failed fallback is only logged; the rethrow below hands the caller the new model's
            // error.
            load_whisper_model(working);
        } catch (const WhisperError& e) {
            log_line(e.description);
        }
        throw;
    }
}

void MyWhisperObj::unload_model()
{
    std::shared_ptr<WhisperContext> old;
    {
        std::lock_guard lock(model_mutex_);
        old.swap(whisperContext_);
        model_path_.clear();
    }
    // freed here, outside the lock (or later by a run that still holds it)
}

bool MyWhisperObj::has_model() const
{
    std::lock_guard lock(model_mutex_);
    return whisperContext_ != nullptr;
}

std::shared_ptr<WhisperContext> MyWhisperObj::whisperContext() const
{
    std::lock_guard lock(model_mutex_);
    return whisperContext_;
}

SpeechTranscription MyWhisperObj::transcribe_wav_data(const QByteArray& data, std::atomic<float>* progress,
                                                      const QString& language, const std::atomic<bool>& job_cancelled)
{
    ProgressCallback sink;
    if (progress)
        sink = [progress](float f) { progress->store(f); };
    return transcribe_wav_data(data, std::move(sink), language, job_cancelled);
}

SpeechTranscription MyWhisperObj::transcribe_wav_data(const QByteArray& data, ProgressCallback progress,
                                                      const QString& language, const std::atomic<bool>& job_cancelled)
{
    if (!has_model())
        return {std::nullopt, SpeechOutcome::failed, "no speech model is loaded"};
    return transcribe_samples(load_wav_samples(data), std::move(progress), language, job_cancelled);
}

SpeechTranscription MyWhisperObj::transcribe_samples(const std::vector<float>& samples, ProgressCallback progress,
                                                     const QString& language, const std::atomic<bool>& job_cancelled)
{
    const auto ctx = whisperContext(); // kept for the whole run, even if replaced meanwhile
    if (!ctx)
        return {std::nullopt, SpeechOutcome::failed, "no speech model is loaded"};

    // run_mutex_ is taken before current_job_ is set, so current_job_ names the run actually
    // executing, and keep_running_ returns to true, undoing a stop meant for an earlier run.
    std::lock_guard run(run_mutex_);
    {
        std::lock_guard lock(current_mutex_);
        current_job_ = &job_cancelled;
        keep_running_.store(true);
    }
    // Clears current_job_ on every return path, so a later stop_transcription with this flag does
    // nothing.
    struct ClearCurrent {
        MyWhisperObj* self;
        ~ClearCurrent()
        {
            std::lock_guard lock(self->current_mutex_);
            self->current_job_ = nullptr;
        }
    } clear_current{this};

    if (job_cancelled.load())
        return {My_sub_ok_list_t{}, SpeechOutcome::cancelled, {}};
    // whisper.cpp gives nothing for less than a second of audio; for none at all
    // it would decode the previous run's audio again.
    if (samples.size() < size_t(FileToWav::kSampleRate))
        return {My_sub_ok_list_t{}, SpeechOutcome::done, {}};

    // At 16 kHz, int's maximum sample count is about 37 hours of audio.
    if (samples.size() > size_t(std::numeric_limits<int>::max()))
        return {My_sub_ok_list_t{}, SpeechOutcome::failed, "the audio is too long for one transcription"};

    // The language is written on the shared context; run_mutex_ keeps two runs from setting it at
    // once.
    ctx->ASR_lang = WhisperContext::language_or_auto(language);
    WhisperRunControl control;
    control.keep_running = [this, &job_cancelled] { return keep_running_.load() && !job_cancelled.load(); };
    control.progress = std::move(progress);
    bool stopped = false;
    const int rc = ctx->full_transcribe(samples, control, &stopped);
    // Example: 48,000 samples give 48,000 * 1000 / 16,000 = 3000 ms.
    const int64_t length_ms = int64_t(samples.size()) * 1000 / FileToWav::kSampleRate;
    SpeechTranscription out;
    // Items are collected even after a failure or stop, so a stopped run returns what was decoded
    // so far.
    out.items = ctx->get_transcription(length_ms);
    if (rc != 0) {
        out.outcome = SpeechOutcome::failed;
        out.reason = QString("whisper.cpp failed (%1)").arg(rc);
    } else {
        out.outcome = stopped ? SpeechOutcome::cancelled : SpeechOutcome::done;
    }
    return out;
}

void MyWhisperObj::stop_transcription(const std::atomic<bool>& job_cancelled)
{
    std::lock_guard lock(current_mutex_);
    // Comparing the flag's address ties the stop to one job; a job whose run is waiting or
    // finished changes nothing.
    if (current_job_ == &job_cancelled)
        keep_running_.store(false);
}

MyWhisperObj& shared_whisper_obj()
{
    // C++ runs this initialiser once even when several threads call first, so all callers share
    // one instance and one load attempt.
    static MyWhisperObj* obj = [] {
        auto* o = new MyWhisperObj; // lives until the process ends
        const QString name = user_defaults::string_for(recognition_keys::whisper_model_name).value_or(QString());
        // An unset name gives empty text, making the path the models folder itself.
        const QString path = QDir(models_folder_url().toLocalFile()).filePath(name);
        try {
            o->load_whisper_model(path);
        } catch (const WhisperError& e) {
            log_line(e.description);
        }
        return o;
    }();
    return *obj;
}
