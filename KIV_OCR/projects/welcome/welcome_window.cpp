#include "projects/welcome/welcome_window.h"

#include "platform/stdout_log.h"

#include <QString>

void show_welcome_window()
{
    // The welcome window is not part of the program yet.
    log_line(QStringLiteral("welcome window"));
}
