// The recognition job of one media file: the asset, the recognition settings
// (time range, crop rectangle, frame interval, engine, languages), the state of
// its runs, the frame results and the subtitle items, and the queue its runs
// execute on. Made with make_shared (a run keeps its job alive).
//
// Threads: a run writes status, progress, log time, results and items on the
// job's queue while the windows read them on the main thread. Status, progress
// and the cancel flag are atomics; everything else is guarded by one mutex and
// handed out as copies. Frame results and items are immutable: a copied list
// stays as it was while the project file encodes it.
#pragma once

#include "platform/dispatch.h"
#include "platform/media_asset.h"
#include "recognition/MyIdentification_engine.h"
#include "recognition/My_sub_ok.h"

#include <QColor>
#include <QImage>
#include <QMutex>
#include <QRectF>
#include <QStringList>
#include <QUrl>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class DelegateHandle;
class KeyedArchiver;
class KeyedUnarchiver;
class MyWhisperObj;
class PagixOCRAdapter;
class zokSleepDelegate;
struct TextRecognitionResult;

// Values of a job's status (those of an export session's status).
enum job_status : qint64 {
    status_unknown = 0,
    status_waiting = 1,
    status_exporting = 2,
    status_completed = 3,
    status_failed = 4,
    status_cancelled = 5,
};

// What a single-frame preview shows: the cropped picture at the time, and what
// the selected engine read in it.
struct FramePreview {
    std::optional<QImage> image;
    my_sub_ptr sub; // none: nothing was read (speech engine, failed request)
};

// The engines a media file allows: the two text engines for video, speech for audio.
QList<enumIdentification_engine> engines_for_asset(const std::shared_ptr<const MediaAsset>& asset);

class My_video_subORC : public std::enable_shared_from_this<My_video_subORC> {
public:
    static constexpr const char* kClassName = "KIV_OCR.My_video_subORC";
    static constexpr qint64 kDefaultFrameInterval = 5;

    // The job of the media file at a local path (an empty path gives an asset without tracks).
    static std::shared_ptr<My_video_subORC> init_path(const QString& path);
    // The job of an opened asset.
    static std::shared_ptr<My_video_subORC> init_url(std::shared_ptr<const MediaAsset> asset);
    // The job as a project file stored it; never fails, missing keys keep defaults.
    static std::shared_ptr<My_video_subORC> decode(const KeyedUnarchiver& coder);
    // The same without opening the media file: the job keeps the stored URL
    // (and writes it back) until it is given an asset. For a reader that
    // opens the media itself, later or elsewhere (a project's tasks).
    static std::shared_ptr<My_video_subORC> decode_without_media(const KeyedUnarchiver& coder);
    KeyedArchiver encode() const;

    ~My_video_subORC();
    My_video_subORC(const My_video_subORC&) = delete;
    My_video_subORC& operator=(const My_video_subORC&) = delete;

    // --- settings operations
    void load_asset(const QUrl& url);
    void crop_to_full_frame(const std::shared_ptr<const MediaAsset>& asset);
    std::optional<QSizeF> video_natural_size() const;
    void add_available_engines();
    void configure_engine_by_tracks();
    bool apply_engine_settings(const MyIdentification_engine& engine);
    void trim_sub_list();
    void reset_job();

    // --- runs (bodies in My_video_subORC_run.cpp and My_video_subORC_preview.cpp)
    // Starts a run on the job's queue and returns at once: the speech run when
    // the engine model has whisperCPP selected, the frame run otherwise. Empties
    // the frame results and the items and clears the cancel flag. Every run
    // reports task_did_complete exactly once. Refused (false, nothing changed)
    // while a run of this job is in flight.
    bool start_run();
    // From start_run until the run has settled its results (set just before
    // its completion report).
    bool is_run_in_flight() const { return run_in_flight_.load(); }
    // Stop request: a frame run ends as cancelled at its next frame, a speech
    // run before its next 30-second window.
    void cancel_run();
    // Recognises the one frame shown at `t`, cut to the crop rectangle, with the
    // selected engine, on the calling thread. The platform engine appends its
    // frame result to sub_list as a run does; PP-OCR's result is only returned.
    FramePreview preview_frame_ocr(const MediaTime& t);
    // The job's PP-OCR adapter, made and loaded with the chosen model when the
    // job has none; an adapter it has loads its model anew when the files were
    // replaced, and leaves an earlier failed recognition behind.
    std::shared_ptr<PagixOCRAdapter> ensure_pagixOCRAdapter();
    // Whether a frame run lets a sampled frame whose subtitle band is, pixel
    // for pixel, that of the last frame read take that frame's recognition
    // instead of reading it again (not stored in project files). On by
    // default: the items are exactly those of reading every sampled frame.
    bool reuse_unchanged_frames() const { return reuse_unchanged_frames_.load(); }
    void set_reuse_unchanged_frames(bool on) { reuse_unchanged_frames_.store(on); }
    // The sampled frames of the last frame run: read by the engine, and given
    // an earlier frame's recognition.
    struct FrameRunCounts {
        qint64 recognised = 0;
        qint64 reused = 0;
        qint64 decoded = 0; // frames the decoder gave, sampled or not
    };
    FrameRunCounts frame_run_counts() const;

    // --- fields
    std::shared_ptr<const MediaAsset> in_assset() const;
    // Only the asset: range, engines and results stay as they are (a project
    // whose media file was found at another place).
    void set_in_assset(std::shared_ptr<const MediaAsset> asset);
    std::optional<MediaTimeRange> timeRange() const;
    void set_timeRange(std::optional<MediaTimeRange> range);
    MediaTime log_nowtime() const;
    void set_log_nowtime(MediaTime t);
    float out_progress() const { return out_progress_.load(); }
    // Stores the progress and reports task_did_progress.
    void set_out_progress(float p);
    // The place where the speech recogniser writes its fraction during a run (no report).
    std::atomic<float>& out_progress_cell() { return out_progress_; }
    std::optional<QUrl> out_url_obj() const;
    void set_out_url_obj(std::optional<QUrl> url);
    MediaTime raw_duration() const;
    qint64 status() const { return status_.load(); }
    void set_status(qint64 s)
    {
        if (status_.exchange(s) != s)
            note_change();
    }
    QString out_info_str() const;
    void set_out_info_str(const QString& s);
    qint64 frameNumber_orc() const { return frameNumber_orc_.load(); }
    // An interval below 1 cannot select frames: it becomes the default, 5.
    void set_frameNumber_orc(qint64 n);
    QRectF cropRect() const;
    // Stores the rectangle (one that is not finite counts as none drawn) and reports refresh_task_rows.
    void set_cropRect(const QRectF& r);
    QStringList recognitionLanguages() const;
    void set_recognitionLanguages(const QStringList& l);
    my_sub_ptr new_sub() const;
    void set_new_sub(my_sub_ptr s);
    my_sub_list_t sub_list() const;
    void set_sub_list(my_sub_list_t l);
    void append_sub(my_sub_ptr s);
    std::optional<My_sub_ok_list_t> my_sub_ok_list() const;
    void set_my_sub_ok_list(std::optional<My_sub_ok_list_t> l);
    // Counts the changes of the item list: every assignment, reset and edit.
    // A window showing the items compares it to know when to show them anew.
    quint64 my_sub_ok_list_generation() const { return my_sub_ok_list_generation_.load(); }
    struct SubOkListState {
        std::optional<My_sub_ok_list_t> items;
        quint64 generation = 0;
    };
    // Counts the changes of everything a project file stores of the job
    // (settings, status, progress, results, items): it moves whenever what an
    // encode gives would differ, and only then.
    quint64 change_count() const { return change_count_.load(); }
    // The list and its change count, read together.
    SubOkListState my_sub_ok_list_state() const;
    // A user's change of the items, made in one step under the job's lock:
    // `change` gets a copy of the list and returns whether it changed it; the
    // copy then replaces the list. Refused (none, `change` not called) while a
    // run is in flight, whose end replaces the list. Gives the list as the
    // change left it. `change` must not call the job.
    std::optional<SubOkListState>
    edit_my_sub_ok_list(const std::function<bool(std::optional<My_sub_ok_list_t>&)>& change);
    bool is_cancelled() const { return is_cancelled_.load(); }
    void set_is_cancelled(bool c) { is_cancelled_.store(c); }
    // The delegate, null when none or when it has closed its handle.
    zokSleepDelegate* delegate() const;
    // Keeps the delegate's handle (none: no reports).
    void set_delegate(zokSleepDelegate* d);
    std::optional<QColor> tagColor() const;
    void set_tagColor(std::optional<QColor> c);
    qint64 version() const;
    qint64 Identification_engine() const;
    void set_Identification_engine(qint64 e);
    qint64 Subtype() const;
    MyWhisperObj* whisperCPP_obj() const { return whisperCPP_obj_.load(); }
    void set_whisperCPP_obj(MyWhisperObj* w) { whisperCPP_obj_.store(w); }
    // The engine model: read and changed on the main thread (tool panel), read by runs.
    MyIdentification_engine& engine_type_obj() { return *engine_type_obj_; }
    const MyIdentification_engine& engine_type_obj() const { return *engine_type_obj_; }
    std::shared_ptr<PagixOCRAdapter> pagixOCRAdapter() const;
    void set_pagixOCRAdapter(std::shared_ptr<PagixOCRAdapter> a);
    bool isRun_Completed_to_saveSRT() const { return isRun_Completed_to_saveSRT_.load(); }
    void set_isRun_Completed_to_saveSRT(bool b) { isRun_Completed_to_saveSRT_.store(b); }

    dispatch::Queue& queue() { return *queue_; }
    dispatch::Group& group() { return *group_; }

    // Delegate calls, skipped without a delegate.
    void report_refresh_task_rows();
    void report_task_did_progress();
    void report_task_did_complete();

private:
    My_video_subORC();
    void run_body(enumIdentification_engine engine);
    void run_ocr(enumIdentification_engine engine);
    void run_whisper();
    void progress_ticker(quint64 generation);
    // Final status, items and SRT file of a run that got past its start. The
    // completion report follows in run_body, once for every path. A run that
    // ended early (its media could not be read to the end) fails, and still
    // keeps the items of what it read; `note` is the run's own reason text
    // (where it stopped, what damage it skipped), recorded unless it was
    // stopped or failed otherwise.
    void finish_run(bool ended_early = false, const QString& note = {});
    // Reads an image with the platform engine (the job's languages, accurate
    // level) on the calling thread, hands the outcome to vision_completion and
    // returns it.
    TextRecognitionResult vision_request(const QImage& image, const MediaTime& t);
    // Appends the frame result of a performed platform request (none when it
    // failed: logged).
    void vision_completion(const TextRecognitionResult& result, const MediaTime& t);
    void take_asset(std::shared_ptr<const MediaAsset> asset); // asset, range, trim, duration
    void note_change() { ++change_count_; }
    std::shared_ptr<DelegateHandle> delegate_handle() const;

    mutable QMutex mutex_;
    std::shared_ptr<const MediaAsset> in_assset_;
    std::optional<QUrl> unopened_url_; // the stored URL while no asset has been given (decode_without_media)
    std::optional<MediaTimeRange> timeRange_;
    MediaTime log_nowtime_ = MediaTime::zero();
    std::atomic<float> out_progress_{0};
    std::optional<QUrl> out_url_obj_;
    MediaTime raw_duration_ = MediaTime::zero();
    std::atomic<qint64> status_{status_unknown};
    QString out_info_str_;
    std::atomic<qint64> frameNumber_orc_{kDefaultFrameInterval};
    QRectF cropRect_;
    QStringList recognitionLanguages_{QStringLiteral("zh-Hans")};
    my_sub_ptr new_sub_;
    my_sub_list_t sub_list_;
    std::optional<My_sub_ok_list_t> my_sub_ok_list_;
    std::atomic<quint64> my_sub_ok_list_generation_{0}; // written under mutex_
    std::atomic<quint64> change_count_{0};
    std::shared_ptr<dispatch::Group> group_;
    std::atomic<bool> is_cancelled_{false};
    mutable std::mutex delegate_mutex_;       // guards delegate_ (reports are made without it)
    std::shared_ptr<DelegateHandle> delegate_;
    std::optional<QColor> tagColor_;
    qint64 version_ = 1;
    qint64 Identification_engine_ = 0;
    qint64 Subtype_ = 0;
    std::atomic<MyWhisperObj*> whisperCPP_obj_{nullptr};
    std::unique_ptr<MyIdentification_engine> engine_type_obj_;
    std::shared_ptr<PagixOCRAdapter> pagixOCRAdapter_;
    std::atomic<bool> isRun_Completed_to_saveSRT_{false};
    std::atomic<bool> run_in_flight_{false};
    std::atomic<bool> reuse_unchanged_frames_{true};
    FrameRunCounts frame_run_counts_; // guarded by mutex_
    std::atomic<quint64> run_generation_{0}; // counts runs; a ticker stops when it changes
    std::mutex adapter_mutex_;                // one adapter made at a time (run and preview)
    // Last, so that it is destroyed first: its destructor waits for queued work.
    std::unique_ptr<dispatch::Queue> queue_;
};

using My_video_subORC_ptr = std::shared_ptr<My_video_subORC>;
