// What the speech path has to tell the user, behind a seam that the windows
// fill at start-up. Until they do, each report is logged. Reports may be made
// from any thread; an implementation that shows windows must move to the main
// thread itself.
#pragma once

#include <QString>

#include <memory>

class SpeechAlerts {
public:
    virtual ~SpeechAlerts() = default;
    // No speech model is loaded: offer to open the speech-model settings.
    virtual void missing_model() = 0;
    // A model download failed; `reason` describes the error.
    virtual void download_failed(const QString& model_name, const QString& reason) = 0;
};

// What a speech run without a model says, in the alert and as its reason
// (localised): that no speech model is loaded.
QString no_speech_model_text();

// Tells the installed alerts that no speech model is loaded, or, while a batch
// of runs goes on, notes it for the batch's end. Main thread only.
void report_missing_speech_model();

// A batch of runs (a project's Run): however many of its speech runs find no
// model, the user is told once, when the last batch ends. Main thread only.
class SpeechAlertBatch {
public:
    SpeechAlertBatch();
    ~SpeechAlertBatch();
    SpeechAlertBatch(const SpeechAlertBatch&) = delete;
    SpeechAlertBatch& operator=(const SpeechAlertBatch&) = delete;
};

// The installed alerts (never null: a logging one until replaced).
std::shared_ptr<SpeechAlerts> speech_alerts();
// Installs the alerts; null restores the logging one.
void set_speech_alerts(std::shared_ptr<SpeechAlerts> alerts);
