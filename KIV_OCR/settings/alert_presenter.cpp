#include "settings/alert_presenter.h"

#include "platform/stdout_log.h"
#include "platform/user_defaults.h"
#include "settings/settings_keys.h"

#include <QAbstractButton>
#include <QDesktopServices>
#include <QDir>
#include <QPushButton>

namespace {

int run_message_box(const SettingsAlert& alert)
{
    QMessageBox box;
    box.setIcon(alert.icon);
    box.setText(alert.message);
    box.setInformativeText(alert.informative);
    QList<QAbstractButton*> buttons;
    for (const QString& title : alert.buttons)
        buttons << box.addButton(title, buttons.isEmpty() ? QMessageBox::AcceptRole : QMessageBox::RejectRole);
    if (!buttons.isEmpty())
        box.setDefaultButton(qobject_cast<QPushButton*>(buttons.first()));
    box.exec();
    return int(buttons.indexOf(box.clickedButton()));
}

AlertPresenter& presenter()
{
    static AlertPresenter p;
    return p;
}

DesktopOpener& opener()
{
    static DesktopOpener o;
    return o;
}

} // namespace

int present_alert(const SettingsAlert& alert)
{
    const AlertPresenter p = presenter(); // a copy: the presenter may replace itself
    return p ? p(alert) : run_message_box(alert);
}

void set_alert_presenter(AlertPresenter p)
{
    presenter() = std::move(p);
}

bool open_with_desktop(const QUrl& url)
{
    const DesktopOpener o = opener();
    return o ? o(url) : QDesktopServices::openUrl(url);
}

void set_desktop_opener(DesktopOpener o)
{
    opener() = std::move(o);
}

void reveal_folder(const QString& path)
{
    QDir().mkpath(path); // a failure shows up as a folder the file manager cannot open
    if (!open_with_desktop(QUrl::fromLocalFile(path)))
        log_line("cannot show " + path);
}

QUrl help_page_url(const QString& fragment)
{
    const QString site = user_defaults::string_for(settings_keys::help_site)
                             .value_or(QString::fromUtf8(settings_keys::help_site_default));
    QUrl url(site, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
        return {};
    QString path = url.path();
    if (path.endsWith('/'))
        path.chop(1);
    url.setPath(path + "/kivocrhelp");
    url.setFragment(fragment);
    return url;
}

void open_help_page(const QString& fragment)
{
    const QUrl url = help_page_url(fragment);
    if (url.isValid())
        open_with_desktop(url);
}
