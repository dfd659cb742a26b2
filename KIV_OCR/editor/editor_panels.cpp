#include "editor/editor_panels.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

QString editor_text(const char* chinese)
{
    return QCoreApplication::translate("Localizable", chinese);
}

EditorPanels default_editor_panels()
{
    EditorPanels p;
    p.alert = [](QWidget* parent, QMessageBox::Icon icon, const QString& message, const QString& informative,
                 const QString& button) {
        QMessageBox box(icon, message, message, QMessageBox::NoButton, parent);
        box.setInformativeText(informative);
        box.addButton(button, QMessageBox::AcceptRole);
        box.exec();
    };
    p.confirm = [](QWidget* parent, const QString& message, const QString& informative, const QString& confirm,
                   const QString& cancel) {
        QMessageBox box(QMessageBox::Warning, message, message, QMessageBox::NoButton, parent);
        box.setInformativeText(informative);
        QPushButton* yes = box.addButton(confirm, QMessageBox::DestructiveRole);
        box.setDefaultButton(box.addButton(cancel, QMessageBox::RejectRole));
        box.exec();
        return box.clickedButton() == yes;
    };
    p.notice = [](QWidget* parent, const QString& message) {
        auto* box = new QMessageBox(QMessageBox::Warning, message, message, QMessageBox::NoButton, parent);
        box->addButton(editor_text("确定"), QMessageBox::AcceptRole);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setWindowModality(Qt::WindowModal);
        box->show();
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
        if (!name.isEmpty())
            dialog.selectFile(name + QLatin1Char('.') + extension);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedUrls().isEmpty())
            return std::nullopt;
        return dialog.selectedUrls().first();
    };
    p.choose_srt_file = [](QWidget* parent) -> std::optional<QUrl> {
        const QUrl url = QFileDialog::getOpenFileUrl(parent, QString(), QUrl(), QStringLiteral("*.srt"));
        if (url.isEmpty())
            return std::nullopt;
        return url;
    };
    return p;
}

EditorPanels& editor_panels()
{
    static EditorPanels panels = default_editor_panels();
    return panels;
}
