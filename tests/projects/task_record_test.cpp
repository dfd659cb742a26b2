/*
 * Builds small media files through kivtest::make_media using ffmpeg-style arguments, then checks
 * what get_obj_info reports for each file. It also checks what task_from_url and task_reload_url
 * put into a task record, how apply_task_state turns a run of states into text, icon and
 * percentage, and that My_Image gives five distinct status dots. Each helper in the anonymous
 * namespace returns the path of the file it made, and the tests use only that path.
 */
#include "platform/bookmark.h"
#include "projects/My_Image.h"
#include "projects/Run_task_obj.h"
#include "projects/get_obj_info.h"

#include "test_media.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QGuiApplication>
#include <QRegularExpression>

namespace {

// Makes two seconds of 1920x1080 H.264 video with a 440 Hz AAC tone; -shortest cuts both streams
// to the shorter one, so the file holds two tracks of matching length.
QString h264_aac_1080p()
{
    return kivtest::make_media("task_1080p.mp4",
                               {"-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=25:duration=2", "-f", "lavfi", "-i",
                                "sine=frequency=440:duration=2", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt",
                                "yuv420p", "-c:a", "aac", "-shortest"});
}

QString audio_only()
{
    return kivtest::make_media("task_audio.m4a", {"-f", "lavfi", "-i", "sine=frequency=440:duration=2", "-c:a", "aac"});
}

// Makes a 64x64 PNG first, then maps it into the MP3 as an attached picture, so the file carries a
// picture stream next to its sound.
QString mp3_with_cover()
{
    const QString cover = kivtest::make_media("task_cover.png", {"-f", "lavfi", "-i", "color=red:size=64x64", "-frames:v", "1"});
    return kivtest::make_media("task_cover.mp3", {"-f", "lavfi", "-i", "sine=frequency=440:duration=2", "-i", cover, "-map",
                                                  "0:a", "-map", "1:v", "-c:a", "libmp3lame", "-c:v", "png", "-disposition:v",
                                                  "attached_pic", "-id3v2_version", "3"});
}

QString two_video_streams()
{
    return kivtest::make_media("task_two_video.mkv",
                               {"-f", "lavfi", "-i", "testsrc2=size=640x360:rate=25:duration=1", "-f", "lavfi", "-i",
                                "testsrc2=size=320x240:rate=30:duration=1", "-map", "0:v", "-map", "1:v", "-c:v", "libx264",
                                "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
}

QString portrait_video()
{
    const QString plain = kivtest::make_media("task_landscape.mp4", {"-f", "lavfi", "-i", "testsrc2=size=640x360:rate=25:duration=2",
                                                                     "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
    // Copies the landscape file's streams unchanged and only tags the video with rotate=90, so the
    // stored pixels stay 640x360 while the picture is meant to be shown turned.
    return kivtest::make_media("task_rot90.mp4", {"-i", plain, "-c", "copy", "-metadata:s:v", "rotate=90"});
}

// Reads the track's estimated_data_rate, divides by one million and keeps two decimals; for
// example, 1234567 becomes "1.23". The result replaces %R or %S in the expected text.
QString data_rate_text(const QString& path, int track)
{
    const auto asset = MediaAsset::open(QUrl::fromLocalFile(path));
    return QString::number(double(asset->tracks().at(track).estimated_data_rate) / 1000000.0, 'f', 2);
}

} // namespace

TEST(MediaInformation, TextsForMadeFiles)
{
    struct Row {
        const char* what;
        QString path;
        // A second marker, %S, stands for the data rate of the second track.
        QString pattern; // the whole text; %R stands for the first track's data rate
        std::optional<QSizeF> natural_size;
    } rows[] = {
        {"1080p H.264 with AAC", h264_aac_1080p(), "2-1 vide 1920X1080(16:9) 25.00 avc1 %RMbps\n2-2 soun aac\n", QSizeF(1920, 1080)},
        {"audio only", audio_only(), "1-1 soun aac\n", std::nullopt},
        {"MP3 with cover art", mp3_with_cover(), "1-1 soun .mp3\n", std::nullopt},
        {"two video streams", two_video_streams(),
         "2-1 vide 640X360(16:9) 25.00 avc1 %RMbps\n2-2 vide 320X240(4:3) 30.00 avc1 %SMbps\n", QSizeF(320, 240)},
        {"4:3 picture", kivtest::make_media("task_1440.mp4", {"-f", "lavfi", "-i", "testsrc2=size=1440x1080:rate=25:duration=0.2",
                                                              "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"}),
         "1-1 vide 1440X1080(4:3) 25.00 avc1 %RMbps\n", QSizeF(1440, 1080)},
        {"not media", kivtest::write_file("notes.mp4", "this is no video"), "", std::nullopt},
    };
    for (const Row& row : rows) {
        ASSERT_FALSE(row.path.isEmpty()) << row.what;
        QString expected = row.pattern;
        // The data rate depends on the encoded bytes, so the expected text takes the rate measured
        // from the same file rather than a fixed number.
        if (expected.contains("%R"))
            expected.replace("%R", data_rate_text(row.path, 0));
        if (expected.contains("%S"))
            expected.replace("%S", data_rate_text(row.path, 1));
        // Each row is checked on its text, its natural size and whether a duration exists. For the
        // MP3 row the expected text names only the sound track, so the cover picture does not
        // appear as a track.
        const get_obj_info info(QUrl::fromLocalFile(row.path));
        EXPECT_EQ(info.infoText.toStdString(), expected.toStdString()) << row.what;
        // With two video streams, the expected natural size is the second stream's 320x240, not
        // the first stream's 640x360.
        EXPECT_EQ(info.naturalSize, row.natural_size) << row.what;
        // A duration must exist exactly when the text is non-empty; the "not media" row expects
        // neither.
        EXPECT_EQ(info.duration.has_value(), !expected.isEmpty()) << row.what;
    }
}

TEST(TaskRecord, FromAVideoFile)
{
    const QString path = h264_aac_1080p();
    const auto task = task_from_url(QUrl::fromLocalFile(path));
    EXPECT_EQ(task->name, "task_1080p");
    EXPECT_EQ(task->in_path, path);
    // A task that has just been made writes back to its own input, so out_path equals in_path and
    // mediaType is still empty.
    EXPECT_EQ(task->out_path, path);
    EXPECT_FALSE(task->out_url_obj);
    EXPECT_EQ(task->state, "read");
    EXPECT_EQ(task->state_obj, EnumState::read());
    EXPECT_FALSE(task->state_icon);
    EXPECT_EQ(task->state_pr, 0);
    EXPECT_TRUE(task->mediaType.isEmpty());
    EXPECT_TRUE(task->is_have_rawfile);
    EXPECT_TRUE(task->info.startsWith("2-1 vide 1920X1080(16:9) 25.00 avc1 "));
    ASSERT_TRUE(task->out_Ex);
    EXPECT_EQ(task->out_Ex->status(), status_unknown);
    // The crop rectangle starts as the whole 1920x1080 frame.
    EXPECT_EQ(task->out_Ex->cropRect(), QRectF(0, 0, 1920, 1080));
    // The thumbnail is scaled down to what the table shows.
    EXPECT_EQ(task->thumbnail.size(), QSize(320, 180));
    ASSERT_TRUE(task->bookmarkData);
    // The stored bookmark must resolve back to the same local path and must not be stale.
    const auto r = bookmark::resolve(*task->bookmarkData);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->url.toLocalFile(), path);
    EXPECT_FALSE(r->stale);
}

TEST(TaskRecord, ThumbnailIsUprightAndScaledDown)
{
    const auto task = task_from_url(QUrl::fromLocalFile(portrait_video()));
    // 640x360 turned a quarter: a portrait picture within 320x180.
    EXPECT_EQ(task->thumbnail.size(), QSize(101, 180));
    EXPECT_FALSE(task->thumbnail.isNull());
}

TEST(TaskRecord, AudioOnlyAndUnreadableFiles)
{
    const auto audio = task_from_url(QUrl::fromLocalFile(audio_only()));
    EXPECT_EQ(audio->info, "1-1 soun aac\n");
    EXPECT_TRUE(audio->thumbnail.isNull()) << "no picture: the table shows the file's icon";
    ASSERT_TRUE(audio->out_Ex);
    EXPECT_EQ(audio->out_Ex->Identification_engine(), 1);

    // A file that exists but holds no media still gets a bookmark, while its job is marked failed
    // with a message.
    const auto junk = task_from_url(QUrl::fromLocalFile(kivtest::write_file("junk.mov", "no media here")));
    EXPECT_TRUE(junk->info.isEmpty());
    EXPECT_TRUE(junk->thumbnail.isNull());
    ASSERT_TRUE(junk->out_Ex);
    EXPECT_EQ(junk->out_Ex->status(), status_failed);
    EXPECT_EQ(junk->out_Ex->out_info_str(), "File is not supported");
    EXPECT_TRUE(junk->bookmarkData);

    // For a path with no file behind it, the name still comes from the file name without its
    // extension, but no bookmark is made.
    const auto missing = task_from_url(QUrl::fromLocalFile(kivtest::scratch_dir() + "/gone.mp4"));
    EXPECT_EQ(missing->name, "gone");
    EXPECT_TRUE(missing->info.isEmpty());
    EXPECT_FALSE(missing->bookmarkData) << "no file, no bookmark";
}

TEST(TaskRecord, RelinkKeepsTheJob)
{
    const QString dir = kivtest::scratch_dir();
    // The task starts from a missing file and gets edits before it is relinked, so the test can
    // check that the edits survive task_reload_url.
    const auto task = task_from_url(QUrl::fromLocalFile(dir + "/lost.mp4"));
    task->out_Ex->set_cropRect(QRectF(10, 20, 300, 40));
    task->out_Ex->append_sub(std::make_shared<const my_sub>(MediaTime::make(1, 1), QStringList{"字幕"}));
    const QString path = h264_aac_1080p();
    task_reload_url(*task, QUrl::fromLocalFile(path));
    EXPECT_EQ(task->name, "task_1080p");
    EXPECT_EQ(task->in_path, path);
    // Relinking changes the name, in_path and mediaType, but out_path stays the old location and
    // the crop and subtitle edits are kept.
    EXPECT_EQ(task->out_path, dir + "/lost.mp4");
    EXPECT_EQ(task->mediaType, "mp4");
    EXPECT_TRUE(task->is_have_rawfile);
    EXPECT_TRUE(task->info.startsWith("2-1 vide"));
    EXPECT_EQ(task->out_Ex->cropRect(), QRectF(10, 20, 300, 40));
    EXPECT_EQ(task->out_Ex->sub_list().size(), 1);
    ASSERT_TRUE(task->out_Ex->in_assset());
    EXPECT_EQ(task->out_Ex->in_assset()->local_path(), path);
    EXPECT_EQ(task->thumbnail.size(), QSize(320, 180));
    EXPECT_TRUE(task->bookmarkData);
}

TEST(TaskRecord, StatesGiveTextIconAndPercentage)
{
    // One task is reused for every row, so each row's expectations depend on the rows applied
    // before it.
    Run_task_obj task;
    struct Row {
        EnumState state;
        const char* text;
        std::optional<StatusImage> icon;
        qint64 percent;
    } rows[] = {
        // Applied in this order: a dash in the table keeps what the row before left.
        {EnumState::read(), "read", StatusImage::none, 0},
        {EnumState::conversion(0.005), "read", StatusImage::partially_available, 1},
        {EnumState::conversion(0.004), "read", StatusImage::partially_available, 0},
        {EnumState::parsing(), "parsing", StatusImage::partially_available, 0},
        {EnumState::conversion(0.7), "parsing", StatusImage::partially_available, 70},
        {EnumState::write(), "parsing", StatusImage::partially_available, 70},
        {EnumState::error("disk"), "errordisk", StatusImage::unavailable, 70},
        {EnumState::carry_out(), "carry_out", StatusImage::unavailable, 70},
    };
    for (const Row& row : rows) {
        apply_task_state(task, row.state);
        // state_obj always holds the state applied last, even when the text keeps an older state's
        // name.
        EXPECT_EQ(task.state_obj, row.state) << row.state.debug_text().toStdString();
        EXPECT_EQ(task.state, row.text) << row.state.debug_text().toStdString();
        EXPECT_EQ(task.state_icon, row.icon) << row.state.debug_text().toStdString();
        EXPECT_EQ(task.state_pr, row.percent) << row.state.debug_text().toStdString();
    }
}

TEST(StatusIcons, FiveDistinctTintsOfOneDot)
{
    const My_Image icons;
    // All five dots are checked the same way: a transparent corner, an opaque centre, and a centre
    // colour that no other dot has.
    const std::optional<QImage>* all[] = {&icons.blue_round, &icons.green_round, &icons.red_round, &icons.orange_round,
                                          &icons.gray_round};
    QList<QRgb> centres;
    for (const auto* icon : all) {
        ASSERT_TRUE(icon->has_value());
        const QImage& image = **icon;
        EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << "transparent around the dot";
        const QRgb centre = image.pixel(image.width() / 2, image.height() / 2);
        EXPECT_EQ(qAlpha(centre), 255);
        EXPECT_FALSE(centres.contains(centre));
        centres.append(centre);
    }
    // The third dot collected is red_round, so centres[2] is its centre colour.
    EXPECT_EQ(QColor(centres[2]), QColor(255, 59, 48)) << "red takes the red colour";
}
