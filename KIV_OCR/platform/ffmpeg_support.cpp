#include "platform/ffmpeg_support.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libswscale/swscale.h>
}

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace ffmpeg {

namespace {

using Clock = std::chrono::steady_clock;

// Opening and reading a regular file take milliseconds; a call that takes this
// long is stuck (a hung network file system), and stopping it lets the run end.
constexpr auto kOpenLimit = std::chrono::seconds(60);
constexpr auto kReadLimit = std::chrono::seconds(30);

// What FFmpeg's interrupt callback checks; owned by the format context.
struct Interrupt {
    const std::atomic<bool>* cancel = nullptr;
    std::atomic<Clock::rep> deadline{0};

    void arm(Clock::duration limit) { deadline.store((Clock::now() + limit).time_since_epoch().count()); }
    static int check(void* opaque)
    {
        const auto* self = static_cast<const Interrupt*>(opaque);
        if (self->cancel && self->cancel->load())
            return 1;
        return Clock::now().time_since_epoch().count() > self->deadline.load() ? 1 : 0;
    }
};

Interrupt* interrupt_of(const AVFormatContext* fmt)
{
    return fmt && fmt->interrupt_callback.callback == &Interrupt::check
        ? static_cast<Interrupt*>(fmt->interrupt_callback.opaque)
        : nullptr;
}

QString system_text(int error_number) { return QString::fromLocal8Bit(std::strerror(error_number)); }

// The file at path opened without blocking (a pipe with no writer would block
// the open itself), when it is a regular file on a file system of files; -1
// with the reason otherwise.
int open_regular_file(const QString& path, QString* why)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        *why = system_text(errno);
        return -1;
    }
    struct stat st {};
    struct statfs fs {};
    if (::fstat(fd, &st) != 0 || ::fstatfs(fd, &fs) != 0) {
        *why = system_text(errno);
        ::close(fd);
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        *why = S_ISDIR(st.st_mode) ? system_text(EISDIR) : QStringLiteral("Not a regular file");
        ::close(fd);
        return -1;
    }
    // The files of /proc and /sys look regular but are made as they are read
    // (one may block, another never end).
    if (fs.f_type == PROC_SUPER_MAGIC || fs.f_type == SYSFS_MAGIC || fs.f_type == DEBUGFS_MAGIC
        || fs.f_type == TRACEFS_MAGIC || fs.f_type == SECURITYFS_MAGIC) {
        *why = QStringLiteral("Not a regular file");
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

void FormatCloser::operator()(AVFormatContext* p) const
{
    Interrupt* interrupt = interrupt_of(p);
    avformat_close_input(&p);
    delete interrupt;
}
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

FormatPtr open_local_file(const QString& path, QString* error, const std::atomic<bool>* cancel)
{
    QString why;
    const int fd = open_regular_file(path, &why);
    if (fd < 0) {
        *error = QStringLiteral("Cannot open %1: %2").arg(path, why);
        return nullptr;
    }
    // FFmpeg opens the checked file itself through the descriptor's name, so
    // that the path cannot be swapped for a pipe between the check and the
    // open. Without /proc the path is opened again.
    const QString checked = QStringLiteral("/proc/self/fd/%1").arg(fd);
    const QString target = QFileInfo::exists(checked) ? checked : path;

    AVFormatContext* raw = avformat_alloc_context();
    if (!raw) {
        ::close(fd);
        *error = QStringLiteral("Out of memory");
        return nullptr;
    }
    auto* interrupt = new Interrupt;
    interrupt->cancel = cancel;
    interrupt->arm(kOpenLimit);
    raw->interrupt_callback = {&Interrupt::check, interrupt};
    // Only the file protocol: neither the name nor anything inside the file
    // (playlists, references) can make FFmpeg open a network or pipe URL.
    raw->protocol_whitelist = av_strdup("file");
    AVDictionary* opts = nullptr;
    av_dict_set(&opts, "protocol_whitelist", "file", 0);
    // The "file:" prefix keeps a colon in the path from reading as a protocol name.
    const QByteArray url = "file:" + target.toUtf8();
    int r = avformat_open_input(&raw, url.constData(), nullptr, &opts);
    av_dict_free(&opts);
    ::close(fd);
    if (r < 0) { // avformat_open_input freed the context
        delete interrupt;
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

int read_packet(AVFormatContext* fmt, AVPacket* pkt)
{
    if (Interrupt* interrupt = interrupt_of(fmt))
        interrupt->arm(kReadLimit);
    return av_read_frame(fmt, pkt);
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
