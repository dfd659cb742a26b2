// The player pane of the editing window: the player with the crop overlay and
// its hint, the window's working copy of the time range and the play time. It
// fills the tool panel and the timeline from the job when the media is ready
// and writes what the user changed back into the job on run, preview and
// save-close (commit_settings); the other settings never reach the job.
#pragma once

#include "editor/My_OCRCropView.h"
#include "editor/ViewController_Delegate.h"
#include "platform/dispatch.h"
#include "platform/media_time.h"
#include "platform/video_player.h"
#include "recognition/My_video_subORC.h"

#include <QLabel>
#include <QWidget>

#include <memory>
#include <optional>

class OCRTooleViewController;
class PlayerSound;
class My_srtedit_vc;
class QKeyEvent;

// Shows the player's picture scaled to fit, centred.
class PlayerView : public QWidget {
public:
    explicit PlayerView(QWidget* parent = nullptr);
    VideoPlayer* player() const { return player_; }
    void set_player(VideoPlayer* p);
    // Where the picture is drawn, in the view's space; empty without a player item.
    QRectF videoBounds() const;
    std::function<void()> on_resized;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    VideoPlayer* player_ = nullptr;
};

class My_OCRViewController : public QWidget, public ViewController_Delegate, public OCRCropView_Delegate {
public:
    explicit My_OCRViewController(QWidget* parent = nullptr);
    ~My_OCRViewController() override;

    // The sibling controllers of the window (either may be null).
    void link_sibling_controllers(OCRTooleViewController* tools, My_srtedit_vc* editor);
    // Loads the job's media into the player; when it is ready, or has failed
    // to load (after 0.2 s), the controls are filled from the job.
    void load_video(std::shared_ptr<My_video_subORC> job);
    void apply_job_to_ui();
    void time_tick(const MediaTime& t);
    // Player keys: L, J, K, space, left, right; the window makes them
    // shortcuts. True when handled.
    bool handle_key(QKeyEvent* event);
    bool handle_key(Qt::Key key);
    static constexpr Qt::Key kPlayerKeys[] = {Qt::Key_L, Qt::Key_J, Qt::Key_K, Qt::Key_Space, Qt::Key_Left, Qt::Key_Right};
    void step_seconds(double delta);
    void update_range_labels();

    // ViewController_Delegate
    void commit_settings() override;
    void toggle_play() override;
    void engine_changed(enumIdentification_engine engine) override;
    void save_and_close() override;
    // The window is closing, by whatever means: the settings reach the job
    // and the player stops.
    void window_closing();
    void start_preview() override;
    void set_time_range_from_view(double start_fraction, double end_fraction) override;
    void seek_to_fraction(double fraction) override;
    std::shared_ptr<My_video_subORC> job() const override { return my_orc; }
    // OCRCropView_Delegate
    void update_crop_hint() override;

    std::optional<QRectF> view_rect_to_video() const;
    std::optional<QRectF> video_rect_to_view(const QRectF& pixels) const;
    // Commits, then recognises the frame at the current time; none without a
    // job or with a crop rectangle under one pixel (alert).
    std::optional<FramePreview> run_preview();

    VideoPlayer* player() const { return player_.get(); }

    OCRTooleViewController* ocrToole_vc = nullptr;
    My_srtedit_vc* my_srtedit_vc = nullptr;
    PlayerView* avpview = nullptr;
    My_OCRCropView* myview = nullptr;
    std::shared_ptr<const MediaAsset> asset;
    MediaTimeRange timeRange = MediaTimeRange::make(MediaTime::zero(), MediaTime::zero());
    MediaTime nowtime = MediaTime::zero();
    std::shared_ptr<My_video_subORC> my_orc;
    QLabel* ts_NSTextField = nullptr;
    QLabel* media_failure = nullptr; // what failed, when the media does not load
    // Runs after each filling of the controls from the job (tests).
    std::function<void()> on_ready;

private:
    void finish_preview();
    // What the tool panel showed of the job when it was filled or last
    // committed; a commit writes only what differs from it.
    struct ShownSettings {
        qint64 interval;
        enumIdentification_engine engine;
        QString language;
    };
    void remember_shown_settings();
    std::optional<ShownSettings> shown_;
    bool filled_from_job_ = false;
    std::unique_ptr<PlayerSound> sound_; // before the player: it outlives the player's callbacks
    std::unique_ptr<VideoPlayer> player_;
    std::shared_ptr<dispatch::Group> group_ = std::make_shared<dispatch::Group>();
    std::unique_ptr<dispatch::Queue> queue_;
};
