/*
 * Stats the path, following symbolic links, and gives its device and inode only when it is a
 * regular file or folder as asked.
 */
#include "platform/file_identity.h"

#include <QFile>

#include <sys/stat.h>

std::optional<FileIdentity> file_identity(const QString& path, FileKind kind)
{
    struct stat st{};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    if (kind == FileKind::regular_file ? !S_ISREG(st.st_mode) : !S_ISDIR(st.st_mode))
        return std::nullopt;
    return FileIdentity{qint64(st.st_dev), qint64(st.st_ino)};
}
