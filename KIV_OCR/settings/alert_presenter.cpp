/*
 * Sends settings alerts and desktop openings through two replaceable hooks kept in function-local
 * statics. When a hook is empty, the call falls back to modal_layer's message box or URL opener.
 * reveal_folder and the help-page functions are built on open_with_desktop.
 */
#include "settings/alert_presenter.h"

#include "platform/stdout_log.h"
#include "settings/maker_site.h"
#include "ui/modal_layer.h"

#include <QDir>

namespace {

int run_message_box(const SettingsAlert& alert)
{
    return modal_layer::alert(nullptr, alert.icon, alert.message, alert.informative, alert.buttons);
}

AlertPresenter& presenter()
{
    // Starts empty, so present_alert uses the message box until set_alert_presenter installs a
    // presenter.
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
    // Takes a copy of the hook, as present_alert does, before calling it.
    return o ? o(url) : modal_layer::open_url(url);
}

void set_desktop_opener(DesktopOpener o)
{
    opener() = std::move(o);
}

void reveal_folder(const QString& path)
{
    QDir().mkpath(path); // a failure shows up as a folder the file manager cannot open
    // A false result from the opener only adds a log line; the caller gets no report.
    if (!open_with_desktop(QUrl::fromLocalFile(path)))
        log_line("cannot show " + path);
}

QUrl help_page_url(const QString& fragment)
{
    std::optional<QUrl> url = maker_site::url(QStringLiteral("/kivocrhelp"));
    if (!url)
        return {};
    // The fragment follows "#": "ManuallyDownloadModel" gives the host, then
    // "/kivocrhelp#ManuallyDownloadModel".
    url->setFragment(fragment);
    return *url;
}

void open_help_page(const QString& fragment)
{
    const QUrl url = help_page_url(fragment);
    // An empty QUrl from help_page_url is invalid, so nothing opens.
    if (url.isValid())
        open_with_desktop(url);
}
