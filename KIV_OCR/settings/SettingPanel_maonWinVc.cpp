/*
 * Builds the settings window from three panes, added in the order the Tab enum numbers them so
 * that a tab index names a pane, and opens on default_tab.
 */
#include "settings/SettingPanel_maonWinVc.h"

#include "settings/GeneralSettingsVC.h"
#include "settings/PPOCRSettingsVC.h"
#include "settings/WhisperCPPModels_DownloadVC.h"

#include <QCoreApplication>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

QString tr_pane(const char* text)
{
    // Looks the Chinese source text up in the settings panes' translation table, where that text
    // is the key.
    return QCoreApplication::translate("LocaliZablee_SettingSpanel", text);
}

} // namespace

SettingPanel_maonWinVc::SettingPanel_maonWinVc(QWidget* parent)
    : QWidget(parent, Qt::Window)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(tr_pane("设置"));
    auto* layout = new QVBoxLayout(this);
    tabView = new QTabWidget(this);
    // These three addTab calls must stay in the order of the Tab enum values; reordering them
    // makes select_tab(ppocr_tab) show some other pane.
    tabView->addTab(new WhisperCPPModels_DownloadVC(tabView), tr_pane("语音模型"));
    tabView->addTab(new GeneralSettingsVC(tabView), tr_pane("通用"));
    tabView->addTab(new PPOCRSettingsVC(tabView), tr_pane("PP-OCR模型"));
    tabView->setCurrentIndex(default_tab);
    layout->addWidget(tabView);
    resize(640, 520);
}

bool SettingPanel_maonWinVc::select_tab(int index)
{
    // With three tabs, an index such as 3 or -1 is refused and the current tab stays.
    if (index < 0 || index >= tabView->count())
        return false;
    tabView->setCurrentIndex(index);
    return true;
}
