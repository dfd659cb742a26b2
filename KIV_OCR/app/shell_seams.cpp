/*
 * Keeps one replaceable function object per outward action in a function-local static. Each entry
 * point calls the replacement when one is set and otherwise falls back to a default: modal_layer's
 * URL opener, show_settingPanel, or a message box.
 */
#include "app/shell_seams.h"

#include "settings/show_settingPanel.h"
#include "ui/modal_layer.h"

#include <QMessageBox>

namespace shell {

namespace {

int message_box(const UpdateAlert& alert)
{
    // Shows the alert with no parent widget and returns modal_layer's result unchanged as the
    // seam's answer.
    return modal_layer::alert(nullptr, QMessageBox::Information, alert.message, alert.informative, alert.buttons);
}

} // namespace

WebPageOpener& web_page_opener()
{
    static WebPageOpener p;
    return p;
}

SettingsOpener& settings_opener()
{
    static SettingsOpener p;
    return p;
}

UpdateAlertPresenter& update_alert_presenter()
{
    static UpdateAlertPresenter p;
    return p;
}

bool open_web_page(const QUrl& url)
{
    // Copies: a replacement may replace itself while it runs.
    const WebPageOpener p = web_page_opener();
    return p ? p(url) : modal_layer::open_url(url);
}

void open_settings(int tab)
{
    const SettingsOpener p = settings_opener();
    if (p)
        p(tab);
    else
        show_settingPanel(tab);
}

int present_update_alert(const UpdateAlert& alert)
{
    const UpdateAlertPresenter p = update_alert_presenter();
    return p ? p(alert) : message_box(alert);
}

} // namespace shell
