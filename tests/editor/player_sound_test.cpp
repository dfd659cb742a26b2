// The player's sound source: the samples it gives from a time on are the audio
// reader's samples of that stretch, decoded a chunk at a time.
#include "editor/PlayerSound.h"
#include "platform/audio_reader.h"
#include "test_media.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

QByteArray read_all(PcmChunkSource& source, int piece)
{
    QByteArray out;
    QByteArray buf(piece, Qt::Uninitialized);
    for (int guard = 0; guard < 100000 && !source.at_end(); ++guard) {
        const qint64 n = source.read(buf.data(), piece);
        if (n < 0)
            break;
        out.append(buf.constData(), n);
    }
    return out;
}

double rms_difference(const QByteArray& a, const QByteArray& b, qsizetype from, qsizetype count)
{
    double sum = 0;
    for (qsizetype i = from; i < from + count; ++i) {
        qint16 x, y;
        std::memcpy(&x, a.constData() + 2 * i, 2);
        std::memcpy(&y, b.constData() + 2 * i, 2);
        sum += double(x - y) * double(x - y);
    }
    return std::sqrt(sum / double(count));
}

TEST(PcmChunkSource, GivesTheStretchFromTheStartTimeInChunks)
{
    const QString path = kivtest::make_media(
        "sound_tone.m4a", {"-f", "lavfi", "-i", "sine=frequency=300:duration=5", "-c:a", "aac"});
    const MediaTime start = MediaTime::from_seconds(1.5, 600);
    const MediaTime end = MediaTime::from_seconds(5, 600);
    QByteArray direct;
    ASSERT_TRUE(audio_reader::read_pcm16_mono(path, MediaTimeRange::make(start, end - start), direct).ok);

    for (int piece : {333, 4096, 64000}) {
        SCOPED_TRACE(piece);
        PcmChunkSource source(path, start, end);
        const QByteArray got = read_all(source, piece);
        // The same length within a few samples, and the same sound.
        EXPECT_NEAR(double(got.size() / 2), double(direct.size() / 2), 8.0);
        const qsizetype n = std::min(got.size(), direct.size()) / 2;
        ASSERT_GT(n, 16000);
        EXPECT_LT(rms_difference(got, direct, 0, 16000), 1.0); // the first second: the same read
        // Chunk joins differ only slightly from one read (tone rms about 2900).
        EXPECT_LT(rms_difference(got, direct, 0, n - 64), 300.0);
    }
}

TEST(PcmChunkSource, EndsAtTheEndOfTheAudio)
{
    const QString path = kivtest::make_media(
        "sound_short.m4a", {"-f", "lavfi", "-i", "sine=frequency=300:duration=1", "-c:a", "aac"});
    PcmChunkSource source(path, MediaTime::from_seconds(0.5, 600), MediaTime::from_seconds(30, 600));
    const QByteArray got = read_all(source, 4096);
    EXPECT_TRUE(source.at_end());
    EXPECT_NEAR(double(got.size() / 2), 8000.0, 600.0);
    char c;
    EXPECT_EQ(source.read(&c, 1), -1);
}

TEST(PlayerSound, SilentWithoutAudioTrackOrOutput)
{
    static int argc = 1;
    static char name[] = "player_sound_test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    (void)app;
    const QString video = kivtest::make_media(
        "sound_silent.mp4", {"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=10:duration=1", "-c:v", "libx264",
                             "-pix_fmt", "yuv420p"});
    PlayerSound silent(MediaAsset::open(QUrl::fromLocalFile(video)));
    EXPECT_FALSE(silent.available());
    silent.clock_changed(1.0, MediaTime::zero()); // nothing to play: no effect
}

} // namespace
