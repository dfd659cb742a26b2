/*
 * Chooses the user-facing reason a media file could not be used, testing from the broadest failure
 * to the narrowest. Whenever there is a path, the full path is appended on a second line.
 */
#include "recognition/media_failure_text.h"

#include "platform/media_asset.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace {
QString tr_l(const char* text)
{
    return QCoreApplication::translate("Localizable", text);
}
} // namespace

QString media_failure_text(const std::shared_ptr<const MediaAsset>& asset)
{
    const QString path = asset ? asset->local_path() : QString();
    if (path.isEmpty())
        return tr_l("这个任务没有媒体文件");
    const QString name = QFileInfo(path).fileName();
    // A path that exists but is a directory also counts as moved or deleted.
    if (!QFileInfo(path).isFile())
        return tr_l("找不到媒体文件“%1”：它已被移动或删除").arg(name) + "\n" + path;
    if (asset->tracks().isEmpty())
        return tr_l("无法读取这个文件“%1”：它不是媒体文件，或者已经损坏").arg(name) + "\n" + path;
    if (asset->tracks_of(MediaType::Video).isEmpty() && asset->tracks_of(MediaType::Audio).isEmpty())
        return tr_l("文件“%1”中没有视频或音频").arg(name) + "\n" + path;
    return tr_l("无法播放这个文件“%1”").arg(name) + "\n" + path;
}
