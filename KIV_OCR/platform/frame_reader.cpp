#include "platform/frame_reader.h"

#include "platform/frame_renderer.h"
#include "platform/video_decoder.h"
#include "platform/video_orientation.h"

extern "C" {
#include <libavutil/frame.h>
}

#include <QScopeGuard>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>

namespace {

constexpr int kMaxRenderSide = 16384;

// One frame per frame duration: for a track with frame reordering its minimum
// frame duration, otherwise one frame at the nominal rate (600 / trunc(600 ×
// rate)), and 1/30 s when the rate is unknown.
MediaTime grid_duration(const MediaTrack& t)
{
    if (t.requires_frame_reordering && t.min_frame_duration.is_numeric() && t.min_frame_duration > MediaTime::zero())
        return t.min_frame_duration;
    const double scale = std::trunc(600.0 * double(t.nominal_frame_rate));
    if (scale >= 1 && scale <= double(MediaTime::kMaxTimescale))
        return MediaTime::make(600, int32_t(scale));
    return MediaTime::make(600, 18000);
}

} // namespace

QRect crop_pixels(const QRectF& crop)
{
    const auto r = [](double v) { return std::isfinite(v) ? int(std::clamp(std::round(v), -1e9, 1e9)) : 0; };
    return QRect(r(crop.x()), r(crop.y()), r(crop.width()), r(crop.height()));
}

struct FrameReader::Impl {
    ffmpeg::VideoDecoder decoder;
    std::unique_ptr<ffmpeg::FrameRenderer> renderer;
    MediaTime frame_duration = MediaTime::invalid();
    QSize render_size;
    MediaTime tick = MediaTime::invalid();
    FramePixelFormat format = FramePixelFormat::BGRA;

    std::atomic<Status> status{Status::Reading};
    mutable std::mutex error_mutex;
    QString error; // guarded by error_mutex

    // Grid state, touched only by the thread that calls next().
    int64_t k = 0;                          // next grid index
    ffmpeg::FramePtr current = ffmpeg::make_frame();   // the frame the grid shows now
    ffmpeg::FramePtr lookahead = ffmpeg::make_frame(); // the decoded frame after it
    bool have_current = false, have_lookahead = false, source_ended = false;
    bool source_failed = false; // the source ended because it could not go on
    MediaTime current_time, lookahead_time, current_end;
    std::optional<VideoFrame> current_pixels; // rendered pixels of `current`
    int64_t decoded = 0;

    // Leaving frames undecoded (set_pixels_wanted).
    std::function<bool(int64_t)> wanted;
    std::optional<int64_t> first_index; // grid index of the file's first frame, count 0
    bool seeking = false;               // seek_near is choosing where to enter
    bool fine_ticks = false;            // the time base resolves a grid step a hundredfold

    // Whether the frame at `start` can be left undecoded: one on the grid
    // whose next grid frame has been read, so that it would be shown at its
    // own grid time only, and whose count is not wanted or lies before the
    // frame next() gives next (after entering the file later).
    bool droppable(const MediaTime& start) const
    {
        if (!wanted || !first_index || seeking || !fine_ticks)
            return false;
        // Grid indexes whose times fit in 64 bits only (damaged times can be anything).
        const double q = start.seconds() / frame_duration.seconds();
        if (!(q >= 0 && q < double(INT64_MAX / 4) / double(std::max<int64_t>(1, frame_duration.value))))
            return false;
        const int64_t i = std::llround(q);
        if (i < *first_index || grid(i) != start || (i >= k && wanted(i - *first_index)))
            return false;
        return decoder.read_recently(grid(i + 1));
    }

    // First transition out of Reading wins.
    void finish(Status s, const QString& why = {})
    {
        Status expected = Status::Reading;
        std::lock_guard lock(error_mutex);
        if (status.compare_exchange_strong(expected, s) && !why.isEmpty())
            error = why;
    }

    // Decodes the next frame that has a time. Failed: the source cannot go on
    // (the reason in decoder.error()).
    enum class Pull { Frame, End, Failed };
    Pull pull(AVFrame* into, MediaTime* time)
    {
        for (;;) {
            switch (decoder.next(into)) {
            case ffmpeg::VideoDecoder::Result::End:
                return Pull::End;
            case ffmpeg::VideoDecoder::Result::Error:
                return Pull::Failed;
            case ffmpeg::VideoDecoder::Result::Frame:
                ++decoded;
                *time = decoder.time_of(into);
                if (time->is_numeric())
                    return Pull::Frame;
                break; // frames without a time are skipped
            }
        }
    }

    // The source has given its last frame: Completed, or Failed when it could
    // not go on or every packet was refused.
    void finish_source()
    {
        if (source_failed)
            finish(Status::Failed, decoder.error());
        else if (!have_current && !decoder.lost_packet_times().empty())
            finish(Status::Failed, QStringLiteral("No frame could be decoded: %1 damaged packets")
                                       .arg(decoder.lost_packet_times().size()));
        else
            finish(Status::Completed);
    }

    MediaTime grid(int64_t i) const { return MediaTime::make(i * frame_duration.value, frame_duration.timescale); }
    // A frame at q counts as at or before grid time g when q < g + one tick: a
    // frame time is its true time rounded to the stream's time base.
    bool at_or_before(const MediaTime& q, const MediaTime& g) const { return q - tick < g; }
};

FrameReader::FrameReader(std::unique_ptr<Impl> impl) : d(std::move(impl)) {}
FrameReader::~FrameReader() = default;

std::unique_ptr<FrameReader> FrameReader::open(const MediaAsset& asset, const QRectF& crop, FramePixelFormat format,
                                               const std::atomic<bool>* cancel)
{
    auto impl = std::make_unique<Impl>();
    std::unique_ptr<FrameReader> reader(new FrameReader(std::move(impl)));
    Impl& d = *reader->d;
    const QRect pixels = crop_pixels(crop);
    d.render_size = pixels.size();
    d.format = format;
    const auto track = asset.first_track_of(MediaType::Video);
    if (!track) {
        d.finish(Status::Failed, asset.error().isEmpty() ? QStringLiteral("No video track") : asset.error());
        return reader;
    }
    d.frame_duration = grid_duration(*track);
    if (pixels.width() < 1 || pixels.height() < 1 || pixels.width() > kMaxRenderSide
        || pixels.height() > kMaxRenderSide) {
        d.finish(Status::Failed, QStringLiteral("Unusable crop rectangle %1×%2")
                                     .arg(crop.width()).arg(crop.height()));
        return reader;
    }
    if (!d.decoder.open(asset.local_path(), track->stream_index, cancel)) {
        d.finish(Status::Failed, d.decoder.error());
        return reader;
    }
    d.tick = d.decoder.tick();
    d.renderer = std::make_unique<ffmpeg::FrameRenderer>(VideoOrientation::of(track->preferred_transform), pixels,
                                                         format);
    return reader;
}

std::unique_ptr<FrameReader> FrameReader::open(const QUrl& url, const QRectF& crop, FramePixelFormat format)
{
    const auto asset = MediaAsset::open(url);
    return open(*asset, crop, format);
}

FrameReader::Status FrameReader::status() const { return d->status.load(); }

QString FrameReader::error() const
{
    std::lock_guard lock(d->error_mutex);
    return d->error;
}

MediaTime FrameReader::frame_duration() const { return d->frame_duration; }

FrameReader::LostPackets FrameReader::lost_packets(const MediaTime& from, const MediaTime& to) const
{
    LostPackets out;
    for (const MediaTime& t : d->decoder.lost_packet_times()) {
        if (!t.is_numeric() || t < from || t > to)
            continue;
        ++out.count;
        if (!out.first.is_numeric() || t < out.first)
            out.first = t;
    }
    return out;
}

QSize FrameReader::render_size() const { return d->render_size; }

void FrameReader::cancel() { d->finish(Status::Cancelled); }

void FrameReader::set_pixels_wanted(std::function<bool(int64_t)> wanted)
{
    Impl& s = *d;
    s.wanted = std::move(wanted);
    s.fine_ticks = s.tick.is_numeric() && s.frame_duration.is_numeric()
        && s.tick.seconds() * 100 <= s.frame_duration.seconds();
    s.decoder.set_droppable([&s](const MediaTime& start) { return s.droppable(start); });
}

int64_t FrameReader::frames_decoded() const { return d->decoded; }

std::optional<VideoFrame> FrameReader::next(bool want_pixels)
{
    Impl& s = *d;
    for (;;) {
        if (s.status.load() != Status::Reading)
            return std::nullopt;
        if (!s.have_current) {
            switch (s.pull(s.current.get(), &s.current_time)) {
            case Impl::Pull::Failed: s.source_failed = true; [[fallthrough]];
            case Impl::Pull::End: s.finish_source(); return std::nullopt;
            case Impl::Pull::Frame: break;
            }
            s.have_current = true;
            s.current_pixels.reset();
            continue;
        }
        if (!s.have_lookahead && !s.source_ended) {
            switch (s.pull(s.lookahead.get(), &s.lookahead_time)) {
            case Impl::Pull::Failed:
                // The frames decoded so far are still shown; the failure follows them.
                s.source_failed = true;
                [[fallthrough]];
            case Impl::Pull::End: {
                s.source_ended = true;
                const MediaTime dur = s.decoder.duration_of(s.current.get());
                s.current_end = s.current_time + (dur.is_numeric() ? dur : s.frame_duration);
                continue;
            }
            case Impl::Pull::Frame:
                break;
            }
            if (s.lookahead_time <= s.current_time) {
                // Out of order: the later decoded frame replaces the current one.
                std::swap(s.current, s.lookahead);
                s.current_time = s.lookahead_time;
                s.current_pixels.reset();
                continue;
            }
            s.have_lookahead = true;
        }
        const MediaTime g = s.grid(s.k);
        if (s.have_lookahead && s.at_or_before(s.lookahead_time, g)) {
            std::swap(s.current, s.lookahead);
            s.current_time = s.lookahead_time;
            s.have_lookahead = false;
            s.current_pixels.reset();
            continue;
        }
        if (!s.at_or_before(s.current_time, g)) {
            ++s.k; // a grid time before the first frame: nothing to show
            continue;
        }
        if (!s.have_lookahead && g >= s.current_end) {
            s.finish_source();
            return std::nullopt;
        }
        if (!s.first_index)
            s.first_index = s.k;
        ++s.k;
        VideoFrame out;
        out.time = g;
        out.format = s.format;
        if (want_pixels) {
            if (!s.current_pixels) {
                VideoFrame px;
                QString why;
                if (!s.renderer->render(s.current.get(), &px, &why)) {
                    s.finish(Status::Failed, why);
                    return std::nullopt;
                }
                s.current_pixels = std::move(px);
            }
            out = *s.current_pixels;
            out.time = g;
        }
        return out;
    }
}

// --- Starting later in the file

namespace {

// Below this much of the file before the wanted frame, decoding it is cheaper
// than entering the file again.
constexpr double kSeekFromSeconds = 5.0;

} // namespace

std::optional<int64_t> FrameReader::seek_near(const MediaTime& t)
{
    Impl& s = *d;
    // The first frame of the file is frame 0 of the count.
    const std::optional<VideoFrame> first = next(false);
    // Entering the file again, every frame is decoded until it is settled where.
    s.seeking = true;
    const auto settled = qScopeGuard([&s] { s.seeking = false; });
    if (!first)
        return std::nullopt;
    const int64_t k0 = s.k - 1;
    --s.k; // next() gives it again
    if (!t.is_numeric() || (t - first->time).seconds() < kSeekFromSeconds)
        return 0;

    // The first grid index at or after t.
    const double step = s.frame_duration.seconds();
    int64_t target = std::max<int64_t>(k0, int64_t(std::floor(t.seconds() / step)));
    while (s.grid(target) < t)
        ++target;
    while (target > k0 && s.grid(target - 1) >= t)
        --target;
    const MediaTime at = s.grid(target);

    const auto restart = [&] {
        s.have_current = s.have_lookahead = s.source_ended = false;
        s.current_pixels.reset();
        s.k = 0;
    };
    // Enter at the key frame before the wanted time. The grid frame there is
    // the latest frame at or before it; every such frame is decoded again when
    // the first frame after the seek is a key frame not later than the time.
    if (!s.decoder.indexed())
        return 0; // read from the start (where reading is now)
    restart();
    if (s.decoder.seek(at)) {
        switch (s.pull(s.current.get(), &s.current_time)) {
        case Impl::Pull::Failed: // damaged or cut short there: reading from the start says where
        case Impl::Pull::End:
            break;
        case Impl::Pull::Frame:
            if (s.current->key_frame && s.at_or_before(s.current_time, at)) {
                s.have_current = true;
                s.k = target;
                return target - k0;
            }
            break;
        }
    }
    // This file cannot be entered there: from its start.
    restart();
    if (!s.decoder.seek(MediaTime::zero())) {
        s.finish(Status::Failed, s.decoder.error());
        return std::nullopt;
    }
    return 0;
}
