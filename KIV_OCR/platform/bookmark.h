// Bookmarks of files the user picked: data that records a local file's path
// and identity (device and inode), so that a later look-up finds the file
// again and can tell whether it is still the same one.
#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>

namespace bookmark {

struct Resolved {
    QUrl url;           // a local file URL
    bool stale = false; // not the same file at the stored path: make a new bookmark
};

// Bookmark data of an existing local file; empty, with the reason, otherwise.
QByteArray create(const QUrl& url, QString* error = nullptr);

// The file a bookmark names:
// - the same file (device and inode) still at the stored path: that path;
// - otherwise a file with that identity in the same folder (a renamed file):
//   its path, stale;
// - otherwise the stored path, stale (the file is gone or is another file).
// Data that is not a bookmark gives an empty optional and the reason.
std::optional<Resolved> resolve(const QByteArray& data, QString* error = nullptr);

} // namespace bookmark
