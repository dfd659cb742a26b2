// The frames of a file's first video track, turned upright (the track's
// preferred transform applied: quarter turns and mirrorings, so the picture has
// the size MediaAsset::video_natural_size() gives) and cut to a crop rectangle, on a regular frame grid,
// with exact presentation times counted from the start of the file. The frame
// source of a frame run: one reader reads the file once, from its start or
// from a key frame near where the run begins (seek_near).
//
// The grid: one frame per frame duration (with frame reordering the track's minimum frame duration,
// else one frame at its nominal rate, else 1/30 s), at times k·duration for
// k = 0, 1, 2, ...; each grid time shows the latest decoded frame at or before
// it. For constant-rate files these are exactly the decoded frames. Grid times
// before the first decoded frame are skipped; the grid ends with the last
// decoded frame's duration.
#pragma once

#include "platform/media_asset.h"
#include "platform/media_time.h"

#include <QImage>
#include <QRect>
#include <QRectF>
#include <QSize>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

enum class FramePixelFormat {
    BGRA,      // QImage::Format_ARGB32: bytes B, G, R, A in memory, alpha 255
    Planar420, // 8-bit Y'CbCr 4:2:0: luma, Cb and Cr planes as Grayscale8 images
};

// One frame of the grid. A value: it may be kept and passed between threads;
// the images share memory with the decoder where they can and are read-only.
struct VideoFrame {
    MediaTime time = MediaTime::invalid();
    FramePixelFormat format = FramePixelFormat::BGRA;
    QImage image;   // BGRA: the cropped upright picture
    QImage luma;    // Planar420: crop width × height; bytesPerLine() is the stride
    QImage cb, cr;  // Planar420: half width and height, rounded up
    // False when the frame was read without pixels (next(false)).
    bool has_pixels() const { return !image.isNull() || !luma.isNull(); }
    QSize size() const { return format == FramePixelFormat::BGRA ? image.size() : luma.size(); }
};

// Turns a crop rectangle given in pixels of the upright frame into whole pixels
// (origin and size rounded to the nearest integer).
QRect crop_pixels(const QRectF& crop);

class FrameReader {
public:
    enum class Status { Reading, Completed, Failed, Cancelled };

    // A reader over the asset's first video track, cropping to `crop` (pixels of
    // the upright frame, origin top left; parts outside the frame are black).
    // Always returns a reader; when it cannot read, its status is Failed with
    // the reason in error() (no video track, empty crop, unreadable file).
    // Setting *cancel (when given) stops a read that blocks in the file.
    static std::unique_ptr<FrameReader> open(const MediaAsset& asset, const QRectF& crop, FramePixelFormat format,
                                             const std::atomic<bool>* cancel = nullptr);
    // The same over a file URL, probed first.
    static std::unique_ptr<FrameReader> open(const QUrl& url, const QRectF& crop, FramePixelFormat format);
    ~FrameReader();
    FrameReader(const FrameReader&) = delete;
    FrameReader& operator=(const FrameReader&) = delete;

    // Reading until next() has given the last frame (Completed), the file could
    // not be read on (Failed, after the frames decoded from what was read; the
    // reason and where in error()), or cancel() was called. A file that ends
    // before the length its container states counts as one that cannot be read on.
    Status status() const;
    QString error() const;
    MediaTime frame_duration() const;
    QSize render_size() const; // the crop rectangle's size in whole pixels

    // The next frame of the grid, or none when the status is no longer Reading.
    // With want_pixels false the frame is decoded (the grid needs it) but not
    // cropped or converted: the frame carries only its time.
    std::optional<VideoFrame> next(bool want_pixels = true);

    // Packets the decoder refused as damaged and skipped (as ffmpeg skips
    // them) whose times lie in [from, to]: how many, and the time of the
    // earliest. Frame threads report a refusal a few frames late. Read on the
    // thread that calls next().
    struct LostPackets {
        int count = 0;
        MediaTime first = MediaTime::invalid();
    };
    LostPackets lost_packets(const MediaTime& from = MediaTime::negative_infinity(),
                             const MediaTime& to = MediaTime::positive_infinity()) const;

    // Which frames next() will be asked for with pixels, by their count from
    // the first frame of the file (the count seek_near gives). Frames it
    // leaves out are not decoded where no other frame needs them (H.264 and
    // HEVC pictures no other picture is predicted from, on the grid, with the
    // frame after them already read); next() still gives their times. Asking for
    // the pixels of a frame left out gives those of the frame before it.
    // Where packets are damaged, the pictures the decoder makes up until the
    // next key frame are filled in from the last picture it decoded, which may
    // then be another one. Call it before the first next().
    void set_pixels_wanted(std::function<bool(int64_t count)> wanted);
    // Frames the decoder has given so far.
    int64_t frames_decoded() const;

    // Ends the reading: the next call of next() gives none and the status is
    // Cancelled. Safe from any thread.
    void cancel();

    // Moves on close to `t` without decoding the whole file before it: when
    // `t` lies more than a few seconds after the first frame and the file can
    // be entered at a key frame before it, the next frame given is the grid
    // frame at `t` (the first grid time at or after it), and it and the frames
    // after it are those next() would have given reading from the start.
    // Otherwise reading stays at the first frame. Returns the number of grid
    // frames before the one next() gives next, counted from the first frame of
    // the file; none when there is no frame. Call it before the first next().
    std::optional<int64_t> seek_near(const MediaTime& t);

private:
    struct Impl;
    explicit FrameReader(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> d;
};
