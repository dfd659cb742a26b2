#include "app/application.h"

#include "app/AppDelegate.h"
#include "projects/welcome/welcome_window.h"
#include "settings/settings_alerts.h"

#include <QApplication>
#include <QPointer>
#include <QTimer>

void configure_application()
{
    // The settings store (platform/user_defaults) lives under these names.
    QCoreApplication::setOrganizationName(QStringLiteral("KIV_OCR"));
    QCoreApplication::setApplicationName(QStringLiteral("KIV_OCR"));
    // The short version: a decimal number, as the update check compares it.
    QCoreApplication::setApplicationVersion(QStringLiteral(KIV_OCR_SHORT_VERSION));
    QApplication::setQuitOnLastWindowClosed(AppDelegate::applicationShouldTerminateAfterLastWindowClosed());
}

void start_shell(AppDelegate& delegate)
{
    install_settings_alerts();
    delegate.install_menus();
    show_welcome_window();
    QTimer::singleShot(0, &delegate, [d = QPointer<AppDelegate>(&delegate)] {
        if (d)
            d->applicationDidFinishLaunching();
    });
}
