/*
 * A non-native file dialog in multi-file mode whose accept closes with the selection when an
 * existing folder is among the chosen items.
 */
#include "projects/tasklist/FilesAndFoldersDialog.h"

#include <QFileInfo>

#include <algorithm>

FilesAndFoldersDialog::FilesAndFoldersDialog(QWidget* parent, const QString& caption) : QFileDialog(parent, caption)
{
    setOption(QFileDialog::DontUseNativeDialog, true);
    setFileMode(QFileDialog::ExistingFiles);
}

void FilesAndFoldersDialog::accept()
{
    const QStringList chosen = selectedFiles();
    const bool has_folder = std::any_of(chosen.begin(), chosen.end(), [](const QString& p) { return QFileInfo(p).isDir(); });
    const bool all_exist = std::all_of(chosen.begin(), chosen.end(), [](const QString& p) { return QFileInfo::exists(p); });
    // Only a non-empty selection with at least one folder, all of it existing, skips the base
    // accept; files alone take the usual path.
    if (!chosen.isEmpty() && has_folder && all_exist) {
        // The base class would enter the folder; here it is what was chosen.
        QDialog::accept();
        return;
    }
    QFileDialog::accept();
}
