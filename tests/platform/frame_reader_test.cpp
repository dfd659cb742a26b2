/*
 * Checks the frame reader and the single-image generator against generated media: frame times on a
 * fixed grid, pixel values in BGRA and planar 4:2:0, turned and mirrored pictures, crops inside
 * and outside the picture, buffer sharing and lifetime, open failures, cancelling, and damaged or
 * cut files. Pictures are judged mostly by their corner colours, which classify and classify_luma
 * sort into five named colours, or by the luma of the twelve-frame file, where frame k carries
 * luma k*20. The four-byte matrix of an MP4 track header is rewritten in place to make mirrored
 * and transposed copies that ffmpeg cannot tag itself.
 */
#include "platform/frame_reader.h"
#include "platform/image_generator.h"
#include "platform/video_orientation.h"

#include "damaged_media.h"
#include "media_fixtures.h"
#include "test_media.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QFile>
#include <QProcess>

#include <thread>
#include <vector>

namespace {

std::shared_ptr<const MediaAsset> asset_of(const QString& path)
{
    return MediaAsset::open(QUrl::fromLocalFile(path));
}

// Reads through the row's scan line, so it stays right when the stride is wider than the picture,
// as with planes shared with the decoder.
int luma_at(const VideoFrame& f, int x, int y)
{
    return f.luma.constScanLine(y)[x];
}

// Reads every frame; `want` chooses which ones get pixels.
std::vector<VideoFrame> read_all(FrameReader& r, bool want = true)
{
    std::vector<VideoFrame> out;
    // With want false the frames carry times only. Each frame is moved out so the reader can hand
    // out the next.
    while (auto f = r.next(want))
        out.push_back(std::move(*f));
    return out;
}

// Black stands for padding outside the picture; the other four are the corner colours.
enum class Colour { Black, Red, Lime, Blue, White };

// A pixel outside every band records a failure but returns Black, so the remaining checks still
// run and report.
Colour classify(QRgb p)
{
    const int r = qRed(p), g = qGreen(p), b = qBlue(p);
    if (r > 200 && g > 200 && b > 200)
        return Colour::White;
    if (r > 180 && g < 70 && b < 70)
        return Colour::Red;
    if (g > 180 && r < 70 && b < 70)
        return Colour::Lime;
    if (b > 180 && r < 70 && g < 70)
        return Colour::Blue;
    if (r < 40 && g < 40 && b < 40)
        return Colour::Black;
    ADD_FAILURE() << "unexpected colour " << r << "," << g << "," << b;
    return Colour::Black;
}

// BT.601 limited-range luma of the corner colours, for planar frames.
Colour classify_luma(int y)
{
    // Limited-range luma puts black at 16 and white at 235. The bands leave gaps between them, so
    // a mixed or blurred value fails instead of being taken for a neighbour.
    if (y > 220)
        return Colour::White;
    if (y > 125 && y < 165) // lime ≈ 145
        return Colour::Lime;
    if (y > 65 && y < 100) // red ≈ 81
        return Colour::Red;
    if (y > 30 && y < 55) // blue ≈ 41
        return Colour::Blue;
    if (y < 22)
        return Colour::Black;
    ADD_FAILURE() << "unexpected luma " << y;
    return Colour::Black;
}

// The defaulted == lets EXPECT_EQ compare all four corners. operator<< prints them by enum order,
// so red, lime, blue, white prints as 1234.
struct Corners {
    Colour tl, tr, bl, br;
    friend bool operator==(const Corners&, const Corners&) = default;
};

std::ostream& operator<<(std::ostream& os, const Corners& c)
{
    return os << int(c.tl) << int(c.tr) << int(c.bl) << int(c.br);
}

// Samples 10 pixels in from each corner, away from edges blurred by scaling or chroma. With a
// width of 320, the right column sampled is x = 309.
Corners corners_of(const QImage& img)
{
    const int w = img.width(), h = img.height();
    return {classify(img.pixel(10, 10)), classify(img.pixel(w - 11, 10)), classify(img.pixel(10, h - 11)),
            classify(img.pixel(w - 11, h - 11))};
}

Corners corners_of_luma(const VideoFrame& f)
{
    const int w = f.luma.width(), h = f.luma.height();
    return {classify_luma(luma_at(f, 10, 10)), classify_luma(luma_at(f, w - 11, 10)),
            classify_luma(luma_at(f, 10, h - 11)), classify_luma(luma_at(f, w - 11, h - 11))};
}

QString corners_for(int degrees)
{
    return degrees == 0 ? media_fixtures::corners() : media_fixtures::corners_rotated(degrees);
}

// A copy of the corners video whose track header carries another matrix
// (a, b, c, d in whole numbers; ffmpeg cannot tag mirroring itself).
QString corners_with_matrix(const QString& name, int a, int b, int c, int d)
{
    // Works on the whole file in memory and gives an empty path on any failure, which the caller
    // asserts against.
    QFile src(media_fixtures::corners());
    if (!src.open(QIODevice::ReadOnly))
        return {};
    QByteArray bytes = src.readAll();
    // Takes the first "tkhd" in the file. The byte after those four letters is the box version,
    // and only version 0 has the layout used below.
    const qsizetype tkhd = bytes.indexOf("tkhd");
    if (tkhd < 0 || bytes[tkhd + 4] != 0) // version 0 layout only
        return {};
    // In a version 0 track header, the type is followed by 40 bytes (version and flags, two times,
    // track id, reserved, duration, 8 reserved, layer, group, volume, reserved), so the nine-value
    // matrix starts 44 bytes from the 't'.
    const qsizetype matrix = tkhd + 44;
    // Writes one 32-bit matrix entry big-endian, most significant byte first.
    const auto put = [&](int index, int32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes[matrix + index * 4 + i] = char(uint32_t(v) >> (24 - 8 * i));
    };
    // Entries 0, 1, 3 and 4 are a, b, c and d in 16.16 fixed point, hence the factor 65536.
    // Entries 2, 5 and 8 are left as they were.
    put(0, a * 65536);
    put(1, b * 65536);
    put(3, c * 65536);
    put(4, d * 65536);
    // Entries 6 and 7 are the translation, set to zero so the track's preferred transform reads
    // back as exactly {a, b, c, d, 0, 0}.
    put(6, 0);
    put(7, 0);
    return kivtest::write_file(name, bytes);
}

} // namespace

TEST(VideoOrientation, MapsCodedPixelsToUprightOnes)
{
    // A 4x3 coded picture is small enough to check every pixel's round trip.
    const QSize coded(4, 3);
    struct Row {
        const char* name;
        // The six values are a, b, c, d, tx, ty, as in the rows below.
        AffineTransform t;
        QSize upright;
        QPoint top_left_goes_to; // where coded pixel (0, 0) lands
        QPoint top_right_goes_to; // where coded pixel (3, 0) lands
    } rows[] = {
        {"identity", {}, {4, 3}, {0, 0}, {3, 0}},
        {"quarter turn clockwise", {0, 1, -1, 0, 3, 0}, {3, 4}, {2, 0}, {2, 3}},
        {"quarter turn counter-clockwise", {0, -1, 1, 0, 0, 4}, {3, 4}, {0, 3}, {0, 0}},
        {"half turn", {-1, 0, 0, -1, 4, 3}, {4, 3}, {3, 2}, {0, 2}},
        {"mirror left-right", {-1, 0, 0, 1, 4, 0}, {4, 3}, {3, 0}, {0, 0}},
        {"mirror top-bottom", {1, 0, 0, -1, 0, 3}, {4, 3}, {0, 2}, {3, 2}},
        {"transpose", {0, 1, 1, 0, 0, 0}, {3, 4}, {0, 0}, {0, 3}},
        {"scaled quarter turn", {0, 2, -2, 0, 0, 0}, {3, 4}, {2, 0}, {2, 3}},
        {"degenerate", {0, 0, 0, 0, 0, 0}, {4, 3}, {0, 0}, {3, 0}},
    };
    // The scaled quarter turn must act like the plain one, so only direction counts, not scale.
    // The all-zero transform must act as identity.
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        const VideoOrientation o = VideoOrientation::of(r.t);
        EXPECT_EQ(o.upright_size(coded), r.upright);
        EXPECT_EQ(o.upright_point({0, 0}, coded), r.top_left_goes_to);
        EXPECT_EQ(o.upright_point({3, 0}, coded), r.top_right_goes_to);
        // coded_rect is the exact inverse on every pixel.
        for (int y = 0; y < coded.height(); ++y)
            for (int x = 0; x < coded.width(); ++x) {
                const QPoint u = o.upright_point({x, y}, coded);
                // Each pixel's 1x1 rectangle, mapped back with coded_rect(), must give that same
                // coded pixel.
                ASSERT_EQ(o.coded_rect(QRect(u, QSize(1, 1)), coded), QRect(x, y, 1, 1));
            }
        // The whole upright picture maps back to the whole coded picture.
        EXPECT_EQ(o.coded_rect(QRect(QPoint(0, 0), r.upright), coded), QRect(QPoint(0, 0), coded));
    }
}

TEST(FrameReader, TwelveFramesWithExactTimes)
{
    const auto asset = asset_of(media_fixtures::twelve_frames());
    // Both pixel formats are read from the same asset, each with a new reader.
    for (const auto format : {FramePixelFormat::BGRA, FramePixelFormat::Planar420}) {
        SCOPED_TRACE(int(format));
        auto reader = FrameReader::open(*asset, QRectF(0, 0, 64, 48), format);
        ASSERT_EQ(reader->status(), FrameReader::Status::Reading) << reader->error().toStdString();
        EXPECT_EQ(reader->frame_duration(), MediaTime::make(1, 25));
        const auto frames = read_all(*reader);
        EXPECT_EQ(reader->status(), FrameReader::Status::Completed);
        ASSERT_EQ(frames.size(), 12u);
        for (int k = 0; k < 12; ++k) {
            const VideoFrame& f = frames[size_t(k)];
            EXPECT_EQ(f.time, MediaTime::make(k, 25)) << k;
            // The times are exact multiples of 1/25, so none should carry the rounding flag.
            EXPECT_FALSE(f.time.flags & MediaTime::HasBeenRounded);
            EXPECT_EQ(f.size(), QSize(64, 48));
            ASSERT_TRUE(f.has_pixels());
            if (format == FramePixelFormat::Planar420) {
                // The file is lossless, so planar luma keeps k*20 exactly: frame 5 reads 100.
                EXPECT_EQ(luma_at(f, 30, 20), k * 20) << k; // lossless: exact
                EXPECT_EQ(f.cb.size(), QSize(32, 24));
                // A grey picture has neutral chroma, 128 within one step, at quarter area (32x24).
                EXPECT_NEAR(f.cb.constScanLine(5)[5], 128, 1);
            } else {
                EXPECT_EQ(f.image.format(), QImage::Format_ARGB32);
                const QRgb p = f.image.pixel(30, 20);
                EXPECT_EQ(qAlpha(p), 255);
                // BGRA expands limited range to full: frame 5 gives (100-16)*255/219 = 97. Frame 0
                // gives a negative value and is clamped to 0.
                EXPECT_NEAR(qGreen(p), std::clamp((k * 20 - 16) * 255 / 219, 0, 255), 3) << k;
                // B, G, R, A in memory.
                const uchar* px = f.image.constScanLine(20) + 30 * 4;
                EXPECT_EQ(px[0], qBlue(p));
                EXPECT_EQ(px[2], qRed(p));
                EXPECT_EQ(px[3], 255);
            }
        }
        // After the last frame, next() keeps giving nothing.
        EXPECT_FALSE(reader->next());
    }
}

TEST(FrameReader, OtherPixelFormatsAndContainers)
{
    // Sources that need converting (4:4:4, 10 bits, full-range JPEG, planar
    // RGB) or whose clock does not start at zero (MPEG-TS).
    struct Row {
        const char* name;
        QString file;
        bool full_range; // the planar luma keeps a full-range source's range
        // The tolerance is added to the base margins below (3 for BGRA, 1 for luma).
        int tolerance;
    } rows[] = {
        {"4:4:4", media_fixtures::twelve_frames_as("twelve444.mp4", {"-c:v", "libx264", "-qp", "0", "-pix_fmt", "yuv444p"}), false, 1},
        {"10 bits", media_fixtures::twelve_frames_as("twelve10.mp4", {"-c:v", "libx264", "-qp", "0", "-pix_fmt", "yuv420p10le"}), false, 1},
        {"motion JPEG", media_fixtures::twelve_frames_as("twelve_mjpeg.mov", {"-c:v", "mjpeg", "-q:v", "1", "-pix_fmt", "yuvj420p"}), true, 4},
        {"planar RGB", media_fixtures::twelve_frames_as("twelve_rgb.mkv", {"-c:v", "ffv1", "-pix_fmt", "gbrp"}), false, 2},
        {"MPEG-TS", media_fixtures::twelve_frames_as("twelve.ts", {"-c:v", "libx264", "-qp", "0", "-pix_fmt", "yuv420p"}), false, 0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        ASSERT_FALSE(r.file.isEmpty());
        const auto asset = asset_of(r.file);
        const auto track = asset->first_track_of(MediaType::Video);
        ASSERT_TRUE(track) << asset->error().toStdString();
        // Even the transport stream, whose clock does not start at zero, must report a track that
        // starts at zero.
        EXPECT_EQ(track->time_range.start, MediaTime::zero());
        // Twelve frames at 25 fps make 0.48 s.
        EXPECT_NEAR(asset->duration().seconds(), 0.48, 0.05);
        for (const auto format : {FramePixelFormat::BGRA, FramePixelFormat::Planar420}) {
            auto reader = FrameReader::open(*asset, QRectF(0, 0, 64, 48), format);
            const auto frames = read_all(*reader);
            EXPECT_EQ(reader->status(), FrameReader::Status::Completed) << reader->error().toStdString();
            ASSERT_EQ(frames.size(), 12u);
            for (int k = 0; k < 12; ++k) {
                const VideoFrame& f = frames[size_t(k)];
                EXPECT_EQ(f.time, MediaTime::make(k, 25)) << k;
                const int grey = std::clamp((k * 20 - 16) * 255 / 219, 0, 255);
                if (format == FramePixelFormat::BGRA) {
                    EXPECT_NEAR(qGreen(f.image.pixel(30, 20)), grey, r.tolerance + 3) << k;
                } else if (k > 0) { // luma 0 is below black: kept by some paths, clamped by others
                    // Full-range sources keep full range in the planar luma, so they are compared
                    // with the converted grey; the rest must keep k*20.
                    EXPECT_NEAR(luma_at(f, 30, 20), r.full_range ? grey : k * 20, r.tolerance + 1) << k;
                }
            }
        }
    }
}

TEST(FrameReader, FramesWithoutPixelsKeepTheGrid)
{
    const auto asset = asset_of(media_fixtures::twelve_frames());
    auto reader = FrameReader::open(*asset, QRectF(0, 0, 64, 48), FramePixelFormat::Planar420);
    int k = 0;
    // Pixels are asked for frames 0, 5 and 10 only. All twelve still come, one per grid time.
    while (auto f = reader->next(k % 5 == 0)) {
        EXPECT_EQ(f->time, MediaTime::make(k, 25));
        EXPECT_EQ(f->has_pixels(), k % 5 == 0);
        if (f->has_pixels()) {
            EXPECT_EQ(luma_at(*f, 1, 1), k * 20);
        }
        ++k;
    }
    EXPECT_EQ(k, 12);
    EXPECT_EQ(reader->status(), FrameReader::Status::Completed);
}

TEST(FrameReader, VariableRateShowsLatestFrameOnTheGrid)
{
    // Source frames at slots 0-4 and 8-12 (of 1/25 s). Without frame reordering
    // the grid runs at the track's nominal rate, and each grid time shows the
    // latest source frame at or before it.
    const auto asset = asset_of(media_fixtures::variable_rate());
    const MediaTrack track = *asset->first_track_of(MediaType::Video);
    // The grid rule checked here applies when frames are not reordered, so the test stops if the
    // file needs reordering.
    ASSERT_FALSE(track.requires_frame_reordering);
    auto reader = FrameReader::open(*asset, QRectF(0, 0, 64, 48), FramePixelFormat::Planar420);
    const MediaTime step = reader->frame_duration();
    // The step is 600 over the truncated rate in 1/600 units; at a nominal 25 fps that is
    // 600/15000 = 1/25 s.
    EXPECT_EQ(step, MediaTime::make(600, int32_t(std::trunc(600.0 * double(track.nominal_frame_rate)))));
    const auto frames = read_all(*reader);
    EXPECT_EQ(reader->status(), FrameReader::Status::Completed);
    const int source_slots[] = {0, 1, 2, 3, 4, 8, 9, 10, 11, 12};
    ASSERT_GE(frames.size(), 10u);
    for (size_t k = 0; k < frames.size(); ++k) {
        EXPECT_EQ(frames[k].time, MediaTime::make(int64_t(k) * step.value, step.timescale));
        int source = 0;
        // Picks the last source frame whose slot time is at or before the grid time. At grid time
        // 6/25, the last slot at or before it is 4, so the source index is 4.
        for (int i = 0; i < int(std::size(source_slots)); ++i)
            if (MediaTime::make(source_slots[i], 25) <= frames[k].time)
                source = i;
        // The test expects the i-th source frame to carry luma i*20, so grid time 6/25 shows 80.
        EXPECT_EQ(luma_at(frames[k], 5, 5), source * 20) << k;
    }
}

TEST(FrameReader, UprightCornersForEachRotation)
{
    using C = Colour;
    struct Row {
        int degrees; // ffmpeg's rotate tag
        QSize upright;
        Corners corners;
    } rows[] = {
        {0, {320, 240}, {C::Red, C::Lime, C::Blue, C::White}},
        {90, {240, 320}, {C::Lime, C::White, C::Red, C::Blue}},   // counter-clockwise
        {180, {320, 240}, {C::White, C::Blue, C::Lime, C::Red}},
        {270, {240, 320}, {C::Blue, C::Red, C::White, C::Lime}},  // clockwise
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.degrees);
        const auto asset = asset_of(corners_for(r.degrees));
        // The natural size is the coded size through the transform and may come out negative, so
        // only its magnitude is compared.
        const QSizeF oriented = *asset->video_natural_size();
        EXPECT_EQ(QSize(std::abs(int(oriented.width())), std::abs(int(oriented.height()))), r.upright);

        // The crop is the whole upright picture, so every corner is sampled.
        auto bgra = FrameReader::open(*asset, QRectF(QPointF(0, 0), QSizeF(r.upright)), FramePixelFormat::BGRA);
        auto f = bgra->next();
        ASSERT_TRUE(f) << bgra->error().toStdString();
        EXPECT_EQ(f->size(), r.upright);
        EXPECT_EQ(corners_of(f->image), r.corners);

        auto planar = FrameReader::open(*asset, QRectF(QPointF(0, 0), QSizeF(r.upright)), FramePixelFormat::Planar420);
        auto p = planar->next();
        ASSERT_TRUE(p);
        EXPECT_EQ(p->luma.size(), r.upright);
        EXPECT_EQ(corners_of_luma(*p), r.corners);

        // The single-frame image agrees.
        const GeneratedImage img = copy_image_at(*asset, MediaTime::make(1, 10));
        ASSERT_TRUE(img.ok()) << img.error.toStdString();
        EXPECT_EQ(img.image.size(), r.upright);
        EXPECT_EQ(corners_of(img.image), r.corners);
    }
}

TEST(FrameReader, MirroredPicturesAreShownAsDisplayed)
{
    // The picture is turned by the whole transform, so that it always has the
    // size that video_natural_size() gives the crop rectangle.
    using C = Colour;
    struct Row {
        const char* name;
        int a, b, c, d;
        QSize upright;
        Corners corners;
    } rows[] = {
        {"mirror left-right", -1, 0, 0, 1, {320, 240}, {C::Lime, C::Red, C::White, C::Blue}},
        {"mirror top-bottom", 1, 0, 0, -1, {320, 240}, {C::Blue, C::White, C::Red, C::Lime}},
        {"transpose", 0, 1, 1, 0, {240, 320}, {C::Red, C::Blue, C::Lime, C::White}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // Each row writes its own file, named after the row with spaces turned to underscores.
        const QString path = corners_with_matrix(QString(r.name).replace(' ', '_') + ".mp4", r.a, r.b, r.c, r.d);
        ASSERT_FALSE(path.isEmpty());
        const auto asset = asset_of(path);
        const auto v = asset->first_track_of(MediaType::Video);
        ASSERT_TRUE(v);
        // The matrix written into the header must come back as the track's preferred transform,
        // with no translation.
        EXPECT_EQ(v->preferred_transform, (AffineTransform{double(r.a), double(r.b), double(r.c), double(r.d), 0, 0}));
        const QSizeF oriented = *asset->video_natural_size();
        EXPECT_EQ(QSize(std::abs(int(oriented.width())), std::abs(int(oriented.height()))), r.upright);
        auto reader = FrameReader::open(*asset, QRectF(QPointF(0, 0), QSizeF(r.upright)), FramePixelFormat::BGRA);
        const auto f = reader->next();
        ASSERT_TRUE(f) << reader->error().toStdString();
        EXPECT_EQ(corners_of(f->image), r.corners);
        auto planar = FrameReader::open(*asset, QRectF(QPointF(0, 0), QSizeF(r.upright)), FramePixelFormat::Planar420);
        const auto p = planar->next();
        ASSERT_TRUE(p);
        EXPECT_EQ(corners_of_luma(*p), r.corners);
    }
}

TEST(FrameReader, CropOfTheUprightPicture)
{
    // A portrait video (turned clockwise): the bottom 40 rows of the upright
    // picture hold the coded picture's right column, white at left, lime at right.
    const auto asset = asset_of(media_fixtures::corners_rotated(270));
    // Rows 280 to 320 of the 240x320 upright picture.
    const QRectF strip(0, 280, 240, 40);
    auto reader = FrameReader::open(*asset, strip, FramePixelFormat::BGRA);
    // The render size is the crop's size, not the picture's.
    EXPECT_EQ(reader->render_size(), QSize(240, 40));
    auto f = reader->next();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->image.size(), QSize(240, 40));
    EXPECT_EQ(classify(f->image.pixel(20, 20)), Colour::White);
    // The middle of the strip lies between the two corner colours, where the picture is black.
    EXPECT_EQ(classify(f->image.pixel(120, 20)), Colour::Black);
    EXPECT_EQ(classify(f->image.pixel(220, 20)), Colour::Lime);

    // Planar crops at odd positions match the same pixels of the whole frame,
    // turned (copied) or not (the decoder's planes).
    for (const int degrees : {270, 0}) {
        SCOPED_TRACE(degrees);
        const auto a = asset_of(corners_for(degrees));
        const QSize upright = degrees ? QSize(240, 320) : QSize(320, 240);
        auto whole = FrameReader::open(*a, QRectF(QPointF(0, 0), QSizeF(upright)), FramePixelFormat::Planar420);
        const auto full = whole->next();
        ASSERT_TRUE(full);
        // Crops at odd positions and sizes, down to a single pixel, where 4:2:0 chroma cannot line
        // up with the crop.
        for (const QRect crop : {QRect(0, 200, 240, 40), QRect(33, 17, 101, 51), QRect(1, 1, 1, 1)}) {
            SCOPED_TRACE(crop.x());
            auto part = FrameReader::open(*a, crop, FramePixelFormat::Planar420);
            const auto p = part->next();
            ASSERT_TRUE(p);
            ASSERT_EQ(p->luma.size(), crop.size());
            // Chroma is half size rounded up: a 101x51 crop has 51x26 chroma.
            EXPECT_EQ(p->cb.size(), QSize((crop.width() + 1) / 2, (crop.height() + 1) / 2));
            for (int y = 0; y < crop.height(); ++y)
                for (int x = 0; x < crop.width(); ++x)
                    ASSERT_EQ(luma_at(*p, x, y), luma_at(*full, crop.x() + x, crop.y() + y)) << x << "," << y;
        }
    }
}

TEST(FrameReader, CropOutsideThePictureIsBlack)
{
    const auto asset = asset_of(media_fixtures::corners());
    const QRectF crop(-20, -10, 100, 60); // the picture starts at (20, 10) of the crop
    auto bgra = FrameReader::open(*asset, crop, FramePixelFormat::BGRA);
    auto f = bgra->next();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->image.size(), QSize(100, 60));
    // (5, 30) lies left of the picture and (50, 5) above it. Both must be opaque black.
    EXPECT_EQ(f->image.pixel(5, 30), qRgb(0, 0, 0));
    EXPECT_EQ(f->image.pixel(50, 5), qRgb(0, 0, 0));
    EXPECT_EQ(qAlpha(f->image.pixel(5, 5)), 255);
    // Crop point (30, 20) is picture point (10, 10), the red corner.
    EXPECT_EQ(classify(f->image.pixel(30, 20)), Colour::Red); // the picture's red corner

    auto planar = FrameReader::open(*asset, crop, FramePixelFormat::Planar420);
    auto p = planar->next();
    ASSERT_TRUE(p);
    // In planar frames, padding is limited-range black: luma 16 and neutral chroma 128.
    EXPECT_EQ(luma_at(*p, 5, 30), 16);
    EXPECT_EQ(luma_at(*p, 50, 5), 16);
    EXPECT_EQ(classify_luma(luma_at(*p, 30, 20)), Colour::Red);
    EXPECT_EQ(p->cb.constScanLine(2)[2], 128);

    // Entirely outside: all black, still one frame per grid time.
    auto away = FrameReader::open(*asset, QRectF(1000, 1000, 16, 8), FramePixelFormat::Planar420);
    const auto frames = read_all(*away);
    // A crop entirely outside the picture still gives one black frame per grid time.
    EXPECT_EQ(frames.size(), 13u); // half a second at 25 fps, rounded up by the encoder
    ASSERT_FALSE(frames.empty());
    // (8, 4) is the middle of the 16x8 crop.
    EXPECT_EQ(luma_at(frames[0], 8, 4), 16);
}

TEST(FrameReader, LumaPlaneSharesTheDecodedFrame)
{
    // A crop inside an upright 4:2:0 picture is handed out without a copy: the
    // stride is the decoder's, wider than the crop.
    const auto asset = asset_of(media_fixtures::corners());
    auto reader = FrameReader::open(*asset, QRectF(10, 20, 50, 30), FramePixelFormat::Planar420);
    auto f = reader->next();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->luma.size(), QSize(50, 30));
    // A stride of at least the coded width of 320 shows that the plane points into the decoder's
    // frame and was not copied.
    EXPECT_GE(f->luma.bytesPerLine(), 320);
    // Reads row 5, column 5 through the raw bits and the stride, which lands on the red corner.
    EXPECT_EQ(classify_luma(f->luma.constBits()[5 * f->luma.bytesPerLine() + 5]), Colour::Red);
    // Frames stay valid while the reader goes on and after it is gone.
    auto g = reader->next();
    ASSERT_TRUE(g);
    // Destroying the reader must leave both frames readable.
    reader.reset();
    EXPECT_EQ(classify_luma(luma_at(*f, 5, 5)), Colour::Red);
    EXPECT_EQ(classify_luma(luma_at(*g, 5, 5)), Colour::Red);
}

TEST(FrameReader, HeldFramesAreNotOverwritten)
{
    // Converted frames reuse their buffers only when the caller let go of them.
    const auto asset = asset_of(media_fixtures::twelve_frames());
    for (const auto format : {FramePixelFormat::BGRA, FramePixelFormat::Planar420}) {
        // The crop starts 2 pixels left of the picture, which forces padding and so the converted
        // path.
        auto reader = FrameReader::open(*asset, QRectF(-2, 0, 64, 48), format); // padded: converted path
        // All twelve frames are kept at once. If a buffer were reused while held, an earlier frame
        // would show a later frame's value.
        std::vector<VideoFrame> kept = read_all(*reader);
        ASSERT_EQ(kept.size(), 12u);
        for (int k = 0; k < 12; ++k) {
            const VideoFrame& f = kept[size_t(k)];
            if (format == FramePixelFormat::Planar420)
                EXPECT_NEAR(luma_at(f, 30, 20), k * 20, 1) << k;
            else
                EXPECT_NEAR(qGreen(f.image.pixel(30, 20)), std::clamp((k * 20 - 16) * 255 / 219, 0, 255), 3) << k;
        }
    }
}

TEST(FrameReader, OpenFailuresCarryAReason)
{
    const auto video = asset_of(media_fixtures::twelve_frames());
    const auto audio = asset_of(media_fixtures::audio_only());
    const auto none = MediaAsset::open(QUrl::fromLocalFile(kivtest::scratch_dir() + "/missing.mp4"));
    struct Row {
        const char* name;
        const MediaAsset* asset;
        QRectF crop;
    } rows[] = {
        {"audio only", audio.get(), {0, 0, 64, 48}},
        {"no file", none.get(), {0, 0, 64, 48}},
        {"crop under a pixel wide", video.get(), {0, 0, 0.4, 100}},
        {"crop of zero height", video.get(), {0, 0, 64, 0}},
        {"negative size", video.get(), {10, 10, -5, -5}},
        {"huge crop", video.get(), {0, 0, 1e6, 1e6}},
    };
    // For each failing case, the status is Failed, the error has text, and next() gives nothing.
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        auto reader = FrameReader::open(*r.asset, r.crop, FramePixelFormat::BGRA);
        EXPECT_EQ(reader->status(), FrameReader::Status::Failed);
        EXPECT_FALSE(reader->error().isEmpty());
        EXPECT_FALSE(reader->next());
    }
    // Opening by a network URL that does not answer fails with a reason as well.
    auto by_url = FrameReader::open(QUrl("https://127.0.0.1:9/v.mp4"), QRectF(0, 0, 8, 8), FramePixelFormat::BGRA);
    EXPECT_EQ(by_url->status(), FrameReader::Status::Failed);
    EXPECT_FALSE(by_url->error().isEmpty());
}

TEST(FrameReader, CancelEndsReading)
{
    const auto asset = asset_of(media_fixtures::gop_video());
    auto reader = FrameReader::open(*asset, QRectF(0, 0, 64, 48), FramePixelFormat::BGRA);
    ASSERT_TRUE(reader->next());
    ASSERT_TRUE(reader->next());
    // Cancels from another thread and joins that thread before checking, so the call is complete.
    std::thread([&] { reader->cancel(); }).join();
    EXPECT_EQ(reader->status(), FrameReader::Status::Cancelled);
    EXPECT_FALSE(reader->next());
    EXPECT_EQ(reader->status(), FrameReader::Status::Cancelled);
    // A cancelled reader carries no error text; only Failed does.
    EXPECT_TRUE(reader->error().isEmpty());
}

// The 4 s faststart video in MP4 and, remuxed, in Matroska: 100 frames at 25 fps.
struct Container {
    const char* name;
    QString path;
    int block_header; // bytes before a packet's payload at its position
};

// The Matroska copy is a stream copy of the MP4, so it holds the same packets. Its payloads sit 4
// bytes after a packet's position, while in MP4 they start right at it.
std::vector<Container> containers()
{
    const QString mp4 = media_fixtures::faststart_video();
    const QString mkv = kivtest::make_media("faststart.mkv", {"-i", mp4, "-c", "copy"});
    return {{"mp4", mp4, 0}, {"mkv", mkv, 4}};
}

TEST(FrameReader, DamagedPacketsAreSkippedAndCounted)
{
    // As ffmpeg does: a packet the decoder refuses is counted and skipped, and
    // decoding goes on to the end; the grid still has every frame.
    for (const Container& c : containers()) {
        const QByteArray good = kivtest::file_bytes(c.path);
        const QList<kivtest::MediaPacket> packets = kivtest::stream_packets(c.path);
        // Four seconds at 25 fps is 100 packets.
        ASSERT_EQ(packets.size(), 100);
        struct Row {
            const char* name;
            QList<double> broken; // packets broken, by time
        } rows[] = {
            {"at the start", {0.08}},
            {"in the middle", {2.0}},
            {"at the end", {3.88}},
            {"three in the middle", {1.6, 2.0, 2.4}},
        };
        for (const Row& r : rows) {
            SCOPED_TRACE(std::string(c.name) + " " + r.name);
            QByteArray bytes = good;
            // Breaks the packet nearest each listed time.
            for (double t : r.broken)
                kivtest::break_h264_packet(bytes, kivtest::packet_near(packets, t), c.block_header);
            const auto asset = asset_of(kivtest::write_file(QString("broken.") + c.name, bytes));
            auto reader = FrameReader::open(*asset, QRectF(0, 0, 640, 360), FramePixelFormat::Planar420);
            std::vector<VideoFrame> frames;
            // Pixels are asked for every fifth frame only.
            while (auto f = reader->next(frames.size() % 5 == 0))
                frames.push_back(std::move(*f));
            EXPECT_EQ(reader->status(), FrameReader::Status::Completed) << reader->error().toStdString();
            EXPECT_EQ(frames.size(), 100u);
            // Leaving frames no one looks at undecoded changes none of the
            // others, but for those the decoder makes up: from a damaged
            // packet to the next key frame (one a second here), it fills in
            // from the last picture it decoded, which may be one left out.
            auto sparing = FrameReader::open(*asset, QRectF(0, 0, 640, 360), FramePixelFormat::Planar420);
            sparing->set_pixels_wanted([](int64_t count) { return count % 5 == 0; });
            // Frames from 0.2 s before the first damage up to the next whole second after the last
            // are not compared. For damage at 2.0 s, that is 1.8 s up to 3.0 s.
            const double made_up_from = r.broken.first() - 0.2, made_up_to = std::ceil(r.broken.last() + 0.01);
            size_t i = 0;
            while (auto f = sparing->next(i % 5 == 0)) {
                ASSERT_LT(i, frames.size());
                EXPECT_EQ(f->time, frames[i].time);
                const double t = f->time.seconds();
                // Only frames that carry pixels and lie outside that stretch must match the fully
                // decoded read.
                if (i % 5 == 0 && (t < made_up_from || t >= made_up_to)) {
                    EXPECT_EQ(f->luma, frames[i].luma) << "frame " << i;
                }
                ++i;
            }
            EXPECT_EQ(i, frames.size());
            EXPECT_EQ(sparing->lost_packets().count, reader->lost_packets().count);
            const FrameReader::LostPackets all = reader->lost_packets();
            // Each broken packet is counted once.
            EXPECT_EQ(all.count, r.broken.size());
            ASSERT_TRUE(all.first.is_numeric());
            // Decoder threads report a packet a few frames off.
            EXPECT_GE(all.first.seconds(), r.broken.first() - 0.2);
            EXPECT_LE(all.first.seconds(), r.broken.first() + 1.0);
            // Counted by time: none well before the first damage.
            EXPECT_EQ(reader->lost_packets(MediaTime::zero(), MediaTime::from_seconds(r.broken.first() - 0.3, 600))
                          .count,
                      0);
        }
    }
}

TEST(FrameReader, NoiseOverAStretchIsReadPast)
{
    // A stretch of overwritten bytes in the middle: the container's own
    // resynchronisation and the skipped packets carry the reading to the end.
    for (const Container& c : containers()) {
        SCOPED_TRACE(c.name);
        QByteArray bytes = kivtest::file_bytes(c.path);
        // Overwrites a sixteenth of the file, starting at its middle.
        kivtest::overwrite_with_noise(bytes, bytes.size() / 2, bytes.size() / 16);
        const auto asset = asset_of(kivtest::write_file(QString("noise.") + c.name, bytes));
        ASSERT_TRUE(asset->first_track_of(MediaType::Video)) << asset->error().toStdString();
        auto reader = FrameReader::open(*asset, QRectF(0, 0, 640, 360), FramePixelFormat::Planar420);
        std::vector<VideoFrame> frames;
        while (auto f = reader->next(frames.size() % 5 == 0))
            frames.push_back(std::move(*f));
        EXPECT_EQ(reader->status(), FrameReader::Status::Completed) << reader->error().toStdString();
        ASSERT_FALSE(frames.empty());
        // The last frame of 4 s at 25 fps is at 3.96 s, so the reading must reach close to the
        // end.
        EXPECT_GE(frames.back().time.seconds(), 3.8);
    }
}

TEST(FrameReader, FilesCutShortEndAsFailedAfterTheirLastFrame)
{
    // The byte offset of video packet 60, where a cut leaves whole packets only.
    for (const Container& c : containers()) {
        const QByteArray good = kivtest::file_bytes(c.path);
        const QList<kivtest::MediaPacket> packets = kivtest::stream_packets(c.path);
        ASSERT_GT(packets.size(), 60);
        struct Row {
            const char* name;
            QByteArray bytes;
        } rows[] = {
            {"cut in the middle", good.left(good.size() * 6 / 10)},
            {"cut between packets", good.left(packets[60].pos)},
        };
        for (const auto& r : rows) {
            SCOPED_TRACE(std::string(c.name) + " " + r.name);
            const auto asset = asset_of(kivtest::write_file(QString("cut.") + c.name, r.bytes));
            ASSERT_TRUE(asset->first_track_of(MediaType::Video)) << asset->error().toStdString();
            auto reader = FrameReader::open(*asset, QRectF(0, 0, 640, 360), FramePixelFormat::Planar420);
            std::vector<VideoFrame> frames;
            while (auto f = reader->next(frames.size() % 5 == 0))
                frames.push_back(std::move(*f));
            EXPECT_EQ(reader->status(), FrameReader::Status::Failed) << frames.size() << " frames";
            // A cut file must still give the frames before the cut, and clearly fewer than all
            // 100.
            ASSERT_GT(frames.size(), 10u); // the frames before the cut were read
            EXPECT_LT(frames.size(), 90u);
            // Every packet that arrived was decoded: the frames reach the cut.
            const double last_packet = [&] {
                double t = 0;
                for (const kivtest::MediaPacket& p : packets)
                    if (p.pos + p.size + c.block_header <= r.bytes.size())
                        t = std::max(t, p.time);
                return t;
            }();
            // The last frame given must be within 0.2 s (5 frames) of that packet.
            EXPECT_GE(frames.back().time.seconds(), last_packet - 0.2);
            // The reason says what happened and where.
            const QString at = QString::number(frames.back().time.seconds(), 'f', 3);
            EXPECT_TRUE(reader->error().contains("ends early")) << reader->error().toStdString();
            EXPECT_TRUE(reader->error().contains(at)) << reader->error().toStdString() << " at " << at.toStdString();
        }
    }
}

TEST(FrameReader, StreamCutBeforeItsFirstKeyFrameStillReads)
{
    // A transport stream cut in its first second (as a broadcast recording
    // starts): the decoder drops the frames before the next key frame, which
    // is no reason to fail, and the clock starts at the first packet.
    const QString ts = kivtest::make_media("gop.ts", {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25", "-t",
                                                      "4", "-g", "25", "-sc_threshold", "0", "-c:v", "libx264",
                                                      "-pix_fmt", "yuv420p"});
    QFile src(ts);
    ASSERT_TRUE(src.open(QIODevice::ReadOnly));
    const QByteArray bytes = src.readAll();
    // Drops about a tenth of the file, rounded down to whole 188-byte transport packets: 100000
    // bytes would give 53 packets, 9964 bytes.
    const qsizetype cut = bytes.size() / 10 / 188 * 188; // whole 188-byte packets
    const auto asset = asset_of(kivtest::write_file("cut.ts", bytes.mid(cut)));
    ASSERT_TRUE(asset->first_track_of(MediaType::Video)) << asset->error().toStdString();
    auto reader = FrameReader::open(*asset, QRectF(0, 0, 320, 240), FramePixelFormat::Planar420);
    // Times only; pixels are not needed to check the grid.
    const auto frames = read_all(*reader, false);
    EXPECT_EQ(reader->status(), FrameReader::Status::Completed) << reader->error().toStdString();
    // At most the 100 frames of 4 s; at least 50 remain after the cut and the frames dropped
    // before the next key frame.
    EXPECT_GE(frames.size(), 50u);
    EXPECT_LE(frames.size(), 100u);
    // Each step is exactly 1/25 s, so no gap is left where frames were dropped.
    for (size_t i = 1; i < frames.size(); ++i)
        EXPECT_EQ(frames[i].time - frames[i - 1].time, MediaTime::make(1, 25));
}

TEST(ImageGenerator, FrameAtOrBeforeTheTime)
{
    // Key frames every second, B-frames: frame N has luma 16 + (7N mod 200).
    const auto asset = asset_of(media_fixtures::gop_video());
    // For example, frame 63 has 16 + 441 mod 200 = 57.
    const auto luma_of = [](int n) { return 16 + (7 * n) % 200; };
    struct Row {
        MediaTime at;
        int frame;
    } rows[] = {
        {MediaTime::zero(), 0},
        {MediaTime::make(63, 25), 63},
        {MediaTime::make(631, 250), 63},  // between frames: the earlier one
        {MediaTime::make(49, 25), 49},    // just before a key frame
        {MediaTime::make(50, 25), 50},    // a key frame
        {MediaTime::make(-3, 1), 0},      // before the start: the first frame
        {MediaTime::make(600, 1), 99},    // past the end: the last frame
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.at.seconds());
        const GeneratedImage img = copy_image_at(*asset, r.at);
        ASSERT_TRUE(img.ok()) << img.error.toStdString();
        EXPECT_EQ(img.image.size(), QSize(64, 48));
        EXPECT_EQ(img.actual_time, MediaTime::make(r.frame, 25));
        // Converts the limited-range luma to the full-range green that BGRA pixels carry.
        const int grey = std::clamp((luma_of(r.frame) - 16) * 255 / 219, 0, 255);
        EXPECT_NEAR(qGreen(img.image.pixel(32, 24)), grey, 3);
    }

    // A crop, and the quick key-frame lookup for thumbnails.
    const GeneratedImage part = copy_image_at(*asset, MediaTime::make(63, 25), QRectF(60, 40, 10, 10));
    ASSERT_TRUE(part.ok());
    EXPECT_EQ(part.image.size(), QSize(10, 10));
    EXPECT_EQ(part.image.pixel(8, 8), qRgb(0, 0, 0)); // outside the 64×48 picture
    const GeneratedImage key = copy_image_at(*asset, MediaTime::make(63, 25), std::nullopt,
                                             ImageTimeTolerance::KeyFrameBefore);
    ASSERT_TRUE(key.ok());
    EXPECT_EQ(key.actual_time, MediaTime::make(50, 25));
}

TEST(ImageGenerator, NoImageWithoutVideo)
{
    const auto audio = asset_of(media_fixtures::audio_only());
    const GeneratedImage img = copy_image_at(*audio, MediaTime::zero());
    EXPECT_FALSE(img.ok());
    EXPECT_FALSE(img.error.isEmpty());
    const auto video = asset_of(media_fixtures::twelve_frames());
    // An invalid time and a crop of zero width each give no image.
    EXPECT_FALSE(copy_image_at(*video, MediaTime::invalid()).ok());
    EXPECT_FALSE(copy_image_at(*video, MediaTime::zero(), QRectF(0, 0, 0, 10)).ok());
}
