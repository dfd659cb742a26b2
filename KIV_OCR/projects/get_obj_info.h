// Media information of one file for the task table: one line per track with
// the track count, its number, its media type and, for video and sound, its
// size, frame rate, format codes and data rate.
#pragma once

#include "platform/media_asset.h"

#include <QList>
#include <QSizeF>
#include <QString>
#include <QUrl>

#include <optional>

class get_obj_info {
public:
    explicit get_obj_info(const QUrl& url);
    explicit get_obj_info(const MediaAsset& asset);

    QString infoText;                  // empty for a file that is not media
    std::optional<QSizeF> naturalSize; // of the last video track, not turned; none without video
    std::optional<MediaTime> duration; // none for a file that is not media
    QList<MediaTrack> tracks;
};

// The lines, each ended by a line feed, e.g. for H.264 and AAC:
//   "2-1 vide 1920X1080(16:9) 25.00 avc1 4.50Mbps\n2-2 soun aac\n"
// Also gives the natural size of the last video track, when asked.
QString make_info_text(const MediaAsset& asset, std::optional<QSizeF>* natural_size = nullptr);
