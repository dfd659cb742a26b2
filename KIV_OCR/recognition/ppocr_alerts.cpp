/*
 * Holds the installed PP-OCR alerts. Until others are installed, a not-ready report prints its
 * translated text and the adapter's info to standard output.
 */
#include "recognition/ppocr_alerts.h"

#include "recognition/PagixOCRAdapter.h"
#include "recognition/installed_seam.h"

#include <QCoreApplication>
#include <QString>

#include <cstdio>

namespace {

class LoggingAlerts final : public PPOCRAlerts {
public:
    void not_ready(const std::shared_ptr<PagixOCRAdapter>& adapter) override
    {
        // A null adapter leaves the info empty.
        const QString info = adapter ? adapter->out_info() : QString();
        const QString text = QCoreApplication::translate("Localizable", "PaddleOCR模型(光学识别)未准备好") + ": " + info
            + "\n" + QCoreApplication::translate("Localizable", "是否跳转到设置页面进行设置");
        std::fprintf(stdout, "%s\n", text.toUtf8().constData());
        std::fflush(stdout);
    }
};

InstalledSeam<PPOCRAlerts, LoggingAlerts>& seam()
{
    // Built on first use.
    static InstalledSeam<PPOCRAlerts, LoggingAlerts> instance;
    return instance;
}

} // namespace

std::shared_ptr<PPOCRAlerts> ppocr_alerts()
{
    return seam().get();
}

void set_ppocr_alerts(std::shared_ptr<PPOCRAlerts> alerts)
{
    seam().install(std::move(alerts));
}
