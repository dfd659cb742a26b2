// The editing window's player on real ffmpeg-made files.
#include "platform/image_generator.h"
#include "platform/video_player.h"
#include "test_media.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Makes one QGuiApplication on the first call and hands the same one back afterwards; it is never
// deleted. The argc and argv it is given are static because the application object keeps referring
// to them after construction.
QGuiApplication& app()
{
    static int argc = 1;
    static char name[] = "video_player_test";
    static char* argv[] = {name, nullptr};
    static auto* a = new QGuiApplication(argc, argv);
    return *a;
}

QString counter_video()
{
    // 3 s at 10 frames a second; every frame differs (a moving test picture),
    // key frames only every 2 s so that seeks decode forward.
    return kivtest::make_media("player_counter.mp4", {"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=10:duration=3",
                                                      "-c:v", "libx264", "-g", "20", "-pix_fmt", "yuv420p"});
}

// Calls app() first so the Qt application exists before any player is made. It then waits up to 5
// s for the status to leave Unknown, so the player is either ready or failed. The wait is an
// EXPECT, so a timeout is reported and the player is still returned for the caller's own checks.
std::unique_ptr<VideoPlayer> ready_player(const QString& path)
{
    app();
    auto p = std::make_unique<VideoPlayer>(MediaAsset::open(QUrl::fromLocalFile(path)));
    EXPECT_TRUE(QTest::qWaitFor([&p] { return p->status() != VideoPlayer::ItemStatus::Unknown; }, 5000));
    return p;
}

TEST(VideoPlayer, FrameAtEachSeekIsTheFrameShownAtThatTime)
{
    const QString path = counter_video();
    auto player = ready_player(path);
    ASSERT_TRUE(player->has_current_item());
    EXPECT_EQ(player->presentation_size(), QSizeF(160, 120));
    const auto asset = MediaAsset::open(QUrl::fromLocalFile(path));
    // Forward steps (decoded onwards), a step back, a jump far ahead, the end.
    const double times[] = {0, 0.05, 0.1, 0.35, 0.2, 1.95, 2.05, 2.9, 0.0, 2.99, 1.0};
    for (double s : times) {
        SCOPED_TRACE(s);
        player->seek(MediaTime::from_seconds(s, 600));
        // A seek only moves the clock, so the test waits until the picture caught up with the
        // clock before it compares.
        ASSERT_TRUE(QTest::qWaitFor([&] { return player->current_frame_time() == player->current_time(); }, 5000));
        const QImage got = player->current_frame();
        // A second, separate asset produces the reference picture, so the player's frame is
        // checked against a picture made apart from the player.
        const GeneratedImage want = copy_image_at(*asset, MediaTime::from_seconds(s, 600));
        ASSERT_TRUE(want.ok());
        // At 10 frames a second, the frame shown at s is the one that started at floor(10s)/10.
        // For example, s = 1.95 gives 1.9 and s = 0.35 gives 0.3. The 1e-9 lifts a product that
        // rounding left just under a whole number.
        EXPECT_NEAR(want.actual_time.seconds(), std::floor(s * 10 + 1e-9) / 10, 1e-9); // the frame shown at s
        ASSERT_FALSE(got.isNull());
        EXPECT_EQ(got.size(), want.image.size());
        // Both images are converted to one format first, so only the pixels are compared.
        EXPECT_TRUE(got.convertToFormat(QImage::Format_ARGB32) == want.image.convertToFormat(QImage::Format_ARGB32));
    }
}

TEST(VideoPlayer, SeeksStayWithinTheMedia)
{
    auto player = ready_player(counter_video());
    player->seek(MediaTime::from_seconds(-2, 600));
    // Seeking to -2 s is clamped to zero.
    EXPECT_EQ(player->current_time(), MediaTime::zero());
    player->seek(MediaTime::from_seconds(60, 600));
    // Seeking to 60 s is clamped to the duration of 3 s. The last frame still has to arrive as a
    // picture.
    EXPECT_EQ(player->current_time(), player->duration());
    ASSERT_TRUE(QTest::qWaitFor([&] { return player->current_frame_time() == player->duration(); }, 5000));
    EXPECT_FALSE(player->current_frame().isNull()); // the last frame
}

TEST(VideoPlayer, PlayingMovesTheClockAndStopsAtTheEnds)
{
    auto player = ready_player(counter_video());
    std::vector<double> reported;
    player->set_periodic_time_observer(MediaTime::from_seconds(0.5, 600),
                                       [&reported](const MediaTime& t) { reported.push_back(t.seconds()); });
    // At rate 4 the 3 s clip plays out in about 0.75 s of wall time. The player is expected to
    // drop its rate to 0 by itself at the end.
    player->set_rate(4.0);
    EXPECT_EQ(player->rate(), 4.0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return player->rate() == 0; }, 5000));
    EXPECT_EQ(player->current_time(), player->duration());
    // With a report every 0.5 s of media time, at least three reports must arrive. They must never
    // go backwards, and the last one must be the end itself.
    ASSERT_GE(reported.size(), 3u);
    for (size_t i = 1; i < reported.size(); ++i)
        EXPECT_GE(reported[i], reported[i - 1]);
    EXPECT_DOUBLE_EQ(reported.back(), player->duration().seconds());

    // A negative rate plays backwards and stops at zero.
    player->set_rate(-8.0); // backwards to the start
    ASSERT_TRUE(QTest::qWaitFor([&] { return player->rate() == 0; }, 5000));
    EXPECT_EQ(player->current_time(), MediaTime::zero());
}

TEST(VideoPlayer, PicturesComeWithoutBlockingTheCaller)
{
    // 1080p with one key frame: every step back decodes from the start.
    auto player = ready_player(kivtest::make_media(
        "player_1080p_20s.mp4", {"-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=25:duration=20", "-c:v", "libx264",
                             "-preset", "veryfast", "-g", "600", "-pix_fmt", "yuv420p"}));
    ASSERT_TRUE(player->has_current_item());
    std::vector<MediaTime> arrived;
    player->set_frame_observer([&] { arrived.push_back(player->current_frame_time()); });
    player->seek(MediaTime::from_seconds(19.9, 600));
    QElapsedTimer asked;
    asked.start();
    const QImage at_once = player->current_frame(); // the picture so far, not a decode
    // The 200 ms bound shows that current_frame() hands back what is already there and does not
    // wait for a decode.
    EXPECT_LT(asked.elapsed(), 200);
    ASSERT_TRUE(QTest::qWaitFor([&] { return player->current_frame_time() == player->current_time(); }, 10000));
    EXPECT_EQ(player->current_frame().size(), QSize(1920, 1080));

    // Ten steps back: each returns at once, and the latest picture comes.
    arrived.clear();
    for (int i = 1; i <= 10; ++i) {
        asked.restart();
        player->seek(MediaTime::from_seconds(19.9 - 0.04 * i, 600));
        player->current_frame();
        EXPECT_LT(asked.elapsed(), 200) << i;
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return player->current_frame_time() == player->current_time(); }, 20000));
    ASSERT_FALSE(arrived.empty());
    // The last of the ten steps is 19.9 - 0.04 * 10 = 19.5 s. Only that picture needs to arrive
    // last.
    EXPECT_EQ(arrived.back(), MediaTime::from_seconds(19.5, 600));
    // Fewer than ten notifications means that steps asked for while a decode was running were
    // dropped in favour of the newest one.
    EXPECT_LT(arrived.size(), 10u); // requests made while decoding gave way to the latest
    // The player is destroyed while a decode is under way.
    player->seek(MediaTime::from_seconds(19.0, 600));
    // The test passes only if destroying the player while a decode is under way returns normally.
    player.reset();
}

TEST(VideoPlayer, UnreadableFileFails)
{
    const QString garbage = kivtest::write_file("garbage.mp4", QByteArray(2048, 'x'));
    // ready_player returns once the status has become Failed.
    auto player = ready_player(garbage);
    EXPECT_EQ(player->status(), VideoPlayer::ItemStatus::Failed);
    EXPECT_FALSE(player->has_current_item());
    // play() on a failed player leaves the clock at zero and gives no picture.
    player->play();
    EXPECT_EQ(player->current_time(), MediaTime::zero());
    EXPECT_TRUE(player->current_frame().isNull());
}

TEST(VideoPlayer, AudioOnlyPlaysItsClockWithoutPictures)
{
    auto player = ready_player(
        kivtest::make_media("player_tone.m4a", {"-f", "lavfi", "-i", "sine=frequency=440:duration=1", "-c:a", "aac"}));
    ASSERT_TRUE(player->has_current_item());
    // A file with no video has an empty presentation size. Its clock still seeks, while
    // current_frame() stays null.
    EXPECT_TRUE(player->presentation_size().isEmpty());
    player->seek(MediaTime::from_seconds(0.5, 600));
    EXPECT_DOUBLE_EQ(player->current_time().seconds(), 0.5);
    EXPECT_TRUE(player->current_frame().isNull());
}

} // namespace
