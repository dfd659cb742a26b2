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
// row-vector convention: (x', y') = (a·x + c·y + tx, b·x + d·y + ty), with y
// pointing down. It maps the coded picture onto the displayed one: a quarter
// turn clockwise is (0, 1, -1, 0), a quarter turn counter-clockwise (0, -1, 1, 0).
struct AffineTransform {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
    bool is_identity() const { return a == 1 && b == 0 && c == 0 && d == 1 && tx == 0 && ty == 0; }
    // The size a w×h picture takes under the linear part, signs kept:
    // (a·w + c·h, b·w + d·h).
    QSizeF apply_to_size(const QSizeF& s) const
    {
        return {a * s.width() + c * s.height(), b * s.width() + d * s.height()};
    }
    friend bool operator==(const AffineTransform&, const AffineTransform&) = default;
};

enum class MediaType { Video, Audio, Other };

// Four-character codes as numbers, most significant byte first: fourcc("avc1").
constexpr uint32_t fourcc(const char (&s)[5])
{
    return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 | uint32_t(uint8_t(s[2])) << 8
        | uint32_t(uint8_t(s[3]));
}

struct MediaTrack {
    MediaType type = MediaType::Other;
    uint32_t media_type_code = 0;      // 'vide', 'soun', 'sbtl' (subtitles) or 'meta' (data)
    int stream_index = -1;             // the container's stream number
    MediaTimeRange time_range;         // start (from the start of the file) and duration
    QSizeF natural_size;               // coded picture size before orientation (video)
    AffineTransform preferred_transform; // from the display matrix (video)
    float nominal_frame_rate = 0;      // frames per second (video), 0 when unknown
    MediaTime min_frame_duration = MediaTime::invalid(); // shortest frame spacing (video)
    bool requires_frame_reordering = false; // decode order differs from display order (video)
    float estimated_data_rate = 0;     // bits per second, 0 when unknown
    QList<uint32_t> format_codes;      // four-character codes, e.g. 'avc1', 'aac ' shown as "aac"
};

class MediaAsset {
public:
    // Opens a file URL; a URL without a scheme is read as a local path, any
    // other scheme is refused (an asset with no tracks and an error text).
    static std::shared_ptr<const MediaAsset> open(const QUrl& url);

    QUrl url() const { return url_; }
    QString local_path() const { return path_; }
    QString error() const { return error_; } // why no tracks were found, empty otherwise
    MediaTime duration() const { return duration_; }
    const QList<MediaTrack>& tracks() const { return tracks_; }
    QList<MediaTrack> tracks_of(MediaType type) const;
    // The first track of a type, or none.
    std::optional<MediaTrack> first_track_of(MediaType type) const;
    // Size of the oriented picture of the first video track (transform applied,
    // signs kept), or an empty optional when there is no video track.
    std::optional<QSizeF> video_natural_size() const;

private:
    MediaAsset() = default;

    QUrl url_;
    QString path_;
    QString error_;
    MediaTime duration_ = MediaTime::zero();
    QList<MediaTrack> tracks_;
};
