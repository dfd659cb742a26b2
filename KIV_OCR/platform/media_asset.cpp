/*
 * Probes a local media file through FFmpeg and turns each track stream into a MediaTrack with a
 * time range, a codec format code and, for video, size, orientation and frame timing.
 * MediaAsset::open checks the URL and path, opens the file, then walks the streams once. It shifts
 * each track's start by the container's timeline origin and keeps the latest track end as the
 * asset duration. A failure at any step returns the asset with an error text and no tracks, never
 * null. The lookup helpers only read the stored track list.
 */
#include "platform/media_asset.h"

#include "platform/ffmpeg_support.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
}

#include <QFileInfo>

#include <cstring>

namespace {

// FFmpeg codec ids to the platform's format codes (the media subtype of a
// track's format description): video codec types and audio format ids.
struct CodecCode {
    AVCodecID id;
    uint32_t code;
};
// format_code searches this table in order after its special cases, so the first entry with a
// matching id wins and a later duplicate id would never be reached.
constexpr CodecCode kCodecCodes[] = {
    // video
    {AV_CODEC_ID_H264, fourcc("avc1")},
    {AV_CODEC_ID_HEVC, fourcc("hvc1")}, // 'hev1' when the container says so
    {AV_CODEC_ID_MPEG4, fourcc("mp4v")},
    {AV_CODEC_ID_MPEG2VIDEO, fourcc("mp2v")},
    {AV_CODEC_ID_MPEG1VIDEO, fourcc("mp1v")},
    {AV_CODEC_ID_H263, fourcc("h263")},
    {AV_CODEC_ID_MJPEG, fourcc("jpeg")},
    {AV_CODEC_ID_PRORES, fourcc("apcn")}, // the container's ProRes flavour when it gives one
    {AV_CODEC_ID_VP8, fourcc("vp08")},
    {AV_CODEC_ID_VP9, fourcc("vp09")},
    {AV_CODEC_ID_AV1, fourcc("av01")},
    {AV_CODEC_ID_DVVIDEO, fourcc("dvc ")},
    {AV_CODEC_ID_PNG, fourcc("png ")},
    {AV_CODEC_ID_QTRLE, fourcc("rle ")},
    {AV_CODEC_ID_GIF, fourcc("gif ")},
    {AV_CODEC_ID_TIFF, fourcc("tiff")},
    {AV_CODEC_ID_JPEG2000, fourcc("mjp2")},
    {AV_CODEC_ID_DNXHD, fourcc("AVdn")},
    // audio
    {AV_CODEC_ID_AAC, fourcc("aac ")}, // HE, HE v2, LD and ELD profiles below
    {AV_CODEC_ID_MP3, fourcc(".mp3")},
    {AV_CODEC_ID_MP2, fourcc(".mp2")},
    {AV_CODEC_ID_MP1, fourcc(".mp1")},
    {AV_CODEC_ID_AC3, fourcc("ac-3")},
    {AV_CODEC_ID_EAC3, fourcc("ec-3")},
    {AV_CODEC_ID_ALAC, fourcc("alac")},
    {AV_CODEC_ID_FLAC, fourcc("flac")},
    {AV_CODEC_ID_OPUS, fourcc("opus")},
    {AV_CODEC_ID_PCM_MULAW, fourcc("ulaw")},
    {AV_CODEC_ID_PCM_ALAW, fourcc("alaw")},
    {AV_CODEC_ID_AMR_NB, fourcc("samr")},
    {AV_CODEC_ID_AMR_WB, fourcc("sawb")},
    {AV_CODEC_ID_ADPCM_IMA_QT, fourcc("ima4")},
    {AV_CODEC_ID_GSM, fourcc("agsm")},
    {AV_CODEC_ID_ILBC, fourcc("ilbc")},
    {AV_CODEC_ID_QDM2, fourcc("QDM2")},
    // subtitles
    {AV_CODEC_ID_MOV_TEXT, fourcc("tx3g")},
    {AV_CODEC_ID_EIA_608, fourcc("c608")},
    {AV_CODEC_ID_WEBVTT, fourcc("wvtt")},
};

// Accepts a tag only when all four bytes lie in space through tilde, so a zero or binary codec_tag
// counts as no tag.
bool is_printable_code(uint32_t tag)
{
    for (int i = 0; i < 4; ++i) {
        const unsigned char c = (tag >> (8 * i)) & 0xff;
        if (c < 0x20 || c > 0x7e)
            return false;
    }
    return true;
}

// FFmpeg keeps container tags least significant byte first (MKTAG).
uint32_t code_of_tag(uint32_t tag)
{
    // Example: MKTAG('a','b','c','d') keeps 'a' in the low byte; the swap moves it to the high
    // byte, which equals fourcc("abcd").
    return (tag & 0xff) << 24 | ((tag >> 8) & 0xff) << 16 | ((tag >> 16) & 0xff) << 8 | tag >> 24;
}

// Tries the cases in this order: the container's own HEVC or ProRes tag, the AAC profile, the
// table, the PCM id range, any printable container tag, and finally the codec name.
uint32_t format_code(const AVCodecParameters* par)
{
    // A non-printable tag becomes 0, so none of the tag comparisons below can match it and the
    // plain-tag fallback skips it.
    const uint32_t tag = is_printable_code(par->codec_tag) ? code_of_tag(par->codec_tag) : 0;
    switch (par->codec_id) {
    case AV_CODEC_ID_HEVC:
        if (tag == fourcc("hev1"))
            return tag;
        break;
    case AV_CODEC_ID_PRORES:
        for (const uint32_t c : {fourcc("apco"), fourcc("apcs"), fourcc("apcn"), fourcc("apch"),
                 fourcc("ap4h"), fourcc("ap4x")})
            if (tag == c)
                return tag;
        break;
    case AV_CODEC_ID_AAC:
        switch (par->profile) {
        case FF_PROFILE_AAC_HE: return fourcc("aach");
        case FF_PROFILE_AAC_HE_V2: return fourcc("aacp");
        case FF_PROFILE_AAC_LD: return fourcc("aacl");
        case FF_PROFILE_AAC_ELD: return fourcc("aace");
        default: break;
        }
        break;
    default:
        break;
    }
    for (const auto& c : kCodecCodes)
        if (c.id == par->codec_id)
            return c.code;
    // PCM_MULAW and PCM_ALAW also lie in this range, but the table has already returned 'ulaw' and
    // 'alaw' for them.
    if (par->codec_id >= AV_CODEC_ID_FIRST_AUDIO && par->codec_id < AV_CODEC_ID_ADPCM_IMA_QT)
        return fourcc("lpcm"); // the PCM block of codec ids
    if (tag)
        return tag;
    // Otherwise the first four letters of FFmpeg's codec name ("vorbis" gives 'vorb').
    char name[5] = "    ";
    const char* n = avcodec_get_name(par->codec_id);
    // Stops at the end of the name, so a three-letter name keeps the trailing space: "dts" gives
    // 'dts '.
    for (int i = 0; i < 4 && n[i]; ++i)
        name[i] = (n[i] >= 0x20 && n[i] < 0x7f) ? n[i] : '?';
    return fourcc(name);
}

// The shortest spacing of consecutive samples, from the demuxer's index when it
// holds every sample (MP4/QuickTime); otherwise one frame at the stream's base rate.
MediaTime min_frame_duration(AVFormatContext* fmt, AVStream* st)
{
    // Only a demuxer whose name contains "mov" has its index trusted to list every sample; other
    // demuxers go straight to the frame rate.
    const bool full_index = std::strstr(fmt->iformat->name, "mov") != nullptr;
    const int n = avformat_index_get_entries_count(st);
    if (full_index && n >= 2) {
        int64_t best = 0;
        int64_t prev = avformat_index_get_entry(st, 0)->timestamp;
        // Keeps the smallest positive gap: timestamps 0, 1001, 2002, 2002, 3003 give gaps 1001,
        // 1001, 0, 1001, so best is 1001 ticks. Zero and negative gaps are ignored.
        for (int i = 1; i < n; ++i) {
            const int64_t t = avformat_index_get_entry(st, i)->timestamp;
            const int64_t delta = t - prev;
            prev = t;
            if (delta > 0 && (best == 0 || delta < best))
                best = delta;
        }
        // When no gap was positive, the code falls through to the frame rate.
        if (best > 0)
            return ffmpeg::time_of_ticks(best, st->time_base.num, st->time_base.den);
    }
    const AVRational r = st->r_frame_rate.num > 0 && st->r_frame_rate.den > 0 ? st->r_frame_rate : st->avg_frame_rate;
    if (r.num > 0 && r.den > 0)
        return MediaTime::make(r.den, r.num);
    return MediaTime::invalid();
}

AffineTransform display_transform(const AVStream* st)
{
    size_t size = 0;
    const uint8_t* data = av_stream_get_side_data(st, AV_PKT_DATA_DISPLAYMATRIX, &size);
    // Missing or short side data yields the default identity transform.
    if (!data || size < 9 * sizeof(int32_t))
        return {};
    int32_t m[9];
    // Copying into a local array avoids reading int32 values through a pointer that may not be
    // aligned for them.
    std::memcpy(m, data, sizeof m);
    // a, b, c, d, tx, ty are 16.16 fixed point.
    const auto f = [](int32_t v) { return v / 65536.0; };
    // The matrix is 3×3, row by row. Entries 2, 5 and 8 form the projective column and are
    // dropped. Example: 65536 becomes 1.0, so (0, 65536, -65536, 0) gives a quarter turn (0, 1,
    // -1, 0).
    return {f(m[0]), f(m[1]), f(m[3]), f(m[4]), f(m[6]), f(m[7])};
}

} // namespace

std::shared_ptr<const MediaAsset> MediaAsset::open(const QUrl& url)
{
    // The constructor is private, so make_shared cannot reach it and the asset is built with new
    // here.
    std::shared_ptr<MediaAsset> asset(new MediaAsset);
    asset->url_ = url;
    if (url.isLocalFile())
        asset->path_ = url.toLocalFile();
    else if (url.scheme().isEmpty())
        asset->path_ = url.path();
    else {
        asset->error_ = QStringLiteral("Only local files can be opened, not a \"%1\" URL").arg(url.scheme());
        return asset;
    }
    if (asset->path_.isEmpty()) {
        asset->error_ = QStringLiteral("No file given");
        return asset;
    }
    // Directories and missing paths are rejected here, before FFmpeg is asked to open them.
    if (!QFileInfo(asset->path_).isFile()) {
        asset->error_ = QStringLiteral("No such file: %1").arg(asset->path_);
        return asset;
    }

    QString error;
    ffmpeg::FormatPtr fmt = ffmpeg::open_local_file(asset->path_, &error);
    if (!fmt) {
        asset->error_ = error;
        return asset;
    }
    // Track starts are measured from this origin. The container duration is in AV_TIME_BASE units.
    const MediaTime origin = ffmpeg::timeline_origin(fmt.get());
    const MediaTime container_duration = fmt->duration != AV_NOPTS_VALUE && fmt->duration > 0
        ? MediaTime::make(fmt->duration, AV_TIME_BASE)
        : MediaTime::invalid();

    MediaTime end = MediaTime::invalid();
    for (unsigned i = 0; i < fmt->nb_streams; ++i) {
        AVStream* st = fmt->streams[i];
        // Skipped streams get no MediaTrack, so stream_index values in tracks_ can have gaps.
        if (!ffmpeg::is_track_stream(st))
            continue;
        const AVCodecParameters* par = st->codecpar;
        const AVRational tb = st->time_base;
        MediaTrack t;
        t.stream_index = int(i);
        switch (par->codec_type) {
        case AVMEDIA_TYPE_VIDEO:
            t.type = MediaType::Video;
            t.media_type_code = fourcc("vide");
            break;
        case AVMEDIA_TYPE_AUDIO:
            t.type = MediaType::Audio;
            t.media_type_code = fourcc("soun");
            break;
        // Subtitle tracks keep type Other; only their media type code sets them apart from data
        // tracks.
        case AVMEDIA_TYPE_SUBTITLE:
            t.media_type_code = fourcc("sbtl");
            break;
        default:
            t.media_type_code = fourcc("meta");
            break;
        }
        // A stream with no start time starts at the origin, which is zero after the subtraction.
        MediaTime start = st->start_time != AV_NOPTS_VALUE ? ffmpeg::time_of_ticks(st->start_time, tb.num, tb.den)
                                                           : origin;
        start = start - origin;
        MediaTime duration = st->duration != AV_NOPTS_VALUE && st->duration >= 0
            ? ffmpeg::time_of_ticks(st->duration, tb.num, tb.den)
            : MediaTime::invalid();
        // Falls back to the container duration minus the track start, clamped at zero. Example: a
        // 10 s container and a 0.5 s start give 9.5 s.
        if (!duration.is_numeric() && container_duration.is_numeric()) {
            duration = container_duration - start;
            if (duration < MediaTime::zero())
                duration = MediaTime::zero();
        }
        t.time_range = MediaTimeRange::make(start, duration);
        // end becomes the largest start plus duration among tracks whose duration is numeric.
        if (duration.is_numeric() && (!end.is_numeric() || t.time_range.end() > end))
            end = t.time_range.end();

        // FFmpeg reports 0 here when the bit rate is unknown, matching the field's unknown value.
        t.estimated_data_rate = float(par->bit_rate);
        t.format_codes = {format_code(par)};
        if (t.type == MediaType::Video) {
            t.natural_size = QSizeF(par->width, par->height);
            t.preferred_transform = display_transform(st);
            // The nominal rate prefers avg_frame_rate, the reverse of the order min_frame_duration
            // uses.
            const AVRational rate = st->avg_frame_rate.num > 0 && st->avg_frame_rate.den > 0 ? st->avg_frame_rate
                                                                                             : st->r_frame_rate;
            if (rate.num > 0 && rate.den > 0)
                t.nominal_frame_rate = float(double(rate.num) / rate.den);
            t.min_frame_duration = min_frame_duration(fmt.get(), st);
            t.requires_frame_reordering = par->video_delay > 0;
        }
        asset->tracks_.append(t);
    }
    // The asset duration is the latest track end, else the container duration, else it stays at
    // the default zero.
    if (end.is_numeric())
        asset->duration_ = end;
    else if (container_duration.is_numeric())
        asset->duration_ = container_duration;
    // An asset with no tracks still keeps its path, URL and duration alongside the error.
    if (asset->tracks_.isEmpty())
        asset->error_ = QStringLiteral("No tracks in %1").arg(asset->path_);
    return asset;
}

QList<MediaTrack> MediaAsset::tracks_of(MediaType type) const
{
    QList<MediaTrack> out;
    for (const auto& t : tracks_)
        if (t.type == type)
            out.append(t);
    return out;
}

std::optional<MediaTrack> MediaAsset::first_track_of(MediaType type) const
{
    for (const auto& t : tracks_)
        if (t.type == type)
            return t;
    return std::nullopt;
}

std::optional<QSizeF> MediaAsset::video_natural_size() const
{
    const auto v = first_track_of(MediaType::Video);
    if (!v)
        return std::nullopt;
    // Signs are kept: a 1920×1080 picture under a quarter turn (0, 1, -1, 0) gives (-1080, 1920).
    return v->preferred_transform.apply_to_size(v->natural_size);
}
