/*
 * Writes and reads folder bookmarks as keyed archives of one class name, holding the absolute path
 * and the folder's device and inode numbers. create refuses URLs that are not local, URLs with a
 * host, and folders that file_identity cannot find. resolve fails only on unreadable data or a
 * missing or relative path; a folder that is gone or replaced comes back marked stale.
 */
#include "projects/tasklist/folder_bookmark.h"

#include "platform/file_identity.h"
#include "platform/keyed_archive.h"

#include <QFileInfo>

namespace {

constexpr const char* kClassName = "KIV_OCR.folder_bookmark";

} // namespace

namespace folder_bookmark {

QByteArray create(const QUrl& folder, QString* error)
{
    // A file URL with a host names a folder on another machine, so it is refused.
    if (!folder.isLocalFile() || !folder.host().isEmpty()) {
        if (error)
            *error = QStringLiteral("not a local folder: %1").arg(folder.toString());
        return {};
    }
    const QString path = QFileInfo(folder.toLocalFile()).absoluteFilePath();
    const auto id = file_identity(path, FileKind::folder);
    if (!id) {
        if (error)
            *error = QStringLiteral("no such folder: %1").arg(path);
        return {};
    }
    KeyedArchiver a(kClassName);
    a.encode_string("path", path);
    a.encode_int("device", id->device);
    a.encode_int("inode", id->inode);
    return keyed_archive::archived_data(a);
}

std::optional<Resolved> resolve(const QByteArray& data, QString* error)
{
    const auto object = keyed_archive::unarchive_object(data, kClassName, error);
    if (!object)
        return std::nullopt;
    const auto path = object->decode_string("path");
    if (!path || path->isEmpty() || !QFileInfo(*path).isAbsolute()) {
        if (error)
            *error = QStringLiteral("a folder bookmark without a path");
        return std::nullopt;
    }
    // Numbers missing from the data read as -1. A folder that file_identity cannot find compares
    // unequal to any stored identity, so it resolves as stale.
    const FileIdentity want{object->decode_int("device").value_or(-1), object->decode_int("inode").value_or(-1)};
    Resolved r;
    r.url = QUrl::fromLocalFile(*path);
    r.stale = file_identity(*path, FileKind::folder) != want;
    return r;
}

} // namespace folder_bookmark
