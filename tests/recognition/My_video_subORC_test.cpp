/*
 * These tests check My_video_subORC jobs without running recognition. They cover how init_url and
 * init_path derive status, engines, languages, crop and time range from the asset's tracks; how
 * encode and decode, through keyed_archive, keep the stored fields and return the rest to
 * defaults; and how archives crafted with wrong types or classes read back with defaults. They
 * also cover the sanitizing setters, trim_sub_list and reset_job. Media files are made with ffmpeg
 * through make_media. RecordingDelegate counts callbacks, so each test can see which calls report
 * to the delegate.
 */
#include "platform/keyed_archive.h"
#include "platform/user_defaults.h"
#include "recognition/My_video_subORC.h"
#include "recognition/zokSleepDelegate.h"

#include "test_media.h"

#include <gtest/gtest.h>

#include <QCborArray>
#include <QCborMap>

#include <limits>

namespace {

// Each counter counts calls to one callback. Tests compare them after a sequence of calls to see
// how many notifications were sent.
struct RecordingDelegate : zokSleepDelegate {
    int rows = 0, progress = 0, complete = 0;
    void refresh_task_rows() override { ++rows; }
    void task_did_progress() override { ++progress; }
    void task_did_complete(const std::optional<QUrl>&) override { ++complete; }
};

// A 2-second 320×240 video plus a 2-second tone. With -shortest the file ends with the shorter
// stream, so its duration is about 2 s.
QString video_with_audio()
{
    return kivtest::make_media("job_av.mp4", {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=2", "-f", "lavfi",
                                              "-i", "sine=frequency=440:duration=2", "-c:v", "libx264", "-pix_fmt",
                                              "yuv420p", "-c:a", "aac", "-shortest"});
}

QString audio_only()
{
    return kivtest::make_media("job_audio.m4a", {"-f", "lavfi", "-i", "sine=frequency=440:duration=2", "-c:a", "aac"});
}

// The stream is copied unchanged with rotate=90 metadata, so the stored frame is 320×240 but shows
// upright as 240×320.
QString rotated_video()
{
    const QString plain = kivtest::make_media("job_plain.mp4", {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=1",
                                                                "-c:v", "libx264", "-pix_fmt", "yuv420p"});
    return kivtest::make_media("job_rot90.mp4", {"-i", plain, "-c", "copy", "-metadata:s:v", "rotate=90"});
}

std::shared_ptr<My_video_subORC> round_trip(const My_video_subORC& job)
{
    // The job is encoded, turned into bytes and unarchived under the job's class name, then
    // decoded into a new job. This is the same path a saved job takes.
    const auto coder = keyed_archive::unarchive_object(keyed_archive::archived_data(job.encode()), My_video_subORC::kClassName);
    EXPECT_TRUE(coder);
    return My_video_subORC::decode(*coder);
}

my_sub_ptr frame(double seconds, QStringList lines = {})
{
    // Times use a timescale of 600, so 0.2 s becomes 120/600.
    return std::make_shared<const my_sub>(MediaTime::from_seconds(seconds, 600), std::move(lines));
}

class JobTest : public ::testing::Test {
protected:
    void SetUp() override { user_defaults::use_file(kivtest::scratch_dir() + "/defaults.ini"); }
};

} // namespace

TEST_F(JobTest, EnginesFollowTheTracks)
{
    // An empty path gives a job that has already failed, with no engines to run.
    const auto empty = My_video_subORC::init_path("");
    EXPECT_EQ(empty->status(), status_failed);
    EXPECT_EQ(empty->out_info_str(), "File is not supported");
    EXPECT_TRUE(empty->engine_type_obj().is_run_Engine_list.isEmpty());

    const auto av = My_video_subORC::init_url(MediaAsset::open(QUrl::fromLocalFile(video_with_audio())));
    EXPECT_EQ(av->status(), status_unknown);
    // With a video track the job starts at engine index 0, which is apple_Vision, offers three
    // engines, and uses the whole frame and the whole duration.
    EXPECT_EQ(av->Identification_engine(), 0);
    EXPECT_EQ(av->engine_type_obj().selected_engine, enumIdentification_engine::apple_Vision);
    EXPECT_EQ(av->engine_type_obj().is_run_Engine_list,
              (QList<enumIdentification_engine>{enumIdentification_engine::apple_Vision, enumIdentification_engine::pp_OCRCPP,
                                                enumIdentification_engine::whisperCPP}));
    EXPECT_EQ(av->recognitionLanguages(), QStringList{"zh-Hans"});
    EXPECT_EQ(av->cropRect(), QRectF(0, 0, 320, 240));
    ASSERT_TRUE(av->timeRange());
    EXPECT_EQ(av->timeRange()->start, MediaTime::zero());
    EXPECT_EQ(av->timeRange()->duration, av->raw_duration());
    EXPECT_NEAR(av->raw_duration().seconds(), 2.0, 0.1);

    // The whisper language setting is written before the audio-only job is made. That job picks it
    // up as its language and selects whisperCPP with index 1. With no video track its crop stays
    // empty.
    user_defaults::set_value("setting_whispercpp_language_keyname", "ja");
    const auto audio = My_video_subORC::init_url(MediaAsset::open(QUrl::fromLocalFile(audio_only())));
    EXPECT_EQ(audio->Identification_engine(), 1);
    EXPECT_EQ(audio->engine_type_obj().selected_engine, enumIdentification_engine::whisperCPP);
    EXPECT_EQ(audio->recognitionLanguages(), QStringList{"ja"});
    EXPECT_EQ(audio->engine_type_obj().selected_recognitionLanguages, "ja");
    EXPECT_EQ(audio->cropRect(), QRectF());

    // The audio-only branch reports changed settings.
    RecordingDelegate d;
    audio->set_delegate(&d);
    audio->configure_engine_by_tracks();
    EXPECT_EQ(d.rows, 1);
}

TEST_F(JobTest, RotatedVideoCropsToTheUprightFrame)
{
    const auto job = My_video_subORC::init_url(MediaAsset::open(QUrl::fromLocalFile(rotated_video())));
    // The crop is the upright 240×320 frame, not the stored 320×240.
    EXPECT_EQ(job->cropRect(), QRectF(0, 0, 240, 320));
    const auto size = job->video_natural_size();
    ASSERT_TRUE(size);
    // Width and height are compared by absolute value, so only their magnitudes are tested.
    EXPECT_EQ(std::abs(size->width()), 240);
    EXPECT_EQ(std::abs(size->height()), 320);
}

TEST_F(JobTest, ArchiveKeepsWhatIsStoredAndDropsTheRest)
{
    const auto job = My_video_subORC::init_url(MediaAsset::open(QUrl::fromLocalFile(video_with_audio())));
    job->set_status(status_completed);
    job->set_frameNumber_orc(7);
    job->set_cropRect(QRectF(10, 180, 300, 50));
    job->set_recognitionLanguages({"en-US", "zh-Hans"});
    job->set_sub_list({frame(0.2, {"a"}), frame(0.4, {"a", "b"})});
    job->set_my_sub_ok_list(My_sub_ok_list_t{std::make_shared<My_sub_ok>(MediaTime::make(1, 5), MediaTime::make(3, 5), "a\n", job->sub_list())});
    job->set_out_progress(0.5f);
    job->set_tagColor(QColor::fromRgbF(1, 0.5, 0.25, 1));
    job->set_out_info_str("why");
    job->set_log_nowtime(MediaTime::make(240, 600));
    job->set_Identification_engine(4);
    job->set_out_url_obj(QUrl::fromLocalFile("/tmp/out.srt"));
    job->set_isRun_Completed_to_saveSRT(true);
    job->set_is_cancelled(true);
    job->set_new_sub(frame(1));

    const auto back = round_trip(*job);
    EXPECT_EQ(back->in_assset()->url(), job->in_assset()->url());
    EXPECT_EQ(back->status(), status_completed);
    EXPECT_EQ(back->frameNumber_orc(), 7);
    EXPECT_EQ(back->cropRect(), QRectF(10, 180, 300, 50));
    EXPECT_EQ(back->recognitionLanguages(), QStringList({"en-US", "zh-Hans"}));
    ASSERT_EQ(back->sub_list().size(), 2);
    EXPECT_EQ(back->sub_list()[1]->text_list, QStringList({"a", "b"}));
    ASSERT_TRUE(back->my_sub_ok_list());
    ASSERT_EQ(back->my_sub_ok_list()->size(), 1);
    EXPECT_EQ(back->my_sub_ok_list()->first()->my_sub_list.size(), 2);
    EXPECT_FLOAT_EQ(back->out_progress(), 0.5f);
    EXPECT_EQ(back->raw_duration(), job->raw_duration());
    ASSERT_TRUE(back->tagColor());
    EXPECT_EQ(back->tagColor()->rgba(), job->tagColor()->rgba());
    EXPECT_EQ(back->out_info_str(), "why");
    EXPECT_TRUE(back->log_nowtime().same_as(MediaTime::make(240, 600)));
    EXPECT_EQ(back->version(), 1);
    EXPECT_EQ(back->Identification_engine(), 4);
    EXPECT_EQ(back->engine_type_obj().selected_engine, enumIdentification_engine::pp_OCRCPP);
    EXPECT_EQ(*back->timeRange(), *job->timeRange());
    // Not archived: back to their defaults.
    EXPECT_FALSE(back->out_url_obj());
    EXPECT_FALSE(back->isRun_Completed_to_saveSRT());
    EXPECT_FALSE(back->is_cancelled());
    EXPECT_FALSE(back->new_sub());
    EXPECT_EQ(back->delegate(), nullptr);

    // A job without asset, items or colour stores nulls and reads them back as none.
    const auto bare = round_trip(*My_video_subORC::init_path(""));
    EXPECT_FALSE(bare->my_sub_ok_list());
    EXPECT_FALSE(bare->tagColor());
}

// Each row writes one key with a wrong or edge value into an otherwise empty archive and checks
// the decoded default. Status is read from a string: "abc" gives 0, "+4" gives 4, and the integer
// 3 gives 0. An interval that is empty, zero or negative becomes 5.
TEST_F(JobTest, CraftedArchivesReadWithDefaults)
{
    struct Row {
        const char* what;
        std::function<void(KeyedArchiver&)> write;
        std::function<void(const My_video_subORC&)> check;
    } rows[] = {
        {"status of letters", [](KeyedArchiver& c) { c.encode_string("status", "abc"); },
         [](const My_video_subORC& j) { EXPECT_EQ(j.status(), 0); }},
        {"status as a number", [](KeyedArchiver& c) { c.encode_int("status", 3); },
         [](const My_video_subORC& j) { EXPECT_EQ(j.status(), 0); }},
        {"signed status", [](KeyedArchiver& c) { c.encode_string("status", "+4"); },
         [](const My_video_subORC& j) { EXPECT_EQ(j.status(), 4); }},
        {"empty interval", [](KeyedArchiver& c) { c.encode_string("frameNumber_orc", ""); },
         [](const My_video_subORC& j) { EXPECT_EQ(j.frameNumber_orc(), 5); }},
        {"zero interval", [](KeyedArchiver& c) { c.encode_string("frameNumber_orc", "0"); },
         [](const My_video_subORC& j) { EXPECT_EQ(j.frameNumber_orc(), 5); }},
        {"negative interval", [](KeyedArchiver& c) { c.encode_string("frameNumber_orc", "-3"); },
         [](const My_video_subORC& j) { EXPECT_EQ(j.frameNumber_orc(), 5); }},
        {"unknown engine", [](KeyedArchiver& c) { c.encode_int("Identification_engine", 7); },
         [](const My_video_subORC& j) {
             EXPECT_EQ(j.Identification_engine(), 7);
             EXPECT_EQ(j.engine_type_obj().selected_engine, enumIdentification_engine::apple_Vision);
         }},
        {"grey colour", [](KeyedArchiver& c) { c.encode_data("tagColor", keyed_archive::archived_data(QList<double>{0.5, 1})); },
         [](const My_video_subORC& j) { EXPECT_FALSE(j.tagColor()); }},
        {"colour of garbage", [](KeyedArchiver& c) { c.encode_data("tagColor", "garbage"); },
         [](const My_video_subORC& j) { EXPECT_FALSE(j.tagColor()); }},
        {"non-local url", [](KeyedArchiver& c) { c.encode_url("_url", QUrl("http://127.0.0.1/a.mp4")); },
         [](const My_video_subORC& j) { EXPECT_FALSE(j.in_assset()); }},
        {"languages of numbers", [](KeyedArchiver& c) { c.encode_numbers("recognitionLanguages", {1}); },
         [](const My_video_subORC& j) { EXPECT_EQ(j.recognitionLanguages(), QStringList{"zh-Hans"}); }},
        {"items of another class", [](KeyedArchiver& c) { c.encode_objects("my_sub_ok_list", {KeyedArchiver("KIV_OCR.my_sub")}); },
         [](const My_video_subORC& j) { EXPECT_FALSE(j.my_sub_ok_list()); }},
        {"no keys at all", [](KeyedArchiver&) {},
         [](const My_video_subORC& j) {
             EXPECT_EQ(j.version(), 0);
             EXPECT_EQ(j.frameNumber_orc(), 5);
             EXPECT_FALSE(j.timeRange());
             EXPECT_TRUE(j.log_nowtime().same_as(MediaTime::zero()));
             EXPECT_EQ(j.cropRect(), QRectF());
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // The coder carries the job's class name so that unarchive_object accepts it. Only the
        // written key then differs between rows.
        KeyedArchiver coder(My_video_subORC::kClassName);
        row.write(coder);
        const auto reader = keyed_archive::unarchive_object(keyed_archive::archived_data(coder), My_video_subORC::kClassName);
        ASSERT_TRUE(reader);
        row.check(*My_video_subORC::decode(*reader));
    }
}

// An interval of 0 becomes 5 and 1 is kept. An infinite or NaN crop becomes an empty rect. Of
// these four setter calls, only two report a row refresh, and setting progress reports once.
TEST_F(JobTest, IntervalAndCropAreKeptSane)
{
    const auto job = My_video_subORC::init_path("");
    RecordingDelegate d;
    job->set_delegate(&d);
    job->set_frameNumber_orc(0);
    EXPECT_EQ(job->frameNumber_orc(), 5);
    job->set_frameNumber_orc(1);
    EXPECT_EQ(job->frameNumber_orc(), 1);
    job->set_cropRect(QRectF(0, 0, std::numeric_limits<double>::infinity(), 10));
    EXPECT_EQ(job->cropRect(), QRectF());
    job->set_cropRect(QRectF(0, 0, std::nan(""), 10));
    EXPECT_EQ(job->cropRect(), QRectF());
    EXPECT_EQ(d.rows, 2);
    job->set_out_progress(0.3f);
    EXPECT_EQ(d.progress, 1);
}

// The range is 1.5 s to 3.0 s. The three cases show what trim_sub_list keeps against that range
// and the current log time, and each trim refreshes the rows once, three in all.
TEST_F(JobTest, TrimSubListKeepsTheRangeOrForgets)
{
    const auto job = My_video_subORC::init_path("");
    RecordingDelegate d;
    job->set_delegate(&d);
    const my_sub_list_t frames{frame(1, {"a"}), frame(2, {"b"}), frame(3, {"c"})};
    job->set_timeRange(MediaTimeRange::make(MediaTime::from_seconds(1.5, 600), MediaTime::from_seconds(1.5, 600)));

    job->set_sub_list(frames);
    job->set_log_nowtime(MediaTime::make(2, 1));
    // With the log time at 2 s inside the range, the frame at 1 s is dropped and the frames at 2 s
    // and 3 s stay, so "b" comes first.
    job->trim_sub_list();
    ASSERT_EQ(job->sub_list().size(), 2);
    EXPECT_EQ(job->sub_list()[0]->text_list, QStringList{"b"});
    EXPECT_EQ(job->log_nowtime(), MediaTime::make(2, 1));

    job->set_sub_list(frames);
    job->set_log_nowtime(MediaTime::make(5, 1));
    // With the log time at 5 s, past the range end, the list is emptied and the log time returns
    // to zero.
    job->trim_sub_list();
    EXPECT_TRUE(job->sub_list().isEmpty());
    EXPECT_EQ(job->log_nowtime(), MediaTime::zero());

    job->set_sub_list({frame(9)});
    job->set_log_nowtime(MediaTime::make(5, 1));
    // A lone frame at 9 s with the log time at 5 s is left as it is, and the log time stays 5 s.
    job->trim_sub_list();
    EXPECT_EQ(job->sub_list().size(), 1);
    EXPECT_EQ(job->log_nowtime(), MediaTime::make(5, 1));
    EXPECT_EQ(d.rows, 3);
}

// Reset clears the run state and the result lists. It also returns the engine to what the tracks
// choose, apple_Vision at index 0 for this file with video, and returns the range start to zero.
TEST_F(JobTest, ResetReturnsToAFreshJob)
{
    const auto job = My_video_subORC::init_url(MediaAsset::open(QUrl::fromLocalFile(video_with_audio())));
    job->engine_type_obj().selected_engine = enumIdentification_engine::pp_OCRCPP;
    job->set_Identification_engine(4);
    job->set_status(status_cancelled);
    job->set_is_cancelled(true);
    job->set_log_nowtime(MediaTime::make(1, 1));
    job->set_sub_list({frame(1)});
    job->set_my_sub_ok_list(My_sub_ok_list_t{});
    job->set_tagColor(QColor(Qt::red));
    job->set_out_progress(0.7f);
    job->set_frameNumber_orc(3);
    job->set_cropRect(QRectF(1, 2, 3, 4));
    job->set_timeRange(MediaTimeRange::make(MediaTime::make(1, 1), MediaTime::make(1, 1)));

    job->reset_job();
    EXPECT_EQ(job->status(), status_unknown);
    EXPECT_FALSE(job->is_cancelled());
    EXPECT_EQ(job->log_nowtime(), MediaTime::zero());
    EXPECT_TRUE(job->sub_list().isEmpty());
    EXPECT_FALSE(job->my_sub_ok_list());
    EXPECT_FALSE(job->tagColor());
    EXPECT_EQ(job->engine_type_obj().selected_engine, enumIdentification_engine::apple_Vision);
    EXPECT_EQ(job->Identification_engine(), 0);
    EXPECT_EQ(job->timeRange()->start, MediaTime::zero());
    // Kept: progress, crop and interval.
    EXPECT_FLOAT_EQ(job->out_progress(), 0.7f);
    EXPECT_EQ(job->frameNumber_orc(), 3);
    EXPECT_EQ(job->cropRect(), QRectF(1, 2, 3, 4));
}
