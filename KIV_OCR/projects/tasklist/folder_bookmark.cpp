#include "projects/tasklist/folder_bookmark.h"

#include "platform/keyed_archive.h"

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace {

constexpr const char* kClassName = "KIV_OCR.folder_bookmark";

struct Identity {
    qint64 device = 0;
    qint64 inode = 0;
    bool operator==(const Identity&) const = default;
};

std::optional<Identity> folder_identity(const QString& path)
{
    struct stat st{};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return std::nullopt;
    return Identity{qint64(st.st_dev), qint64(st.st_ino)};
}

} // namespace

namespace folder_bookmark {

QByteArray create(const QUrl& folder, QString* error)
{
    if (!folder.isLocalFile() || !folder.host().isEmpty()) {
        if (error)
            *error = QStringLiteral("not a local folder: %1").arg(folder.toString());
        return {};
    }
    const QString path = QFileInfo(folder.toLocalFile()).absoluteFilePath();
    const auto id = folder_identity(path);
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
    const Identity want{object->decode_int("device").value_or(-1), object->decode_int("inode").value_or(-1)};
    Resolved r;
    r.url = QUrl::fromLocalFile(*path);
    r.stale = folder_identity(*path) != want;
    return r;
}

} // namespace folder_bookmark
