#include "platform/image_generator.h"

#include "platform/frame_reader.h"
#include "platform/frame_renderer.h"
#include "platform/video_decoder.h"
#include "platform/video_orientation.h"

extern "C" {
#include <libavutil/frame.h>
}

#include <memory>

GeneratedImage copy_image_at(const MediaAsset& asset, const MediaTime& time, const std::optional<QRectF>& crop,
                             ImageTimeTolerance tolerance)
{
    GeneratedImage out;
    const auto track = asset.first_track_of(MediaType::Video);
    if (!track) {
        out.error = asset.error().isEmpty() ? QStringLiteral("No video track") : asset.error();
        return out;
    }
    if (!time.is_numeric()) {
        out.error = QStringLiteral("No such time");
        return out;
    }
    QRect pixels;
    if (crop) {
        pixels = crop_pixels(*crop);
        if (pixels.width() < 1 || pixels.height() < 1 || pixels.width() > 16384 || pixels.height() > 16384) {
            out.error = QStringLiteral("Unusable crop rectangle %1×%2").arg(crop->width()).arg(crop->height());
            return out;
        }
    }
    auto decoder = std::make_unique<ffmpeg::VideoDecoder>();
    if (!decoder->open(asset.local_path(), track->stream_index)) {
        out.error = decoder->error();
        return out;
    }
    ffmpeg::FramePtr frame = ffmpeg::make_frame();
    ffmpeg::FramePtr best = ffmpeg::make_frame();
    bool have_best = false;
    MediaTime best_time;
    bool from_start = time <= MediaTime::zero();
    if (!decoder->seek(time) && !from_start) {
        from_start = true;
        if (!decoder->seek(MediaTime::zero())) {
            out.error = decoder->error();
            return out;
        }
    }
    for (;;) {
        const auto r = decoder->next(frame.get());
        if (r != ffmpeg::VideoDecoder::Result::Frame && !have_best && !from_start) {
            // A seek in a file without an index (MPEG-TS) can land where no
            // key frame follows, and nothing decodes (or the reader, having
            // read nothing, counts the file as ending early): read it again
            // from its first packet, without seeking.
            from_start = true;
            decoder = std::make_unique<ffmpeg::VideoDecoder>();
            if (!decoder->open(asset.local_path(), track->stream_index)) {
                out.error = decoder->error();
                return out;
            }
            continue;
        }
        if (r == ffmpeg::VideoDecoder::Result::End)
            break;
        if (r == ffmpeg::VideoDecoder::Result::Error) {
            if (have_best)
                break; // the frames up to here decoded; the wanted one is among them
            out.error = decoder->error();
            return out;
        }
        const MediaTime t = decoder->time_of(frame.get());
        if (!t.is_numeric())
            continue;
        if (tolerance == ImageTimeTolerance::KeyFrameBefore || t <= time || (!have_best && from_start)) {
            av_frame_unref(best.get());
            av_frame_move_ref(best.get(), frame.get());
            best_time = t;
            have_best = true;
            if (tolerance == ImageTimeTolerance::KeyFrameBefore || t > time)
                break;
            continue;
        }
        if (have_best)
            break; // the first frame after the time: the one before it is shown
        // The seek landed after the time: start over from the beginning.
        from_start = true;
        if (!decoder->seek(MediaTime::zero())) {
            out.error = decoder->error();
            return out;
        }
    }
    if (!have_best) {
        out.error = QStringLiteral("No frame could be decoded");
        return out;
    }
    const VideoOrientation orientation = VideoOrientation::of(track->preferred_transform);
    if (!crop)
        pixels = QRect(QPoint(0, 0), orientation.upright_size(QSize(best->width, best->height)));
    ffmpeg::FrameRenderer renderer(orientation, pixels, FramePixelFormat::BGRA);
    VideoFrame v;
    if (!renderer.render(best.get(), &v, &out.error))
        return out;
    out.image = v.image;
    out.actual_time = best_time;
    return out;
}
