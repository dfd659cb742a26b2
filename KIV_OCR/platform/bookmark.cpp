#include "platform/bookmark.h"

#include "platform/keyed_archive.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace {

constexpr const char* kClassName = "KIV_OCR.bookmark";
// A renamed file is looked for among at most this many entries of its folder.
constexpr int kMaxFolderEntries = 100000;

struct Identity {
    qint64 device = 0;
    qint64 inode = 0;
    bool operator==(const Identity&) const = default;
};

std::optional<Identity> identity_of(const QString& path)
{
    struct stat st{};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return Identity{qint64(st.st_dev), qint64(st.st_ino)};
}

} // namespace

namespace bookmark {

QByteArray create(const QUrl& url, QString* error)
{
    auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return QByteArray();
    };
    if (!url.isLocalFile() || !url.host().isEmpty())
        return fail(QStringLiteral("not a local file: %1").arg(url.toString()));
    const QString path = QFileInfo(url.toLocalFile()).absoluteFilePath();
    const auto id = identity_of(path);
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
    const Identity want{*device, *inode};
    if (identity_of(*path) == want)
        return Resolved{QUrl::fromLocalFile(*path), false};

    // Renamed within its folder: the same identity under another name.
    const QFileInfo stored(*path);
    QDirIterator it(stored.absolutePath(), QDir::Files | QDir::Hidden | QDir::System);
    for (int n = 0; it.hasNext() && n < kMaxFolderEntries; ++n) {
        const QString candidate = it.next();
        if (identity_of(candidate) == want)
            return Resolved{QUrl::fromLocalFile(candidate), true};
    }
    return Resolved{QUrl::fromLocalFile(*path), true};
}

} // namespace bookmark
