/*
 * Speech-path reports go to whichever SpeechAlerts the seam holds, a logging one until another is
 * installed. A missing-model report made while any SpeechAlertBatch lives only sets a flag; the
 * destructor of the last live batch turns that flag into one missing_model() call.
 */
#include "recognition/speech_alerts.h"

#include "platform/stdout_log.h"
#include "recognition/installed_seam.h"

#include <QCoreApplication>

#include <utility>

namespace {

class LoggingAlerts final : public SpeechAlerts {
public:
    void missing_model() override
    {
        log_line(no_speech_model_text() + ": 是否跳转到设置页面进行设置");
    }
    void download_failed(const QString& model_name, const QString& reason) override
    {
        log_line(QString("下载错误 %1: %2").arg(model_name, reason));
    }
};

InstalledSeam<SpeechAlerts, LoggingAlerts>& seam()
{
    static InstalledSeam<SpeechAlerts, LoggingAlerts> instance;
    return instance;
}

// Batches in progress, and whether one of their runs found no model (main thread only).
int batches = 0;
bool missing_in_batch = false;

} // namespace

void report_missing_speech_model()
{
    if (batches > 0) {
        missing_in_batch = true;
        return;
    }
    speech_alerts()->missing_model();
}

SpeechAlertBatch::SpeechAlertBatch() { ++batches; }

SpeechAlertBatch::~SpeechAlertBatch()
{
    // Only the batch that brings the count to zero reports, and std::exchange clears the flag so
    // the next batch starts fresh: three model-less runs inside two overlapping batches give one
    // alert.
    if (--batches > 0 || !std::exchange(missing_in_batch, false))
        return;
    speech_alerts()->missing_model();
}

QString no_speech_model_text()
{
    return QCoreApplication::translate("Localizable", "没有加载语音识别模型(Whisper模型)");
}

std::shared_ptr<SpeechAlerts> speech_alerts()
{
    return seam().get();
}

void set_speech_alerts(std::shared_ptr<SpeechAlerts> alerts)
{
    seam().install(std::move(alerts));
}
