// The settings window and its general pane on real widgets (offscreen):
// which tab opens, one window per call, and the three switches in the store.
#include "platform/user_defaults.h"
#include "recognition/WhisperCPPModels_Download.h"
#include "settings/GeneralSettingsVC.h"
#include "settings/PPOCRSettingsVC.h"
#include "settings/SettingPanel_maonWinVc.h"
#include "settings/settings_keys.h"
#include "settings/WhisperCPPModels_DownloadVC.h"
#include "settings/show_settingPanel.h"

#include "settings_windows.h"
#include "test_media.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QPointer>
#include <QSettings>
#include <QTabWidget>
#include <QTest>

namespace {

using kivtest::close_settings_windows;
using kivtest::settings_windows;

// A click on the switch's indicator (a laid-out box is wider than its text).
void click_switch(QCheckBox* box)
{
    // x = 6 lands on the indicator at the left edge; half the height keeps the click on its row.
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
}

class SettingsWindow : public ::testing::Test {
protected:
    // A scratch ini lets tests read the stored values straight from the file, and a scratch
    // documents folder gives the panes an empty place to list.
    void SetUp() override
    {
        ini_ = kivtest::scratch_dir() + "/defaults.ini";
        user_defaults::use_file(ini_);
        set_documents_folder(kivtest::scratch_dir() + "/Documents"); // what the panes list
    }
    void TearDown() override
    {
        close_settings_windows();
        // Resets the documents folder so a later test does not list this scratch folder.
        set_documents_folder({});
    }
    QString ini_;
};

// A pointer to member lets one table drive the checks on any pane instance.
struct SwitchRow {
    const char* key;
    QCheckBox* GeneralSettingsVC::*box;
};
// These key strings are the exact names written into the ini.
const SwitchRow kSwitches[] = {
    {"GeneralSettings_AutoSaveOutSrt_keyname", &GeneralSettingsVC::isAutoSaveOutSrt_switch},
    {"GeneralSettings_coverOutSrt_keyname", &GeneralSettingsVC::coverOutSrt_switch},
    {"GeneralSettings_AutoSaveProject_keyname", &GeneralSettingsVC::autoSaveProject_switch},
};

TEST_F(SettingsWindow, TabIndexSelectsThePaneOrLeavesTheDefault)
{
    struct Row {
        int requested;
        int shown;
    };
    // Indexes outside 0 to 2, above or below, leave the window on its default tab.
    const Row rows[] = {{0, 0}, {1, 1}, {2, 2}, {3, SettingPanel_maonWinVc::default_tab},
                        {99, SettingPanel_maonWinVc::default_tab}, {-1, SettingPanel_maonWinVc::default_tab}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.requested);
        // Each call opens a new window, so each row closes its window before the next.
        show_settingPanel(row.requested);
        const auto windows = settings_windows();
        ASSERT_EQ(windows.size(), 1);
        EXPECT_EQ(windows[0]->tabView->count(), 3);
        EXPECT_EQ(windows[0]->tabView->currentIndex(), row.shown);
        close_settings_windows();
    }
    // Speech models on tab 0, general on 1, PP-OCR on 2.
    show_settingPanel(1);
    ASSERT_EQ(settings_windows().size(), 1);
    QTabWidget* tabs = settings_windows()[0]->tabView;
    EXPECT_NE(dynamic_cast<WhisperCPPModels_DownloadVC*>(tabs->widget(0)), nullptr);
    EXPECT_NE(dynamic_cast<GeneralSettingsVC*>(tabs->widget(1)), nullptr);
    EXPECT_NE(dynamic_cast<PPOCRSettingsVC*>(tabs->widget(2)), nullptr);
}

TEST_F(SettingsWindow, EveryCallOpensANewWindowThatGoesAwayWhenClosed)
{
    show_settingPanel(2);
    show_settingPanel(2);
    const auto windows = settings_windows();
    ASSERT_EQ(windows.size(), 2);
    EXPECT_NE(windows[0], windows[1]);
    QPointer<SettingPanel_maonWinVc> first = windows[0];
    first->close();
    // Closing schedules deletion; flushing DeferredDelete events carries it out so the QPointer
    // can be checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(settings_windows().size(), 1);
}

TEST_F(SettingsWindow, SwitchesAreOnWhileTheirKeysAreAbsent)
{
    GeneralSettingsVC pane;
    for (const SwitchRow& row : kSwitches) {
        SCOPED_TRACE(row.key);
        // An absent key reads as on.
        EXPECT_TRUE((pane.*row.box)->isChecked());
        EXPECT_FALSE(user_defaults::contains(row.key)); // showing writes nothing
    }
}

TEST_F(SettingsWindow, EachSwitchWritesOnlyItsOwnKey)
{
    for (const SwitchRow& row : kSwitches) {
        SCOPED_TRACE(row.key);
        // A fresh file per row starts every key absent; the row's address gives each of the three
        // rows a distinct file name.
        user_defaults::use_file(kivtest::scratch_dir() + "/" + QString::number(qintptr(&row)) + ".ini");
        GeneralSettingsVC pane;
        // The first click turns the switch off and writes false under its key.
        click_switch(pane.*row.box);
        EXPECT_FALSE((pane.*row.box)->isChecked());
        ASSERT_TRUE(user_defaults::contains(row.key));
        EXPECT_FALSE(user_defaults::bool_switch(row.key));
        for (const SwitchRow& other : kSwitches)
            if (&other != &row) {
                // No other switch's key gets written as a side effect.
                EXPECT_FALSE(user_defaults::contains(other.key)) << other.key;
            }
        click_switch(pane.*row.box);
        EXPECT_TRUE(user_defaults::bool_switch(row.key));
        // The stored value is a real boolean true, not only something that bool_switch reads as
        // on.
        EXPECT_EQ(user_defaults::value(row.key).toBool(), true);
    }
}

TEST_F(SettingsWindow, APaneShowsTheStoredValuesWhenItOpens)
{
    // Off, on, off stored: a new pane (and a new window) shows them.
    const bool stored[] = {false, true, false};
    // Values are stored before the window opens, so the pane has to read them at construction.
    for (int i = 0; i < 3; ++i)
        user_defaults::set_value(kSwitches[i].key, stored[i]);
    show_settingPanel(1);
    ASSERT_EQ(settings_windows().size(), 1);
    auto* pane = dynamic_cast<GeneralSettingsVC*>(settings_windows()[0]->tabView->widget(1));
    ASSERT_NE(pane, nullptr);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ((pane->*kSwitches[i].box)->isChecked(), stored[i]) << kSwitches[i].key;

    // The values are kept in the store's file under the exact keys.
    click_switch(pane->coverOutSrt_switch);
    // Reading the ini through QSettings bypasses user_defaults and shows what is actually on disk.
    QSettings file(ini_, QSettings::IniFormat);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(file.value(kSwitches[i].key).toBool(), i == 1 ? false : stored[i]) << kSwitches[i].key;

    // A pane made afterwards reads the changed value.
    GeneralSettingsVC later;
    // A pane made after the click reads false from the store.
    EXPECT_FALSE(later.coverOutSrt_switch->isChecked());
}

} // namespace

int main(int argc, char** argv)
{
    return kivtest::run_widget_tests(argc, argv);
}
