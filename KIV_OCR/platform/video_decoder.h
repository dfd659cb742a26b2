// Decoding of one video stream of a local file: the demux/decode loop written
// once for the frame reader and the image generator. Private to the platform layer.
#pragma once

#include "platform/ffmpeg_support.h"
#include "platform/media_time.h"

#include <QString>

#include <array>
#include <functional>
#include <vector>

namespace ffmpeg {

class VideoDecoder {
public:
    // Opens the file and a threaded decoder for its stream; false with error().
    bool open(const QString& path, int stream_index, const std::atomic<bool>* cancel = nullptr);

    enum class Result { Frame, End, Error };
    // The next decoded frame, in presentation order, into `frame`. Error sets
    // error(); after End or Error the decoder gives nothing more until seek().
    // A packet the decoder refuses (damaged data) is skipped and counted, as
    // ffmpeg does; only a file that cannot be read on, or that ends before the
    // length its container states, gives Error, after the frames decoded from
    // what was read.
    Result next(AVFrame* frame);

    // The times of the refused packets, in the order they were refused (a
    // packet without a time: that of the last frame given). Frame threads report
    // a refusal a few frames late.
    const std::vector<MediaTime>& lost_packet_times() const { return lost_; }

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

    // Frames no one will look at, left undecoded where that changes no other
    // frame: before each packet of a progressive H.264 stream (or HEVC of one
    // temporal sub-layer) is decoded,
    // `droppable` is asked with its presentation time (from the start of the
    // file); when it answers true and the picture is not one other pictures
    // are predicted from, the decoder drops it and gives no frame for it.
    // Nothing is dropped once a packet has been refused as damaged. An empty
    // function drops nothing.
    void set_droppable(std::function<bool(const MediaTime& start)> droppable);
    // Whether a packet with this presentation time was among the last few
    // read while a `droppable` function was set.
    bool read_recently(const MediaTime& start) const;

    // One unit of the stream's time base.
    MediaTime tick() const { return MediaTime::make(tb_num_, tb_den_); }

    QString error() const { return error_; }

private:
    QString where() const; // " after <last frame time> s"
    void note_lost_packet(const AVPacket* pkt);
    // Why reading ended before the stream's stated end ("%1": where); empty when it did not.
    QString short_end() const;
    Result drained(); // the decoder has given its last frame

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
    MediaTime declared_end_ = MediaTime::invalid(); // the stream's end as its container states it
    MediaTime read_end_ = MediaTime::invalid();     // the latest packet end read
    QString stop_reason_;       // why reading stopped early ("%1": where); reported once the frames are drained
    int failures_in_a_row_ = 0; // decoding errors without a frame in between
    std::vector<MediaTime> lost_;
    std::function<bool(const MediaTime&)> droppable_;
    bool may_drop_ = false; // the stream's unreferenced pictures can be dropped
    std::array<MediaTime, 32> recent_{}; // presentation times of the last packets read, as a ring
    size_t recent_next_ = 0;
    MediaTime last_time_ = MediaTime::invalid(); // of the last frame given, for error texts
    QString error_;
};

} // namespace ffmpeg
