/*
 * Keeps one process-wide set of hooks, starting as the real Qt behaviour, and sends every alert,
 * sheet, file panel and URL through it. Each runner falls back to the real behaviour when its hook
 * is empty, so a test may clear or replace single members; reset() restores all four.
 */
#include "ui/modal_layer.h"

#include <QAbstractButton>
#include <QDesktopServices>
#include <QFileDialog>
#include <QPushButton>

namespace modal_layer {

namespace {

Hooks real_hooks()
{
    Hooks h;
    h.run_alert = [](QMessageBox& box) -> QAbstractButton* {
        box.exec();
        return box.clickedButton();
    };
    h.show_sheet = [](QMessageBox& box) {
        box.setWindowModality(Qt::WindowModal);
        box.show();
    };
    h.run_panel = [](QFileDialog& panel) -> QList<QUrl> {
        if (panel.exec() != QDialog::Accepted)
            return {};
        return panel.selectedUrls();
    };
    h.open_url = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    return h;
}

} // namespace

Hooks& hooks()
{
    // Built on the first call, so the real hooks are in place before any runner or test reads
    // them.
    static Hooks h = real_hooks();
    return h;
}

void reset()
{
    hooks() = real_hooks();
}

// Each runner takes a copy of its hook: a hook may replace itself while it runs.

QAbstractButton* run_alert(QMessageBox& box)
{
    const auto hook = hooks().run_alert;
    return hook ? hook(box) : real_hooks().run_alert(box);
}

void show_sheet(QMessageBox& box)
{
    const auto hook = hooks().show_sheet;
    if (hook)
        hook(box);
    else
        real_hooks().show_sheet(box);
}

QList<QUrl> run_panel(QFileDialog& panel)
{
    const auto hook = hooks().run_panel;
    return hook ? hook(panel) : real_hooks().run_panel(panel);
}

bool open_url(const QUrl& url)
{
    const auto hook = hooks().open_url;
    return hook ? hook(url) : real_hooks().open_url(url);
}

int alert(QWidget* parent, QMessageBox::Icon icon, const QString& message, const QString& informative,
          const QStringList& buttons)
{
    QMessageBox box(parent);
    box.setIcon(icon);
    box.setText(message);
    box.setInformativeText(informative);
    QList<QAbstractButton*> added;
    for (const QString& title : buttons)
        added << box.addButton(title, added.isEmpty() ? QMessageBox::AcceptRole : QMessageBox::RejectRole);
    if (!added.isEmpty()) {
        box.setDefaultButton(qobject_cast<QPushButton*>(added.first()));
        box.setEscapeButton(added.last());
    }
    // Example with {"Save", "Cancel"}: Return gives 0 and Escape gives 1; a null result or a
    // button outside the list gives -1. A single button is both the default and the escape button.
    return int(added.indexOf(run_alert(box)));
}

} // namespace modal_layer
