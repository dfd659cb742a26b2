#include "platform/ffmpeg_support.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libswscale/swscale.h>
}

#include <QRegularExpression>

#include <limits>

namespace ffmpeg {

void FormatCloser::operator()(AVFormatContext* p) const { avformat_close_input(&p); }
void CodecFreer::operator()(AVCodecContext* p) const { avcodec_free_context(&p); }
void FrameFreer::operator()(AVFrame* p) const { av_frame_free(&p); }
void PacketFreer::operator()(AVPacket* p) const { av_packet_free(&p); }
void SwsFreer::operator()(SwsContext* p) const { sws_freeContext(p); }

FramePtr make_frame() { return FramePtr(av_frame_alloc()); }
PacketPtr make_packet() { return PacketPtr(av_packet_alloc()); }

QString error_text(int averror)
{
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(averror, buf, sizeof buf);
    return QString::fromUtf8(buf);
}

FormatPtr open_local_file(const QString& path, QString* error)
{
    AVFormatContext* raw = avformat_alloc_context();
    if (!raw) {
        *error = QStringLiteral("Out of memory");
        return nullptr;
    }
    // Only the file protocol: neither the name nor anything inside the file
    // (playlists, references) can make FFmpeg open a network or pipe URL.
    raw->protocol_whitelist = av_strdup("file");
    AVDictionary* opts = nullptr;
    av_dict_set(&opts, "protocol_whitelist", "file", 0);
    // The "file:" prefix keeps a colon in the path from reading as a protocol name.
    const QByteArray url = "file:" + path.toUtf8();
    int r = avformat_open_input(&raw, url.constData(), nullptr, &opts);
    av_dict_free(&opts);
    if (r < 0) { // avformat_open_input freed the context
        *error = QStringLiteral("Cannot open %1: %2").arg(path, error_text(r));
        return nullptr;
    }
    FormatPtr fmt(raw);
    r = avformat_find_stream_info(fmt.get(), nullptr);
    if (r < 0) {
        *error = QStringLiteral("Cannot read the streams of %1: %2").arg(path, error_text(r));
        return nullptr;
    }
    return fmt;
}

bool is_track_stream(const AVStream* st)
{
    if (st->disposition & AV_DISPOSITION_ATTACHED_PIC)
        return false;
    const AVMediaType t = st->codecpar->codec_type;
    return t == AVMEDIA_TYPE_VIDEO || t == AVMEDIA_TYPE_AUDIO || t == AVMEDIA_TYPE_SUBTITLE
        || t == AVMEDIA_TYPE_DATA;
}

MediaTime time_of_ticks(int64_t ticks, int tb_num, int tb_den)
{
    if (tb_num <= 0 || tb_den <= 0)
        return MediaTime::invalid();
    __extension__ typedef __int128 i128;
    const i128 v = i128(ticks) * tb_num;
    if (v >= std::numeric_limits<int64_t>::min() && v <= std::numeric_limits<int64_t>::max())
        return MediaTime::make(int64_t(v), tb_den);
    return MediaTime::from_seconds(double(ticks) * tb_num / tb_den, tb_den);
}

MediaTime timeline_origin(const AVFormatContext* fmt)
{
    MediaTime origin = MediaTime::positive_infinity();
    for (unsigned i = 0; i < fmt->nb_streams; ++i) {
        const AVStream* st = fmt->streams[i];
        if (!is_track_stream(st) || st->start_time == AV_NOPTS_VALUE)
            continue;
        const MediaTime s = time_of_ticks(st->start_time, st->time_base.num, st->time_base.den);
        if (s.is_numeric() && s < origin)
            origin = s;
    }
    if (!origin.is_numeric() || origin <= MediaTime::zero())
        return MediaTime::zero();
    return origin;
}

MediaTime declared_stream_end(const AVFormatContext* fmt, const AVStream* st)
{
    const MediaTime origin = timeline_origin(fmt);
    const AVRational tb = st->time_base;
    if (st->duration != AV_NOPTS_VALUE && st->duration > 0
        && fmt->duration_estimation_method != AVFMT_DURATION_FROM_BITRATE) {
        const MediaTime start = st->start_time != AV_NOPTS_VALUE ? time_of_ticks(st->start_time, tb.num, tb.den)
                                                                 : origin;
        return start + time_of_ticks(st->duration, tb.num, tb.den) - origin;
    }
    // "HH:MM:SS.fraction", the end of the track's last frame in container time.
    const AVDictionaryEntry* tag = av_dict_get(st->metadata, "DURATION", nullptr, 0);
    if (!tag)
        return MediaTime::invalid();
    static const QRegularExpression clock(QStringLiteral("^(\\d+):(\\d{2}):(\\d{2}(?:\\.\\d+)?)$"));
    const auto m = clock.match(QString::fromUtf8(tag->value).trimmed());
    if (!m.hasMatch())
        return MediaTime::invalid();
    const double seconds = m.captured(1).toDouble() * 3600 + m.captured(2).toDouble() * 60 + m.captured(3).toDouble();
    const MediaTime end = MediaTime::from_seconds(seconds, 1000000);
    return end.is_numeric() ? end - origin : MediaTime::invalid();
}

} // namespace ffmpeg
