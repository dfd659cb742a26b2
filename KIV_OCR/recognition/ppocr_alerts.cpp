#include "recognition/ppocr_alerts.h"

#include "recognition/PagixOCRAdapter.h"

#include <QCoreApplication>
#include <QString>

#include <cstdio>
#include <mutex>

namespace {

class LoggingAlerts final : public PPOCRAlerts {
public:
    void not_ready(const std::shared_ptr<PagixOCRAdapter>& adapter) override
    {
        const QString info = adapter ? adapter->out_info() : QString();
        const QString text = QCoreApplication::translate("Localizable", "PaddleOCR模型(光学识别)未准备好") + ": " + info
            + "\n" + QCoreApplication::translate("Localizable", "是否跳转到设置页面进行设置");
        std::fprintf(stdout, "%s\n", text.toUtf8().constData());
        std::fflush(stdout);
    }
};

std::mutex g_mutex;
std::shared_ptr<PPOCRAlerts> g_alerts;

} // namespace

std::shared_ptr<PPOCRAlerts> ppocr_alerts()
{
    static const auto fallback = std::make_shared<LoggingAlerts>();
    std::lock_guard lock(g_mutex);
    return g_alerts ? g_alerts : fallback;
}

void set_ppocr_alerts(std::shared_ptr<PPOCRAlerts> alerts)
{
    std::lock_guard lock(g_mutex);
    g_alerts = std::move(alerts);
}
