// What the application shell hands to the world outside the program: web
// pages, the settings window and the update alert. Each is a replaceable
// function object so tests can record what reaches it and answer the alert
// without a modal window. Main thread only.
#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

namespace shell {

// The update alert: a message, an informative text and the buttons in order.
struct UpdateAlert {
    QString message;
    QString informative;
    QStringList buttons;
};

// Opens a web page in the default browser; false when none could be started.
using WebPageOpener = std::function<bool(const QUrl& url)>;
// Opens the settings window at a tab.
using SettingsOpener = std::function<void(int tab)>;
// Shows the alert and gives the index of the pressed button (-1 for none).
using UpdateAlertPresenter = std::function<int(const UpdateAlert& alert)>;

// The ones in use; assign to replace, assign nullptr to go back to the defaults
// (QDesktopServices, show_settingPanel, QMessageBox).
WebPageOpener& web_page_opener();
SettingsOpener& settings_opener();
UpdateAlertPresenter& update_alert_presenter();

bool open_web_page(const QUrl& url);
void open_settings(int tab);
int present_update_alert(const UpdateAlert& alert);

} // namespace shell
