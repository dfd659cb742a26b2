// Shared pieces of the FFmpeg-based layers (media probing, frame reading, image
// generation): owning handles, error texts, opening a local file, time
// conversion. Private to the platform layer; FFmpeg types are only declared.
#pragma once

#include "platform/media_time.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>

struct AVFormatContext;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct AVStream;
struct SwsContext;

namespace ffmpeg {

struct FormatCloser { void operator()(AVFormatContext* p) const; };
struct CodecFreer { void operator()(AVCodecContext* p) const; };
struct FrameFreer { void operator()(AVFrame* p) const; };
struct PacketFreer { void operator()(AVPacket* p) const; };
struct SwsFreer { void operator()(SwsContext* p) const; };

using FormatPtr = std::unique_ptr<AVFormatContext, FormatCloser>;
using CodecPtr = std::unique_ptr<AVCodecContext, CodecFreer>;
using FramePtr = std::unique_ptr<AVFrame, FrameFreer>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFreer>;
using SwsPtr = std::unique_ptr<SwsContext, SwsFreer>;

FramePtr make_frame();
PacketPtr make_packet();

// av_strerror as text.
QString error_text(int averror);

// Opens a local file with only the "file" protocol allowed, and reads the stream
// information. On failure returns null and sets *error. Only a regular file is
// opened (never a pipe, a device, a folder or a file of the kernel's own file
// systems, which can block a read for ever or never end), and FFmpeg opens
// exactly the file that was checked. Opening and every later read_packet stop
// when *cancel (if given) is set, or when one call takes longer than a time
// limit that a regular file never needs.
FormatPtr open_local_file(const QString& path, QString* error, const std::atomic<bool>* cancel = nullptr);

// av_read_frame within the time limit, stopped by the open's cancel flag
// (AVERROR_EXIT then).
int read_packet(AVFormatContext* fmt, AVPacket* pkt);

// Whether a stream counts as a track: attached pictures (cover art) and
// attachments do not.
bool is_track_stream(const AVStream* st);

// The container time that is media time zero: the earliest start of the
// tracks when it is positive (MPEG-TS clocks), otherwise zero. In seconds as an
// exact media time.
MediaTime timeline_origin(const AVFormatContext* fmt);

// Where a stream ends, from media time zero, as its container states it: the
// stream's duration (unless guessed from the bit rate), else the "DURATION" tag
// that Matroska muxers write per track. Invalid when the container says nothing.
// A file cut short still states its full length.
MediaTime declared_stream_end(const AVFormatContext* fmt, const AVStream* st);

// How much shorter than its stated length a stream may turn out without
// counting as cut short: the stated lengths round, and some count a last
// frame's display time.
inline MediaTime stream_end_tolerance() { return MediaTime::make(1, 1); }

// Exact media time of a timestamp in a stream's time base (rounded only when
// the time base's denominator does not fit a media timescale).
MediaTime time_of_ticks(int64_t ticks, int tb_num, int tb_den);

} // namespace ffmpeg
