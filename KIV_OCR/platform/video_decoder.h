// Decoding of one video stream of a local file: the demux/decode loop written
// once for the frame reader and the image generator. Private to the platform layer.
#pragma once

#include "platform/ffmpeg_support.h"
#include "platform/media_time.h"

#include <QString>

namespace ffmpeg {

class VideoDecoder {
public:
    // Opens the file and a threaded decoder for its stream; false with error().
    bool open(const QString& path, int stream_index);

    enum class Result { Frame, End, Error };
    // The next decoded frame, in presentation order, into `frame`. Error sets
    // error(); after End or Error the decoder gives nothing more until seek().
    Result next(AVFrame* frame);

    // Restarts decoding at the key frame at or before a time (from the start of
    // the file); a time at or before zero restarts at the beginning.
    bool seek(const MediaTime& t);

    // A frame's presentation time from the start of the file; invalid when the
    // frame has none.
    MediaTime time_of(const AVFrame* frame) const;
    // A frame's duration as the demuxer gave it; invalid when unknown.
    MediaTime duration_of(const AVFrame* frame) const;

    // Whether the container indexes the stream's key frames (MP4, Matroska,
    // AVI), so that seek() lands on a key frame.
    bool indexed() const;

    // One unit of the stream's time base.
    MediaTime tick() const { return MediaTime::make(tb_num_, tb_den_); }

    QString error() const { return error_; }

private:
    FormatPtr fmt_;
    CodecPtr dec_;
    PacketPtr pkt_;
    int stream_index_ = -1;
    int tb_num_ = 0, tb_den_ = 1;
    MediaTime origin_ = MediaTime::zero();
    bool draining_ = false;
    bool ended_ = false;
    int64_t last_dts_;          // of the last packet read
    int64_t expected_last_dts_; // of the stream's last packet, when the container indexes every one
    MediaTime last_time_ = MediaTime::invalid(); // of the last frame given, for error texts
    QString error_;
};

} // namespace ffmpeg
