// The PP-OCR pane: which model the recognition jobs load (the built-in one or
// a folder below "PPOCRModels" in the documents folder), a check that the
// chosen model loads, the models folder in the file manager and the help page.
#pragma once

#include <QString>
#include <QWidget>

class QComboBox;

class PPOCRSettingsVC : public QWidget {
public:
    // Fills the model list and stores the selection at once (a stored folder
    // that no longer exists becomes the built-in model).
    explicit PPOCRSettingsVC(QWidget* parent = nullptr);

    // Title of the built-in model's item (index 0; a separator follows).
    static QString builtin_item_title();

    // Actions.
    void refresh_selection();
    void selection_model();
    void show_save_path();
    void verify_isok();
    void to_web_dow_model();

    // Rebuilds the list: the built-in item, a separator, then every folder
    // below "PPOCRModels" at any depth (path relative to it), selecting the
    // stored one; then stores the selection.
    void reload_model_list();
    // Stores the selected item: the built-in marker for the built-in item,
    // else the folder's relative path.
    void save_model_choice();

    QComboBox* selection_model_pop = nullptr;
    QString selection_model_fileName;
};
