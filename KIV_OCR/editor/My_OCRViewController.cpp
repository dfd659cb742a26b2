/*
 * Runs the player pane. PlayerView paints the current frame into the fitted picture bounds, and
 * the crop overlay sits on it as a same-sized child, kept there by the view's on_resized hook.
 * load_video builds a new player and sound for the job's asset. The player's status observer then
 * fills the tool panel, timeline, range and crop from the job 0.2 s later, and a periodic observer
 * follows the play time. User changes reach the job only through commit_settings, which preview
 * and window closing call first. Preview hops through the pane's queue back to the main thread.
 */
#include "editor/My_OCRViewController.h"

#include "editor/My_srtedit_vc.h"
#include "editor/PlayerSound.h"
#include "editor/My_tilmlinView.h"
#include "editor/OCRTooleViewController.h"
#include "editor/ScaledImageView.h"
#include "editor/crop_mapping.h"
#include "editor/editor_panels.h"
#include "recognition/media_failure_text.h"
#include "recognition/srt_output.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QSlider>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

// --- player view

PlayerView::PlayerView(QWidget* parent) : QWidget(parent)
{
    setMinimumSize(160, 90);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::black);
    setPalette(pal);
}

void PlayerView::set_player(VideoPlayer* p)
{
    player_ = p;
    update();
}

QRectF PlayerView::videoBounds() const
{
    // An empty rectangle stands for having no picture. The crop overlay then neither rescales its
    // frame nor treats a frame as covering the picture.
    if (!player_ || !player_->has_current_item())
        return {};
    return fit_video_bounds(QSizeF(size()), player_->presentation_size());
}

void PlayerView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    if (!player_)
        return;
    const QImage frame = player_->current_frame();
    if (!frame.isNull())
        p.drawImage(videoBounds(), frame);
}

void PlayerView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (on_resized)
        on_resized();
}

// --- pane

My_OCRViewController::My_OCRViewController(QWidget* parent)
    : QWidget(parent),
      queue_(std::make_unique<dispatch::Queue>(QStringLiteral("com.My_OCRViewController.preview"),
                                               dispatch::Queue::Kind::Concurrent))
{
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    avpview = new PlayerView(this);
    box->addWidget(avpview, 1);
    // The overlay is a child of the player view, so it paints above the picture and shares its
    // coordinates. Crop frame values are therefore in player view space.
    myview = new My_OCRCropView(avpview);
    myview->setGeometry(avpview->rect());
    ts_NSTextField = new QLabel(editor_text("请用鼠标在屏幕上绘制字幕区域"), avpview);
    ts_NSTextField->setStyleSheet(QStringLiteral("color: yellow; background: transparent;"));
    ts_NSTextField->setAttribute(Qt::WA_TransparentForMouseEvents);
    ts_NSTextField->move(8, 8);
    ts_NSTextField->adjustSize();
    // Over the empty player when the media does not load: what failed.
    media_failure = new QLabel(avpview);
    media_failure->setObjectName(QStringLiteral("media_failure"));
    media_failure->setAlignment(Qt::AlignCenter);
    media_failure->setWordWrap(true);
    media_failure->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    media_failure->setAttribute(Qt::WA_TransparentForMouseEvents);
    media_failure->hide();
    // On each resize of the player view, the overlay is resized to cover it, the settled crop
    // frame is rescaled to the new picture bounds, and the failure text is re-centred with a
    // 24-point margin.
    avpview->on_resized = [this] {
        myview->setGeometry(avpview->rect()); // the overlay covers the player view exactly
        myview->follow_video_bounds();
        media_failure->setGeometry(avpview->rect().adjusted(24, 24, -24, -24));
    };
    myview->delegate = this;
    myview->avpview = avpview;
    // With the initial zero range this returns at once, so no labels are filled yet.
    update_range_labels();
}

My_OCRViewController::~My_OCRViewController()
{
    // The preview hop holds only a guarded pointer; let it finish first.
    queue_->wait_idle();
}

void My_OCRViewController::link_sibling_controllers(OCRTooleViewController* tools, My_srtedit_vc* editor)
{
    // Makes this pane the delegate of the tool panel and of its two timeline views, and links the
    // editor back. A null panel or editor is simply not linked.
    ocrToole_vc = tools;
    if (tools) {
        tools->my_vc_Delegate = this;
        tools->mytimeview->ZzRect->my_vc_Delegate = this;
        tools->mytimeview->timeRangeView->my_vc_Delegate = this;
    }
    my_srtedit_vc = editor;
    if (editor)
        editor->my_ocr_vc = this;
}

void My_OCRViewController::load_video(std::shared_ptr<My_video_subORC> job)
{
    my_orc = std::move(job);
    // A new job is not yet in the controls, so commit_settings writes nothing until the new item's
    // status arrives.
    filled_from_job_ = false;
    shown_.reset();
    asset = my_orc ? my_orc->in_assset() : nullptr;
    // The view drops the old player before that player is destroyed, so a repaint in between never
    // reaches a deleted player.
    avpview->set_player(nullptr);
    player_.reset();
    sound_ = std::make_unique<PlayerSound>(asset);
    player_ = std::make_unique<VideoPlayer>(asset);
    VideoPlayer* p = player_.get();
    QPointer<My_OCRViewController> self(this);
    media_failure->hide();
    // The delayed call checks both self and that player_ is still p. After another load_video, a
    // late status from the old player finds a different player_ and does nothing.
    p->set_status_observer([self, p](VideoPlayer::ItemStatus status) {
        // Media that cannot be loaded still shows the job's settings, so
        // that a commit keeps them (the player's parts stay empty), and says
        // what failed.
        if (status == VideoPlayer::ItemStatus::Unknown)
            return;
        if (status == VideoPlayer::ItemStatus::Failed && self) {
            self->media_failure->setText(media_failure_text(p->asset()));
            self->media_failure->setGeometry(self->avpview->rect().adjusted(24, 24, -24, -24));
            self->media_failure->show();
            self->media_failure->raise();
        }
        QTimer::singleShot(200, self, [self, p] {
            if (!self || self->player_.get() != p)
                return;
            self->apply_job_to_ui();
            if (self->my_srtedit_vc && self->my_srtedit_vc->window())
                self->my_srtedit_vc->srt_edit_TableView->setFocus();
            if (self->on_ready)
                self->on_ready();
        });
    });
    // Ticks every half second: 500000000 over a timescale of 1000000000.
    p->set_periodic_time_observer(MediaTime::make(500000000, 1000000000), [this](const MediaTime& t) { time_tick(t); });
    p->set_frame_observer([this] { avpview->update(); });
    // The clock observer is hooked only when sound is available, so the sound follows the player's
    // rate and time changes.
    if (sound_->available())
        p->set_clock_observer([s = sound_.get()](double rate, const MediaTime& t) { s->clock_changed(rate, t); });
    avpview->set_player(p);
}

void My_OCRViewController::apply_job_to_ui()
{
    if (my_orc) {
        // Set first: from here on, commit_settings may write the user's changes into this job.
        filled_from_job_ = true;
        if (ocrToole_vc) {
            ocrToole_vc->load_from_job(my_orc);
            ocrToole_vc->avpview = avpview;
            ocrToole_vc->set_interval(my_orc->frameNumber_orc());
            // Taken right after the panel is loaded, so shown_ holds the job's values as the
            // controls show them.
            remember_shown_settings();
        }
        if (player_ && player_->has_current_item() && ocrToole_vc) {
            ocrToole_vc->mytimeview->all_time = player_->duration();
            ocrToole_vc->mytimeview->timeRangeView->all_time = player_->duration();
        }
        // Only a job with a stored range replaces the pane's working range; otherwise the range
        // stays as it was.
        if (const auto range = my_orc->timeRange()) {
            timeRange = *range;
            update_range_labels();
            if (ocrToole_vc) {
                ocrToole_vc->mytimeview->timeRangeView->timeRange = *range;
                ocrToole_vc->mytimeview->timeRangeView->layout_range_handles();
            }
            update_range_labels();
        }
        if (player_)
            player_->seek(my_orc->log_nowtime());
        // Placed for the speech engine too (the overlay is hidden then), so
        // that switching to a text engine shows the job's crop.
        if (const auto r = video_rect_to_view(my_orc->cropRect())) {
            myview->myRect->set_frame_rect(*r);
            // Settling the frame against the current bounds lets follow_video_bounds rescale it on
            // later resizes.
            myview->oldSize = avpview->videoBounds();
            myview->oldRect = *r;
        }
    }
    update_crop_hint();
}

void My_OCRViewController::time_tick(const MediaTime& t)
{
    if (!player_ || !player_->has_current_item())
        return;
    nowtime = t;
    if (my_srtedit_vc && my_srtedit_vc->ls_my_ocr) {
        // Scrolls the editor to the first item whose in and out times include t, both ends
        // inclusive. A time between items scrolls nothing.
        if (const auto items = my_srtedit_vc->ls_my_ocr->my_sub_ok_list()) {
            for (int i = 0; i < items->size(); ++i) {
                if (items->at(i)->in_time <= t && items->at(i)->out_time >= t) {
                    my_srtedit_vc->scroll_to_row(i);
                    break;
                }
            }
        }
    }
    if (ocrToole_vc) {
        ocrToole_vc->mytimeview->all_time = player_->duration();
        ocrToole_vc->mytimeview->timeRangeView->all_time = player_->duration();
        ocrToole_vc->mytimeview->set_now_time(t);
        ocrToole_vc->now_time_TextField->setText(display_time_of(t));
    }
}

bool My_OCRViewController::handle_key(QKeyEvent* event)
{
    return handle_key(Qt::Key(event->key()));
}

bool My_OCRViewController::handle_key(Qt::Key key)
{
    VideoPlayer* p = avpview->player(); // none once the window was saved and closed
    switch (key) {
    case Qt::Key_L:
        // Rate steps by 1 per press, through zero into reverse: from 1, L gives 2, and from 0, J
        // gives -1. The key counts as handled even without a player.
        if (p)
            p->set_rate(p->rate() + 1.0);
        return true;
    case Qt::Key_J:
        if (p)
            p->set_rate(p->rate() - 1.0);
        return true;
    case Qt::Key_K:
    case Qt::Key_Space:
        toggle_play();
        return true;
    case Qt::Key_Left:
        step_seconds(-5.0);
        return true;
    case Qt::Key_Right:
        step_seconds(5.0);
        return true;
    default:
        return false;
    }
}

void My_OCRViewController::toggle_play()
{
    VideoPlayer* p = avpview->player();
    if (!p)
        return;
    // A rate of zero means paused.
    if (p->rate() == 0)
        p->play();
    else
        p->pause();
}

void My_OCRViewController::step_seconds(double delta)
{
    if (!player_ || !player_->has_current_item())
        return;
    const MediaTime dur = player_->duration();
    // Seeks on the duration's own timescale when it is numeric and positive, otherwise on a
    // timescale of 1. From 12.3 s, a step of 5 asks for 17.3 s.
    const int32_t scale = dur.is_numeric() && dur.timescale > 0 ? dur.timescale : 1;
    player_->seek(MediaTime::from_seconds(player_->current_time().seconds() + delta, scale));
}

void My_OCRViewController::seek_to_fraction(double fraction)
{
    if (!player_ || !player_->has_current_item())
        return;
    // The fraction applies to the duration at timescale 600: 0.25 of 120 s seeks to 30 s.
    player_->seek(MediaTime::from_seconds(player_->duration().seconds() * fraction, 600));
}

void My_OCRViewController::set_time_range_from_view(double start_fraction, double end_fraction)
{
    if (!player_ || !player_->has_current_item())
        return;
    const double d = player_->duration().seconds();
    const MediaTime start = MediaTime::from_seconds(d * start_fraction, 600);
    const MediaTime end = MediaTime::from_seconds(d * end_fraction, 600);
    // Stored as a start and a length: fractions 0.1 and 0.4 of 100 s give start 10 s and duration
    // 30 s. Only the working copy changes; the job gets it on commit.
    timeRange = MediaTimeRange::make(start, end - start);
    update_range_labels();
}

void My_OCRViewController::update_range_labels()
{
    const MediaTime end = timeRange.start + timeRange.duration;
    // A zero start with a zero end is the unset initial range, so the labels keep what they show.
    if (timeRange.start == MediaTime::zero() && end == MediaTime::zero())
        return;
    if (!ocrToole_vc)
        return;
    ocrToole_vc->in_time_TextField->setText(display_time_of(timeRange.start));
    ocrToole_vc->out_time_TextField->setText(display_time_of(end));
}

void My_OCRViewController::engine_changed(enumIdentification_engine engine)
{
    // The overlay is hidden for the speech engine, but its frame stays and shows again when a text
    // engine is chosen.
    myview->setVisible(engine != enumIdentification_engine::whisperCPP);
    update_crop_hint();
}

std::optional<QRectF> My_OCRViewController::view_rect_to_video() const
{
    if (!player_ || !player_->has_current_item())
        return std::nullopt;
    // Maps the overlay frame from player view space to video pixels, through the fitted bounds and
    // the presentation size.
    return crop_view_to_video(myview->myRect->frame_rect(), avpview->videoBounds(), player_->presentation_size());
}

std::optional<QRectF> My_OCRViewController::video_rect_to_view(const QRectF& pixels) const
{
    if (!player_ || !player_->has_current_item())
        return std::nullopt;
    return crop_video_to_view(pixels, avpview->videoBounds(), player_->presentation_size());
}

void My_OCRViewController::update_crop_hint()
{
    // The hint asks for a drag exactly when the next drag draws a new frame.
    const bool speech = ocrToole_vc && ocrToole_vc->mainType_obj().selected_engine == enumIdentification_engine::whisperCPP;
    // Without a picture there is nothing to draw on.
    const bool failed = player_ && player_->status() == VideoPlayer::ItemStatus::Failed;
    ts_NSTextField->setVisible(!speech && !failed && myview->awaits_new_frame());
}

void My_OCRViewController::remember_shown_settings()
{
    // Callers reach this only with a tool panel present.
    const MyIdentification_engine& e = ocrToole_vc->mainType_obj();
    shown_ = ShownSettings{ocrToole_vc->interval(), e.selected_engine, e.selected_recognitionLanguages};
}

void My_OCRViewController::commit_settings()
{
    // Until the controls show the job they hold nothing of the user's.
    if (!my_orc || !filled_from_job_)
        return;
    // Interval, engine and language reach the job only when the user changed
    // them from what was shown of the job: controls that were never filled
    // (or cannot show the job's value) must not overwrite it.
    if (ocrToole_vc && shown_) {
        const MyIdentification_engine& e = ocrToole_vc->mainType_obj();
        if (ocrToole_vc->interval() != shown_->interval)
            my_orc->set_frameNumber_orc(ocrToole_vc->interval());
        if (e.selected_engine != shown_->engine || e.selected_recognitionLanguages != shown_->language)
            my_orc->apply_engine_settings(e);
        // Re-taken after writing, so the next commit compares against what has now reached the
        // job.
        remember_shown_settings();
    }
    if (!player_ || !player_->has_current_item())
        return; // no media loaded: neither crop nor range
    // A file without pictures (audio) has no crop to take, and the speech
    // engine reads none: the job keeps its crop for the text engines.
    const bool text_engine = !ocrToole_vc || ocrToole_vc->mainType_obj().selected_engine != enumIdentification_engine::whisperCPP;
    // An empty frame is never a crop: the job keeps the one it has.
    if (text_engine)
        if (const auto crop = view_rect_to_video(); crop && crop->width() >= 1 && crop->height() >= 1)
            my_orc->set_cropRect(*crop);
    // The range is written on every commit that has a loaded item, whether it changed or not.
    my_orc->set_timeRange(timeRange);
    my_orc->trim_sub_list();
}

void My_OCRViewController::save_and_close()
{
    // Closing commits (see window_closing), whichever way the window is closed.
    if (QWidget* w = window())
        w->close();
}

void My_OCRViewController::window_closing()
{
    // Commits before the view lets go of the player, since the crop and range are taken only while
    // the item is loaded.
    commit_settings();
    if (player_)
        player_->pause();
    // Detached from the view, so player keys find no player after closing.
    avpview->set_player(nullptr);
}

void My_OCRViewController::start_preview()
{
    if (ocrToole_vc)
        ocrToole_vc->yl_NSProgressIndicator->show();
    // The hop through the pane's own queue lets the spinner show before the
    // main thread gets busy with the recognition.
    QPointer<My_OCRViewController> self(this);
    queue_->async(
        [self] {
            dispatch::main_async([self] {
                if (self)
                    self->finish_preview();
            });
        },
        group_);
}

void My_OCRViewController::finish_preview()
{
    const auto result = run_preview();
    if (ocrToole_vc && result) {
        if (result->image)
            ocrToole_vc->testimage->set_image(*result->image);
        if (result->sub) {
            QString text;
            for (const QString& line : result->sub->text_list)
                text += QLatin1Char('\n') + line;
            ocrToole_vc->test_sub_TextField->setPlainText(text);
        }
    }
    if (ocrToole_vc)
        ocrToole_vc->yl_NSProgressIndicator->hide();
}

std::optional<FramePreview> My_OCRViewController::run_preview()
{
    // The PP-OCR pipeline takes one call at a time: no preview beside a run.
    if (my_orc && my_orc->is_run_in_flight()
        && my_orc->engine_type_obj().selected_engine == enumIdentification_engine::pp_OCRCPP) {
        editor_panels().alert(window(), QMessageBox::Warning, editor_text("正在识别"),
                              editor_text("PaddleOCR正在识别这个任务，识别结束或停止后才能预览。"), editor_text("确定"));
        return std::nullopt;
    }
    // Commits first, so the crop just drawn on the overlay is the one read back from the job
    // below.
    commit_settings();
    if (!my_orc)
        return std::nullopt;
    const QRectF crop = my_orc->cropRect();
    // The negated comparisons also reject a NaN width or height.
    if (!(crop.width() >= 1) || !(crop.height() >= 1)) {
        editor_panels().alert(window(), QMessageBox::Critical, editor_text("错误"),
                              editor_text("请用鼠标在屏幕上绘制字幕区域") + QLatin1Char('\n') + editor_text("没有绘制裁剪区域"),
                              QStringLiteral("OK"));
        return std::nullopt;
    }
    // Recognises the frame at nowtime, the last time the periodic observer reported.
    return my_orc->preview_frame_ocr(nowtime);
}
