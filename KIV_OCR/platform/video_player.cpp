#include "platform/video_player.h"

#include "platform/frame_renderer.h"
#include "platform/stdout_log.h"
#include "platform/video_decoder.h"
#include "platform/video_orientation.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <cmath>
#include <optional>

extern "C" {
#include <libavutil/frame.h>
}

namespace {
// Decoding forward is cheaper than a seek for gaps up to this long.
constexpr double kForwardSeconds = 2.0;
constexpr int kTickMs = 40;
} // namespace

struct VideoPlayer::Impl {
    QObject context; // owns the timers; destroyed first, so no callback outlives the player
    QTimer timer;
    QElapsedTimer wall;
    MediaTime play_origin = MediaTime::zero(); // player time when `wall` started

    std::optional<MediaTrack> track;
    QString path;
    VideoOrientation orientation;
    ffmpeg::VideoDecoder decoder;
    bool decoder_open = false;
    bool decoder_ended = false;
    ffmpeg::FramePtr shown = ffmpeg::make_frame();   // latest decoded frame at or before the target
    MediaTime shown_time = MediaTime::invalid();
    ffmpeg::FramePtr pending = ffmpeg::make_frame(); // decoded frame after the target, kept for later
    MediaTime pending_time = MediaTime::invalid();
    std::unique_ptr<ffmpeg::FrameRenderer> renderer;
    QImage image;
    MediaTime image_time = MediaTime::invalid();
    MediaTime asked_time = MediaTime::invalid(); // player time of the last current_frame()

    // Decodes until `shown` is the latest frame at or before t (or the first
    // frame when t lies before it). False when nothing could be decoded.
    bool advance_to(const MediaTime& t);
    bool restart_at(const MediaTime& t);
    QImage render();
};

bool VideoPlayer::Impl::restart_at(const MediaTime& t)
{
    av_frame_unref(shown.get());
    av_frame_unref(pending.get());
    shown_time = pending_time = MediaTime::invalid();
    decoder_ended = false;
    // From the start, the file is opened afresh: a seek to the start may land
    // on a later key frame.
    if (t > MediaTime::zero() && decoder.seek(t))
        return true;
    decoder = ffmpeg::VideoDecoder();
    if (!decoder.open(path, track->stream_index)) {
        log_line("player: " + decoder.error());
        return false;
    }
    return true;
}

bool VideoPlayer::Impl::advance_to(const MediaTime& t)
{
    for (;;) {
        if (pending_time.is_valid()) {
            if (pending_time > t && shown_time.is_valid())
                return true;
            av_frame_unref(shown.get());
            av_frame_move_ref(shown.get(), pending.get());
            shown_time = pending_time;
            pending_time = MediaTime::invalid();
            if (shown_time > t)
                return true; // the first frame lies after the time
            continue;
        }
        if (decoder_ended)
            return shown_time.is_valid();
        const auto r = decoder.next(pending.get());
        if (r != ffmpeg::VideoDecoder::Result::Frame) {
            if (r == ffmpeg::VideoDecoder::Result::Error)
                log_line("player: " + decoder.error());
            decoder_ended = true;
            continue;
        }
        const MediaTime ft = decoder.time_of(pending.get());
        if (!ft.is_numeric()) {
            av_frame_unref(pending.get());
            continue;
        }
        pending_time = ft;
    }
}

QImage VideoPlayer::Impl::render()
{
    if (!shown_time.is_valid()) {
        image_time = MediaTime::invalid();
        return {};
    }
    if (image_time.is_valid() && image_time == shown_time)
        return image;
    const QSize coded(shown->width, shown->height);
    if (!renderer)
        renderer = std::make_unique<ffmpeg::FrameRenderer>(orientation, QRect(QPoint(0, 0), orientation.upright_size(coded)),
                                                           FramePixelFormat::BGRA);
    VideoFrame v;
    QString error;
    if (!renderer->render(shown.get(), &v, &error)) {
        log_line("player: " + error);
        return {};
    }
    image = v.image.copy(); // the renderer reuses its buffer
    image_time = shown_time;
    return image;
}

VideoPlayer::VideoPlayer(std::shared_ptr<const MediaAsset> asset) : d(std::make_unique<Impl>()), asset_(std::move(asset))
{
    d->timer.setInterval(kTickMs);
    QObject::connect(&d->timer, &QTimer::timeout, &d->context, [this] { tick(); });
    QTimer::singleShot(0, &d->context, [this] {
        const bool usable = asset_ && (asset_->first_track_of(MediaType::Video) || asset_->first_track_of(MediaType::Audio))
            && asset_->duration().is_numeric() && asset_->duration() > MediaTime::zero();
        if (usable) {
            d->track = asset_->first_track_of(MediaType::Video);
            if (d->track) {
                d->orientation = VideoOrientation::of(d->track->preferred_transform);
                d->path = asset_->local_path();
                d->decoder_open = d->decoder.open(d->path, d->track->stream_index);
                if (!d->decoder_open)
                    log_line("player: " + d->decoder.error());
            }
        }
        status_ = usable ? ItemStatus::ReadyToPlay : ItemStatus::Failed;
        if (on_status_)
            on_status_(status_);
        if (usable) {
            if (on_frame_)
                on_frame_();
            if (on_time_)
                on_time_(current_);
        }
    });
}

VideoPlayer::~VideoPlayer() = default;

MediaTime VideoPlayer::duration() const
{
    return asset_ ? asset_->duration() : MediaTime::invalid();
}

QSizeF VideoPlayer::presentation_size() const
{
    if (!asset_)
        return {};
    const auto s = asset_->video_natural_size();
    return s ? QSizeF(std::abs(s->width()), std::abs(s->height())) : QSizeF();
}

void VideoPlayer::set_periodic_time_observer(MediaTime interval, std::function<void(const MediaTime&)> f)
{
    interval_ = interval;
    on_time_ = std::move(f);
}

void VideoPlayer::set_rate(double r)
{
    if (!std::isfinite(r))
        r = 0;
    rate_ = r;
    if (r != 0 && has_current_item()) {
        d->play_origin = current_;
        d->wall.start();
        d->timer.start();
    } else {
        d->timer.stop();
    }
    if (has_current_item() && on_clock_)
        on_clock_(rate_, current_);
    if (has_current_item() && on_time_)
        on_time_(current_);
}

void VideoPlayer::seek(const MediaTime& t)
{
    if (!has_current_item() || !t.is_numeric())
        return;
    set_time(t, true);
    if (rate_ != 0) {
        d->play_origin = current_;
        d->wall.start();
    }
    if (on_clock_)
        on_clock_(rate_, current_);
}

void VideoPlayer::set_time(const MediaTime& t, bool report)
{
    MediaTime c = t;
    if (c < MediaTime::zero())
        c = MediaTime::zero();
    const MediaTime dur = duration();
    if (dur.is_numeric() && c > dur)
        c = dur;
    current_ = c;
    if (on_frame_)
        on_frame_();
    if (report && on_time_) {
        last_reported_ = current_;
        on_time_(current_);
    }
}

void VideoPlayer::tick()
{
    const double secs = d->play_origin.seconds() + rate_ * double(d->wall.elapsed()) / 1000.0;
    const double end = duration().seconds();
    const bool at_end = (rate_ > 0 && secs >= end) || (rate_ < 0 && secs <= 0);
    set_time(MediaTime::from_seconds(secs, 600), false);
    const bool due = !last_reported_.is_valid()
        || std::abs((current_ - last_reported_).seconds()) >= interval_.seconds();
    if (at_end) {
        rate_ = 0;
        d->timer.stop();
        if (on_clock_)
            on_clock_(rate_, current_);
    }
    if ((due || at_end) && on_time_) {
        last_reported_ = current_;
        on_time_(current_);
    }
}

QImage VideoPlayer::current_frame()
{
    if (!has_current_item() || !d->decoder_open)
        return {};
    const MediaTime t = current_;
    if (d->asked_time.is_valid() && d->asked_time == t)
        return d->image_time.is_valid() ? d->image : QImage();
    d->asked_time = t;
    if (d->shown_time.is_valid() && d->shown_time <= t) {
        if (d->pending_time.is_valid() && t < d->pending_time)
            return d->render(); // still the same frame
        if (d->decoder_ended && !d->pending_time.is_valid())
            return d->render(); // the last frame
        if ((t - d->shown_time).seconds() < kForwardSeconds) {
            d->advance_to(t);
            return d->render();
        }
    }
    if (!d->restart_at(t) || !d->advance_to(t))
        return {};
    // A seek that landed after the time: read again from the start.
    if (d->shown_time > t && t > MediaTime::zero() && d->restart_at(MediaTime::zero()))
        d->advance_to(t);
    return d->render();
}
