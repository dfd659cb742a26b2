/*
 * Holds the three replaceable hooks of the welcome window and the defaults behind them. Each hook
 * is a function-local static std::function. present_panel, present_alert and open_project copy the
 * hook in use and call it. When the hook is empty they fall back to a file dialog, a one-button
 * message box or open_project_window.
 */
#include "projects/welcome/welcome_seams.h"

#include "projects/tasklist/project_window.h"
#include "ui/modal_layer.h"

#include <QFileDialog>
#include <QMessageBox>

namespace welcome {

namespace {

std::optional<QUrl> file_dialog(QWidget* parent, PanelKind kind)
{
    // Both panels filter for ".kivocr" and add that suffix to a typed name without one. The panel
    // is modal to its parent window only.
    QFileDialog panel(parent);
    panel.setNameFilter(QStringLiteral("KIV_OCR (*.kivocr)"));
    panel.setDefaultSuffix(QStringLiteral("kivocr"));
    panel.setWindowModality(Qt::WindowModal);
    if (kind == PanelKind::new_project) {
        // The one panel title fixed in the program, not looked up.
        panel.setWindowTitle(QStringLiteral("设置项目储存位置"));
        panel.setAcceptMode(QFileDialog::AcceptSave);
        panel.setFileMode(QFileDialog::AnyFile);
    } else {
        panel.setAcceptMode(QFileDialog::AcceptOpen);
        panel.setFileMode(QFileDialog::ExistingFile);
    }
    // A cancelled panel gives nullopt; otherwise only the first chosen URL is returned.
    const QList<QUrl> chosen = modal_layer::run_panel(panel);
    if (chosen.isEmpty())
        return std::nullopt;
    return chosen.first();
}

void message_box(QWidget* parent, const QString& message, const QString& informative)
{
    QMessageBox box(parent);
    box.setText(message);
    box.setInformativeText(informative);
    box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    // The alert waits until it is dismissed; the button that ended it is ignored.
    modal_layer::run_alert(box);
}

} // namespace

PanelPresenter& panel_presenter()
{
    // Each hook starts empty, so the defaults run until something is assigned; assigning nullptr
    // empties it again.
    static PanelPresenter p;
    return p;
}

AlertPresenter& alert_presenter()
{
    static AlertPresenter p;
    return p;
}

ProjectWindowOpener& project_window_opener()
{
    static ProjectWindowOpener p;
    return p;
}

std::optional<QUrl> present_panel(QWidget* parent, PanelKind kind)
{
    // Copies: a presenter may replace itself while it runs.
    const PanelPresenter p = panel_presenter();
    // An empty std::function tests false, which selects the default panel.
    return p ? p(parent, kind) : file_dialog(parent, kind);
}

void present_alert(QWidget* parent, const QString& message, const QString& informative)
{
    const AlertPresenter p = alert_presenter();
    if (p)
        p(parent, message, informative);
    else
        message_box(parent, message, informative);
}

void open_project(const QUrl& project_file, const QList<Run_task_obj_ptr>& tasks)
{
    const ProjectWindowOpener p = project_window_opener();
    if (p)
        p(project_file, tasks);
    else
        open_project_window(project_file, tasks);
}

} // namespace welcome
