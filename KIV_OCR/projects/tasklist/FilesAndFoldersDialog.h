// The open panel that chooses files and folders together, as the add button
// needs. The platform's file dialogs choose either files or one folder; this
// one (Qt's own dialog, several items) takes the selected folders as chosen
// when the Open button is pressed, instead of entering them. Double-clicking a
// folder still enters it.
#pragma once

#include <QFileDialog>

class FilesAndFoldersDialog : public QFileDialog {
    Q_OBJECT
public:
    explicit FilesAndFoldersDialog(QWidget* parent = nullptr, const QString& caption = {});

public slots:
    void accept() override;
};
