#include "platform/audio_reader.h"

#include "platform/ffmpeg_support.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace audio_reader {
namespace {

struct SwrFreer {
    void operator()(SwrContext* p) const { swr_free(&p); }
};
using SwrPtr = std::unique_ptr<SwrContext, SwrFreer>;
using ffmpeg::CodecPtr;

QString av_error_text(int code)
{
    return ffmpeg::error_text(code);
}

constexpr int64_t kUnset = std::numeric_limits<int64_t>::min();
// A frame whose time differs from the running sample count by more than this
// (in output samples, 50 ms) starts a new position: a gap or an overlap.
constexpr int64_t kResyncSamples = kSampleRate / 20;

// The mono 16 kHz output: samples kept in [first, end) of the absolute sample
// numbering (sample n is at n / 16000 s after the container's start), written
// from byte `base` of the output array.
class MixTarget {
public:
    MixTarget(QByteArray& out, int64_t first, int64_t end) : out_(out), base_(out.size()), first_(first), end_(end) {}

    int64_t first() const { return first_; }
    int64_t end() const { return end_; }
    int64_t written() const { return written_; }

    void reserve_samples(int64_t n)
    {
        if (n > 0 && n < (int64_t(1) << 31))
            out_.reserve(base_ + n * 2);
    }

    // Adds samples that start at absolute sample `pos`, saturating at the 16-bit limits.
    void add(int64_t pos, const int16_t* s, int64_t n)
    {
        int64_t lo = std::max(pos, first_);
        const int64_t hi = std::min(pos + n, end_);
        if (lo >= hi)
            return;
        const int64_t rel_end = hi - first_;
        grow(rel_end);
        auto* dst = reinterpret_cast<uchar*>(out_.data()) + base_;
        for (; lo < hi; ++lo) {
            const int64_t r = lo - first_;
            const int16_t old = int16_t(uint16_t(dst[2 * r]) | (uint16_t(dst[2 * r + 1]) << 8));
            const int32_t sum = std::clamp<int32_t>(int32_t(old) + s[lo - pos], -32768, 32767);
            dst[2 * r] = uchar(sum & 0xff);
            dst[2 * r + 1] = uchar((sum >> 8) & 0xff);
        }
        written_ = std::max(written_, rel_end);
    }

private:
    void grow(int64_t samples)
    {
        const qsizetype need = base_ + qsizetype(samples) * 2;
        const qsizetype old = out_.size();
        if (need <= old)
            return;
        if (need > out_.capacity())
            out_.reserve(std::max(need, out_.capacity() * 2));
        out_.resize(need);
        std::memset(out_.data() + old, 0, size_t(need - old)); // silence in gaps
    }

    QByteArray& out_;
    qsizetype base_;
    int64_t first_;
    int64_t end_;
    int64_t written_ = 0; // samples after `first` covered so far
};

struct Track {
    AVStream* stream = nullptr;
    CodecPtr codec;
    SwrPtr swr;
    int in_rate = 0;
    int in_format = -1;
    AVChannelLayout in_layout{};
    int64_t next_pos = kUnset; // absolute sample number of the next converted sample
    bool done = false;

    ~Track() { av_channel_layout_uninit(&in_layout); }
};

bool setup_resampler(Track& t, const AVFrame* f, QString& error)
{
    AVChannelLayout layout{};
    if (f->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || f->ch_layout.nb_channels <= 0) {
        av_channel_layout_default(&layout, std::max(1, f->ch_layout.nb_channels));
    } else if (av_channel_layout_copy(&layout, &f->ch_layout) < 0) {
        error = "cannot copy the channel layout";
        return false;
    }
    if (t.swr && t.in_rate == f->sample_rate && t.in_format == f->format
        && av_channel_layout_compare(&t.in_layout, &layout) == 0) {
        av_channel_layout_uninit(&layout);
        return true;
    }
    AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
    SwrContext* raw = nullptr;
    int rc = swr_alloc_set_opts2(&raw, &mono, AV_SAMPLE_FMT_S16, kSampleRate, &layout,
                                 AVSampleFormat(f->format), f->sample_rate, 0, nullptr);
    SwrPtr swr(raw);
    if (rc >= 0) {
        // Downmix without clipping: the mix matrix is scaled so that no output
        // can exceed full scale (stereo becomes the mean of both channels).
        av_opt_set_double(swr.get(), "rematrix_maxval", 1.0, 0);
        rc = swr_init(swr.get());
    }
    if (rc < 0) {
        av_channel_layout_uninit(&layout);
        error = "cannot set up the resampler: " + av_error_text(rc);
        return false;
    }
    // A format change mid-stream: whatever the old resampler still held is dropped.
    t.swr = std::move(swr);
    t.in_rate = f->sample_rate;
    t.in_format = f->format;
    av_channel_layout_uninit(&t.in_layout);
    t.in_layout = layout;
    return true;
}

class Reader {
public:
    Reader(MixTarget& target, int64_t origin_us) : target_(target), origin_us_(origin_us) {}

    std::vector<std::unique_ptr<Track>> tracks;
    QString error;

    // Converts one decoded frame and mixes it in. False on a fatal error.
    bool take_frame(Track& t, const AVFrame* f)
    {
        if (t.done || f->nb_samples <= 0)
            return true;
        if (!setup_resampler(t, f, error))
            return false;
        const int64_t pending = swr_get_delay(t.swr.get(), kSampleRate);
        const int64_t ts = f->best_effort_timestamp != AV_NOPTS_VALUE ? f->best_effort_timestamp : f->pts;
        if (ts != AV_NOPTS_VALUE) {
            const AVRational tb = t.stream->time_base;
            // Absolute output sample of this frame's first sample, rounded.
            const int64_t us = av_rescale_q(ts, tb, AVRational{1, 1000000}) - origin_us_;
            const int64_t pos = av_rescale(us, kSampleRate, 1000000);
            if (t.next_pos == kUnset || std::llabs(pos - (t.next_pos + pending)) > kResyncSamples)
                t.next_pos = pos - pending;
        } else if (t.next_pos == kUnset) {
            t.next_pos = 0;
        }
        const int max_out = swr_get_out_samples(t.swr.get(), f->nb_samples);
        if (max_out < 0) {
            error = "resampler error";
            return false;
        }
        scratch_.resize(size_t(max_out) + 16);
        auto* outp = reinterpret_cast<uint8_t*>(scratch_.data());
        const int n = swr_convert(t.swr.get(), &outp, int(scratch_.size()),
                                  const_cast<const uint8_t**>(f->extended_data), f->nb_samples);
        if (n < 0) {
            error = "resampling failed: " + av_error_text(n);
            return false;
        }
        put(t, n);
        return true;
    }

    // Drains what the resampler still holds at the end of a stream.
    void flush_resampler(Track& t)
    {
        if (!t.swr || t.done || t.next_pos == kUnset)
            return;
        for (;;) {
            scratch_.resize(4096);
            auto* outp = reinterpret_cast<uint8_t*>(scratch_.data());
            const int n = swr_convert(t.swr.get(), &outp, int(scratch_.size()), nullptr, 0);
            if (n <= 0)
                break;
            put(t, n);
        }
    }

private:
    void put(Track& t, int n)
    {
        target_.add(t.next_pos, scratch_.data(), n);
        t.next_pos += n;
        if (t.next_pos >= target_.end())
            t.done = true;
    }

    MixTarget& target_;
    int64_t origin_us_;
    std::vector<int16_t> scratch_;
};

// Why the audio stopped short of [first, end) (absolute samples), or nothing
// when it did not: a read error, or audio that ends before the end the
// container states for it.
QString short_read_reason(const AVFormatContext* fmt, const std::vector<std::unique_ptr<Track>>& tracks, int64_t first,
                          int64_t end, int read_error)
{
    int64_t stated = kUnset;
    int64_t reached = kUnset;
    for (const auto& t : tracks) {
        const MediaTime e = ffmpeg::declared_stream_end(fmt, t->stream);
        if (e.is_numeric())
            stated = std::max(stated, int64_t(std::llround(e.seconds() * kSampleRate)));
        if (t->next_pos != kUnset)
            reached = std::max(reached, t->next_pos);
    }
    if (reached == kUnset)
        reached = first;
    const int64_t wanted = stated == kUnset ? end : std::min(end, stated);
    const int64_t tolerance = int64_t(std::llround(ffmpeg::stream_end_tolerance().seconds() * kSampleRate));
    const auto secs = [](int64_t samples) { return QString::number(double(samples) / kSampleRate, 'f', 3); };
    if (read_error != 0 && reached < wanted)
        return QStringLiteral("Reading the audio failed at %1 s: %2").arg(secs(reached), av_error_text(read_error));
    if (stated != kUnset && wanted > first && reached + tolerance < wanted)
        return QStringLiteral("The audio ends early at %1 s of %2 s").arg(secs(reached), secs(stated));
    return {};
}

} // namespace

PcmReadResult read_pcm16_mono(const QString& path, const std::optional<MediaTimeRange>& range, QByteArray& out,
                              const std::atomic<bool>* cancel)
{
    PcmReadResult result;
    QString open_error;
    ffmpeg::FormatPtr fmt = ffmpeg::open_local_file(path, &open_error, cancel);
    if (!fmt) {
        result.error = "cannot open " + path + ": " + open_error;
        return result;
    }

    // The kept part in absolute samples. An invalid or non-finite range means all.
    int64_t first = 0;
    int64_t end = std::numeric_limits<int64_t>::max();
    if (range && range->is_valid() && range->start.is_numeric()) {
        first = std::llround(range->start.seconds() * kSampleRate);
        const double end_s = range->end().seconds();
        if (std::isfinite(end_s))
            end = std::max(first, int64_t(std::llround(end_s * kSampleRate)));
    }
    // Media time zero, as the other media layers count it.
    const int64_t origin_us = std::llround(ffmpeg::timeline_origin(fmt.get()).seconds() * 1e6);

    MixTarget target(out, first, end);
    Reader reader(target, origin_us);
    std::vector<Track*> by_index(fmt->nb_streams, nullptr);
    bool any_audio = false;
    for (unsigned i = 0; i < fmt->nb_streams; ++i) {
        AVStream* st = fmt->streams[i];
        if (st->codecpar->codec_type != AVMEDIA_TYPE_AUDIO || !ffmpeg::is_track_stream(st)) {
            st->discard = AVDISCARD_ALL;
            continue;
        }
        any_audio = true;
        const AVCodec* dec = avcodec_find_decoder(st->codecpar->codec_id);
        if (!dec) {
            st->discard = AVDISCARD_ALL;
            continue;
        }
        CodecPtr ctx(avcodec_alloc_context3(dec));
        if (!ctx || avcodec_parameters_to_context(ctx.get(), st->codecpar) < 0)
            continue;
        ctx->pkt_timebase = st->time_base;
        if (avcodec_open2(ctx.get(), dec, nullptr) < 0) {
            st->discard = AVDISCARD_ALL;
            continue;
        }
        auto t = std::make_unique<Track>();
        t->stream = st;
        t->codec = std::move(ctx);
        by_index[i] = t.get();
        reader.tracks.push_back(std::move(t));
    }
    if (!any_audio) {
        result.error = "no audio track";
        return result;
    }
    if (reader.tracks.empty()) {
        result.error = "no decoder for the audio tracks";
        return result;
    }

    if (fmt->duration > 0) {
        const int64_t total = av_rescale(fmt->duration, kSampleRate, AV_TIME_BASE) + kSampleRate;
        target.reserve_samples(std::min(total, end) - first);
    }
    // A later start: seek a second before it instead of decoding from the top.
    if (first > 2 * kSampleRate) {
        const int64_t to = origin_us + av_rescale(first - kSampleRate, AV_TIME_BASE, kSampleRate);
        if (av_seek_frame(fmt.get(), -1, to, AVSEEK_FLAG_BACKWARD) < 0)
            av_seek_frame(fmt.get(), -1, origin_us, AVSEEK_FLAG_BACKWARD);
    }

    ffmpeg::PacketPtr pkt = ffmpeg::make_packet();
    ffmpeg::FramePtr frame = ffmpeg::make_frame();
    if (!pkt || !frame) {
        result.error = "out of memory";
        return result;
    }

    auto receive_all = [&](Track& t) -> bool {
        for (;;) {
            const int r = avcodec_receive_frame(t.codec.get(), frame.get());
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
                return true;
            if (r < 0)
                return true; // a broken frame: skip it
            const bool ok = reader.take_frame(t, frame.get());
            av_frame_unref(frame.get());
            if (!ok)
                return false;
        }
    };
    auto all_done = [&] {
        return std::all_of(reader.tracks.begin(), reader.tracks.end(), [](const auto& t) { return t->done; });
    };

    bool fatal = false;
    int read_error = 0;
    while (!fatal && !all_done()) {
        const int r = ffmpeg::read_packet(fmt.get(), pkt.get());
        if (r < 0) {
            // The end of the file, or a read error: keep what was decoded.
            if (r != AVERROR_EOF && !(fmt->pb && avio_feof(fmt->pb)))
                read_error = r;
            break;
        }
        Track* t = size_t(pkt->stream_index) < by_index.size() ? by_index[size_t(pkt->stream_index)] : nullptr;
        if (t && !t->done) {
            const int s = avcodec_send_packet(t->codec.get(), pkt.get());
            if (s >= 0 || s == AVERROR(EAGAIN))
                fatal = !receive_all(*t);
            // other errors: a damaged packet, skipped
        }
        av_packet_unref(pkt.get());
    }
    if (!fatal) {
        for (auto& t : reader.tracks) {
            if (t->done)
                continue;
            if (avcodec_send_packet(t->codec.get(), nullptr) >= 0)
                fatal = !receive_all(*t);
            if (fatal)
                break;
            reader.flush_resampler(*t);
        }
    }
    if (fatal && target.written() == 0) {
        result.error = reader.error;
        return result;
    }
    result.ok = true;
    result.samples = target.written();
    result.ended_early = short_read_reason(fmt.get(), reader.tracks, first, end, read_error);
    return result;
}

} // namespace audio_reader
