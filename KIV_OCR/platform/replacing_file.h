// A file written whole in place of another: the bytes go to a temporary file
// beside the target, which only a successful commit() puts in the target's
// place, after everything has reached the disk. Any failure on the way (a full
// disk, a file-size limit, a failed sync) is seen where it happens, leaves the
// old file as it was and removes the temporary one.
#pragma once

#include <QIODevice>
#include <QString>

class ReplacingFile : public QIODevice {
public:
    explicit ReplacingFile(QString path);
    ~ReplacingFile() override; // without a commit, the temporary file is removed

    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    // Opens for writing only (no buffering: each write reaches the file at
    // once, and its failure is its own). False with errorString() when the
    // temporary file cannot be made.
    bool open(OpenMode mode) override;
    bool isSequential() const override { return true; }

    // Syncs the temporary file and renames it over the target; false, with
    // the reason in errorString(), when any write before or any step here
    // failed, and then the target is untouched.
    bool commit();
    // Drops what was written; the target is untouched.
    void discard();

    // Writes bytes in place of the file at path in one go; false with the
    // reason (the system's text, "No space left on device" for a full disk).
    static bool write_whole(const QString& path, const QByteArray& bytes, QString* error = nullptr);

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override;

private:
    bool fail(int error_number);
    void remove_temporary();

    QString path_;      // the target, symbolic links followed
    QString temporary_; // beside it, while open
    int fd_ = -1;
    bool failed_ = false;
};
