#include "projects/tasklist/task_list_presenter.h"

#include "editor/editing_window.h"
#include "platform/stdout_log.h"
#include "projects/tasklist/FilesAndFoldersDialog.h"
#include "settings/show_settingPanel.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

std::unique_ptr<QFileDialog> make_open_panel(QWidget* parent, const OpenPanelRequest& r)
{
    std::unique_ptr<QFileDialog> dialog;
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
    if (!r.title.isEmpty())
        dialog->setLabelText(QFileDialog::Accept, r.title);
    return dialog;
}

namespace {

TaskListPresenter default_presenter()
{
    TaskListPresenter p;
    p.run_alert = [](QMessageBox& box) -> QAbstractButton* {
        box.exec();
        return box.clickedButton();
    };
    p.show_sheet = [](QMessageBox& box) {
        box.setWindowModality(Qt::WindowModal);
        box.show();
    };
    p.open_panel = [](QWidget* parent, const OpenPanelRequest& r) -> QList<QUrl> {
        const std::unique_ptr<QFileDialog> dialog = make_open_panel(parent, r);
        if (dialog->exec() != QDialog::Accepted)
            return {};
        return dialog->selectedUrls();
    };
    p.save_panel = [](QWidget* parent, const SavePanelRequest& r) -> std::optional<QUrl> {
        QFileDialog dialog(parent);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setNameFilter(QStringLiteral("*.") + r.extension);
        dialog.setDefaultSuffix(r.extension);
        if (!r.default_name.isEmpty())
            dialog.selectFile(r.default_name + "." + r.extension);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedUrls().isEmpty())
            return std::nullopt;
        return dialog.selectedUrls().first();
    };
    p.reveal = [](const QUrl& url) {
        // No portable "select in file manager": open the folder that holds it.
        const QFileInfo info(url.toLocalFile());
        QDesktopServices::openUrl(QUrl::fromLocalFile(info.isDir() ? info.absoluteFilePath() : info.absolutePath()));
    };
    p.open_url = [](const QUrl& url) { QDesktopServices::openUrl(url); };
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
    static TaskListPresenter presenter = default_presenter();
    return presenter;
}

void reset_task_list_presenter()
{
    task_list_presenter() = default_presenter();
}
