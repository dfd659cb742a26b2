#include "settings/show_settingPanel.h"

#include "platform/stdout_log.h"

#include <QString>

void show_settingPanel(int tab)
{
    // The settings window is not part of the program yet.
    log_line(QString("settings window, tab %1").arg(tab));
}
