// Audio of media files as 16 kHz mono PCM (FFmpeg), on files made by ffmpeg.
#include "platform/audio_reader.h"
#include "recognition/FileToWav.h"

#include "test_media.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QUrl>

#include <cmath>
#include <vector>

namespace {

// Every conversion between seconds and sample indices in these helpers uses this rate, the rate
// the reader delivers.
constexpr int kRate = FileToWav::kSampleRate;

std::vector<float> samples_of(const QByteArray& pcm)
{
    return load_wav_samples(pcm);
}

// Turns the second bounds into sample indices and caps the end at the sample count; an empty or
// reversed window gives 0. At 16 kHz, 4.2 s to 5.8 s covers indices 67200 to 92800. A sine of
// amplitude 0.5 has an RMS of 0.5/√2, about 0.354, which is the level the tests expect inside a
// tone.
double rms(const std::vector<float>& s, double from_s, double to_s)
{
    const size_t a = size_t(from_s * kRate);
    const size_t b = std::min(s.size(), size_t(to_s * kRate));
    if (a >= b)
        return 0;
    double sum = 0;
    for (size_t i = a; i < b; ++i)
        sum += double(s[i]) * s[i];
    return std::sqrt(sum / double(b - a));
}

// Amplitude of one frequency over the whole signal (Goertzel).
double tone_level(const std::vector<float>& s, double freq)
{
    // Goertzel recurrence: w is the tone's angle per sample and c = 2·cos(w) is the recurrence
    // coefficient fed into every step.
    const double w = 2 * M_PI * freq / kRate;
    const double c = 2 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (float x : s) {
        const double s0 = x + c * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    // Squared magnitude of the DFT bin at freq. A sine of amplitude A over N samples gives a
    // magnitude of about A·N/2, so 2·sqrt/N gives back A. The max guards against a tiny negative
    // value from rounding.
    const double power = s1 * s1 + s2 * s2 - c * s1 * s2;
    return 2 * std::sqrt(std::max(0.0, power)) / double(s.size());
}

MediaTimeRange range_s(double start, double duration)
{
    return MediaTimeRange::make(MediaTime::from_seconds(start, 600), MediaTime::from_seconds(duration, 600));
}

// 10 s of silence with a 1 kHz tone from 4 s to 6 s.
QString tone_file()
{
    // Backslashes escape the commas inside the lavfi expression so the filter parser does not
    // split on them. The tone has amplitude 0.5 and is made at 48 kHz, so the reader must resample
    // it.
    return kivtest::make_media("audio_tone_4to6.m4a",
                               {"-f", "lavfi", "-i", "aevalsrc=if(between(t\\,4\\,6)\\,0.5*sin(2*PI*1000*t)\\,0):d=10:s=48000",
                                "-c:a", "aac", "-b:a", "128k"});
}

std::optional<QByteArray> extract(const QString& path, std::optional<MediaTimeRange> range = std::nullopt)
{
    // Without a range, the whole file is read.
    return FileToWav::extract_pcm_data(QUrl::fromLocalFile(path), range);
}

TEST(AudioPcm, WholeFileIsSixteenKilohertzMonoAfterTheHeaderArea)
{
    const auto pcm = extract(tone_file());
    ASSERT_TRUE(pcm);
    // The bytes after the header must form whole 16-bit samples, so their count is even.
    EXPECT_EQ((pcm->size() - FileToWav::kHeaderBytes) % 2, 0);
    const auto s = samples_of(*pcm);
    EXPECT_NEAR(double(s.size()) / kRate, 10.0, 0.05);
    // Each window stays 0.2 s clear of the 4 s and 6 s edges, so codec ringing at the tone's start
    // and end does not count.
    EXPECT_LT(rms(s, 0.2, 3.8), 0.01);
    EXPECT_NEAR(rms(s, 4.2, 5.8), 0.5 / std::sqrt(2.0), 0.05);
    EXPECT_LT(rms(s, 6.2, 9.8), 0.01);
    // The Goertzel window drops 1000 samples at each end of the 4 s to 6 s tone span.
    EXPECT_NEAR(tone_level(std::vector<float>(s.begin() + 4 * kRate + 1000, s.begin() + 6 * kRate - 1000), 1000), 0.5, 0.05);
}

TEST(AudioPcm, TransportStreamTimesCountFromItsFirstTrackStart)
{
    // MPEG-TS clocks start at 1.4 s; the tone must still lie at 4 s to 6 s.
    const QString ts = kivtest::make_media(
        "audio_tone_4to6.ts", {"-f", "lavfi", "-i", "aevalsrc=if(between(t\\,4\\,6)\\,0.5*sin(2*PI*1000*t)\\,0):d=10:s=48000",
                               "-c:a", "aac", "-b:a", "128k"});
    // The range covers 3 s to 7 s, so the tone must appear 1 s to 3 s into the output. The windows
    // below keep 0.05 s margins around those points.
    const auto pcm = extract(ts, range_s(3, 4));
    ASSERT_TRUE(pcm);
    const auto s = samples_of(*pcm);
    EXPECT_NEAR(double(s.size()) / kRate, 4.0, 0.03);
    EXPECT_LT(rms(s, 0, 0.95), 0.01);
    EXPECT_NEAR(rms(s, 1.05, 2.95), 0.5 / std::sqrt(2.0), 0.05);
    EXPECT_LT(rms(s, 3.05, 4), 0.01);
}

TEST(AudioPcm, RangeKeepsItsOwnStretchFromItsStart)
{
    struct Row {
        double start, duration;
        double expect_seconds;
        double tone_from, tone_to; // where the tone lies in the output
    };
    // The expected length is cut off at the file's 10 s end: 8 + 4 gives 2 s, and a range starting
    // at 55.5 s gives 0. A tone_from of -1 marks rows with no level checks.
    const Row rows[] = {
        {3, 4, 4, 1, 3},     // tone 1 s..3 s after the range start
        {4.5, 1, 1, 0, 1},   // all tone
        {0, 5, 5, 4, 5},     // from the top
        {8, 4, 2, -1, -1},   // only 2 s left in the file
        {55.5, 20, 0, -1, -1}, // past the end
        {5, 0, 0, -1, -1},   // empty
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << r.start << "+" << r.duration);
        const auto pcm = extract(tone_file(), range_s(r.start, r.duration));
        ASSERT_TRUE(pcm);
        // Even an empty result still holds the header area.
        ASSERT_GE(pcm->size(), FileToWav::kHeaderBytes);
        const auto s = samples_of(*pcm);
        EXPECT_NEAR(double(s.size()) / kRate, r.expect_seconds, 0.03);
        if (r.tone_from < 0)
            continue;
        EXPECT_NEAR(rms(s, r.tone_from + 0.05, r.tone_to - 0.05), 0.5 / std::sqrt(2.0), 0.05);
        // Silence before the tone is checked only when more than 0.2 s precedes it. For row {0,
        // 5}, that is 0 s to 3.95 s; row {4.5, 1} skips this check.
        if (r.tone_from > 0.2) {
            EXPECT_LT(rms(s, 0, r.tone_from - 0.05), 0.01);
        }
        // For row {0, 5}, the tone runs to the output's end (5 is not below 4.8), so no trailing
        // silence is checked.
        if (r.tone_to < r.expect_seconds - 0.2) {
            EXPECT_LT(rms(s, r.tone_to + 0.05, r.expect_seconds), 0.01);
        }
    }
}

TEST(AudioPcm, AllAudioTracksAreMixed)
{
    // The two tracks differ in both rate and frequency, so each must be resampled on its own
    // before mixing.
    const QString two = kivtest::make_media(
        "audio_two_tracks.mkv", {"-f", "lavfi", "-i", "sine=frequency=440:duration=3:sample_rate=44100", "-f", "lavfi", "-i",
                                 "sine=frequency=1500:duration=3:sample_rate=48000", "-map", "0", "-map", "1", "-c:a", "aac"});
    const auto pcm = extract(two);
    ASSERT_TRUE(pcm);
    const auto s = samples_of(*pcm);
    EXPECT_NEAR(double(s.size()) / kRate, 3.0, 0.05);
    // ffmpeg's sine has amplitude 1/8.
    EXPECT_NEAR(tone_level(s, 440), 0.125, 0.02);
    EXPECT_NEAR(tone_level(s, 1500), 0.125, 0.02);
    // A frequency present in neither track must stay near zero.
    EXPECT_LT(tone_level(s, 3000), 0.005);
}

TEST(AudioPcm, StereoBecomesTheMeanOfItsChannelsWithoutClipping)
{
    const QString both = kivtest::make_media(
        "audio_stereo_loud.m4a", {"-f", "lavfi", "-i", "aevalsrc=0.9*sin(2*PI*440*t)|0.9*sin(2*PI*440*t):d=2:s=48000", "-c:a", "aac", "-b:a", "192k"});
    const QString left = kivtest::make_media(
        "audio_stereo_left.m4a", {"-f", "lavfi", "-i", "aevalsrc=0.8*sin(2*PI*440*t)|0:d=2:s=48000", "-c:a", "aac", "-b:a", "192k"});
    // The expected level is the mean of the channels: (0.9 + 0.9)/2 = 0.9 and (0.8 + 0)/2 = 0.4.
    // Summing the loud pair would reach 1.8, so a peak below 0.99 also rules out a clipped sum.
    const std::pair<QString, double> rows[] = {{both, 0.9}, {left, 0.4}};
    for (const auto& [path, level] : rows) {
        SCOPED_TRACE(path.toStdString());
        const auto pcm = extract(path);
        ASSERT_TRUE(pcm);
        const auto s = samples_of(*pcm);
        EXPECT_NEAR(tone_level(s, 440), level, 0.05);
        const float peak = *std::max_element(s.begin(), s.end());
        EXPECT_LT(peak, 0.99f);
    }
}

TEST(AudioPcm, NoAudioOrUnreadableGivesNothing)
{
    const QString video = kivtest::make_media(
        "video_no_audio.mp4", {"-f", "lavfi", "-i", "testsrc=duration=1:size=64x64:rate=10", "-c:v", "mpeg4"});
    QByteArray noise(50000, '\0');
    // A deterministic byte pattern, so the file has a media extension but no decodable content.
    for (int i = 0; i < noise.size(); ++i)
        noise[i] = char((i * 2654435761u) >> 17);
    const QString junk = kivtest::write_file("junk.mp4", noise);
    // The four inputs are a video with no audio stream, junk bytes, a path that does not exist,
    // and an empty file.
    for (const QString& path : {video, junk, kivtest::scratch_dir() + "/missing.m4a", kivtest::write_file("empty.mp4", {})}) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_FALSE(extract(path));
        QByteArray out;
        // The lower-level call must fail with a message and leave the output buffer empty.
        const auto r = audio_reader::read_pcm16_mono(path, std::nullopt, out);
        EXPECT_FALSE(r.ok);
        EXPECT_FALSE(r.error.isEmpty());
        EXPECT_TRUE(out.isEmpty());
    }
}

TEST(AudioPcm, VideoWithAudioGivesItsAudio)
{
    const QString movie = kivtest::make_media(
        "movie_with_tone.mp4", {"-f", "lavfi", "-i", "testsrc=duration=2:size=64x64:rate=10", "-f", "lavfi", "-i",
                                "sine=frequency=700:duration=2:sample_rate=22050", "-c:v", "mpeg4", "-c:a", "aac", "-shortest"});
    // This reads 0.5 s to 1.5 s of a 2 s movie whose 22050 Hz audio must come out at kRate next to
    // a video stream.
    const auto pcm = extract(movie, range_s(0.5, 1));
    ASSERT_TRUE(pcm);
    const auto s = samples_of(*pcm);
    EXPECT_NEAR(double(s.size()) / kRate, 1.0, 0.03);
    EXPECT_NEAR(tone_level(s, 700), 0.125, 0.02);
}

} // namespace

TEST(AudioPcm, AudioCutShortSaysWhereItEnds)
{
    // 10 s of a tone in containers that state their length up front; cut after
    // 60 % of the bytes, the audio read reaches about 6 s and says so.
    const struct Container {
        const char* name;
        QStringList codec;
    } containers[] = {
        {"m4a", {"-c:a", "aac", "-movflags", "+faststart"}},
        {"mka", {"-c:a", "aac"}},
        {"mkv", {"-c:a", "libopus"}},
    };
    for (const Container& c : containers) {
        SCOPED_TRACE(c.name);
        const QString whole = kivtest::make_media(QString("audio_10s_for_cut.") + c.name,
                                                  QStringList{"-f", "lavfi", "-i", "sine=frequency=440:duration=10"}
                                                      + c.codec);
        QFile f(whole);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        // Keeps the first 60 % of the bytes, rounded down; for example, 100000 bytes become 60000.
        const QString cut = kivtest::write_file(QString("cut.") + c.name, bytes.left(bytes.size() * 6 / 10));
        // About 6 s survive the cut. A range of 1 s to 4 s fits inside that and must not be
        // reported as short; 4 s to 9 s passes the cut and must be.
        const struct Row {
            const char* name;
            QString path;
            std::optional<MediaTimeRange> range;
            bool short_read;
        } rows[] = {
            {"whole file", whole, std::nullopt, false},
            {"cut file", cut, std::nullopt, true},
            {"cut file, range inside what is left", cut, range_s(1, 3), false},
            {"cut file, range past the cut", cut, range_s(4, 5), true},
        };
        for (const Row& r : rows) {
            SCOPED_TRACE(r.name);
            QByteArray out;
            const auto result = audio_reader::read_pcm16_mono(r.path, r.range, out);
            ASSERT_TRUE(result.ok) << result.error.toStdString();
            EXPECT_EQ(!result.ended_early.isEmpty(), r.short_read) << result.ended_early.toStdString();
            if (r.short_read) {
                // "… at <where> s of 10.0xx s"
                EXPECT_TRUE(result.ended_early.contains("ends early")) << result.ended_early.toStdString();
                EXPECT_TRUE(result.ended_early.contains(" of 10.0")) << result.ended_early.toStdString();
                // Takes the number between " at " and the next " s" in the message.
                const double reached = result.ended_early.section(" at ", 1).section(" s", 0, 0).toDouble();
                // The bounds are wide because 60 % of the bytes does not map exactly onto 6 s of
                // audio once container headers and bitrate variation are counted.
                EXPECT_GT(reached, 4.5);
                EXPECT_LT(reached, 7.5);
            }
        }
    }
}
