// What names a file or folder across renames within its file system: its
// device and inode. Bookmarks keep it to find an item that was renamed and to
// tell a replaced one from the one they were made for.
#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

struct FileIdentity {
    qint64 device = 0;
    qint64 inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

enum class FileKind { regular_file, folder };

// The identity of what `path` names, when it is of `kind` (a symbolic link is
// followed).
std::optional<FileIdentity> file_identity(const QString& path, FileKind kind);
