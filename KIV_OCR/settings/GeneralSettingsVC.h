// The general pane: three switches that steer the batch run, kept in the user
// defaults (an absent key counts as on).
#pragma once

#include <QWidget>

class QCheckBox;

class GeneralSettingsVC : public QWidget {
public:
    explicit GeneralSettingsVC(QWidget* parent = nullptr);

    // Each writes its switch's state (true when on) under its key.
    void setAutoSaveOutSrt();
    void set_coverOutSrt_switch_action();
    void set_autoProject();

    QCheckBox* isAutoSaveOutSrt_switch = nullptr;
    QCheckBox* coverOutSrt_switch = nullptr;
    QCheckBox* autoSaveProject_switch = nullptr;
};
