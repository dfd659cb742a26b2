#include "platform/video_decoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <cstring>

namespace ffmpeg {

bool VideoDecoder::open(const QString& path, int stream_index)
{
    fmt_ = open_local_file(path, &error_);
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
    if (std::strstr(fmt_->iformat->name, "mov")) {
        // MP4/QuickTime index every sample: reading must reach the last one.
        AVStream* s = fmt_->streams[stream_index];
        const int n = avformat_index_get_entries_count(s);
        if (n > 0)
            expected_last_dts_ = avformat_index_get_entry(s, n - 1)->timestamp;
    }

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

VideoDecoder::Result VideoDecoder::next(AVFrame* frame)
{
    if (ended_)
        return Result::End;
    if (!dec_)
        return Result::Error;
    av_frame_unref(frame);
    const auto fail = [&](const QString& what, int r) {
        const QString at = last_time_.is_numeric()
            ? QStringLiteral(" after %1 s").arg(last_time_.seconds(), 0, 'f', 3)
            : QStringLiteral(" before the first frame");
        error_ = what + at + QStringLiteral(": ") + error_text(r);
        ended_ = true;
        return Result::Error;
    };
    for (;;) {
        int r = avcodec_receive_frame(dec_.get(), frame);
        if (r >= 0) {
            const MediaTime t = time_of(frame);
            if (t.is_numeric())
                last_time_ = t;
            return Result::Frame;
        }
        if (r == AVERROR_EOF) {
            ended_ = true;
            return Result::End;
        }
        if (r != AVERROR(EAGAIN))
            return fail(QStringLiteral("Decoding failed"), r);
        if (draining_) { // no more output while draining: done
            ended_ = true;
            return Result::End;
        }
        r = av_read_frame(fmt_.get(), pkt_.get());
        if (r == AVERROR_EOF) {
            if (expected_last_dts_ != AV_NOPTS_VALUE && (last_dts_ == AV_NOPTS_VALUE || last_dts_ < expected_last_dts_))
                return fail(QStringLiteral("The file ends early"), r);
            draining_ = true;
            r = avcodec_send_packet(dec_.get(), nullptr);
            if (r < 0 && r != AVERROR_EOF)
                return fail(QStringLiteral("Decoding failed"), r);
            continue;
        }
        if (r < 0)
            return fail(QStringLiteral("Reading failed"), r);
        if (pkt_->stream_index != stream_index_) {
            av_packet_unref(pkt_.get());
            continue;
        }
        if (pkt_->dts != AV_NOPTS_VALUE)
            last_dts_ = pkt_->dts;
        r = avcodec_send_packet(dec_.get(), pkt_.get());
        av_packet_unref(pkt_.get());
        if (r < 0)
            return fail(QStringLiteral("Decoding failed"), r);
    }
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
    last_dts_ = AV_NOPTS_VALUE;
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
