#include "settings/show_settingPanel.h"

#include "settings/SettingPanel_maonWinVc.h"

void show_settingPanel(int tab)
{
    // A new window per call, even when one is open; it deletes itself when closed.
    auto* window = new SettingPanel_maonWinVc;
    window->select_tab(tab);
    window->show();
    window->raise();
    window->activateWindow();
}
