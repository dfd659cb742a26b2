// The one seam through which the settings windows and their alerts reach the
// user's desktop: modal alerts, revealing a folder, opening a web page. The
// program uses the real ones; tests install recorders so nothing blocks or
// launches.
#pragma once

#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

// One modal alert: icon, message, informative text and buttons in order.
struct SettingsAlert {
    QMessageBox::Icon icon = QMessageBox::Information;
    QString message;
    QString informative;
    QStringList buttons; // first one is the default
};

// Shows the alert and returns the index of the chosen button (-1: closed
// without one). Main thread only.
using AlertPresenter = std::function<int(const SettingsAlert&)>;
int present_alert(const SettingsAlert& alert);
// Installs a presenter; null restores the QMessageBox one.
void set_alert_presenter(AlertPresenter presenter);

// Opens a URL with the desktop (a folder in the file manager, a web page in the
// browser). Returns whether the desktop took it.
using DesktopOpener = std::function<bool(const QUrl&)>;
bool open_with_desktop(const QUrl& url);
// Installs an opener; null restores QDesktopServices.
void set_desktop_opener(DesktopOpener opener);

// Creates the folder (with its parents; a failure is ignored) and shows it in
// the file manager.
void reveal_folder(const QString& path);
// The maker's help page "/kivocrhelp" at the fragment; invalid when the site
// setting does not form an address.
QUrl help_page_url(const QString& fragment);
// Opens the help page; nothing happens when the address cannot be formed.
void open_help_page(const QString& fragment);
