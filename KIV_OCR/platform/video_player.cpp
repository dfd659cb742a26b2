#include "platform/video_player.h"

#include "platform/frame_renderer.h"
#include "platform/stdout_log.h"
#include "platform/video_decoder.h"
#include "platform/video_orientation.h"

#include "platform/dispatch.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <atomic>
#include <cmath>
#include <mutex>
#include <optional>

extern "C" {
#include <libavutil/frame.h>
}

namespace {
// Decoding forward is cheaper than a seek for gaps up to this long.
constexpr double kForwardSeconds = 2.0;
constexpr int kTickMs = 40;
} // namespace

namespace {

// The decoding side of the player: owned by the player, used only on its own
// serial queue, apart from request(), which the main thread calls.
class PictureDecoder {
public:
    using Deliver = std::function<void(const QImage&, const MediaTime&)>;

    PictureDecoder(MediaTrack track, QString path, Deliver deliver)
        : track_(std::move(track)), path_(std::move(path)), orientation_(VideoOrientation::of(track_.preferred_transform)),
          deliver_(std::move(deliver))
    {
    }
    // Stops a decode under way and waits for the queue.
    ~PictureDecoder()
    {
        abort_.store(true);
        queue_.wait_idle();
    }
    PictureDecoder(const PictureDecoder&) = delete;
    PictureDecoder& operator=(const PictureDecoder&) = delete;

    // Asks for the picture at a time; a request not yet started gives way to
    // a later one. The picture is handed to `deliver` on the queue's thread.
    void request(const MediaTime& t)
    {
        {
            std::lock_guard lock(mutex_);
            wanted_ = t;
            if (scheduled_)
                return;
            scheduled_ = true;
        }
        queue_.async([this] { drain(); });
    }

private:
    void drain()
    {
        for (;;) {
            MediaTime t;
            {
                std::lock_guard lock(mutex_);
                if (!wanted_ || abort_.load()) {
                    scheduled_ = false;
                    return;
                }
                t = *wanted_;
                wanted_.reset();
            }
            const QImage image = frame_at(t);
            if (abort_.load())
                continue;
            deliver_(image, t);
        }
    }

    // The frame shown at t. Decodes forward from the last frame when t is a
    // little ahead, otherwise from the key frame before t.
    QImage frame_at(const MediaTime& t)
    {
        if (!opened_) {
            opened_ = true;
            decoder_open_ = decoder_.open(path_, track_.stream_index);
            if (!decoder_open_)
                log_line("player: " + decoder_.error());
        }
        if (!decoder_open_)
            return {};
        if (shown_time_.is_valid() && shown_time_ <= t) {
            if (pending_time_.is_valid() && t < pending_time_)
                return render(); // still the same frame
            if (decoder_ended_ && !pending_time_.is_valid())
                return render(); // the last frame
            if ((t - shown_time_).seconds() < kForwardSeconds) {
                advance_to(t);
                return render();
            }
        }
        if (!restart_at(t) || !advance_to(t))
            return {};
        // A seek that landed after the time: read again from the start.
        if (shown_time_ > t && t > MediaTime::zero() && restart_at(MediaTime::zero()))
            advance_to(t);
        return render();
    }

    bool restart_at(const MediaTime& t)
    {
        av_frame_unref(shown_.get());
        av_frame_unref(pending_.get());
        shown_time_ = pending_time_ = MediaTime::invalid();
        decoder_ended_ = false;
        // From the start, the file is opened afresh: a seek to the start may land
        // on a later key frame.
        if (t > MediaTime::zero() && decoder_.seek(t))
            return true;
        decoder_ = ffmpeg::VideoDecoder();
        if (!decoder_.open(path_, track_.stream_index)) {
            log_line("player: " + decoder_.error());
            return false;
        }
        return true;
    }

    // Decodes until `shown_` is the latest frame at or before t (or the first
    // frame when t lies before it). False when nothing could be decoded.
    bool advance_to(const MediaTime& t)
    {
        for (;;) {
            if (abort_.load())
                return false;
            if (pending_time_.is_valid()) {
                if (pending_time_ > t && shown_time_.is_valid())
                    return true;
                av_frame_unref(shown_.get());
                av_frame_move_ref(shown_.get(), pending_.get());
                shown_time_ = pending_time_;
                pending_time_ = MediaTime::invalid();
                if (shown_time_ > t)
                    return true; // the first frame lies after the time
                continue;
            }
            if (decoder_ended_)
                return shown_time_.is_valid();
            const auto r = decoder_.next(pending_.get());
            if (r != ffmpeg::VideoDecoder::Result::Frame) {
                if (r == ffmpeg::VideoDecoder::Result::Error)
                    log_line("player: " + decoder_.error());
                decoder_ended_ = true;
                continue;
            }
            const MediaTime ft = decoder_.time_of(pending_.get());
            if (!ft.is_numeric()) {
                av_frame_unref(pending_.get());
                continue;
            }
            pending_time_ = ft;
        }
    }

    QImage render()
    {
        if (!shown_time_.is_valid()) {
            image_time_ = MediaTime::invalid();
            return {};
        }
        if (image_time_.is_valid() && image_time_ == shown_time_)
            return image_;
        const QSize coded(shown_->width, shown_->height);
        if (!renderer_)
            renderer_ = std::make_unique<ffmpeg::FrameRenderer>(
                orientation_, QRect(QPoint(0, 0), orientation_.upright_size(coded)), FramePixelFormat::BGRA);
        VideoFrame v;
        QString error;
        if (!renderer_->render(shown_.get(), &v, &error)) {
            log_line("player: " + error);
            return {};
        }
        image_ = v.image.copy(); // the renderer reuses its buffer
        image_time_ = shown_time_;
        return image_;
    }

    // Fixed at construction.
    const MediaTrack track_;
    const QString path_;
    const VideoOrientation orientation_;
    const Deliver deliver_;

    // Guarded by mutex_: the latest time asked for, and whether a drain is queued.
    std::mutex mutex_;
    std::optional<MediaTime> wanted_;
    bool scheduled_ = false;
    std::atomic<bool> abort_{false};

    // The queue's thread only.
    bool opened_ = false;
    bool decoder_open_ = false;
    ffmpeg::VideoDecoder decoder_;
    bool decoder_ended_ = false;
    ffmpeg::FramePtr shown_ = ffmpeg::make_frame();   // latest decoded frame at or before the target
    MediaTime shown_time_ = MediaTime::invalid();
    ffmpeg::FramePtr pending_ = ffmpeg::make_frame(); // decoded frame after the target, kept for later
    MediaTime pending_time_ = MediaTime::invalid();
    std::unique_ptr<ffmpeg::FrameRenderer> renderer_;
    QImage image_;
    MediaTime image_time_ = MediaTime::invalid();

    // Last, so that it is destroyed first: its destructor waits for the drain.
    dispatch::Queue queue_{QStringLiteral("com.VideoPlayer.decode"), dispatch::Queue::Kind::Serial};
};

} // namespace

struct VideoPlayer::Impl {
    QObject context; // owns the timers and receives the pictures; destroyed after the decoder
    QTimer timer;
    QElapsedTimer wall;
    MediaTime play_origin = MediaTime::zero(); // player time when `wall` started
    QImage image;                              // the latest picture
    MediaTime image_for = MediaTime::invalid(); // the player time it was decoded for
    std::unique_ptr<PictureDecoder> decoder;   // none without a video track
};

VideoPlayer::VideoPlayer(std::shared_ptr<const MediaAsset> asset) : d(std::make_unique<Impl>()), asset_(std::move(asset))
{
    d->timer.setInterval(kTickMs);
    QObject::connect(&d->timer, &QTimer::timeout, &d->context, [this] { tick(); });
    QTimer::singleShot(0, &d->context, [this] {
        const bool usable = asset_ && (asset_->first_track_of(MediaType::Video) || asset_->first_track_of(MediaType::Audio))
            && asset_->duration().is_numeric() && asset_->duration() > MediaTime::zero();
        if (usable) {
            if (const auto track = asset_->first_track_of(MediaType::Video)) {
                // The context outlives the decoder (the destructor stops the
                // decoder first); a picture posted to it and not yet handled
                // is dropped with it.
                QObject* context = &d->context;
                d->decoder = std::make_unique<PictureDecoder>(
                    *track, asset_->local_path(), [this, context](const QImage& image, const MediaTime& t) {
                        QMetaObject::invokeMethod(
                            context, [this, image, t] { picture_arrived(image, t); }, Qt::QueuedConnection);
                    });
            }
        }
        status_ = usable ? ItemStatus::ReadyToPlay : ItemStatus::Failed;
        if (on_status_)
            on_status_(status_);
        if (usable) {
            if (d->decoder)
                d->decoder->request(current_);
            if (on_time_)
                on_time_(current_);
        }
    });
}

VideoPlayer::~VideoPlayer()
{
    d->decoder.reset(); // stops and waits; the pictures it posted die with the context
}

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
    if (d->decoder)
        d->decoder->request(c); // cheap when the frame is the one decoded last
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

QImage VideoPlayer::current_frame() const
{
    if (!has_current_item())
        return {};
    return d->image;
}

MediaTime VideoPlayer::current_frame_time() const
{
    return d->image_for;
}

void VideoPlayer::picture_arrived(const QImage& image, const MediaTime& t)
{
    d->image = image;
    d->image_for = t;
    if (on_frame_)
        on_frame_();
}
