/*
 * Builds the real dialogs behind EditorPanels and keeps one process-wide instance reached through
 * editor_panels(). The alert, confirm and both file panels run through modal_layer and return only
 * when answered; the notice is shown as a sheet, returns at once and closes itself after two
 * seconds unless the user closed it first.
 */
#include "editor/editor_panels.h"

#include "ui/modal_layer.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

QString editor_text(const char* chinese)
{
    // The given text itself is the key in the Localizable context; without a translation Qt
    // returns it unchanged.
    return QCoreApplication::translate("Localizable", chinese);
}

EditorPanels default_editor_panels()
{
    EditorPanels p;
    p.alert = [](QWidget* parent, QMessageBox::Icon icon, const QString& message, const QString& informative,
                 const QString& button) {
        // The message is both the box's title and its main text.
        QMessageBox box(icon, message, message, QMessageBox::NoButton, parent);
        box.setInformativeText(informative);
        box.addButton(button, QMessageBox::AcceptRole);
        modal_layer::run_alert(box);
    };
    p.confirm = [](QWidget* parent, const QString& message, const QString& informative, const QString& confirm,
                   const QString& cancel) {
        QMessageBox box(QMessageBox::Warning, message, message, QMessageBox::NoButton, parent);
        box.setInformativeText(informative);
        QPushButton* yes = box.addButton(confirm, QMessageBox::DestructiveRole);
        // Cancel is the default button, so Return does not confirm the destructive action.
        box.setDefaultButton(box.addButton(cancel, QMessageBox::RejectRole));
        // True only when run_alert returns the confirming button.
        return modal_layer::run_alert(box) == yes;
    };
    p.notice = [](QWidget* parent, const QString& message) {
        auto* box = new QMessageBox(QMessageBox::Warning, message, message, QMessageBox::NoButton, parent);
        box->addButton(editor_text("确定"), QMessageBox::AcceptRole);
        box->setAttribute(Qt::WA_DeleteOnClose);
        modal_layer::show_sheet(*box);
        // The box deletes itself on close, so the timer reaches it through a QPointer; the timer
        // is also tied to the box as context.
        QPointer<QMessageBox> guard(box);
        QTimer::singleShot(2000, box, [guard] {
            if (guard)
                guard->close();
        });
    };
    p.choose_save_url = [](QWidget* parent, const QString& extension, const QString& name) -> std::optional<QUrl> {
        QFileDialog dialog(parent);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setNameFilter(QStringLiteral("*.") + extension);
        dialog.setDefaultSuffix(extension);
        // E.g. name "Movie" with extension "srt" proposes "Movie.srt".
        if (!name.isEmpty())
            dialog.selectFile(name + QLatin1Char('.') + extension);
        const QList<QUrl> chosen = modal_layer::run_panel(dialog);
        // An empty result means the panel was cancelled.
        if (chosen.isEmpty())
            return std::nullopt;
        return chosen.first();
    };
    p.choose_srt_file = [](QWidget* parent) -> std::optional<QUrl> {
        QFileDialog dialog(parent);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setNameFilter(QStringLiteral("*.srt"));
        const QList<QUrl> chosen = modal_layer::run_panel(dialog);
        if (chosen.isEmpty())
            return std::nullopt;
        return chosen.first();
    };
    return p;
}

EditorPanels& editor_panels()
{
    // Made on first use; tests replace its members through the returned reference.
    static EditorPanels panels = default_editor_panels();
    return panels;
}
