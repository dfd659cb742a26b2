/*
 * Creates and shows the welcome window, which deletes itself when it closes.
 */
#include "projects/welcome/welcome_window.h"

#include "platform/stdout_log.h"
#include "projects/welcome/WelcomeViewController.h"

#include <QGuiApplication>
#include <QScreen>

void show_welcome_window()
{
    auto* window = new WelcomeViewController;
    window->setAttribute(Qt::WA_DeleteOnClose);
    // Without a primary screen the window keeps its default place; otherwise its frame is centred
    // on that screen's available area.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = window->frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        window->move(frame.topLeft());
    }
    window->show();
    window->raise();
    window->activateWindow();
    log_line(QStringLiteral("welcome window shown"));
}
