// Runs of a recognition job on real files made by ffmpeg, with the real
// engines (Tesseract, the built-in PP-OCR model): which frames are
// recognised, how every kind of run ends and reports, the single-frame
// preview, and end to end from burnt-in subtitles to items and an SRT file.
#include "platform/dispatch.h"
#include "platform/user_defaults.h"
#include "recognition/MyWhisperObj.h"
#include "recognition/My_video_subORC.h"
#include "recognition/PagixOCRAdapter.h"
#include "recognition/WhisperCPPModels_Download.h"
#include "recognition/ppocr_alerts.h"
#include "recognition/recognition_keys.h"
#include "recognition/recognition_workers.h"
#include "recognition/speech_alerts.h"
#include "recognition/srt_output.h"
#include "recognition/zokSleepDelegate.h"

#include "burnt_subtitles.h"
#include "damaged_media.h"
#include "recognition_runs.h"
#include "test_media.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

using namespace std::chrono_literals;

namespace {

// Drives whole recognition runs of My_video_subORC jobs over media files made with ffmpeg, and
// checks what each run leaves behind: the sampled frame times, the status and reason text, the
// progress reports, the merged items and the SRT file. The RunTest fixture points the settings at
// a scratch folder and installs counting alert sinks in SetUp. watch hands each job a RunRecorder
// delegate that the fixture owns, and run starts a run and blocks until exactly one completion is
// reported. TearDown waits on every watched job's group before detaching its delegate, so no
// worker can report into a recorder that is being destroyed.
const QString kBuiltin = QStringLiteral(KIV_BUILTIN_MODEL_DIR);

// Counts the PP-OCR not-ready alerts. PPOCRNotReadyFailsWithTheLibrarysText expects one alert per
// failed run and one more for the preview that follows it.
struct RecordingPPOCRAlerts : PPOCRAlerts {
    std::atomic<int> not_ready_count{0};
    void not_ready(const std::shared_ptr<PagixOCRAdapter>&) override { ++not_ready_count; }
};

// Makes a 64×48 all-black H.264 clip of the given length at 25 fps. The frame count is part of the
// file name, so each length gets its own file. Black frames hold no text, so every sampled frame
// yields an empty text list, which the sampling test relies on.
QString black_video(int frames)
{
    return kivtest::make_media(QString("run_black_%1.mp4").arg(frames),
                               {"-f", "lavfi", "-i", "color=black:size=64x48:rate=25", "-frames:v",
                                QString::number(frames), "-c:v", "libx264", "-pix_fmt", "yuv420p"});
}

QString audio_only()
{
    // A 3-second AAC tone with no video stream, used for the "No video track" ending and the
    // missing speech model ending.
    return kivtest::make_media("run_audio.m4a", {"-f", "lavfi", "-i", "sine=frequency=440:duration=3", "-c:a", "aac"});
}

// Portrait picture (360×640 upright) stored as a landscape 640×360 track with a
// quarter-turn display matrix; the text sits in the upright picture's bottom band.
QString rotated_video()
{
    // The text is drawn on an upright 360×640 picture at y=575 and then turned to landscape by
    // transpose=1. The crop 0,540,360,100 used later therefore only covers the text once the job
    // has turned the picture upright again.
    const QString landscape = kivtest::make_media(
        "run_rot_src.mp4",
        {"-f", "lavfi", "-i", "color=black:size=360x640:rate=25:duration=1", "-vf",
         "drawtext=fontfile=/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc:text='KIV 42':fontcolor=white:"
         "fontsize=56:x=(w-tw)/2:y=575,transpose=1",
         "-c:v", "libx264", "-pix_fmt", "yuv420p"});
    // Stream copy only re-muxes the track, adding rotate=90 metadata without re-encoding, so the
    // stored pixels stay landscape.
    return kivtest::make_media("run_rot90.mp4", {"-i", landscape, "-c", "copy", "-metadata:s:v", "rotate=90"});
}

std::shared_ptr<My_video_subORC> job_for(const QString& path, enumIdentification_engine engine)
{
    // The engine is set in two places, selected_engine and set_Identification_engine.
    // PreviewByEngine later changes only selected_engine to switch the engine used by the preview.
    auto job = My_video_subORC::init_url(MediaAsset::open(QUrl::fromLocalFile(path)));
    job->engine_type_obj().selected_engine = engine;
    job->set_Identification_engine(qint64(engine));
    return job;
}

QList<double> frame_seconds(const My_video_subORC& job)
{
    // Collects the time of every frame result in list order, in seconds, for comparison with
    // at_25.
    QList<double> out;
    for (const my_sub_ptr& s : job.sub_list())
        out << s->time.seconds();
    return out;
}

QList<double> at_25(const QList<int>& frames)
{
    // Turns frame indices into seconds at the clips' 25 fps. For example, frame 55 becomes 2.2 s.
    QList<double> out;
    for (int f : frames)
        out << f / 25.0;
    return out;
}

bool same_times(const QList<double>& a, const QList<double>& b)
{
    // Order matters: the lists must be the same length, and each pair must agree within 1e-9 s.
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (std::abs(a[i] - b[i]) > 1e-9)
            return false;
    return true;
}

std::string show(const QList<double>& l)
{
    // Prints the times for failure messages.
    std::string s;
    for (double d : l)
        s += std::to_string(d) + " ";
    return s;
}

QString joined_text(const My_video_subORC& job)
{
    // Joins every recognised line of every frame into one string, used only in failure messages.
    QStringList all;
    for (const my_sub_ptr& s : job.sub_list())
        all << s->text_list.join(' ');
    return all.join(' ');
}

const char* engine_name(enumIdentification_engine e)
{
    // Any engine other than pp_OCRCPP is labelled apple_Vision. The label also names the SRT
    // output files, such as out_pp_OCRCPP.srt.
    return e == enumIdentification_engine::pp_OCRCPP ? "pp_OCRCPP" : "apple_Vision";
}

// Eight seconds of burnt-in subtitles, a key frame each second, with the index
// at the front (so that a cut file still opens); in MP4 and, remuxed, in Matroska.
const QList<kivtest::TruthItem>& damage_truth()
{
    // Each item holds a start time, an end time and the text. Items leave gaps of 0.4 s or more
    // between them, so neighbouring items stay apart. The list is static, so every caller indexes
    // the same list.
    static const QList<kivtest::TruthItem> truth = {
        {0.4, 1.8, QString::fromUtf8("我们明天早上八点见")},
        {2.2, 3.8, "See you at the station"},
        {4.2, 5.8, QString::fromUtf8("谢谢你一直陪在我身边")},
        {6.2, 7.6, "Room 12 is on the left"},
    };
    return truth;
}

QString damage_source(const char* container)
{
    // Every call burns into the same MP4 path. With -g 25 a key frame falls every 25 frames, which
    // is every second at 25 fps. +faststart moves the index to the front.
    const QString mp4 = QDir(KIV_TEST_TMP).filePath("media/run_damage_source_black.mp4");
    kivtest::BurnSpec spec;
    spec.seconds = 8;
    spec.font_size = 24;
    spec.background = "color"; // black: nothing but the subtitles reads as text
    spec.encode_args = {"-c:v", "libx264", "-preset", "veryfast", "-g", "25", "-pix_fmt", "yuv420p", "-movflags",
                        "+faststart"};
    QString error;
    // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value. A failed burn is recorded and the path is still returned.
    EXPECT_TRUE(kivtest::burn_subtitles(mp4, damage_truth(), spec, &error)) << error.toStdString();
    if (QString(container) == "mp4")
        return mp4;
    // The Matroska variant copies the MP4's streams unchanged, so both containers carry the same
    // pictures.
    return kivtest::make_media("run_damage_source_black.mkv", {"-i", mp4, "-c", "copy"});
}

// The first "<number> s" of a reason text, in seconds; -1 when there is none.
double first_seconds_in(const QString& reason)
{
    // The pattern requires a decimal point. "4.80 s" matches but "4 s" does not, and only the
    // first match counts. For a text holding "4.80 s" and later "8.0 s", the result is 4.8.
    const auto m = QRegularExpression("(\\d+\\.\\d+) s").match(reason);
    return m.hasMatch() ? m.captured(1).toDouble() : -1;
}

class RunTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fresh scratch folder per test keeps settings and output files from leaking between
        // tests.
        scratch_ = kivtest::scratch_dir();
        kivtest::use_scratch_settings(scratch_, kBuiltin);
        // The alert sinks are installed process-wide, so counts such as speech_->missing and
        // not_ready_count cover just this test.
        speech_ = std::make_shared<kivtest::CountingSpeechAlerts>();
        set_speech_alerts(speech_);
        ppocr_ = std::make_shared<RecordingPPOCRAlerts>();
        set_ppocr_alerts(ppocr_);
    }
    void TearDown() override
    {
        // The group must be waited on before the delegate is cleared. Otherwise a worker still
        // finishing could call into a recorder that is freed by jobs_.clear().
        for (auto& [job, d] : jobs_) {
            job->group().wait();
            job->set_delegate(nullptr);
        }
        jobs_.clear();
        set_speech_alerts(nullptr);
        set_ppocr_alerts(nullptr);
        // Undoes the model folder changes that tests make through linked_model_folder and the user
        // defaults.
        kivtest::restore_model_folders();
    }
    kivtest::RunRecorder& watch(const std::shared_ptr<My_video_subORC>& job)
    {
        // The recorder lives on the heap, owned by jobs_, so the returned reference and the job's
        // raw pointer stay valid as the vector grows.
        auto d = std::make_unique<kivtest::RunRecorder>();
        d->job = job.get();
        job->set_delegate(d.get());
        jobs_.emplace_back(job, std::move(d));
        return *jobs_.back().second;
    }
    // Starts a run and waits until it has ended; every run reports exactly once.
    void run(const std::shared_ptr<My_video_subORC>& job, kivtest::RunRecorder& d)
    {
        // The count is taken before starting, so one recorder can serve several runs of the same
        // job, each adding exactly one completion.
        const int before = d.completes;
        ASSERT_TRUE(job->start_run());
        ASSERT_TRUE(d.wait_complete(before + 1));
        // After the completion, waiting on the group lets every worker task finish. The following
        // equality check then shows that no second report arrived late.
        job->group().wait();
        EXPECT_EQ(d.completes, before + 1);
        EXPECT_FALSE(job->is_run_in_flight());
        EXPECT_NE(job->status(), status_exporting);
    }

    QString scratch_;
    std::shared_ptr<kivtest::CountingSpeechAlerts> speech_;
    std::shared_ptr<RecordingPPOCRAlerts> ppocr_;
    std::vector<std::pair<std::shared_ptr<My_video_subORC>, std::unique_ptr<kivtest::RunRecorder>>> jobs_;
};

} // namespace

TEST_F(RunTest, SamplesEveryNthFrameInsideTheRange)
{
    // Worked rows: with interval 5, frames are counted from the file's start. A range from 2.04 s
    // to 2.44 s covers frames 51 to 61, so it samples 55 and 60. A range 1.0 s long starting at
    // 2.0 s would end at frame 75, but the 75-frame file stops at frame 74, giving 50 to 70. A
    // zero-length range at 1.0 s still reads frame 25.
    const struct Row {
        const char* name;
        int frames;
        qint64 interval;
        double start, duration; // duration < 0: the whole file
        QList<int> recognised;
        bool ends_at_range;
        double log_time = 0; // where an earlier run had got to: the run still starts at the range start
    } rows[] = {
        {"12 frames, interval 5", 12, 5, 0, -1, {0, 5, 10}, false},
        {"range from 2 s", 75, 5, 2.0, 1.0, {50, 55, 60, 65, 70}, false},
        {"range from 2.04 s counts from the file's start", 75, 5, 2.04, 0.4, {55, 60}, true},
        {"frame at the range end", 75, 5, 0, 0.4, {0, 5, 10}, true},
        {"empty range", 75, 1, 1.0, 0, {25}, true},
        {"interval 0 acts as 5", 12, 0, 0, -1, {0, 5, 10}, false},
        {"interval 3", 12, 3, 0, -1, {0, 3, 6, 9}, false},
        {"log time later than the range start", 12, 5, 0, -1, {0, 5, 10}, false, 0.3},
    };
    // Every row runs with both engines, since frame sampling must not depend on the engine.
    for (const auto engine : {enumIdentification_engine::pp_OCRCPP, enumIdentification_engine::apple_Vision}) {
        for (const Row& r : rows) {
            SCOPED_TRACE(std::string(engine_name(engine)) + ": " + r.name);
            auto job = job_for(black_video(r.frames), engine);
            job->set_frameNumber_orc(r.interval);
            // The crop covers the whole 64×48 picture.
            job->set_cropRect(QRectF(0, 0, 64, 48));
            // When no range is set, the job keeps its default range, which covers the whole file.
            if (r.duration >= 0)
                job->set_timeRange(MediaTimeRange{MediaTime::from_seconds(r.start, 600),
                                                  MediaTime::from_seconds(r.duration, 600)});
            // A log time of 0.3 s, later than the range start, must not move the start. Afterwards
            // log_nowtime equals the last recognised frame's time, as checked below.
            job->set_log_nowtime(MediaTime::from_seconds(r.log_time, 600));
            kivtest::RunRecorder& d = watch(job);
            run(job, d);
            EXPECT_EQ(job->status(), status_completed) << job->out_info_str().toStdString();
            const QList<double> got = frame_seconds(*job);
            EXPECT_TRUE(same_times(got, at_25(r.recognised))) << show(got);
            // Black frames give frame results with no lines, which is why the merged item list is
            // empty.
            for (const my_sub_ptr& s : job->sub_list())
                EXPECT_TRUE(s->text_list.isEmpty());
            EXPECT_NEAR(job->log_nowtime().seconds(), r.recognised.last() / 25.0, 1e-9);
            ASSERT_TRUE(job->my_sub_ok_list());
            EXPECT_TRUE(job->my_sub_ok_list()->isEmpty());
            // Progress: 0.01 first, then per frame; negative before the range, never above 1.
            ASSERT_GE(d.progress.size(), 2u);
            EXPECT_FLOAT_EQ(d.progress.front(), 0.01f);
            for (float p : d.progress) {
                EXPECT_TRUE(std::isfinite(p));
                EXPECT_LE(p, 1.0f);
            }
            // A range starting later than 0 s makes the second report negative, because it comes
            // for a frame before the range. Without an offset every report is between 0 and 1.
            if (r.start > 0) {
                EXPECT_LT(d.progress[1], 0.0f);
            } else {
                for (size_t i = 1; i < d.progress.size(); ++i)
                    EXPECT_GE(d.progress[i], 0.0f);
            }
            // The last report reaches 1.0 only when a sampled frame sits at the range end. For
            // example, the range 0 to 0.4 s ends on frame 10.
            if (r.ends_at_range) {
                EXPECT_FLOAT_EQ(d.progress.back(), 1.0f);
            }
        }
    }
}

TEST_F(RunTest, CropLiesInTheUprightPictureOfARotatedVideo)
{
    const QString path = rotated_video();
    auto job = job_for(path, enumIdentification_engine::pp_OCRCPP);
    // By default the crop is the whole upright picture, 360×640, not the stored 640×360.
    EXPECT_EQ(job->cropRect(), QRectF(0, 0, 360, 640)); // the upright frame
    job->set_cropRect(QRectF(0, 540, 360, 100));
    // At interval 25, the 25-frame, 1-second clip yields only frame 0, hence one frame result.
    job->set_frameNumber_orc(25);
    kivtest::RunRecorder& d = watch(job);
    run(job, d);
    EXPECT_EQ(job->status(), status_completed);
    ASSERT_EQ(job->sub_list().size(), 1);
    EXPECT_EQ(kivtest::without_space(job->sub_list().first()->text_list.join("")), "KIV42");

    // The top band of the upright picture holds no text.
    job->set_cropRect(QRectF(0, 0, 360, 100));
    run(job, d);
    ASSERT_EQ(job->sub_list().size(), 1);
    EXPECT_TRUE(job->sub_list().first()->text_list.isEmpty());

    // The preview cuts the same band.
    job->set_cropRect(QRectF(0, 540, 360, 100));
    // The preview at 0.5 s applies the same upright crop, giving a 360×100 image. With PP-OCR it
    // leaves sub_list as the last run left it.
    const FramePreview preview = job->preview_frame_ocr(MediaTime::from_seconds(0.5, 600));
    ASSERT_TRUE(preview.image);
    EXPECT_EQ(preview.image->size(), QSize(360, 100));
    ASSERT_TRUE(preview.sub);
    EXPECT_EQ(kivtest::without_space(preview.sub->text_list.join("")), "KIV42");
    EXPECT_EQ(job->sub_list().size(), 1); // a PP-OCR preview adds no frame result
}

TEST_F(RunTest, EveryEndingReportsExactlyOnce)
{
    // Keeps the first 60 % of the bytes of the 8-second MP4, so its index is whole but later
    // samples are missing. The run reads the early frames and ends failed.
    const QString truncated = [] {
        QFile f(damage_source("mp4"));
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return kivtest::write_file("truncated.mp4", f.readAll().left(f.size() * 6 / 10));
    }();
    // 4096 'x' bytes carry no container header at all.
    const QString garbage = kivtest::write_file("garbage.mp4", QByteArray(4096, 'x'));
    const QString damaged_start = [] {
        // One key picture, at the start: its parameter sets are all the stream has.
        const QString ts = kivtest::make_media("run_one_key_picture_2s.ts", {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=2",
                                                                         "-c:v", "libx264", "-g", "1000", "-pix_fmt", "yuv420p",
                                                                         "-f", "mpegts"});
        QByteArray bytes = kivtest::file_bytes(ts);
        kivtest::overwrite_with_noise(bytes, 0, 1024);
        return kivtest::write_file("first_kilobyte_damaged.ts", bytes);
    }();
    // Unloading the shared speech model makes the whisperCPP row fail. The final check expects
    // exactly one missing-model alert across all rows.
    shared_whisper_obj().unload_model();
    const struct Row {
        const char* name;
        std::function<std::shared_ptr<My_video_subORC>()> make;
        qint64 status;
        QString reason; // empty: any non-empty reason
        bool frames_kept;
        // before_decoding rows must end with no progress report at all, because they fail while
        // checking the job.
        bool before_decoding = false; // fails before the first progress report
        int items = 0;                // built from the frames read
    } rows[] = {
        {"no asset", [] { return My_video_subORC::init_url(nullptr); }, status_failed, "no assset obj", false, true},
        {"crop under 1 pixel",
         [] {
             auto j = job_for(black_video(12), enumIdentification_engine::pp_OCRCPP);
             // A crop 0.5 pixel wide counts as no crop area and fails before decoding.
             j->set_cropRect(QRectF(0, 0, 0.5, 100));
             return j;
         },
         status_failed, QString::fromUtf8("没有绘制裁剪区域"), false, true},
        {"file without video",
         [] {
             auto j = job_for(audio_only(), enumIdentification_engine::apple_Vision);
             j->set_cropRect(QRectF(0, 0, 64, 48));
             return j;
         },
         status_failed, "No video track", false},
        {"not a media file",
         [&] {
             auto j = job_for(garbage, enumIdentification_engine::pp_OCRCPP);
             j->set_cropRect(QRectF(0, 0, 64, 48));
             return j;
         },
         status_failed, "", false},
        {"cut in the middle",
         [&] {
             auto j = job_for(truncated, enumIdentification_engine::pp_OCRCPP);
             j->set_cropRect(QRectF(0, 270, 640, 90));
             // MediaTime::make(8, 1) is 8 s, the full length of the uncut source, so the run
             // expects frames that the cut file no longer holds.
             j->set_timeRange(MediaTimeRange{MediaTime::zero(), MediaTime::make(8, 1)});
             return j;
         },
         status_failed, "", true, false, 2},
        {"MPEG-TS whose first kilobyte is damaged: no frame decoded at all",
         [&] {
             auto j = job_for(damaged_start, enumIdentification_engine::apple_Vision);
             j->set_cropRect(QRectF(0, 200, 320, 40));
             return j;
         },
         status_failed, "", false},
        {"no speech model", [] { return job_for(audio_only(), enumIdentification_engine::whisperCPP); },
         status_failed, QString::fromUtf8("没有加载语音识别模型(Whisper模型)"), false, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        auto job = r.make();
        kivtest::RunRecorder& d = watch(job);
        run(job, d);
        EXPECT_EQ(job->status(), r.status) << job->out_info_str().toStdString();
        // An empty reason in a row means only that some reason text must be present. That text
        // comes from the decoder and is not fixed.
        if (r.reason.isEmpty()) {
            EXPECT_FALSE(job->out_info_str().isEmpty());
        } else {
            EXPECT_EQ(job->out_info_str(), r.reason);
        }
        EXPECT_EQ(!job->sub_list().isEmpty(), r.frames_kept) << job->sub_list().size();
        ASSERT_TRUE(job->my_sub_ok_list());
        EXPECT_EQ(job->my_sub_ok_list()->size(), r.items);
        EXPECT_EQ(d.progress.empty(), r.before_decoding);
    }
    EXPECT_EQ(speech_->missing.load(), 1);
}

TEST_F(RunTest, CancelKeepsTheFramesBeforeTheStop)
{
    for (const auto engine : {enumIdentification_engine::pp_OCRCPP, enumIdentification_engine::apple_Vision}) {
        SCOPED_TRACE(engine_name(engine));
        // 1500 frames at 25 fps make a 60-second file, so progress times 60 gives the stopping
        // frame's time in seconds.
        auto job = job_for(black_video(1500), engine);
        job->set_frameNumber_orc(5);
        kivtest::RunRecorder& d = watch(job);
        std::atomic<double> stop_at{-1};
        // Stop at the first frame past 30 % of the file, from inside its progress report.
        d.on_progress = [&, j = job.get()](float p) {
            // The cancel is issued from inside the progress report of the first frame at or past
            // 30 %. stop_at is set once, so later reports cannot move it.
            if (p >= 0.3f && stop_at.load() < 0) {
                stop_at = double(p) * 60.0;
                j->cancel_run();
            }
        };
        run(job, d);
        EXPECT_EQ(job->status(), status_cancelled);
        ASSERT_TRUE(job->my_sub_ok_list());
        EXPECT_TRUE(job->my_sub_ok_list()->isEmpty());
        // Exactly the sampled frames before the stopping frame.
        QList<int> expected;
        // Sampled frames strictly before the stop are kept. If p is 0.3, stop_at is 18 s, and k
        // runs 0, 5, …, 445, since 450/25 is 18.0, which is not below 17.99. The 0.01 margin keeps
        // float rounding of p from counting the stopping frame.
        for (int k = 0; k / 25.0 < stop_at.load() - 0.01; k += 5)
            expected << k;
        const QList<double> got = frame_seconds(*job);
        EXPECT_TRUE(same_times(got, at_25(expected))) << show(got) << " stop at " << stop_at.load();

        // A new run starts afresh: the earlier stop does not cancel it.
        d.on_progress = nullptr;
        // A 1-second range at interval 5 samples frames 0, 5, 10, 15, 20 and 25, since the frame
        // at the range end is read. That gives the 6 results checked below.
        job->set_timeRange(MediaTimeRange{MediaTime::zero(), MediaTime::make(1, 1)});
        run(job, d);
        EXPECT_EQ(job->status(), status_completed);
        EXPECT_EQ(job->sub_list().size(), 6);
    }
}

TEST_F(RunTest, StopAfterTheLastFrameCheckEndsCancelled)
{
    auto job = job_for(black_video(12), enumIdentification_engine::pp_OCRCPP);
    // The adapter is made before the workers are tied up by the latch tasks below.
    job->ensure_pagixOCRAdapter();
    kivtest::RunRecorder& d = watch(job);
    // Hold every recognition thread, so the run waits for its last frames
    // after it has checked the cancel flag of its last frame. The latch is
    // shared with the held threads: they may still be leaving it when the test ends.
    struct Latch {
        std::mutex m;
        std::condition_variable cv;
        bool open = false;
    };
    const auto latch = std::make_shared<Latch>();
    // One blocking task per recognition worker occupies every worker, so recognition of the
    // sampled frames can only run after the latch opens.
    for (int i = 0; i < recognition_workers::count(); ++i)
        recognition_workers::submit([latch] {
            std::unique_lock lock(latch->m);
            latch->cv.wait(lock, [&] { return latch->open; });
        });
    std::atomic<bool> last_frame_seen{false};
    d.on_progress = [&](float p) {
        // Progress is the frame time over the 0.48 s file. Frame 11, at 0.44 s, reports 11/12, and
        // the 1e-4 margin absorbs float rounding.
        if (p >= 11 / 12.0f - 1e-4f)
            last_frame_seen = true;
    };
    ASSERT_TRUE(job->start_run());
    while (!last_frame_seen.load())
        std::this_thread::sleep_for(5ms);
    std::this_thread::sleep_for(300ms); // well past the check of that frame
    // The cancel comes after the last frame's cancel check, while its recognition is still held.
    // The run must still end cancelled, keeping frames 0, 5 and 10 once the latch opens.
    job->cancel_run();
    {
        std::lock_guard lock(latch->m);
        latch->open = true;
    }
    latch->cv.notify_all();
    ASSERT_TRUE(d.wait_complete());
    job->group().wait();
    EXPECT_EQ(d.completes, 1);
    EXPECT_EQ(job->status(), status_cancelled);
    EXPECT_EQ(job->sub_list().size(), 3); // the three sampled frames were all before the stop
    ASSERT_TRUE(job->my_sub_ok_list());
    EXPECT_TRUE(job->my_sub_ok_list()->isEmpty());
}

TEST_F(RunTest, SecondStartIsRefusedWhileRunning)
{
    auto job = job_for(black_video(1500), enumIdentification_engine::pp_OCRCPP);
    // 1500 frames at interval 25 sample frames 0, 25, …, 1475, which is 60 results.
    job->set_frameNumber_orc(25);
    kivtest::RunRecorder& d = watch(job);
    ASSERT_TRUE(job->start_run());
    EXPECT_TRUE(job->is_run_in_flight());
    // A start while a run is in flight is refused and neither starts nor reports a second run.
    EXPECT_FALSE(job->start_run());
    EXPECT_FALSE(job->start_run());
    ASSERT_TRUE(d.wait_complete());
    job->group().wait();
    EXPECT_EQ(d.completes, 1);
    EXPECT_EQ(job->status(), status_completed);
    EXPECT_EQ(job->sub_list().size(), 60);
    // No progress report may arrive after the completion report.
    EXPECT_EQ(d.progress_after_complete, 0);
    run(job, d); // allowed again once ended
    EXPECT_EQ(d.completes, 2);
    // The rerun replaces the 60 results rather than adding another 60.
    EXPECT_EQ(job->sub_list().size(), 60);
}

TEST_F(RunTest, PPOCRNotReadyFailsWithTheLibrarysText)
{
    const QString models = ppocr_models_folder();
    // Links the built-in model files into a folder named nocls, leaving out cls.onnx. HasFailure
    // catches any EXPECT that failed inside the helper.
    const QString dir = kivtest::linked_model_folder(kBuiltin, models, "nocls", {"cls.onnx"});
    ASSERT_FALSE(HasFailure());
    user_defaults::set_value(recognition_keys::ppocr_model_name, "nocls");

    auto job = job_for(black_video(12), enumIdentification_engine::pp_OCRCPP);
    kivtest::RunRecorder& d = watch(job);
    run(job, d);
    EXPECT_EQ(job->status(), status_failed);
    // The reason is the library's text with a full-width colon, followed by the missing file's
    // full path and a newline.
    EXPECT_EQ(job->out_info_str(), QString::fromUtf8("File not found：") + QDir(dir).filePath("cls.onnx") + "\n");
    EXPECT_TRUE(job->sub_list().isEmpty());
    EXPECT_EQ(ppocr_->not_ready_count.load(), 1);

    // The preview shows the picture with no lines, and alerts again.
    const FramePreview preview = job->preview_frame_ocr(MediaTime::from_seconds(0.2, 600));
    ASSERT_TRUE(preview.image);
    ASSERT_TRUE(preview.sub);
    EXPECT_TRUE(preview.sub->text_list.isEmpty());
    EXPECT_EQ(ppocr_->not_ready_count.load(), 2);

    // Mended and reloaded through the job's adapter: the next run works.
    ASSERT_TRUE(QFile::link(QDir(kBuiltin).filePath("cls.onnx"), QDir(dir).filePath("cls.onnx")));
    job->pagixOCRAdapter()->reload_selected_model();
    run(job, d);
    EXPECT_EQ(job->status(), status_completed);
    EXPECT_EQ(job->sub_list().size(), 3);
}

TEST_F(RunTest, ReplacedModelFilesAreUsedByTheNextRun)
{
    const QString dir = kivtest::linked_model_folder(kBuiltin, ppocr_models_folder(), "m");
    user_defaults::set_value(recognition_keys::ppocr_model_name, "m");
    auto job = job_for(rotated_video(), enumIdentification_engine::pp_OCRCPP);
    job->set_cropRect(QRectF(0, 540, 360, 100));
    job->set_frameNumber_orc(25);
    kivtest::RunRecorder& d = watch(job);
    run(job, d);
    ASSERT_EQ(job->sub_list().size(), 1);
    EXPECT_EQ(kivtest::without_space(job->sub_list().first()->text_list.join("")), "KIV42");

    // The keys file is replaced by one that swaps K and X.
    QFile keys(QDir(kBuiltin).filePath("keys.txt"));
    ASSERT_TRUE(keys.open(QIODevice::ReadOnly));
    QList<QByteArray> lines = keys.readAll().split('\n');
    lines.swapItemsAt(lines.indexOf("K"), lines.indexOf("X"));
    ASSERT_TRUE(QFile::remove(QDir(dir).filePath("keys.txt")));
    QFile swapped(QDir(dir).filePath("keys.txt"));
    ASSERT_TRUE(swapped.open(QIODevice::WriteOnly));
    swapped.write(lines.join('\n'));
    swapped.close();
    run(job, d);
    EXPECT_EQ(job->status(), status_completed);
    ASSERT_EQ(job->sub_list().size(), 1);
    // Reading XIV42 shows that the second run used the keys file as it is now, not a copy kept
    // from the first run.
    EXPECT_EQ(kivtest::without_space(job->sub_list().first()->text_list.join("")), "XIV42");
}

TEST_F(RunTest, ARecognitionFailureFailsOnlyItsOwnJob)
{
    // A model whose recognition network is the detection network fails on
    // frames with text, and reads blank frames (no text box) as nothing.
    const QString dir = kivtest::linked_model_folder(kBuiltin, ppocr_models_folder(), "badrec", {"rec.onnx"});
    // The detection network is linked in under the name of the recognition network.
    ASSERT_TRUE(QFile::link(QDir(kBuiltin).filePath("det.onnx"), QDir(dir).filePath("rec.onnx")));
    user_defaults::set_value(recognition_keys::ppocr_model_name, "badrec");

    auto blank = job_for(black_video(1500), enumIdentification_engine::pp_OCRCPP);
    // Every frame, each read by the engine: long enough to be running when the other fails.
    blank->set_frameNumber_orc(1);
    blank->set_reuse_unchanged_frames(false);
    auto text = job_for(rotated_video(), enumIdentification_engine::pp_OCRCPP);
    text->set_cropRect(QRectF(0, 540, 360, 100));
    kivtest::RunRecorder& b = watch(blank);
    kivtest::RunRecorder& t = watch(text);

    ASSERT_TRUE(blank->start_run());
    // Waits until the blank job is 2 % in, about 1.2 s of its 60 s, or has ended, so that the
    // failing job runs alongside it.
    while (blank->out_progress() < 0.02f && blank->is_run_in_flight())
        std::this_thread::sleep_for(2ms);
    run(text, t);
    EXPECT_TRUE(blank->is_run_in_flight()); // the failure came while the other job was running
    EXPECT_EQ(text->status(), status_failed);
    // The failing job's reason starts with a fixed line naming det, followed by the engine's
    // error.
    EXPECT_TRUE(text->out_info_str().startsWith(QString::fromUtf8("识别中错误(det)\n")))
        << text->out_info_str().toStdString();

    ASSERT_TRUE(b.wait_complete());
    blank->group().wait();
    EXPECT_EQ(blank->status(), status_completed) << blank->out_info_str().toStdString();
    // The blank job is untouched by the other job's failure: it completes with every one of its
    // 1500 frames.
    EXPECT_EQ(blank->sub_list().size(), 1500);
}

TEST_F(RunTest, PreviewByEngine)
{
    const QString path = rotated_video();
    auto job = job_for(path, enumIdentification_engine::apple_Vision);
    job->set_cropRect(QRectF(0, 540, 360, 100));
    // 0.4 s falls within the 1-second clip, whose text is drawn on every frame.
    const MediaTime t = MediaTime::from_seconds(0.4, 600);

    const FramePreview vision = job->preview_frame_ocr(t);
    ASSERT_TRUE(vision.image);
    EXPECT_EQ(vision.image->size(), QSize(360, 100));
    ASSERT_TRUE(vision.sub);
    EXPECT_EQ(vision.sub->time, t);
    EXPECT_EQ(kivtest::without_space(vision.sub->text_list.join("")), "KIV42");
    // Unlike the PP-OCR preview, this engine's preview stores its reading as the job's frame
    // result and as new_sub, with the preview time.
    ASSERT_EQ(job->sub_list().size(), 1); // the platform engine's preview adds its frame result
    EXPECT_EQ(job->sub_list().first()->text_list, vision.sub->text_list);
    ASSERT_TRUE(job->new_sub());
    EXPECT_EQ(job->new_sub()->time, t);

    // Only selected_engine is changed here. With the speech engine, the preview returns the
    // picture but no reading.
    job->engine_type_obj().selected_engine = enumIdentification_engine::whisperCPP;
    const FramePreview speech = job->preview_frame_ocr(t);
    ASSERT_TRUE(speech.image);
    EXPECT_FALSE(speech.sub);

    // A crop under 1 pixel wide, or a job with no asset, gives neither an image nor a reading.
    job->set_cropRect(QRectF(0, 0, 0.4, 10));
    const FramePreview none = job->preview_frame_ocr(t);
    EXPECT_FALSE(none.image);
    EXPECT_FALSE(none.sub);
    EXPECT_FALSE(My_video_subORC::init_url(nullptr)->preview_frame_ocr(t).image);
}

TEST_F(RunTest, BurntInSubtitlesBecomeTheItemsAndTheSrtFile)
{
    const QList<kivtest::TruthItem> truth = {
        {0.4, 1.8, QString::fromUtf8("你今天晚上还回来吃饭吗")},
        {2.2, 3.6, "See you again next spring"},
        {4.0, 5.4, QString::fromUtf8("谢谢你一直陪在我身边")},
    };
    const QString video = QDir(KIV_TEST_TMP).filePath("media/run_burnt_zh_en.mp4");
    kivtest::BurnSpec spec;
    spec.seconds = 6;
    spec.font_size = 26;
    QString error;
    ASSERT_TRUE(kivtest::burn_subtitles(video, truth, spec, &error)) << error.toStdString();

    // PP-OCR reads these lines exactly; Tesseract may miss a character.
    const struct Row {
        enumIdentification_engine engine;
        double max_cer;
        int min_recalled;
    } rows[] = {
        {enumIdentification_engine::pp_OCRCPP, 0.0, 3},
        {enumIdentification_engine::apple_Vision, 0.05, 2},
    };
    for (const Row& r : rows) {
        const auto engine = r.engine;
        SCOPED_TRACE(engine_name(engine));
        auto job = job_for(video, engine);
        // Both languages are requested, since the burnt-in lines mix Chinese and English.
        job->set_recognitionLanguages({"zh-Hans", "en-US"});
        // The crop is the bottom 90 rows of the 640×360 picture, where the subtitles are burnt in.
        job->set_cropRect(QRectF(0, 270, 640, 90));
        const QString out = QDir(scratch_).filePath(QString("out_%1.srt").arg(engine_name(engine)));
        job->set_out_url_obj(QUrl::fromLocalFile(out));
        // With the flag and an output URL both set, a completed run writes the SRT file itself.
        job->set_isRun_Completed_to_saveSRT(true);
        kivtest::RunRecorder& d = watch(job);
        run(job, d);
        EXPECT_EQ(job->status(), status_completed) << job->out_info_str().toStdString();
        ASSERT_TRUE(job->my_sub_ok_list());
        QList<kivtest::ProducedItem> produced;
        const My_sub_ok_list_t items = *job->my_sub_ok_list();
        for (const My_sub_ok_ptr& i : items)
            produced << kivtest::ProducedItem{i->in_time.seconds(), i->out_time.seconds(), i->text};
        const kivtest::ItemScore score = kivtest::score_items(truth, produced);
        EXPECT_EQ(produced.size(), truth.size());
        EXPECT_GE(score.recalled, r.min_recalled) << joined_text(*job).toStdString();
        EXPECT_LE(score.cer, r.max_cer) << joined_text(*job).toStdString();
        // In and out times may be off by at most 0.2 s from the burnt-in times.
        EXPECT_LE(score.max_in_error, 0.2 + 1e-6);
        EXPECT_LE(score.max_out_error, 0.2 + 1e-6);
        QFile f(out);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QString srt = QString::fromUtf8(f.readAll());
        // The first item is numbered 1 and starts at 0.4 s, written in SRT form as 00:00:00,400.
        EXPECT_TRUE(srt.startsWith("1\n00:00:00,400 --> ")) << srt.toStdString();
        // The file holds the items as they are in the job.
        EXPECT_EQ(srt, make_srt_text(items).value_or(QString()));
        // PP-OCR reads every sampled frame of an item, so its in times are the
        // burnt-in ones; Tesseract may miss an item's first frame (within the
        // in-time tolerance above).
        if (r.max_cer == 0) {
            EXPECT_TRUE(srt.contains("\n00:00:02,200 --> ")) << srt.toStdString();
            EXPECT_TRUE(srt.contains("\n00:00:04,000 --> ")) << srt.toStdString();
        }
    }
}

TEST_F(RunTest, SavingTheSrtFileFollowsTheFlagAndReportsFailure)
{
    const QList<kivtest::TruthItem> truth = {{0.4, 1.8, "KIV OCR"}};
    const QString video = QDir(KIV_TEST_TMP).filePath("media/run_burnt_short.mp4");
    kivtest::BurnSpec spec;
    spec.seconds = 2;
    spec.font_size = 22;
    QString error;
    ASSERT_TRUE(kivtest::burn_subtitles(video, truth, spec, &error)) << error.toStdString();
    // A plain file named blocker stands where blocker/x.srt needs a folder. Making that folder
    // fails whatever the permissions.
    kivtest::write_file("blocker", "a file where a folder would be needed"); // fails even for root
    const struct Row {
        const char* name;
        bool flag;
        QString url; // empty: none
        qint64 status;
        bool file;
    } rows[] = {
        {"flag and URL", true, "ok.srt", status_completed, true},
        {"no flag", false, "noflag.srt", status_completed, false},
        {"no URL", true, "", status_completed, false},
        {"folder cannot be made", true, "blocker/x.srt", status_failed, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        auto job = job_for(video, enumIdentification_engine::pp_OCRCPP);
        job->set_cropRect(QRectF(0, 270, 640, 90));
        job->set_isRun_Completed_to_saveSRT(r.flag);
        // With an empty url, path is just the scratch folder. It is not given to the job, and the
        // file check below skips it.
        const QString path = QDir(scratch_).filePath(r.url);
        if (!r.url.isEmpty())
            job->set_out_url_obj(QUrl::fromLocalFile(path));
        kivtest::RunRecorder& d = watch(job);
        run(job, d);
        EXPECT_EQ(job->status(), r.status);
        ASSERT_TRUE(job->my_sub_ok_list());
        // Items are merged before saving, so even the row whose save fails ends with its one item.
        EXPECT_EQ(job->my_sub_ok_list()->size(), 1); // merged in every case
        EXPECT_EQ(!r.url.isEmpty() && QFile::exists(path), r.file);
        if (r.status == status_failed) {
            // A failed save turns the completed run into a failed one, and the reason names the
            // path it could not write.
            EXPECT_TRUE(job->out_info_str().contains(path)) << job->out_info_str().toStdString();
        }
    }
}

// Text that appears over a still, flat picture after a blank band (thin Latin
// strokes included), and goes away again, is seen as a change: reusing the
// readings of unchanged frames gives the items of reading every frame.
TEST_F(RunTest, ReuseOnAStillPictureGivesTheItemsOfReadingEveryFrame)
{
    const QString path = damage_source("mp4");
    std::vector<QStringList> runs(2);
    // Runs the same file without and then with reuse, recording each item as in-out times plus its
    // trimmed text, so the two lists can be compared directly.
    for (const bool reuse : {false, true}) {
        auto job = job_for(path, enumIdentification_engine::pp_OCRCPP);
        job->set_cropRect(QRectF(0, 270, 640, 90));
        job->set_reuse_unchanged_frames(reuse);
        kivtest::RunRecorder& d = watch(job);
        run(job, d);
        ASSERT_EQ(job->status(), status_completed) << job->out_info_str().toStdString();
        const auto items = job->my_sub_ok_list();
        ASSERT_TRUE(items);
        for (const My_sub_ok_ptr& i : *items) {
            const QString item = QString::number(i->in_time.seconds()) + "-" + QString::number(i->out_time.seconds())
                               + " " + i->text.trimmed();
            runs[reuse ? 1 : 0].append(item);
        }
        if (reuse) {
            // Reuse must actually happen on this still picture, or the equality below would prove
            // nothing.
            EXPECT_GT(job->frame_run_counts().reused, 0);
        }
    }
    // Reading every frame must give one item per burnt-in line. Reuse must then give exactly the
    // same times and texts.
    EXPECT_EQ(runs[0].size(), damage_truth().size()) << runs[0].join(" | ").toStdString();
    EXPECT_EQ(runs[1], runs[0]) << runs[1].join(" | ").toStdString();
}

// The same damage rows run once for MP4 and once for Matroska.
class DamagedRunTest : public RunTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(DamagedRunTest, StillGivesItsItems)
{
    // A damaged packet is skipped and the run goes on; a file cut short ends the
    // run early, failed, and the frames read still become items and the SRT
    // file; either way the reason says what happened and where.
    enum class Damage { BrokenPackets, Cut, Noise };
    const struct Row {
        const char* name;
        Damage damage;
        // Worked meaning of at: for BrokenPackets, 4.0 breaks the packet near 4.0 s. For Noise,
        // 0.5 overwrites 2000 bytes from the middle byte. For Cut, 0.6 keeps the first 60 % of the
        // bytes.
        double at;                 // broken packet time in seconds, or the fraction of the bytes kept/overwritten
        double range_start = 0;    // the job's range, to the end of the file
        qint64 status = status_completed;
        QList<int> items = {0, 1, 2, 3}; // truth items expected
        bool reason_has_damage = true;   // the reason names the damage and its time
    } rows[] = {
        {"packet broken at the start", Damage::BrokenPackets, 0.16},
        {"packet broken in the middle", Damage::BrokenPackets, 4.0},
        {"packet broken at the end", Damage::BrokenPackets, 7.8},
        {"range after a broken packet", Damage::BrokenPackets, 2.0, 4.0, status_completed, {2, 3}, false},
        // Noise garbles the pictures it hits (a lost stretch of Matroska
        // shows its last frame until the next); the run goes on past it.
        {"noise over a stretch", Damage::Noise, 0.5, 0, status_completed, {0, 3}, false},
        {"cut after 60 %", Damage::Cut, 0.6, 0, status_failed, {0, 1}},
        {"range after a cut", Damage::Cut, 0.6, 6.0, status_failed, {}},
    };
    const char* container = GetParam();
    const QString source = damage_source(container);
    const QByteArray good = kivtest::file_bytes(source);
    const QList<kivtest::MediaPacket> packets = kivtest::stream_packets(source);
    // 8 seconds at 25 fps is 200 video packets. The row lookups below depend on this count.
    ASSERT_EQ(packets.size(), 200);
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(container) + ": " + r.name);
        QByteArray bytes = good;
        switch (r.damage) {
        case Damage::BrokenPackets:
            // The last argument is chosen by container: 4 for Matroska and 0 for MP4.
            kivtest::break_h264_packet(bytes, kivtest::packet_near(packets, r.at),
                                       QString(container) == "mkv" ? 4 : 0);
            break;
        case Damage::Noise:
            kivtest::overwrite_with_noise(bytes, qsizetype(bytes.size() * r.at), 2000);
            break;
        case Damage::Cut:
            bytes = bytes.left(qsizetype(bytes.size() * r.at));
            break;
        }
        const QString path = kivtest::write_file(QString("damaged.") + container, bytes);
        auto job = job_for(path, enumIdentification_engine::pp_OCRCPP);
        job->set_cropRect(QRectF(0, 270, 640, 90));
        // The range runs from range_start to the file's 8-second end. For example, a start of 4.0
        // covers only items 2 and 3.
        job->set_timeRange(MediaTimeRange{MediaTime::from_seconds(r.range_start, 600),
                                          MediaTime::from_seconds(8 - r.range_start, 600)});
        const QString out = QDir(scratch_).filePath(QString("damaged_%1.srt").arg(container));
        // Removing the old output first keeps a file left by an earlier row from passing the SRT
        // check.
        QFile::remove(out);
        job->set_out_url_obj(QUrl::fromLocalFile(out));
        job->set_isRun_Completed_to_saveSRT(true);
        kivtest::RunRecorder& d = watch(job);
        run(job, d);
        const QString reason = job->out_info_str();
        EXPECT_EQ(job->status(), r.status) << reason.toStdString();

        // The items of what was read, and the SRT file with them.
        ASSERT_TRUE(job->my_sub_ok_list());
        QList<kivtest::TruthItem> expected;
        for (int i : r.items)
            expected << damage_truth()[i];
        const My_sub_ok_list_t items = *job->my_sub_ok_list();
        QList<kivtest::ProducedItem> produced;
        for (const My_sub_ok_ptr& i : items)
            produced << kivtest::ProducedItem{i->in_time.seconds(), i->out_time.seconds(), i->text};
        const kivtest::ItemScore score = kivtest::score_items(expected, produced);
        // Noise allows up to 5 items, because a garbled stretch may read as two variants of one
        // line. Every expected item must still be recalled.
        if (r.damage == Damage::Noise) // a garbled stretch may read as two garbled variants of one line
            EXPECT_LE(produced.size(), 5) << joined_text(*job).toStdString();
        else
            EXPECT_EQ(produced.size(), expected.size()) << joined_text(*job).toStdString();
        EXPECT_EQ(score.recalled, expected.size()) << joined_text(*job).toStdString();
        // The SRT file is only checked when items are expected, because a run with nothing read
        // has nothing to write.
        if (!expected.isEmpty()) {
            QFile f(out);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << "no SRT file";
            EXPECT_EQ(QString::fromUtf8(f.readAll()), make_srt_text(items).value_or(QString()));
        }

        // The reason: what happened and where.
        switch (r.damage) {
        case Damage::BrokenPackets:
            if (r.reason_has_damage) {
                EXPECT_TRUE(reason.contains("damaged packet")) << reason.toStdString();
                // The reason's first time must fall between 0.2 s before and 1.0 s after the
                // broken packet. For at = 4.0, that is 3.8 to 5.0 s.
                EXPECT_GE(first_seconds_in(reason), r.at - 0.2) << reason.toStdString();
                EXPECT_LE(first_seconds_in(reason), r.at + 1.0) << reason.toStdString();
            } else {
                EXPECT_FALSE(reason.contains("damaged")) << reason.toStdString();
            }
            break;
        case Damage::Noise:
            break;
        case Damage::Cut: {
            EXPECT_TRUE(reason.contains("ends early")) << reason.toStdString();
            // Where: the time of the last frame read, before the cut's packet.
            double last_whole = 0;
            // Finds the latest packet time whose bytes, plus four more, lie within the kept bytes.
            // The reason's time must be within 0.5 s of it.
            for (const kivtest::MediaPacket& p : packets)
                if (p.pos + p.size + 4 <= bytes.size())
                    last_whole = std::max(last_whole, p.time);
            EXPECT_NEAR(first_seconds_in(reason), last_whole, 0.5) << reason.toStdString();
            // The reason also gives the file's full length, 8.0 s.
            EXPECT_TRUE(reason.contains("of 8.0")) << reason.toStdString();
            break;
        }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Containers, DamagedRunTest, ::testing::Values("mp4", "mkv"));
