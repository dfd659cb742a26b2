#include "platform/video_decoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cstring>

namespace ffmpeg {

namespace {

// Whether an HEVC stream has one temporal sub-layer, as its configuration
// record (MP4, Matroska) states. In a stream of several, a picture marked as
// not referenced may still be referenced from a higher sub-layer.
bool single_sub_layer_hevc(const AVCodecParameters* par)
{
    if (!par->extradata || par->extradata_size < 23 || par->extradata[0] != 1)
        return false;
    return ((par->extradata[21] >> 3) & 7) == 1; // numTemporalLayers
}

} // namespace

bool VideoDecoder::open(const QString& path, int stream_index, const std::atomic<bool>* cancel)
{
    fmt_ = open_local_file(path, &error_, cancel);
    if (!fmt_)
        return false;
    if (stream_index < 0 || unsigned(stream_index) >= fmt_->nb_streams
        || fmt_->streams[stream_index]->codecpar->codec_type != AVMEDIA_TYPE_VIDEO) {
        error_ = QStringLiteral("Stream %1 of %2 is not a video stream").arg(stream_index).arg(path);
        return false;
    }
    stream_index_ = stream_index;
    // Only this stream's packets are read.
    for (unsigned i = 0; i < fmt_->nb_streams; ++i)
        fmt_->streams[i]->discard = int(i) == stream_index ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    const AVStream* st = fmt_->streams[stream_index];
    tb_num_ = st->time_base.num;
    tb_den_ = st->time_base.den;
    origin_ = timeline_origin(fmt_.get());
    last_dts_ = AV_NOPTS_VALUE;
    expected_last_dts_ = AV_NOPTS_VALUE;
    declared_end_ = declared_stream_end(fmt_.get(), fmt_->streams[stream_index]);
    if (std::strstr(fmt_->iformat->name, "mov")) {
        // MP4/QuickTime index every sample: reading must reach the last one.
        AVStream* s = fmt_->streams[stream_index];
        const int n = avformat_index_get_entries_count(s);
        if (n > 0)
            expected_last_dts_ = avformat_index_get_entry(s, n - 1)->timestamp;
    }

    // A picture whose fields come in packets of their own cannot be dropped
    // whole: progressive streams only.
    const AVCodecParameters* par = st->codecpar;
    may_drop_ = par->field_order == AV_FIELD_PROGRESSIVE
        && (par->codec_id == AV_CODEC_ID_H264 || (par->codec_id == AV_CODEC_ID_HEVC && single_sub_layer_hevc(par)));
    const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
    if (!codec) {
        error_ = QStringLiteral("No decoder for %1").arg(QString::fromUtf8(avcodec_get_name(st->codecpar->codec_id)));
        return false;
    }
    dec_.reset(avcodec_alloc_context3(codec));
    pkt_ = make_packet();
    if (!dec_ || !pkt_) {
        error_ = QStringLiteral("Out of memory");
        return false;
    }
    int r = avcodec_parameters_to_context(dec_.get(), st->codecpar);
    if (r >= 0) {
        dec_->pkt_timebase = st->time_base;
        // Frame and slice threads, as many as FFmpeg picks for this machine.
        dec_->thread_count = 0;
        dec_->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
        r = avcodec_open2(dec_.get(), codec, nullptr);
    }
    if (r < 0) {
        error_ = QStringLiteral("Cannot open the %1 decoder: %2")
                     .arg(QString::fromUtf8(codec->name), error_text(r));
        return false;
    }
    return true;
}

QString VideoDecoder::where() const
{
    return last_time_.is_numeric() ? QStringLiteral(" after %1 s").arg(last_time_.seconds(), 0, 'f', 3)
                                   : QStringLiteral(" before the first frame");
}

void VideoDecoder::note_lost_packet(const AVPacket* pkt)
{
    const int64_t ts = pkt && pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt ? pkt->dts : AV_NOPTS_VALUE;
    const MediaTime t = ts != AV_NOPTS_VALUE ? time_of_ticks(ts, tb_num_, tb_den_) - origin_ : last_time_;
    lost_.push_back(t);
}

QString VideoDecoder::short_end() const
{
    const QString of = declared_end_.is_numeric()
        ? QStringLiteral(" of %1 s").arg(declared_end_.seconds(), 0, 'f', 3)
        : QString();
    if (expected_last_dts_ != AV_NOPTS_VALUE) {
        if (last_dts_ == AV_NOPTS_VALUE || last_dts_ < expected_last_dts_)
            return QStringLiteral("The file ends early%1") + of;
        return {};
    }
    if (declared_end_.is_numeric() && (!read_end_.is_numeric() || read_end_ + stream_end_tolerance() < declared_end_))
        return QStringLiteral("The file ends early%1") + of;
    return {};
}

VideoDecoder::Result VideoDecoder::drained()
{
    ended_ = true;
    if (stop_reason_.isEmpty())
        return Result::End;
    error_ = stop_reason_.arg(where());
    return Result::Error;
}

VideoDecoder::Result VideoDecoder::next(AVFrame* frame)
{
    if (ended_)
        return Result::End;
    if (!dec_)
        return Result::Error;
    av_frame_unref(frame);
    const auto fail = [&](const QString& what, int r) {
        error_ = what + where() + QStringLiteral(": ") + error_text(r);
        ended_ = true;
        return Result::Error;
    };
    // The reading stops; the frames still in the decoder come out first.
    const auto stop_reading = [&](const QString& why) {
        stop_reason_ = why;
        draining_ = true;
        const int r = avcodec_send_packet(dec_.get(), nullptr);
        return r >= 0 || r == AVERROR_EOF;
    };
    for (;;) {
        int r = avcodec_receive_frame(dec_.get(), frame);
        if (r >= 0) {
            failures_in_a_row_ = 0;
            const MediaTime t = time_of(frame);
            if (t.is_numeric())
                last_time_ = t;
            return Result::Frame;
        }
        if (r == AVERROR_EOF)
            return drained();
        if (r != AVERROR(EAGAIN)) {
            // A frame that cannot be decoded is skipped, as ffmpeg does. A
            // decoder that fails over and over without taking input cannot go on.
            if (++failures_in_a_row_ > 64)
                return fail(QStringLiteral("Decoding failed"), r);
            note_lost_packet(nullptr);
            continue;
        }
        if (draining_) // no more output while draining: done
            return drained();
        r = read_packet(fmt_.get(), pkt_.get());
        if (r < 0) {
            // The end of the data, or data that cannot be read on: a file cut
            // short shows as either.
            QString why;
            if (r == AVERROR_EOF || (fmt_->pb && avio_feof(fmt_->pb))) {
                why = short_end();
            } else {
                why = QStringLiteral("Reading failed%1: ") + error_text(r);
            }
            if (!stop_reading(why))
                return fail(QStringLiteral("Decoding failed"), r);
            continue;
        }
        if (pkt_->stream_index != stream_index_) {
            av_packet_unref(pkt_.get());
            continue;
        }
        if (pkt_->dts != AV_NOPTS_VALUE)
            last_dts_ = pkt_->dts;
        if (pkt_->pts != AV_NOPTS_VALUE) {
            const MediaTime end = time_of_ticks(pkt_->pts + std::max<int64_t>(0, pkt_->duration), tb_num_, tb_den_)
                - origin_;
            if (!read_end_.is_numeric() || end > read_end_)
                read_end_ = end;
        }
        if (may_drop_ && droppable_) {
            // Frame threads take the setting with the packet.
            const MediaTime start = pkt_->pts != AV_NOPTS_VALUE
                ? time_of_ticks(pkt_->pts, tb_num_, tb_den_) - origin_
                : MediaTime::invalid();
            dec_->skip_frame = lost_.empty() && start.is_numeric() && droppable_(start) ? AVDISCARD_NONREF
                                                                                        : AVDISCARD_DEFAULT;
            recent_[recent_next_] = start;
            recent_next_ = (recent_next_ + 1) % recent_.size();
        }
        r = avcodec_send_packet(dec_.get(), pkt_.get());
        failures_in_a_row_ = 0;
        if (r < 0) // damaged data: the packet is skipped, as ffmpeg does
            note_lost_packet(pkt_.get());
        av_packet_unref(pkt_.get());
    }
}

void VideoDecoder::set_droppable(std::function<bool(const MediaTime&)> droppable)
{
    droppable_ = std::move(droppable);
}

bool VideoDecoder::read_recently(const MediaTime& start) const
{
    return start.is_numeric() && std::find(recent_.begin(), recent_.end(), start) != recent_.end();
}

bool VideoDecoder::seek(const MediaTime& t)
{
    if (!dec_)
        return false;
    const AVStream* st = fmt_->streams[stream_index_];
    int64_t ts = INT64_MIN;
    if (t > MediaTime::zero()) {
        // Ticks of the stream's time base, rounded down.
        const MediaTime c = t + origin_;
        __extension__ typedef __int128 i128;
        const i128 num = i128(c.value) * tb_den_;
        const i128 den = i128(c.timescale) * tb_num_;
        i128 q = num / den;
        if (num % den != 0 && num < 0)
            --q;
        ts = int64_t(q);
    }
    int r;
    if (ts == INT64_MIN) {
        // The start: a seek to the lowest time can land on a later key frame
        // (mp4 with B-frames), so go back to the first key frame at or before the stream's start.
        r = av_seek_frame(fmt_.get(), stream_index_, st->start_time != AV_NOPTS_VALUE ? st->start_time : 0,
                          AVSEEK_FLAG_BACKWARD);
        if (r < 0)
            r = avformat_seek_file(fmt_.get(), stream_index_, INT64_MIN, ts, ts, 0);
    } else {
        r = avformat_seek_file(fmt_.get(), stream_index_, INT64_MIN, ts, ts, 0);
    }
    if (r < 0) {
        error_ = QStringLiteral("Seeking failed: ") + error_text(r);
        return false;
    }
    avcodec_flush_buffers(dec_.get());
    recent_.fill(MediaTime::invalid());
    last_dts_ = AV_NOPTS_VALUE;
    read_end_ = MediaTime::invalid();
    stop_reason_.clear();
    failures_in_a_row_ = 0;
    draining_ = false;
    ended_ = false;
    error_.clear();
    return true;
}

MediaTime VideoDecoder::time_of(const AVFrame* f) const
{
    int64_t ts = f->best_effort_timestamp;
    if (ts == AV_NOPTS_VALUE)
        ts = f->pts;
    if (ts == AV_NOPTS_VALUE)
        return MediaTime::invalid();
    return time_of_ticks(ts, tb_num_, tb_den_) - origin_;
}

MediaTime VideoDecoder::duration_of(const AVFrame* f) const
{
    if (f->pkt_duration <= 0)
        return MediaTime::invalid();
    return time_of_ticks(f->pkt_duration, tb_num_, tb_den_);
}

bool VideoDecoder::indexed() const
{
    if (!fmt_ || stream_index_ < 0)
        return false;
    // Containers whose seeking goes by an index of key frames read with the
    // header; others (MPEG-TS, raw streams) search by time and may land between.
    const char* name = fmt_->iformat->name;
    const bool by_index = std::strstr(name, "mov") || std::strstr(name, "matroska") || std::strstr(name, "avi");
    return by_index && avformat_index_get_entries_count(fmt_->streams[stream_index_]) > 0;
}

} // namespace ffmpeg
