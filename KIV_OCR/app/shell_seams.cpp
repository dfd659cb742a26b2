#include "app/shell_seams.h"

#include "settings/show_settingPanel.h"

#include <QDesktopServices>
#include <QMessageBox>
#include <QPushButton>

namespace shell {

namespace {

int message_box(const UpdateAlert& alert)
{
    QMessageBox box;
    box.setIcon(QMessageBox::Information);
    box.setText(alert.message);
    box.setInformativeText(alert.informative);
    QList<QAbstractButton*> buttons;
    for (const QString& title : alert.buttons)
        buttons.append(box.addButton(title, buttons.isEmpty() ? QMessageBox::AcceptRole : QMessageBox::RejectRole));
    if (!buttons.isEmpty()) {
        box.setDefaultButton(qobject_cast<QPushButton*>(buttons.first()));
        box.setEscapeButton(buttons.last());
    }
    box.exec();
    return int(buttons.indexOf(box.clickedButton()));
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
    return p ? p(url) : QDesktopServices::openUrl(url);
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
