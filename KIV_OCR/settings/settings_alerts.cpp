/*
 * Installs the settings' replies to recognition problems. A PP-OCR model that is not ready, a
 * missing speech model and a failed download each become a modal alert shown on the main thread.
 * Some of their buttons open the settings window at the pane concerned or reload the OCR model.
 */
#include "settings/settings_alerts.h"

#include "platform/dispatch.h"
#include "platform/stdout_log.h"
#include "recognition/PagixOCRAdapter.h"
#include "recognition/ppocr_alerts.h"
#include "recognition/speech_alerts.h"
#include "settings/alert_presenter.h"
#include "settings/show_settingPanel.h"

#include <QCoreApplication>

namespace {

// The run's alerts use the default table, the settings panes' own table.
QString tr_default(const char* text)
{
    // The "Localizable" table, unlike the panes' own table below.
    return QCoreApplication::translate("Localizable", text);
}

QString tr_pane(const char* text)
{
    return QCoreApplication::translate("LocaliZablee_SettingSpanel", text);
}

// Shows `work` on the main thread: now when already there, else queued.
void on_main(dispatch::Work work)
{
    // Runs at once on the main thread; from any other thread it is queued there, and the caller
    // returns before the alert shows.
    if (dispatch::on_main_thread())
        work();
    else
        dispatch::main_async(std::move(work));
}

class PPOCRSettingsAlerts final : public PPOCRAlerts {
public:
    void not_ready(const std::shared_ptr<PagixOCRAdapter>& adapter) override
    {
        // The adapter is captured as a shared_ptr, so it stays alive until the queued alert has
        // run.
        on_main([adapter] {
            SettingsAlert alert;
            alert.icon = QMessageBox::Critical;
            alert.message = tr_default("PaddleOCR模型(光学识别)未准备好");
            alert.informative = (adapter ? adapter->out_info() : QString()) + "\n" + tr_default("是否跳转到设置页面进行设置");
            alert.buttons = {tr_default("去设置"), tr_default("取消"), tr_default("设置完成重新加载")};
            // The button order fixes the indices: 0 "go to settings", 1 "cancel", 2 "reload".
            // Closing the alert gives -1, which, like 1, falls through to default.
            switch (present_alert(alert)) {
            case 0:
                // Tab 2 is the PP-OCR pane in the settings window's tab order.
                show_settingPanel(2);
                log_line("用户点击了 '去设置'");
                break;
            case 2:
                if (adapter)
                    adapter->reload_selected_model();
                log_line("用户点击了 '设置完成重新加载'");
                break;
            default:
                log_line("用户点击了 '取消'");
                break;
            }
        });
    }
};

class SpeechSettingsAlerts final : public SpeechAlerts {
public:
    void missing_model() override
    {
        on_main([] {
            SettingsAlert alert;
            alert.icon = QMessageBox::Critical;
            alert.message = no_speech_model_text();
            alert.informative = tr_default("是否跳转到设置页面进行设置");
            alert.buttons = {tr_default("去设置"), tr_default("取消")};
            if (present_alert(alert) == 0)
                show_settingPanel(0);
        });
    }

    void download_failed(const QString& model_name, const QString& reason) override
    {
        // Shown before the download reports its completion, so the row leaves
        // its downloading state once the alert is closed.
        auto show = [model_name, reason] {
            log_line(QString("下载错误 %1: %2").arg(model_name, reason));
            SettingsAlert alert;
            alert.icon = QMessageBox::Critical;
            alert.message = tr_pane("下载错误");
            alert.informative = reason;
            alert.buttons = {QStringLiteral("OK")};
            present_alert(alert);
        };
        on_main(show);
    }
};

} // namespace

void install_settings_alerts()
{
    // Replaces both alert sinks; each alert object is shared and outlives this call.
    set_ppocr_alerts(std::make_shared<PPOCRSettingsAlerts>());
    set_speech_alerts(std::make_shared<SpeechSettingsAlerts>());
}
