/*
 * Builds the general pane from a table of three switches, each with its field, its user-defaults
 * key, its title and the handler that writes it back. Each box starts from the stored value, and
 * when clicked its handler stores the box's new state under the same key.
 */
#include "settings/GeneralSettingsVC.h"

#include "platform/user_defaults.h"
#include "settings/settings_keys.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QVBoxLayout>

namespace {

QString tr_pane(const char* text)
{
    return QCoreApplication::translate("LocaliZablee_SettingSpanel", text);
}

// Stores the box's checked state as a bool under the key, converted from UTF-8.
void write_switch(const char* key, const QCheckBox* box)
{
    user_defaults::set_value(QString::fromUtf8(key), box->isChecked());
}

} // namespace

GeneralSettingsVC::GeneralSettingsVC(QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    // One row per switch; the field pointer lets the loop fill the public member that the matching
    // handler later reads.
    struct Switch {
        QCheckBox** field;
        const char* key;
        const char* title;
        void (GeneralSettingsVC::*action)();
    };
    const Switch switches[] = {
        {&isAutoSaveOutSrt_switch, settings_keys::AutoSaveOutSrt, "任务完成后自动保存SRT文件到输出目录",
         &GeneralSettingsVC::setAutoSaveOutSrt},
        {&coverOutSrt_switch, settings_keys::coverOutSrt, "覆盖输出目录中已存在的SRT文件",
         &GeneralSettingsVC::set_coverOutSrt_switch_action},
        {&autoSaveProject_switch, settings_keys::AutoSaveProject, "每个任务完成后自动保存项目",
         &GeneralSettingsVC::set_autoProject},
    };
    for (const Switch& s : switches) {
        auto* box = new QCheckBox(tr_pane(s.title), this);
        box->setChecked(user_defaults::bool_switch(QString::fromUtf8(s.key)));
        // clicked, not toggled: only the user's action writes the store
        connect(box, &QCheckBox::clicked, this, s.action);
        layout->addWidget(box);
        *s.field = box;
    }
    layout->addStretch(1);
}

void GeneralSettingsVC::setAutoSaveOutSrt()
{
    write_switch(settings_keys::AutoSaveOutSrt, isAutoSaveOutSrt_switch);
}

void GeneralSettingsVC::set_coverOutSrt_switch_action()
{
    write_switch(settings_keys::coverOutSrt, coverOutSrt_switch);
}

void GeneralSettingsVC::set_autoProject()
{
    write_switch(settings_keys::AutoSaveProject, autoSaveProject_switch);
}
