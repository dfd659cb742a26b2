// Turns decoded frames into the pixels of a crop rectangle of the upright
// picture: crops first, converts only the cropped region, then turns it.
// Reuses its buffers when the caller no longer holds the previous frame.
// Private to the platform layer.
#pragma once

#include "platform/ffmpeg_support.h"
#include "platform/frame_reader.h"
#include "platform/video_orientation.h"

#include <QImage>
#include <QRect>

#include <vector>

namespace ffmpeg {

class FrameRenderer {
public:
    FrameRenderer(VideoOrientation orientation, QRect crop, FramePixelFormat format);
    ~FrameRenderer();
    FrameRenderer(const FrameRenderer&) = delete;
    FrameRenderer& operator=(const FrameRenderer&) = delete;

    // Sets the pixel fields of `out` from a decoded frame; false with *error
    // when the frame cannot be converted.
    bool render(const AVFrame* frame, VideoFrame* out, QString* error);

private:
    bool convert(const AVFrame* src, int dst_format, uint8_t* const dst[4], const int dst_stride[4], QString* error);
    QImage& reuse(QImage& img, QSize size, QImage::Format format);

    VideoOrientation orientation_;
    QRect crop_;
    FramePixelFormat format_;
    SwsPtr sws_;
    int sws_key_[4] = {-1, -1, -1, -1}; // source format, colour space, range, output format
    FramePtr scratch_;
    std::vector<uint32_t> temp_; // converted region before turning
    QImage image_, luma_, cb_, cr_;
};

} // namespace ffmpeg
