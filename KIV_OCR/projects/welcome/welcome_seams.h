// The welcome window's ways out: the file panels, the alert and the project
// window. Each is a replaceable function object so tests can answer the
// panels and record what reaches the project window. Main thread only.
#pragma once

#include "projects/Run_task_obj.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class QWidget;

namespace welcome {

enum class PanelKind {
    new_project,  // a save panel for a new ".kivocr" file
    open_project, // an open panel for one existing ".kivocr" file
};

// Asks for a project file; none when the user cancels.
using PanelPresenter = std::function<std::optional<QUrl>(QWidget* parent, PanelKind kind)>;
// Shows a message the user must acknowledge.
using AlertPresenter = std::function<void(QWidget* parent, const QString& message, const QString& informative)>;
// Opens the project window on a project file with its restored tasks.
using ProjectWindowOpener = std::function<void(const QUrl& project_file, const QList<Run_task_obj_ptr>& tasks)>;

// The ones in use; assign to replace, assign nullptr to go back to the defaults
// (QFileDialog, QMessageBox, open_project_window).
PanelPresenter& panel_presenter();
AlertPresenter& alert_presenter();
ProjectWindowOpener& project_window_opener();

// Run the ones in use (the defaults when none is set).
std::optional<QUrl> present_panel(QWidget* parent, PanelKind kind);
void present_alert(QWidget* parent, const QString& message, const QString& informative);
void open_project(const QUrl& project_file, const QList<Run_task_obj_ptr>& tasks);

} // namespace welcome
