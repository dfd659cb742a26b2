/*
 * Wraps a whisper.cpp context. create_whisper_context() checks the model file and then loads it.
 * full_transcribe() runs one greedy transcription of float samples. get_transcription() reads the
 * segments of the last run as subtitle items, so it must follow full_transcribe(). A CallbackState
 * on full_transcribe()'s stack links the library's callbacks to the caller's WhisperRunControl for
 * the length of whisper_full(). The decoding parameters of the latest run are kept under a mutex
 * for last_params().
 */
#include "recognition/WhisperContext.h"

#include "platform/processors.h"
#include "platform/stdout_log.h"
#include "recognition/whisper_model_check.h"

#include "whisper.h"

#include <QFile>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <thread>

namespace {

// Valid only during whisper_full(), since it points at full_transcribe()'s locals; stopped tells
// the caller the run ended by request.
struct CallbackState {
    const WhisperRunControl* control;
    bool stopped = false;
};

bool on_encoder_begin(whisper_context*, whisper_state*, void* user_data)
{
    auto* st = static_cast<CallbackState*>(user_data);
    // Returning false makes whisper.cpp stop before this encoder pass; a control without
    // keep_running never stops the run.
    if (st->control->keep_running && !st->control->keep_running()) {
        st->stopped = true;
        return false;
    }
    return true;
}

void on_progress(whisper_context*, whisper_state*, int progress, void* user_data)
{
    // A progress of 37 is passed on as 0.37, and 104 as 1.0.
    auto* st = static_cast<CallbackState*>(user_data);
    // whisper.cpp counts past 100 when the last window reaches beyond the audio.
    if (st->control->progress)
        st->control->progress(std::clamp(float(progress) / 100.0f, 0.0f, 1.0f));
}

} // namespace

void WhisperContext::Free::operator()(whisper_context* c) const
{
    whisper_free(c);
}

WhisperContext::~WhisperContext() = default;

std::shared_ptr<WhisperContext> create_whisper_context(const QString& path)
{
    // The check runs first so the thrown error carries its reason; a failure inside the library
    // has none.
    const auto check = check_whisper_model_file(path);
    if (!check.ok) {
        log_line("Couldn't load model at " + path);
        throw WhisperError(WhisperError::couldNotInitializeContext,
                           QString("The model file %1 cannot be loaded: %2").arg(path, check.reason));
    }
    const QByteArray native = QFile::encodeName(path);
    whisper_context* ctx = whisper_init_from_file_with_params(native.constData(), whisper_context_default_params());
    if (!ctx) {
        log_line("Couldn't load model at " + path);
        throw WhisperError(WhisperError::couldNotInitializeContext,
                           QString("The model file %1 cannot be loaded").arg(path));
    }
    return std::shared_ptr<WhisperContext>(new WhisperContext(ctx));
}

QString WhisperContext::language_or_auto(const QString& key)
{
    const QByteArray k = key.toUtf8();
    // The key must exactly match one of the library's language codes, such as "zh"; anything else,
    // an empty key included, gives "auto".
    for (int id = 0; id <= whisper_lang_max_id(); ++id)
        if (k == whisper_lang_str(id))
            return key;
    return "auto";
}

int WhisperContext::thread_count(int processors)
{
    // Leaves two processors free, within 1..8: 4 gives 2, 2 gives 1, and 16 gives 8.
    return std::clamp(processors - 2, 1, 8);
}

int WhisperContext::full_transcribe(const std::vector<float>& samples, const WhisperRunControl& control, bool* stopped)
{
    // KIV_WHISPER_THREADS overrides the count (tests and benchmarks on shared machines).
    bool fixed = false;
    const int forced = qEnvironmentVariableIntValue("KIV_WHISPER_THREADS", &fixed);
    // A positive KIV_WHISPER_THREADS is capped at 64, so 100 gives 64; zero, negative or
    // non-numeric values fall back to thread_count().
    const int threads = fixed && forced > 0 ? std::min(forced, 64) : thread_count(usable_processors());
    log_line(QString("Selecting %1 threads").arg(threads));

    whisper_full_params params = whisper_full_default_params(WHISPER_SAMPLING_GREEDY);
    // params.language points into lang, which lives until the function returns, and zh_prompt is
    // static, so both outlast whisper_full().
    const QByteArray lang = ASR_lang.toUtf8();
    static const QByteArray zh_prompt = QString("以下是简体中文普通话的句子,roz").toUtf8();
    params.n_threads = threads;
    params.n_max_text_ctx = 32;
    params.offset_ms = 0;
    params.translate = false;
    params.no_context = true;
    params.single_segment = false;
    params.print_special = false;
    params.print_progress = true;
    params.print_realtime = true;
    params.print_timestamps = true;
    params.language = lang.constData();
    // Only for "zh": an initial prompt is set and max_len is set to 20.
    if (ASR_lang == "zh") {
        params.initial_prompt = zh_prompt.constData();
        params.max_len = 20;
    }
    CallbackState st{&control};
    params.progress_callback = on_progress;
    params.progress_callback_user_data = &st;
    params.encoder_begin_callback = on_encoder_begin;
    params.encoder_begin_callback_user_data = &st;

    {
        // The snapshot is stored before the run, so last_params() reports it while whisper_full()
        // is still working.
        std::lock_guard lock(params_mutex_);
        last_params_ = {QString::fromUtf8(params.language ? params.language : ""),
                        QString::fromUtf8(params.initial_prompt ? params.initial_prompt : ""),
                        params.max_len,
                        params.n_threads,
                        params.n_max_text_ctx,
                        params.no_context,
                        params.translate};
    }

    // Timings are reset so that the printed ones cover this run only.
    whisper_reset_timings(context.get());
    log_line("About to run whisper_full");
    const int rc = whisper_full(context.get(), params, samples.data(), int(samples.size()));
    if (rc != 0)
        log_line("Failed to run the model");
    else
        whisper_print_timings(context.get());
    // stopped may be null when the caller does not need to know.
    if (stopped)
        *stopped = st.stopped;
    return rc;
}

WhisperDecodingParams WhisperContext::last_params() const
{
    std::lock_guard lock(params_mutex_);
    return last_params_;
}

My_sub_ok_list_t WhisperContext::get_transcription(int64_t limit_ms) const
{
    My_sub_ok_list_t items;
    const int n = whisper_full_n_segments(context.get());
    for (int i = 0; i < n; ++i) {
        const int64_t t0 = whisper_full_get_segment_t0(context.get(), i);
        const int64_t t1 = whisper_full_get_segment_t1(context.get(), i);
        const char* raw = whisper_full_get_segment_text(context.get(), i);
        // A null text gives an empty string.
        const QString text = QString::fromUtf8(raw, raw ? qsizetype(std::strlen(raw)) : 0);
        // Segment times come in 10 ms units, so t0 = 150 becomes 1500 ms, kept within 0..limit_ms;
        // ms1 is held between ms0 and the limit so that no end precedes its start.
        const int64_t ms0 = std::clamp<int64_t>(t0 * 10, 0, limit_ms);
        const int64_t ms1 = std::clamp<int64_t>(t1 * 10, ms0, limit_ms);
        log_line(QString("内容:%1 %2 %3").arg(t0).arg(t1).arg(text));
        items.push_back(std::make_shared<My_sub_ok>(MediaTime::make(ms0, 1000), MediaTime::make(ms1, 1000), text,
                                                    my_sub_list_t{}));
    }
    return items;
}
