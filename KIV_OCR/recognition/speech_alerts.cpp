#include "recognition/speech_alerts.h"

#include "platform/stdout_log.h"

#include <mutex>

namespace {

class LoggingAlerts final : public SpeechAlerts {
public:
    void missing_model() override
    {
        log_line("Whisper模型(声学识别): 是否跳转到设置页面进行设置");
    }
    void download_failed(const QString& model_name, const QString& reason) override
    {
        log_line(QString("下载错误 %1: %2").arg(model_name, reason));
    }
};

std::mutex g_mutex;
std::shared_ptr<SpeechAlerts> g_alerts;

} // namespace

std::shared_ptr<SpeechAlerts> speech_alerts()
{
    static const auto fallback = std::make_shared<LoggingAlerts>();
    std::lock_guard lock(g_mutex);
    return g_alerts ? g_alerts : fallback;
}

void set_speech_alerts(std::shared_ptr<SpeechAlerts> alerts)
{
    std::lock_guard lock(g_mutex);
    g_alerts = std::move(alerts);
}
