/*
 * Turns a failed text-file write into a reason the user can read. It checks the file system in a
 * fixed order: the parent folder's existence and kind, a folder at the file's own name, folder and
 * file permissions, then free space. The first match wins; otherwise a generic message carries the
 * writer's own text.
 */
#include "projects/write_failure_reason.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStorageInfo>

namespace {
QString tr_l(const char* text)
{
    return QCoreApplication::translate("Localizable", text);
}
} // namespace

QString write_failure_reason(const QString& path, qint64 bytes, const QString& system_error)
{
    const QFileInfo file(path);
    const QFileInfo folder(file.absolutePath());
    if (!folder.exists())
        return tr_l("保存的文件夹不存在");
    if (!folder.isDir())
        return tr_l("保存的位置不是文件夹");
    if (file.isDir())
        return tr_l("同名的文件夹已存在");
    if (!folder.isWritable())
        return tr_l("没有写入这个文件夹的权限");
    if (file.exists() && !file.isWritable())
        return tr_l("文件是只读的");
    const QStorageInfo disk(folder.absoluteFilePath());
    // bytesAvailable() is -1 when unknown, so that case is skipped; with 4096 bytes of slack, a
    // 10,000-byte file reports a full disk below 14,096 available.
    if (disk.isValid() && disk.bytesAvailable() >= 0 && disk.bytesAvailable() < bytes + 4096)
        return tr_l("磁盘空间不足");
    return tr_l("无法写入文件") + (system_error.isEmpty() ? QString() : "：" + system_error);
}
