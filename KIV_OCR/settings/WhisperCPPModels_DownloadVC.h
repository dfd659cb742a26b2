// The speech-model pane: the model files in the models folder (choose, test,
// load into the shared recogniser), the catalogue of downloadable models, the
// models folder in the file manager, the help page, and the speech language.
#pragma once

#include "recognition/MyIdentification_engine.h"
#include "recognition/WhisperCPPModels_Download.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

class QComboBox;
class WhisperCPPModels_DownloadListView;

class WhisperCPPModels_DownloadVC : public QWidget {
public:
    // Reads both settings, fills the model pop-up, the model list and the
    // language pop-up. Writes nothing.
    explicit WhisperCPPModels_DownloadVC(QWidget* parent = nullptr);

    // Outcome of a test or a load: ok, or the reason shown in the alert.
    struct Check {
        bool ok = false;
        QString info;
    };

    // Actions.
    void selection_model();   // stores the pop-up's selection
    // Tests the selected file with verify_model_file off the main thread,
    // then stores the selection when it loaded and shows the alert.
    void verify_isok();
    // Loads the selected file into the shared recogniser off the main thread
    // (checked first: a file that is not a model keeps the working model),
    // then stores the selection when it loaded and shows the alert. While a
    // test or a load runs, both buttons wait.
    void load_model_action();
    void refresh_selection(); // reload_model_popup, then rebuild_model_list
    void show_save_path();    // creates the models folder and shows it
    void to_web_dow_model();  // the help page on installing models by hand
    void languagesPopAction(); // stores the chosen language's key

    // Opens a file as a model and releases it. Takes seconds for a large
    // model: any thread.
    static Check verify_model_file(const QString& path);

    // Every path below the models folder (files and folders, ".DS_Store"
    // dropped), selecting the stored one or else the first.
    void reload_model_popup();
    // A new model list from a fresh scan of the models folder.
    void rebuild_model_list();
    void fill_language_popup();

    // The model list now shown in the container.
    WhisperCPPModels_DownloadListView* model_list() const;

    QComboBox* languagePopUpButton = nullptr;
    QWidget* myNSView = nullptr;
    QComboBox* selection_model_pop = nullptr;
    QString selection_model_fileName;
    QString selection_language_keyname;
    MyIdentification_engine mainType_obj;
    QList<VoiceModel> getModels;

private:
    void store_model_selection();
    // The test and load buttons are refused while a model loads.
    void set_loading(bool loading);
    // Reads the selected file with `read` off the main thread, one read at a
    // time, then finish_model_read and the alert of its outcome.
    void read_selected_model(Check (*read)(const QString& path), const char* ok_text, const char* failed_text);
    // On the main thread after a test or a load: stores the selection when
    // the file loaded, and lets the buttons work again if the pane is open.
    static void finish_model_read(const QPointer<WhisperCPPModels_DownloadVC>& self, const Check& check,
                                  const QString& chosen);
    // The selected file's path; none when the pop-up is empty.
    std::optional<QString> selected_model_path() const;
    QPointer<WhisperCPPModels_DownloadListView> model_list_;
};
