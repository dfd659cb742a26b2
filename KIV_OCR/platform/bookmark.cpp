/*
 * Turns a local file URL into archived data holding its absolute path, device and inode under one
 * class name, and turns such data back into a URL. Resolving first compares the identity now at
 * the stored path with the stored one; on a mismatch it scans that path's folder for a file with
 * the same identity, and otherwise returns the stored path marked stale.
 */
#include "platform/bookmark.h"

#include "platform/file_identity.h"
#include "platform/keyed_archive.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

namespace {

// Written by create and required by resolve, so data archived under another class name is refused.
constexpr const char* kClassName = "KIV_OCR.bookmark";
// A renamed file is looked for among at most this many entries of its folder.
constexpr int kMaxFolderEntries = 100000;

} // namespace

namespace bookmark {

QByteArray create(const QUrl& url, QString* error)
{
    auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return QByteArray();
    };
    // A file URL naming a host is refused, since it does not point at this machine.
    if (!url.isLocalFile() || !url.host().isEmpty())
        return fail(QStringLiteral("not a local file: %1").arg(url.toString()));
    const QString path = QFileInfo(url.toLocalFile()).absoluteFilePath();
    const auto id = file_identity(path, FileKind::regular_file);
    if (!id)
        return fail(QStringLiteral("no such file: %1").arg(path));
    KeyedArchiver coder(kClassName);
    coder.encode_string("path", path);
    coder.encode_int("device", id->device);
    coder.encode_int("inode", id->inode);
    return keyed_archive::archived_data(coder);
}

std::optional<Resolved> resolve(const QByteArray& data, QString* error)
{
    QString why;
    const auto coder = keyed_archive::unarchive_object(data, kClassName, &why);
    const auto path = coder ? coder->decode_string("path") : std::nullopt;
    const auto device = coder ? coder->decode_int("device") : std::nullopt;
    const auto inode = coder ? coder->decode_int("inode") : std::nullopt;
    if (!path || !device || !inode || !QDir::isAbsolutePath(*path) || path->contains(QChar(0))) {
        if (error)
            *error = coder ? QStringLiteral("the bookmark is incomplete") : why;
        return std::nullopt;
    }
    const FileIdentity want{*device, *inode};
    if (file_identity(*path, FileKind::regular_file) == want)
        return Resolved{QUrl::fromLocalFile(*path), false};

    // Renamed within its folder: the same identity under another name.
    const QFileInfo stored(*path);
    QDirIterator it(stored.absolutePath(), QDir::Files | QDir::Hidden | QDir::System);
    // The cap counts every entry visited, matching or not, so a huge folder ends the scan unfound.
    for (int n = 0; it.hasNext() && n < kMaxFolderEntries; ++n) {
        const QString candidate = it.next();
        if (file_identity(candidate, FileKind::regular_file) == want)
            return Resolved{QUrl::fromLocalFile(candidate), true};
    }
    // Reached when nothing matched or the cap stopped the scan.
    return Resolved{QUrl::fromLocalFile(*path), true};
}

} // namespace bookmark
