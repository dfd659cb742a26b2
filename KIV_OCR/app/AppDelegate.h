// The application's delegate: start-up (the update check once launching has
// finished), the application menu (contact page, more-apps page, settings
// window) on every main window, and the end of the program when its last
// window closes. Nothing is saved at quit. Main thread only.
#pragma once

#include <QObject>

class QMenu;
class QMenuBar;
class QWidget;

class AppDelegate : public QObject {
    Q_OBJECT
public:
    explicit AppDelegate(QObject* parent = nullptr);

    // Starts the update check; nothing keeps it, it lives until it has ended.
    void applicationDidFinishLaunching();
    void applicationWillTerminate() {}
    static bool applicationSupportsSecureRestorableState() { return true; }
    static bool applicationShouldTerminateAfterLastWindowClosed() { return true; }

    // The menu bar of a main window: the application menu with its items.
    QMenuBar* make_menu_bar(QWidget* window);
    // From now on, every main window that is shown without a menu bar of its
    // own gets the application menu (the platform has no shared menu bar).
    void install_menus();

public slots:
    void adout_us();
    void more_excellent_app();
    void to_setupWin_action();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void add_menu_bar(QWidget* window);
};
