/*
 * MediaAsset::open is checked on generated media files and on inputs it cannot read. A readable
 * file gives its tracks with media type, format, natural size, frame timing and preferred
 * transform. An unreadable input still gives an asset, but with no tracks, zero duration and a
 * non-empty error. Inputs come from media_fixtures, which makes them with ffmpeg, or from bytes
 * written by kivtest::write_file. Each one is opened by URL and checked through tracks(),
 * duration(), first_track_of() and video_natural_size(). Table rows run under SCOPED_TRACE so that
 * a failure names its row.
 */
#include "platform/media_asset.h"
#include "recognition/track_format_text.h"

#include "media_fixtures.h"
#include "test_media.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRandomGenerator>

#include <functional>

namespace {

// Builds one string from the tracks in their order, each as its four-character media type code, a
// colon and its format text, joined by spaces. For the video_audio fixture this gives "vide:avc1
// soun:aac", so a single comparison checks the count, the order and the formats.
QString type_list(const MediaAsset& a)
{
    QStringList parts;
    for (const auto& t : a.tracks())
        parts << four_char_code_text(t.media_type_code) + ":" + track_format_text(t);
    return parts.join(' ');
}

} // namespace

TEST(MediaAsset, ProbesTracksOfMediaFiles)
{
    struct Row {
        const char* name;
        std::function<QString()> make;
        QString tracks;        // media type and format of each track, in order
        // A default QSizeF counts as empty, so rows that leave this out expect
        // first_track_of(Video) to find nothing.
        QSizeF first_video;    // natural size of the first video track (empty: none)
        double duration;       // seconds
    } rows[] = {
        {"video and audio", media_fixtures::video_audio, "vide:avc1 soun:aac", {320, 240}, 2.0},
        {"audio only", media_fixtures::audio_only, "soun:aac", {}, 1.0},
        {"video only", media_fixtures::video_only, "vide:mp4v", {160, 120}, 1.0},
        {"mp3 with cover art", media_fixtures::mp3_with_cover, "soun:.mp3", {}, 1.0},
        {"two video streams", media_fixtures::two_video_streams, "vide:avc1 vide:avc1", {320, 240}, 1.0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        const QString path = r.make();
        ASSERT_FALSE(path.isEmpty());
        const auto asset = MediaAsset::open(QUrl::fromLocalFile(path));
        ASSERT_TRUE(asset);
        EXPECT_TRUE(asset->error().isEmpty()) << asset->error().toStdString();
        // The mp3 row expects its attached cover picture to give no track. The two-stream row
        // expects both video tracks, and first_track_of picks the 320×240 one.
        EXPECT_EQ(type_list(*asset), r.tracks);
        EXPECT_EQ(asset->url(), QUrl::fromLocalFile(path));
        // Duration is compared in seconds with a tolerance here; VideoTimingIsExact compares exact
        // MediaTime values instead.
        EXPECT_NEAR(asset->duration().seconds(), r.duration, 0.06);
        const auto video = asset->first_track_of(MediaType::Video);
        EXPECT_EQ(video.has_value(), !r.first_video.isEmpty());
        if (video) {
            EXPECT_EQ(video->natural_size, r.first_video);
            // For these files the transform is the identity (checked next), so the oriented size
            // equals the coded natural size.
            EXPECT_EQ(asset->video_natural_size(), std::optional<QSizeF>(r.first_video));
            EXPECT_TRUE(video->preferred_transform.is_identity());
        } else {
            EXPECT_FALSE(asset->video_natural_size());
        }
        for (const auto& t : asset->tracks()) {
            // Each track's range must be valid and must end no later than the asset's duration.
            EXPECT_TRUE(t.time_range.is_valid());
            EXPECT_LE(t.time_range.end(), asset->duration());
        }
    }
}

TEST(MediaAsset, VideoTimingIsExact)
{
    const auto asset = MediaAsset::open(QUrl::fromLocalFile(media_fixtures::video_audio()));
    const auto v = asset->first_track_of(MediaType::Video);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->min_frame_duration, MediaTime::make(1, 25));
    EXPECT_FLOAT_EQ(v->nominal_frame_rate, 25.0f);
    EXPECT_EQ(v->time_range.start, MediaTime::zero());
    // A 25 fps track has a minimum frame spacing of exactly 1/25 s.
    EXPECT_EQ(v->time_range.duration, MediaTime::make(2, 1)); // 50 frames of 1/25 s, no rounding
    EXPECT_FALSE(v->time_range.duration.flags & MediaTime::HasBeenRounded);
    EXPECT_TRUE(v->requires_frame_reordering); // x264 uses B-frames by default
    EXPECT_GT(v->estimated_data_rate, 0);
    const auto a = asset->first_track_of(MediaType::Audio);
    ASSERT_TRUE(a);
    EXPECT_GT(a->estimated_data_rate, 0);
    // Audio tracks carry no frame spacing, so the value is the invalid time rather than zero.
    EXPECT_FALSE(a->min_frame_duration.is_valid());
    // The asset lasts as long as its longest track.
    EXPECT_EQ(asset->duration(), std::max(v->time_range.end(), a->time_range.end()));

    // Variable frame rate: the minimum spacing, not the average.
    const auto vfr = MediaAsset::open(QUrl::fromLocalFile(media_fixtures::variable_rate()));
    const auto vv = vfr->first_track_of(MediaType::Video);
    ASSERT_TRUE(vv);
    // The frames sit in slots 0–4 and 8–12, and the last frame ends at slot 13, so the duration is
    // 13/25 s. The minimum spacing is still one slot, whereas the average spacing over the ten
    // frames would be 1.3/25 s.
    EXPECT_EQ(vv->min_frame_duration, MediaTime::make(1, 25));
    EXPECT_EQ(vv->time_range.duration, MediaTime::make(13, 25));
}

TEST(MediaAsset, PreferredTransformFromDisplayMatrix)
{
    // ffmpeg's "rotate" tag: 90 is a quarter turn counter-clockwise for display.
    struct Row {
        int degrees;
        AffineTransform transform; // a, b, c, d, tx, ty
        // Natural size mapped as a vector through the transform: width' = a·w + c·h and height' =
        // b·w + d·h. For 90°, a=0, b=-1, c=1, d=0, so 320×240 gives (240, -320).
        QSizeF oriented;           // transformed size, signs kept
    } rows[] = {
        {90, {0, -1, 1, 0, 0, 0}, {240, -320}},
        {180, {-1, 0, 0, -1, 0, 0}, {-320, -240}},
        {270, {0, 1, -1, 0, 0, 0}, {-240, 320}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.degrees);
        const auto asset = MediaAsset::open(QUrl::fromLocalFile(media_fixtures::corners_rotated(r.degrees)));
        const auto v = asset->first_track_of(MediaType::Video);
        ASSERT_TRUE(v);
        // Rotation lives only in the transform; the track's natural size stays as coded.
        EXPECT_EQ(v->natural_size, QSizeF(320, 240)); // coded size, not turned
        EXPECT_EQ(v->preferred_transform, r.transform);
        EXPECT_EQ(asset->video_natural_size(), std::optional<QSizeF>(r.oriented));
    }
}

TEST(MediaAsset, UnreadableInputGivesNoTracksAndAReason)
{
    // A fixed seed makes the same noise file on every run.
    QRandomGenerator rng(7);
    QByteArray noise(64 * 1024, '\0');
    for (auto& c : noise)
        c = char(rng.generate() & 0xff);
    const QString random = kivtest::write_file("random.mp4", noise);

    // The index of a normal MP4 is at its end: the first half has none.
    QFile full(media_fixtures::video_audio());
    ASSERT_TRUE(full.open(QIODevice::ReadOnly));
    // Keeps only the first half of a normal MP4, cutting off its index.
    const QString truncated = kivtest::write_file("truncated.mp4", full.read(full.size() / 2));
    const QString empty = kivtest::write_file("empty.mp4", {});

    struct Row {
        const char* name;
        QUrl url;
    } rows[] = {
        {"random bytes", QUrl::fromLocalFile(random)},
        {"truncated", QUrl::fromLocalFile(truncated)},
        {"empty file", QUrl::fromLocalFile(empty)},
        {"missing file", QUrl::fromLocalFile(kivtest::scratch_dir() + "/missing.mp4")},
        {"folder", QUrl::fromLocalFile(kivtest::scratch_dir())},
        {"http URL", QUrl("http://127.0.0.1:9/video.mp4")},
        {"pipe-like name", QUrl("pipe:0")},
        {"no URL", QUrl()},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // open returns an asset even for a missing file, a folder, a non-file URL or no URL at
        // all; failure shows only through the fields checked below.
        const auto asset = MediaAsset::open(r.url);
        ASSERT_TRUE(asset);
        EXPECT_TRUE(asset->tracks().isEmpty());
        EXPECT_FALSE(asset->error().isEmpty());
        EXPECT_FALSE(asset->video_natural_size());
        // A failed open reports zero duration, not an invalid time.
        EXPECT_EQ(asset->duration(), MediaTime::zero());
    }
}

TEST(MediaAsset, SchemelessUrlReadsAsLocalPath)
{
    const QString path = media_fixtures::audio_only();
    QUrl url;
    // A URL with only a path and no scheme must be read as a local file, with local_path()
    // returning that path unchanged.
    url.setPath(path);
    const auto asset = MediaAsset::open(url);
    EXPECT_EQ(asset->local_path(), path);
    EXPECT_EQ(asset->tracks().size(), 1);
}

TEST(MediaAsset, ColonInFileNameIsNotAProtocol)
{
    // A local file whose name looks like another protocol's URL is read as a file.
    QFile src(media_fixtures::audio_only());
    ASSERT_TRUE(src.open(QIODevice::ReadOnly));
    // The "http:" prefix is part of the file name. QUrl::fromLocalFile gives a file URL, so the
    // expected single audio track shows it was not read as a network URL.
    const QString path = kivtest::write_file("http:odd.m4a", src.readAll());
    const auto asset = MediaAsset::open(QUrl::fromLocalFile(path));
    EXPECT_EQ(asset->tracks().size(), 1) << asset->error().toStdString();
}
