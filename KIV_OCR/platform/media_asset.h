// A media file opened for probing: its tracks by type, exact duration, sizes,
// orientation, frame timing and codec format codes. Only local files are opened.
// Opening never fails as such: a file that cannot be read is an asset with no
// tracks and an error text.
#pragma once

#include "platform/media_time.h"

#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

// Affine transform (a b; c d; tx ty) as the display matrix gives it, in the
// row-vector convention: (x', y') = (a·x + c·y + tx, b·x + d·y + ty).
struct AffineTransform {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
    bool is_identity() const { return a == 1 && b == 0 && c == 0 && d == 1 && tx == 0 && ty == 0; }
    friend bool operator==(const AffineTransform&, const AffineTransform&) = default;
};

enum class MediaType { Video, Audio, Other };

struct MediaTrack {
    MediaType type = MediaType::Other;
    int stream_index = -1;             // the container's stream number
    MediaTimeRange time_range;         // start and duration of the track
    QSizeF natural_size;               // coded picture size before orientation (video)
    AffineTransform preferred_transform; // from the display matrix (video)
    float nominal_frame_rate = 0;      // frames per second (video), 0 when unknown
    MediaTime min_frame_duration = MediaTime::invalid(); // shortest frame spacing (video)
    QList<uint32_t> format_codes;      // four-character codes, e.g. 'avc1', 'aac ' shown as "aac"
};

class MediaAsset {
public:
    // Opens a file URL (any other scheme reads as a local path or is refused).
    static std::shared_ptr<const MediaAsset> open(const QUrl& url);

    QUrl url() const { return url_; }
    QString error() const { return error_; } // why no tracks were found, empty otherwise
    MediaTime duration() const { return duration_; }
    const QList<MediaTrack>& tracks() const { return tracks_; }
    QList<MediaTrack> tracks_of(MediaType type) const;
    // Size of the oriented picture of the first video track (transform applied,
    // signs kept), or an empty optional when there is no video track.
    std::optional<QSizeF> video_natural_size() const;

private:
    QUrl url_;
    QString error_;
    MediaTime duration_ = MediaTime::zero();
    QList<MediaTrack> tracks_;
};
