// The catalogue of downloadable speech models as a list: one row per model
// with its presence, a download button, and a progress bar while it downloads.
#pragma once

#include "recognition/WhisperCPPModels_Download.h"

#include <QList>
#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;

// One model's row. It keeps its own copy of the model's state: a download
// changes the row, not the list it came from.
class modelRow : public QWidget {
public:
    explicit modelRow(const VoiceModel& model, QWidget* parent = nullptr);

    // The download button: downloads the model, following its progress. A
    // failure is reported by the speech alerts (before the row leaves its
    // downloading state).
    void download_model();

    const VoiceModel& model() const { return model_; }
    // Present: the filled icon at full opacity; absent: the outline, dimmed.
    bool icon_filled() const;
    double icon_opacity() const;

    QLabel* icon = nullptr;
    QLabel* name_label = nullptr;
    QLabel* caption_label = nullptr;
    QProgressBar* progress_bar = nullptr; // shown while downloading
    QPushButton* download_button = nullptr; // shown while absent and not downloading

private:
    void set_model(const VoiceModel& model);
    void update_view();
    VoiceModel model_;
};

class WhisperCPPModels_DownloadListView : public QWidget {
public:
    explicit WhisperCPPModels_DownloadListView(const QList<VoiceModel>& models, QWidget* parent = nullptr);

    const QList<VoiceModel>& getModels() const { return getModels_; }
    const QList<modelRow*>& rows() const { return rows_; }

private:
    QList<VoiceModel> getModels_;
    QList<modelRow*> rows_;
};
