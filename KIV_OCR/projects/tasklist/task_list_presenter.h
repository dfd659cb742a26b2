// The one seam through which the project window shows alerts, panels, the
// file manager and other windows. The program uses the defaults (message
// boxes, file dialogs, desktop services); tests replace members with
// recorders so that nothing waits for a user.
#pragma once

#include "recognition/My_video_subORC.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class QAbstractButton;
class QFileDialog;
class QMessageBox;
class QWidget;

struct OpenPanelRequest {
    QString title;
    bool files = true;    // files selectable
    bool folders = false; // folders selectable
    bool multiple = false;
};

struct SavePanelRequest {
    QString extension;    // the one allowed extension, without the dot
    QString default_name; // base name the name field starts with (may be empty)
};

struct TaskListPresenter {
    // Runs an alert modally; gives the button that ended it (null when none).
    std::function<QAbstractButton*(QMessageBox& box)> run_alert;
    // Shows an alert on its parent window without waiting (a sheet).
    std::function<void(QMessageBox& box)> show_sheet;
    // The chosen files or folders; empty when cancelled.
    std::function<QList<QUrl>(QWidget* parent, const OpenPanelRequest& request)> open_panel;
    std::function<std::optional<QUrl>(QWidget* parent, const SavePanelRequest& request)> save_panel;
    // Shows a file or folder in the file manager.
    std::function<void(const QUrl& url)> reveal;
    // Opens a folder (or web page) with the desktop.
    std::function<void(const QUrl& url)> open_url;
    std::function<void(const QString& title, const My_video_subORC_ptr& job, QPointer<QWidget> task_list)>
        open_editor;
    std::function<void(int tab)> show_settings;
    // The store review request: no store here, so the default only logs.
    std::function<void()> request_review;
};

// The open panel the default presenter runs for a request: files and folders
// together in one panel when both are selectable.
std::unique_ptr<QFileDialog> make_open_panel(QWidget* parent, const OpenPanelRequest& request);

// The presenter in use (the defaults until a test replaces members).
TaskListPresenter& task_list_presenter();
// Puts every member back to its default.
void reset_task_list_presenter();
