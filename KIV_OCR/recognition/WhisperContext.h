// One loaded whisper.cpp model: runs a transcription and turns its segments
// into subtitle items. whisper.cpp types stay inside the source file.
#pragma once

#include "recognition/My_sub_ok.h"

#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

struct whisper_context;

class WhisperError : public std::runtime_error {
public:
    enum Kind { couldNotInitializeContext };
    WhisperError(Kind kind, const QString& description)
        : std::runtime_error(description.toStdString()), kind(kind), description(description)
    {
    }
    const Kind kind;
    const QString description; // why the model could not be used
};

// How a run is steered from outside: both are called on the transcribing thread.
struct WhisperRunControl {
    // Asked before each 30-second window; false ends the run, keeping the segments so far.
    std::function<bool()> keep_running;
    // The run's progress as a fraction 0..1.
    std::function<void(float)> progress;
};

// The decoding parameters a transcription handed to whisper.cpp, as read back
// from whisper.cpp's parameter record.
struct WhisperDecodingParams {
    QString language;       // "auto" or a whisper.cpp language key
    QString initial_prompt; // empty: none
    int max_len = 0;        // maximum segment length in characters, 0: no limit
    int n_threads = 0;
    int n_max_text_ctx = 0;
    bool no_context = false;
    bool translate = false;
};

class WhisperContext {
public:
    ~WhisperContext();
    WhisperContext(const WhisperContext&) = delete;
    WhisperContext& operator=(const WhisperContext&) = delete;

    // Language handed to whisper.cpp ("auto" until a transcription sets it).
    QString ASR_lang = "auto";

    // One whisper.cpp run over 16 kHz mono samples with the decoding settings of
    // this program. Returns whisper.cpp's result (0 also when the run was
    // stopped); `stopped` tells whether keep_running ended it early. Not to be
    // called from two threads at once.
    int full_transcribe(const std::vector<float>& samples, const WhisperRunControl& control, bool* stopped);

    // The parameters of the last run (default values before the first).
    WhisperDecodingParams last_params() const;

    // The segments of the last run, times in ms (timescale 1000), limited to
    // `limit_ms` (the length of the audio) so that no item ends after it.
    My_sub_ok_list_t get_transcription(int64_t limit_ms) const;

    // The language key whisper.cpp knows, "auto" for anything else.
    static QString language_or_auto(const QString& key);
    // Worker threads for a machine with this many processors: two left free, 1..8.
    static int thread_count(int processors);

private:
    friend std::shared_ptr<WhisperContext> create_whisper_context(const QString& path);
    explicit WhisperContext(whisper_context* context) : context(context) {}
    struct Free {
        void operator()(whisper_context* c) const;
    };
    std::unique_ptr<whisper_context, Free> context;
    mutable std::mutex params_mutex_; // guards last_params_
    WhisperDecodingParams last_params_;
};

// Loads a model file after checking its structure (whisper.cpp's loader is not
// safe against damaged files). Throws WhisperError::couldNotInitializeContext.
std::shared_ptr<WhisperContext> create_whisper_context(const QString& path);
