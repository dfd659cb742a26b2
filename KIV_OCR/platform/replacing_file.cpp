#include "platform/replacing_file.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString system_text(int error_number) { return QString::fromLocal8Bit(std::strerror(error_number)); }

// The mode a new file gets from open(2) with 0666: what umask leaves. umask(2)
// cannot be read without being set, which would race with other threads.
mode_t new_file_mode()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("Umask:")) {
                bool ok = false;
                const uint mask = line.mid(6).trimmed().toUInt(&ok, 8);
                if (ok)
                    return mode_t(0666 & ~mask);
            }
    }
    return 0644;
}

} // namespace

ReplacingFile::ReplacingFile(QString path) : path_(std::move(path)) {}

ReplacingFile::~ReplacingFile() { discard(); }

bool ReplacingFile::fail(int error_number)
{
    failed_ = true;
    setErrorString(system_text(error_number));
    return false;
}

bool ReplacingFile::open(OpenMode mode)
{
    if (isOpen() || (mode & ReadOnly) || !(mode & WriteOnly) || (mode & Append)) {
        setErrorString(QStringLiteral("a replacing file is opened for writing only, once"));
        return false;
    }
    // A symbolic link stays one: its target is what gets replaced.
    const QFileInfo info(path_);
    if (info.isSymLink() && info.exists())
        path_ = info.canonicalFilePath();
    if (QFileInfo(path_).isDir()) {
        setErrorString(system_text(EISDIR));
        return false;
    }
    const QFileInfo target(path_);
    QByteArray pattern = QFile::encodeName(target.dir().filePath(QStringLiteral(".%1.XXXXXX").arg(target.fileName())));
    fd_ = mkostemp(pattern.data(), O_CLOEXEC);
    if (fd_ < 0) {
        setErrorString(system_text(errno));
        return false;
    }
    temporary_ = QFile::decodeName(pattern);
    // The replacement keeps the old file's permissions; a new file gets those
    // any new file gets.
    struct stat old {};
    const mode_t mode_bits = ::stat(QFile::encodeName(path_).constData(), &old) == 0 ? (old.st_mode & 07777) : new_file_mode();
    if (::fchmod(fd_, mode_bits) != 0) {
        const int e = errno;
        remove_temporary();
        setErrorString(system_text(e));
        return false;
    }
    failed_ = false;
    return QIODevice::open(WriteOnly | Unbuffered);
}

qint64 ReplacingFile::writeData(const char* data, qint64 size)
{
    if (fd_ < 0 || failed_)
        return -1;
    qint64 done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd_, data + done, size_t(size - done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail(errno);
            return -1;
        }
        if (n == 0) { // never for a regular file; do not loop on it
            fail(EIO);
            return -1;
        }
        done += n;
    }
    return done;
}

bool ReplacingFile::commit()
{
    if (!isOpen() || fd_ < 0) {
        setErrorString(QStringLiteral("the file is not open"));
        return false;
    }
    QIODevice::close();
    if (failed_) {
        remove_temporary();
        return false;
    }
    // Everything on the disk before the name points at it: otherwise a crash
    // or a delayed write error could leave a cut file under the old name.
    if (::fsync(fd_) != 0) {
        const int e = errno;
        remove_temporary();
        return fail(e);
    }
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) {
        const int e = errno;
        remove_temporary();
        return fail(e);
    }
    if (::rename(QFile::encodeName(temporary_).constData(), QFile::encodeName(path_).constData()) != 0) {
        const int e = errno;
        remove_temporary();
        return fail(e);
    }
    temporary_.clear();
    // The rename itself lasts once the folder is synced; the file is in place
    // already, so a failure here is no reason to report the save as failed.
    const int dir = ::open(QFile::encodeName(QFileInfo(path_).absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

void ReplacingFile::discard()
{
    if (isOpen())
        QIODevice::close();
    remove_temporary();
}

void ReplacingFile::remove_temporary()
{
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!temporary_.isEmpty()) {
        ::unlink(QFile::encodeName(temporary_).constData());
        temporary_.clear();
    }
}

bool ReplacingFile::write_whole(const QString& path, const QByteArray& bytes, QString* error)
{
    ReplacingFile file(path);
    if (file.open(WriteOnly) && file.write(bytes) == bytes.size() && file.commit())
        return true;
    if (error)
        *error = file.errorString();
    return false;
}
