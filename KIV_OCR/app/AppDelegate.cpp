/*
 * Gives each plain top-level window an application menu the first time it is shown, and starts the
 * update check once launching has finished. An event filter on the application object sees every
 * widget's Show event. The first time a window of type Qt::Window is seen, it is marked with a
 * dynamic property and given a bar built by make_menu_bar. The menu's items call the delegate's
 * slots, which reach the outside through the shell seams, except Quit, which closes all windows.
 */
#include "app/AppDelegate.h"

#include "settings/maker_site.h"
#include "app/UpdateManager.h"
#include "app/shell_seams.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QLayout>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

namespace {

// Looks the text up in the "Localizable" translation context; with no translation installed, Qt
// returns the source text unchanged.
QString tr_text(const char* chinese) { return QCoreApplication::translate("Localizable", chinese); }

void open_site_page(const char* path)
{
    // An address that cannot be formed opens nothing.
    if (const auto url = maker_site::url(QString::fromLatin1(path)))
        shell::open_web_page(*url);
}

// The filter checks whether this property exists, not its value.
constexpr const char* kMenuProperty = "kiv_application_menu";

} // namespace

AppDelegate::AppDelegate(QObject* parent) : QObject(parent) {}

void AppDelegate::applicationDidFinishLaunching()
{
    // The check's queued work keeps the manager until the check has ended.
    UpdateManager::start();
}

void AppDelegate::adout_us() { open_site_page(maker_site::contact_path); }

void AppDelegate::more_excellent_app() { open_site_page(maker_site::apps_path); }

void AppDelegate::to_setupWin_action() { shell::open_settings(0); }

QMenuBar* AppDelegate::make_menu_bar(QWidget* window)
{
    auto* bar = new QMenuBar(window);
    // Falls back to a fixed title when no application name is set, so the menu never has an empty
    // title.
    const QString app_name =
        QCoreApplication::applicationName().isEmpty() ? QStringLiteral("KIV_OCR") : QCoreApplication::applicationName();
    QMenu* app_menu = bar->addMenu(app_name);
    app_menu->setObjectName(QStringLiteral("application_menu"));

    QAction* about = app_menu->addAction(tr_text("联系我们"));
    about->setObjectName(QStringLiteral("adout_us"));
    connect(about, &QAction::triggered, this, &AppDelegate::adout_us);

    QAction* apps = app_menu->addAction(tr_text("更多优秀应用"));
    apps->setObjectName(QStringLiteral("more_excellent_app"));
    connect(apps, &QAction::triggered, this, &AppDelegate::more_excellent_app);

    app_menu->addSeparator();
    QAction* settings = app_menu->addAction(tr_text("设置…"));
    settings->setObjectName(QStringLiteral("to_setupWin_action"));
    // The standard shortcut and the preferences role let Qt use the platform's usual key and place
    // for a settings item.
    settings->setShortcut(QKeySequence::Preferences);
    settings->setMenuRole(QAction::PreferencesRole);
    connect(settings, &QAction::triggered, this, &AppDelegate::to_setupWin_action);

    app_menu->addSeparator();
    QAction* quit = app_menu->addAction(tr_text("退出"));
    quit->setObjectName(QStringLiteral("quit"));
    quit->setShortcut(QKeySequence::Quit);
    quit->setMenuRole(QAction::QuitRole);
    // Closing every window ends the program as closing the last one does.
    connect(quit, &QAction::triggered, qApp, &QApplication::closeAllWindows);
    return bar;
}

// Because the filter sits on the application object, windows created later are covered too.
void AppDelegate::install_menus() { qApp->installEventFilter(this); }

bool AppDelegate::eventFilter(QObject* watched, QEvent* event)
{
    // The static_cast below relies on this isWidgetType check.
    if (event->type() == QEvent::Show && watched->isWidgetType()) {
        auto* w = static_cast<QWidget*>(watched);
        // windowType() must equal Qt::Window exactly, so dialogs, tool windows and popups get no
        // bar.
        if (w->isWindow() && w->windowType() == Qt::Window && !w->property(kMenuProperty).isValid())
            add_menu_bar(w);
    }
    // The event is passed on, never consumed, so every window still handles its own Show.
    return QObject::eventFilter(watched, event);
}

void AppDelegate::add_menu_bar(QWidget* window)
{
    // The window is marked before any outcome, so a window that ends up with no bar is not
    // examined again on later Show events.
    window->setProperty(kMenuProperty, true);
    if (auto* main = qobject_cast<QMainWindow*>(window)) {
        // A main window that already has any menu widget keeps it.
        if (!main->menuWidget())
            main->setMenuBar(make_menu_bar(main));
        return;
    }
    // A window that lays out its content gets the bar on top of it; one that
    // brings its own bar keeps it.
    QLayout* layout = window->layout();
    // A window without a layout gets no bar at all.
    if (layout && !layout->menuBar())
        layout->setMenuBar(make_menu_bar(window));
}
