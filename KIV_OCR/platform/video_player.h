// A small player for the editing window: plays, pauses, seeks and gives the
// picture shown at the current time. No sound. The clock runs on a Qt timer
// of the main thread, so the player needs an event loop; it has no widgets.
// Pictures are decoded on a thread of the player's own: the main thread never
// waits for the decoder, also where a picture costs a decode from the last key
// frame (playing backwards, stepping back). Requests made while the decoder is
// busy collapse into the latest, so such pictures come less often.
#pragma once

#include "platform/media_asset.h"
#include "platform/media_time.h"

#include <QImage>
#include <QSizeF>

#include <functional>
#include <memory>

class VideoPlayer {
public:
    enum class ItemStatus { Unknown, ReadyToPlay, Failed };

    // The status turns ReadyToPlay or Failed on the event loop soon after
    // construction (the status observer then runs once). A file with a video
    // or an audio track and a positive duration is ready; audio alone plays
    // its clock without pictures.
    explicit VideoPlayer(std::shared_ptr<const MediaAsset> asset);
    ~VideoPlayer();
    VideoPlayer(const VideoPlayer&) = delete;
    VideoPlayer& operator=(const VideoPlayer&) = delete;

    const std::shared_ptr<const MediaAsset>& asset() const { return asset_; }
    ItemStatus status() const { return status_; }
    // Ready: the player has an item whose time, duration and size mean something.
    bool has_current_item() const { return status_ == ItemStatus::ReadyToPlay; }
    MediaTime duration() const;
    // Size of the upright picture in pixels; empty without video.
    QSizeF presentation_size() const;

    MediaTime current_time() const { return current_; }
    // 0 is paused; any other rate plays (negative: backwards) until an end.
    double rate() const { return rate_; }
    void set_rate(double r);
    void play() { set_rate(1.0); }
    void pause() { set_rate(0.0); }
    // The time is kept within 0 and the duration.
    void seek(const MediaTime& t);

    // The latest picture decoded (null without video, before the first one,
    // or when it cannot be decoded); at once, never decoding. Each new time
    // asks the decoder for its picture; the frame observer runs when it has come.
    QImage current_frame() const;
    // The player time the latest picture was decoded for; invalid before the
    // first one. Equal to current_time() once the decoder has caught up.
    MediaTime current_frame_time() const;

    void set_status_observer(std::function<void(ItemStatus)> f) { on_status_ = std::move(f); }
    // Called with the current time every `interval` of playing, and after
    // every seek and every change of rate.
    void set_periodic_time_observer(MediaTime interval, std::function<void(const MediaTime&)> f);
    // Called with the rate and the time after every change of rate, every seek
    // and when playing stops at an end (a sound output follows these).
    void set_clock_observer(std::function<void(double, const MediaTime&)> f) { on_clock_ = std::move(f); }
    // Called on the main thread whenever a picture has been decoded.
    void set_frame_observer(std::function<void()> f) { on_frame_ = std::move(f); }

private:
    void tick();
    void set_time(const MediaTime& t, bool report);
    void picture_arrived(const QImage& image, const MediaTime& t);

    struct Impl;
    std::unique_ptr<Impl> d;
    std::shared_ptr<const MediaAsset> asset_;
    ItemStatus status_ = ItemStatus::Unknown;
    MediaTime current_ = MediaTime::zero();
    double rate_ = 0;
    MediaTime interval_ = MediaTime::from_seconds(0.5, 600);
    MediaTime last_reported_ = MediaTime::invalid();
    std::function<void(ItemStatus)> on_status_;
    std::function<void(const MediaTime&)> on_time_;
    std::function<void()> on_frame_;
    std::function<void(double, const MediaTime&)> on_clock_;
};
