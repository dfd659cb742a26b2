/*
 * Builds the per-track information text of a media asset and fills a get_obj_info with it, the
 * duration and the track list. make_info_text walks the tracks once, and size_text formats a video
 * size with its reduced ratio.
 */
#include "projects/get_obj_info.h"

#include "recognition/track_format_text.h"

#include <numeric>

namespace {

// " 1920X1080(16:9)", or empty when the picture has no area.
QString size_text(const QSizeF& size)
{
    const qint64 w = qint64(size.width()); // toward zero
    const qint64 h = qint64(size.height());
    if (w * h == 0)
        return {};
    // The size is reduced by the greatest common divisor. For example, 1920 and 1080 share 120,
    // which gives 16:9. g is never zero here because a zero side returned above.
    const qint64 g = std::gcd(w, h);
    return QStringLiteral(" %1X%2(%3:%4)").arg(w).arg(h).arg(w / g).arg(h / g);
}

} // namespace

QString make_info_text(const MediaAsset& asset, std::optional<QSizeF>* natural_size)
{
    QString text;
    const auto& tracks = asset.tracks();
    const qsizetype n = tracks.size();
    for (qsizetype i = 0; i < n; ++i) {
        const MediaTrack& t = tracks[i];
        // Each line opens with the track count and the 1-based track number, so the second of two
        // tracks gives "2-2".
        text += QStringLiteral("%1-%2 %3").arg(n).arg(i + 1).arg(four_char_code_text(t.media_type_code));
        if (t.media_type_code == fourcc("vide")) {
            // This is written for each video track in turn, so with several video tracks the last
            // one's size remains.
            if (natural_size)
                *natural_size = t.natural_size;
            text += size_text(t.natural_size);
            text += QStringLiteral(" %1").arg(double(t.nominal_frame_rate), 0, 'f', 2);
            text += QLatin1Char(' ') + track_format_text(t);
            // The estimated rate is divided by one million, so 4500000 reads as 4.50Mbps.
            text += QStringLiteral(" %1Mbps").arg(double(t.estimated_data_rate) / 1000000.0, 0, 'f', 2);
        } else if (t.media_type_code == fourcc("soun")) {
            text += QLatin1Char(' ') + track_format_text(t);
        }
        text += QLatin1Char('\n');
    }
    return text;
}

get_obj_info::get_obj_info(const QUrl& url) : get_obj_info(*MediaAsset::open(url)) {}

get_obj_info::get_obj_info(const MediaAsset& asset)
{
    infoText = make_info_text(asset, &naturalSize);
    // The duration stays unset when the asset has no tracks.
    if (!asset.tracks().isEmpty())
        duration = asset.duration();
    tracks = asset.tracks();
}
