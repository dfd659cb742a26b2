// The settings window: one tab per settings pane (0 speech models, 1 general,
// 2 PP-OCR). Each window makes its panes anew, so they show the settings as
// stored when it opens. Deletes itself when closed.
#pragma once

#include <QWidget>

class QTabWidget;

class SettingPanel_maonWinVc : public QWidget {
public:
    enum Tab { speech_models_tab = 0, general_tab = 1, ppocr_tab = 2 };
    // The tab shown when the requested one does not exist.
    static constexpr int default_tab = speech_models_tab;

    explicit SettingPanel_maonWinVc(QWidget* parent = nullptr);

    // Selects the tab when the index is one of the window's tabs; otherwise
    // leaves the selection. Returns whether it selected.
    bool select_tab(int index);

    QTabWidget* tabView = nullptr;
};
