/*
 * Builds the default TaskListPresenter and keeps one shared instance of it for the whole process.
 * Each default member forwards to modal_layer, the editing window or the settings panel.
 * make_open_panel picks the dialog class and mode for an open request. reset_task_list_presenter
 * rebuilds every member from default_presenter, which undoes any member a caller replaced.
 */
#include "projects/tasklist/task_list_presenter.h"

#include "editor/editing_window.h"
#include "platform/stdout_log.h"
#include "projects/tasklist/FilesAndFoldersDialog.h"
#include "settings/show_settingPanel.h"
#include "ui/modal_layer.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

std::unique_ptr<QFileDialog> make_open_panel(QWidget* parent, const OpenPanelRequest& r)
{
    std::unique_ptr<QFileDialog> dialog;
    // Files and folders together use FilesAndFoldersDialog, keeping its own mode when multiple is
    // set. Folders alone give a directory-only panel. Files alone give ExistingFiles or
    // ExistingFile, depending on multiple.
    if (r.files && r.folders) {
        dialog = std::make_unique<FilesAndFoldersDialog>(parent, r.title);
        if (!r.multiple)
            dialog->setFileMode(QFileDialog::ExistingFile);
    } else {
        dialog = std::make_unique<QFileDialog>(parent, r.title);
        if (r.folders) {
            dialog->setFileMode(QFileDialog::Directory);
            dialog->setOption(QFileDialog::ShowDirsOnly, true);
        } else {
            dialog->setFileMode(r.multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
        }
    }
    // The title also becomes the accept button's label; an empty title leaves the dialog's own
    // label.
    if (!r.title.isEmpty())
        dialog->setLabelText(QFileDialog::Accept, r.title);
    return dialog;
}

namespace {

TaskListPresenter default_presenter()
{
    TaskListPresenter p;
    // Returning run_alert's button lets callers tell which button ended the alert.
    p.run_alert = [](QMessageBox& box) { return modal_layer::run_alert(box); };
    p.show_sheet = [](QMessageBox& box) { modal_layer::show_sheet(box); };
    p.open_panel = [](QWidget* parent, const OpenPanelRequest& r) -> QList<QUrl> {
        // The dialog lives only for this call: the unique_ptr destroys it when the lambda returns.
        const std::unique_ptr<QFileDialog> dialog = make_open_panel(parent, r);
        return modal_layer::run_panel(*dialog);
    };
    p.save_panel = [](QWidget* parent, const SavePanelRequest& r) -> std::optional<QUrl> {
        QFileDialog dialog(parent);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        // The filter and the default suffix both come from the extension. With extension "srt" and
        // default name "movie", the field starts as "movie.srt", and a typed name without a suffix
        // gets ".srt" added.
        dialog.setNameFilter(QStringLiteral("*.") + r.extension);
        dialog.setDefaultSuffix(r.extension);
        if (!r.default_name.isEmpty())
            dialog.selectFile(r.default_name + "." + r.extension);
        const QList<QUrl> chosen = modal_layer::run_panel(dialog);
        // A cancelled panel gives nullopt; otherwise only the first chosen URL is returned.
        if (chosen.isEmpty())
            return std::nullopt;
        return chosen.first();
    };
    p.reveal = [](const QUrl& url) {
        // No portable "select in file manager": open the folder that holds it.
        const QFileInfo info(url.toLocalFile());
        // A folder URL opens that folder itself; a file URL opens the folder that contains it.
        modal_layer::open_url(QUrl::fromLocalFile(info.isDir() ? info.absoluteFilePath() : info.absolutePath()));
    };
    p.open_url = [](const QUrl& url) { modal_layer::open_url(url); };
    p.open_editor = [](const QString& title, const My_video_subORC_ptr& job, QPointer<QWidget> task_list) {
        open_editing_window(title, job, task_list);
    };
    p.show_settings = [](int tab) { show_settingPanel(tab); };
    p.request_review = [] { log_line(QStringLiteral("review request (no store on this platform)")); };
    return p;
}

} // namespace

TaskListPresenter& task_list_presenter()
{
    // A function-local static is built on the first call and the same object is returned after
    // that, so replaced members stay in place until a reset.
    static TaskListPresenter presenter = default_presenter();
    return presenter;
}

void reset_task_list_presenter()
{
    // Assigns fresh defaults over the static, so references taken earlier from task_list_presenter
    // see the defaults again.
    task_list_presenter() = default_presenter();
}
