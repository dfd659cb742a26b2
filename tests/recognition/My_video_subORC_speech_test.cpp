// Speech runs of a recognition job with a synthetic whisper.cpp model (every
// 30-second window decodes one segment " kiv"), on files made by ffmpeg.
#include "platform/user_defaults.h"
#include "recognition/FileToWav.h"
#include "recognition/MyWhisperObj.h"
#include "recognition/My_video_subORC.h"
#include "recognition/WhisperCPPModels_Download.h"

#include "recognition_runs.h"
#include "synthetic_whisper_model.h"
#include "test_media.h"

#include <gtest/gtest.h>

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

using namespace std::chrono_literals;

namespace {

// A bound only: a window of the tiny-shaped model takes seconds, but minutes in
// the sanitizer build on a busy machine.
constexpr auto kRunLimit = 600s;

QString speech_audio()
{
    return kivtest::make_media("speech_run_14s.m4a",
                               {"-f", "lavfi", "-i", "sine=frequency=300:duration=14", "-c:a", "aac"});
}

QString silent_video()
{
    return kivtest::make_media("speech_run_video_only.mp4", {"-f", "lavfi", "-i", "color=black:size=64x48:rate=25:duration=2",
                                                             "-c:v", "libx264", "-pix_fmt", "yuv420p"});
}

class SpeechRunTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        qputenv("KIV_WHISPER_THREADS", "2"); // shared machines: keep whisper.cpp from oversubscribing
        user_defaults::use_file(kivtest::scratch_dir() + "/defaults.ini");
        alerts_ = std::make_shared<kivtest::CountingSpeechAlerts>();
        set_speech_alerts(alerts_);
        shared_whisper_obj().load_whisper_model(synth::model_path());
    }
    void TearDown() override { set_speech_alerts(nullptr); }

    std::shared_ptr<My_video_subORC> job_for(const QString& path)
    {
        auto job = My_video_subORC::init_url(MediaAsset::open(QUrl::fromLocalFile(path)));
        job->engine_type_obj().selected_engine = enumIdentification_engine::whisperCPP;
        job->set_Identification_engine(1);
        return job;
    }
    // Runs the job and waits; every run reports exactly once, and nothing after it.
    void run(const std::shared_ptr<My_video_subORC>& job, int min_progress = 2)
    {
        kivtest::RunRecorder d;
        d.job = job.get();
        job->set_delegate(&d);
        ASSERT_TRUE(job->start_run());
        ASSERT_TRUE(d.wait_complete(1, kRunLimit));
        job->group().wait(); // the run and its progress ticker
        job->set_delegate(nullptr);
        EXPECT_EQ(d.completes, 1);
        EXPECT_EQ(d.progress_after_complete, 0);
        EXPECT_GE(int(d.progress.size()), min_progress); // 0.01 at the start, once after the transcription
    }
    std::shared_ptr<kivtest::CountingSpeechAlerts> alerts_;
};

} // namespace

// Each row sets a range inside the 14-second tone, which falls within one 30-second window, so
// exactly one item is expected, moved to the range start. For "range from 10 s", start 10 plus
// duration 4 ends at 14, the file's end.
TEST_F(SpeechRunTest, ItemsAreShiftedByTheRangeStart)
{
    const struct Row {
        const char* name;
        double start, duration;
        QStringList languages;
        QString handed; // the language whisper.cpp was given: the job's first
        int max_len;
    } rows[] = {
        {"range from 10 s", 10, 4, {"en"}, "en", 0},
        {"no language", 2, 3, {}, "auto", 0},
        {"Chinese first", 2, 3, {"zh", "en"}, "zh", 20},
        {"a code whisper.cpp does not know", 2, 3, {"zh-Hans"}, "auto", 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        auto job = job_for(speech_audio());
        // Times are in milliseconds over a timescale of 1000, so a 10 s start becomes make(10000,
        // 1000); the cast truncates any fraction below one millisecond.
        job->set_timeRange(MediaTimeRange{MediaTime::make(qint64(r.start * 1000), 1000),
                                          MediaTime::make(qint64(r.duration * 1000), 1000)});
        job->set_recognitionLanguages(r.languages);
        run(job);
        EXPECT_EQ(job->status(), status_completed) << job->out_info_str().toStdString();
        ASSERT_TRUE(job->my_sub_ok_list());
        const My_sub_ok_list_t items = *job->my_sub_ok_list();
        ASSERT_EQ(items.size(), 1);
        EXPECT_EQ(items[0]->text, QString(synth::kFixedText));
        EXPECT_NEAR(items[0]->in_time.seconds(), r.start, 1e-3);
        EXPECT_NEAR(items[0]->out_time.seconds(), r.start + r.duration, 0.1);
        // A speech run fills only the finished items; the per-frame OCR list stays empty.
        EXPECT_TRUE(job->sub_list().isEmpty());
        // The job uses the shared whisper object, so that object's last parameters are exactly the
        // ones this run handed over.
        EXPECT_EQ(job->whisperCPP_obj(), &shared_whisper_obj());
        const WhisperDecodingParams p = shared_whisper_obj().whisperContext()->last_params();
        EXPECT_EQ(p.language, r.handed);
        EXPECT_EQ(p.max_len, r.max_len);
        EXPECT_EQ(p.initial_prompt.isEmpty(), r.max_len == 0);
    }
}

// The expected progress counts differ by how far each run gets. With no audio track only the start
// tick is reported (1). With no asset the run fails before any tick (0).
TEST_F(SpeechRunTest, FailuresAndStopsReportOnce)
{
    {
        SCOPED_TRACE("no audio track");
        auto job = job_for(silent_video());
        run(job, 1);
        EXPECT_EQ(job->status(), status_failed);
        EXPECT_EQ(job->out_info_str(), "data is empty");
        ASSERT_TRUE(job->my_sub_ok_list());
        EXPECT_TRUE(job->my_sub_ok_list()->isEmpty());
    }
    {
        SCOPED_TRACE("no asset");
        auto job = My_video_subORC::init_url(nullptr);
        job->engine_type_obj().selected_engine = enumIdentification_engine::whisperCPP;
        run(job, 0);
        EXPECT_EQ(job->status(), status_failed);
    }
    {
        SCOPED_TRACE("no model");
        // The model is unloaded for this case only; the next test's SetUp loads it again.
        shared_whisper_obj().unload_model();
        auto job = job_for(speech_audio());
        // This case is run by hand rather than through run() because no progress count is checked
        // and a shorter 60 s bound is used.
        kivtest::RunRecorder d;
        d.job = job.get();
        job->set_delegate(&d);
        ASSERT_TRUE(job->start_run());
        ASSERT_TRUE(d.wait_complete(1, 60s));
        job->group().wait();
        job->set_delegate(nullptr);
        EXPECT_EQ(d.completes, 1);
        // Failed, not cancelled: the user stopped nothing. The reason says what is missing.
        EXPECT_EQ(job->status(), status_failed);
        EXPECT_EQ(job->out_info_str(), QString::fromUtf8("没有加载语音识别模型(Whisper模型)"));
        // The alert sink is fresh for each test, so 1 means this single run raised the
        // missing-model alert once.
        EXPECT_EQ(alerts_->missing.load(), 1);
        ASSERT_TRUE(job->my_sub_ok_list());
        EXPECT_TRUE(job->my_sub_ok_list()->isEmpty());
    }
}

// Each row is a path that is not a readable media file. The job must fail on its own within 20 s,
// with the reason found by the asset check. When the run blocks instead, the loop tries a stop
// and, failing that, a writer, so the test still ends.
TEST_F(SpeechRunTest, WhatIsNotAMediaFileFailsAtOnceWithTheCheckReason)
{
    const QString dir = kivtest::scratch_dir();
    const QString fifo = dir + "/pipe.mp4";
    // Opening a FIFO for reading blocks until a writer opens it, which is what a run hangs on if
    // it opens the path unchecked.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString swapped = dir + "/swapped.m4a";
    // The copy is made before the loop so that job_for sees a real media file when the asset is
    // checked.
    ASSERT_TRUE(QFile::copy(speech_audio(), swapped));
    const struct Row {
        const char* name;
        QString path;
        bool swap_for_a_pipe; // the check saw a media file; a pipe stands there when the run starts
    } rows[] = {
        {"a pipe", fifo, false},
        {"/dev/zero", "/dev/zero", false},
        {"/dev/urandom", "/dev/urandom", false},
        {"/proc/self/mem", "/proc/self/mem", false},
        {"a folder", dir, false},
        {"a media file replaced by a pipe", swapped, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        auto job = job_for(r.path);
        if (r.swap_for_a_pipe) {
            // The asset check at open found no fault. The file is then swapped for a FIFO at the
            // same path, so only the run meets the pipe.
            ASSERT_TRUE(job->in_assset()->error().isEmpty());
            ASSERT_TRUE(QFile::remove(r.path));
            ASSERT_EQ(::mkfifo(QFile::encodeName(r.path).constData(), 0600), 0);
        } else {
            ASSERT_FALSE(job->in_assset()->error().isEmpty());
        }
        kivtest::RunRecorder d;
        d.job = job.get();
        job->set_delegate(&d);
        ASSERT_TRUE(job->start_run());
        const bool ended = d.wait_complete(1, 20s);
        if (!ended) {
            // A run stuck opening a pipe: stopping it must reach it.
            job->cancel_run();
            const bool stopped = d.wait_complete(1, 10s);
            EXPECT_TRUE(stopped) << "stopping the run does not reach the blocked open";
            if (!stopped) {
                // Free the blocked open (a writer arriving), so that the test can end.
                for (const QString& p : {fifo, r.path}) {
                    // With O_NONBLOCK, opening the write end of a FIFO succeeds only if a reader
                    // is waiting. It frees a blocked reader without itself blocking when there is
                    // none. Both paths are tried, which covers the two pipe rows.
                    const int w = ::open(QFile::encodeName(p).constData(), O_WRONLY | O_NONBLOCK);
                    if (w >= 0)
                        ::close(w);
                }
                // This extra wait lets the freed run report before group().wait() below, so the
                // test cannot hang there.
                d.wait_complete(1, kRunLimit);
            }
        }
        EXPECT_TRUE(ended) << "the run did not end by itself";
        job->group().wait();
        job->set_delegate(nullptr);
        EXPECT_EQ(job->status(), status_failed);
        if (r.swap_for_a_pipe) // the audio could not be read: the run's own reason for that
            EXPECT_EQ(job->out_info_str(), "data is empty");
        else
            EXPECT_EQ(job->out_info_str(), job->in_assset()->error());
    }
}

TEST_F(SpeechRunTest, StopReachesTheAudioReading)
{
    // Ten minutes of audio: a stop made before the reading ends it at once.
    const QString path = kivtest::make_media("speech_run_10min.wav", {"-f", "lavfi", "-i", "anoisesrc=d=600:r=16000", "-ac", "1"});
    // The flag is already set before the call, so the reading should stop before producing much
    // audio.
    std::atomic<bool> cancel{true};
    QString short_audio;
    const auto pcm = FileToWav::extract_pcm_data(QUrl::fromLocalFile(path), std::nullopt, &short_audio, &cancel);
    // 16000 × 2 × 10 = 320000 bytes is ten seconds of 16 kHz, 2-byte mono samples. Returning
    // nothing also counts as stopped.
    EXPECT_TRUE(!pcm || pcm->size() < 16000 * 2 * 10) << "stopped before reading ten seconds";
    // The same atomic is reused, now cleared, so the second call reads the whole file.
    cancel = false;
    const auto whole = FileToWav::extract_pcm_data(QUrl::fromLocalFile(path), std::nullopt, &short_audio, &cancel);
    ASSERT_TRUE(whole);
    // The full extraction is the header plus 600 × 16000 × 2 = 19,200,000 bytes of samples.
    EXPECT_EQ(whole->size(), FileToWav::kHeaderBytes + 600 * 16000 * 2);
}

// 120 s of audio spans four 30-second windows. Stopping after some progress must keep the items
// already decoded and end as cancelled, not failed.
TEST_F(SpeechRunTest, StopHalfwayKeepsTheItemsSoFar)
{
    const QString audio = kivtest::make_media("speech_run_120s.m4a",
                                              {"-f", "lavfi", "-i", "sine=frequency=300:duration=120", "-c:a", "aac"});
    auto job = job_for(audio);
    kivtest::RunRecorder d;
    d.job = job.get();
    job->set_delegate(&d);
    ASSERT_TRUE(job->start_run());
    // The recogniser writes its progress at the start of each 30-second window.
    const auto deadline = std::chrono::steady_clock::now() + kRunLimit;
    // Waiting for progress 0.2 lets at least one window finish before the stop. The deadline ends
    // the loop even if progress never gets there.
    while (job->out_progress() < 0.2f && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(2ms);
    job->cancel_run();
    ASSERT_TRUE(d.wait_complete(1, kRunLimit));
    job->group().wait();
    job->set_delegate(nullptr);
    EXPECT_EQ(d.completes, 1);
    EXPECT_EQ(job->status(), status_cancelled);
    ASSERT_TRUE(job->my_sub_ok_list());
    const qsizetype n = job->my_sub_ok_list()->size();
    EXPECT_GE(n, 1); // the windows decoded before the stop
    // Fewer than four items means the last window was never decoded after the stop.
    EXPECT_LT(n, 4);
}

// The file is written with faststart so its index sits before the audio data. Cutting the tail
// then leaves a file that still opens and decodes until its data runs out.
TEST_F(SpeechRunTest, AudioCutShortEndsFailedWithTheItemsHeard)
{
    const QString whole = kivtest::make_media("speech_run_14s_faststart.m4a",
                                              {"-f", "lavfi", "-i", "sine=frequency=300:duration=14", "-c:a", "aac",
                                               "-movflags", "+faststart"});
    QFile f(whole);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    const QString cut = kivtest::write_file("cut.m4a", bytes.left(bytes.size() * 6 / 10));
    const QString srt = kivtest::scratch_dir() + "/cut.srt";
    const struct Row {
        const char* name;
        QString path;
        qint64 status;
    } rows[] = {
        {"whole file", whole, status_completed},
        {"cut after 60 %", cut, status_failed},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // An SRT left by an earlier row would make the exists check below pass without this run.
        QFile::remove(srt);
        auto job = job_for(r.path);
        job->set_out_url_obj(QUrl::fromLocalFile(srt));
        job->set_isRun_Completed_to_saveSRT(true);
        run(job);
        EXPECT_EQ(job->status(), r.status) << job->out_info_str().toStdString();
        // What was heard stays, in the job and in the SRT file.
        ASSERT_TRUE(job->my_sub_ok_list());
        ASSERT_EQ(job->my_sub_ok_list()->size(), 1);
        EXPECT_TRUE(QFile::exists(srt));
        if (r.status == status_failed) {
            // Where the audio ends, of how long it should be.
            const QString reason = job->out_info_str();
            EXPECT_TRUE(reason.contains("ends early")) << reason.toStdString();
            EXPECT_TRUE(reason.contains(" of 14.0")) << reason.toStdString();
            // The parse takes the text after the first " at " and before the next " s". For a
            // reason containing "at 8.4 s of 14.0", this yields 8.4.
            const double reached = reason.section(" at ", 1).section(" s", 0, 0).toDouble();
            EXPECT_GT(reached, 6.0) << reason.toStdString();
            EXPECT_LT(reached, 10.0) << reason.toStdString();
        } else {
            EXPECT_TRUE(job->out_info_str().isEmpty()) << job->out_info_str().toStdString();
        }
    }
}
