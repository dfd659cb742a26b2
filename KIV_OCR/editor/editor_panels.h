// The modal pieces of the editing window (alerts, notices, save and open
// panels), behind one replaceable seam so that tests answer them without a
// modal loop. Main thread only.
#pragma once

#include <QMessageBox>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class QWidget;

struct EditorPanels {
    // A modal alert with one button.
    std::function<void(QWidget* parent, QMessageBox::Icon icon, const QString& message, const QString& informative,
                       const QString& button)>
        alert;
    // A modal question with a confirming and a cancelling button; true when
    // the user confirms.
    std::function<bool(QWidget* parent, const QString& message, const QString& informative, const QString& confirm,
                       const QString& cancel)>
        confirm;
    // A notice on the window that closes itself after two seconds.
    std::function<void(QWidget* parent, const QString& message)> notice;
    // A save panel for one file extension ("srt", "txt") that offers the name
    // with that extension (when a name is given); none when cancelled.
    std::function<std::optional<QUrl>(QWidget* parent, const QString& extension, const QString& name)> choose_save_url;
    // An open panel for one SRT file; none when cancelled.
    std::function<std::optional<QUrl>(QWidget* parent)> choose_srt_file;
};

// The panels in use; the real dialogs unless replaced.
EditorPanels& editor_panels();
// The real dialogs.
EditorPanels default_editor_panels();

// Looks up a user-facing text in the default localisation table.
QString editor_text(const char* chinese);
