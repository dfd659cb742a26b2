// Bookmarks of folders (the output folder): data that records a folder's path
// and identity (device and inode), so that a later look-up can tell whether
// the folder is still there and still the same one. The platform bookmarks
// name regular files only.
#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>

namespace folder_bookmark {

struct Resolved {
    QUrl url;
    bool stale = false; // gone, or another folder at the stored path
};

// Bookmark data of an existing local folder; empty, with the reason, otherwise.
QByteArray create(const QUrl& folder, QString* error = nullptr);
// None, with the reason, for data that is not a folder bookmark.
std::optional<Resolved> resolve(const QByteArray& data, QString* error = nullptr);

} // namespace folder_bookmark
