// Starting a frame reader later in the file: the frames given from there on,
// and their count from the first frame of the file, are those of reading the
// file from its start, in every kind of file.
#include "platform/frame_reader.h"

#include "test_media.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QUrl>

namespace {

// One frame as the reader gives it: its time and a SHA-1 of its luma rows, so that two reads of
// the same file can be compared frame by frame without keeping their pixels.
struct Seen {
    MediaTime time;
    QByteArray luma; // hash of the luma plane
};

// Only the first width() bytes of each row are hashed. A plane that shares the decoder's wider
// stride and a tightly copied plane with the same pixels therefore give the same hash.
QByteArray hash_of(const QImage& gray)
{
    QCryptographicHash h(QCryptographicHash::Sha1);
    for (int y = 0; y < gray.height(); ++y)
        h.addData(QByteArrayView(reinterpret_cast<const char*>(gray.constScanLine(y)), gray.width()));
    return h.result();
}

// Calls next() with no argument until it gives nothing. The caller checks status() afterwards,
// because an empty result alone does not tell the end of the file from a failure.
std::vector<Seen> read_rest(FrameReader& r)
{
    std::vector<Seen> out;
    while (auto f = r.next())
        out.push_back({f->time, hash_of(f->luma)});
    return out;
}

// The crop is the whole 160x90 picture of the test source, so every frame is read at full size.
const QRectF kWhole(0, 0, 160, 90);

std::unique_ptr<FrameReader> open(const QString& path)
{
    // A reader comes back even when opening fails; the failure shows in status() and in
    // seek_near() returning nothing.
    return FrameReader::open(QUrl::fromLocalFile(path), kWhole, FramePixelFormat::Planar420);
}

// Thirty seconds of a 160x90 test pattern at 25 fps, which is the base of every file below.
const QStringList kSource = {"-f", "lavfi", "-i", "testsrc2=size=160x90:rate=25:duration=30"};

// When enters_later is false (open groups of pictures, a transport stream without an index), the
// test checks only that the frames match the reference, not that the later start skipped any.
struct Row {
    const char* name;
    QString path;
    bool enters_later; // the file can be entered at a key frame
};

// Every kind of file; x264 makes B-frames unless told otherwise.
std::vector<Row> kinds_of_file()
{
    // Each file is made with ffmpeg from the same source plus its own arguments. The tests treat
    // an empty path as a file that could not be made.
    return {
        {"mp4, a key frame every 2 s",
         kivtest::make_media("seek_gop50.mp4", kSource + QStringList{"-c:v", "libx264", "-g", "50", "-pix_fmt", "yuv420p"}),
         true},
        {"mp4 with B-frames and open groups of pictures",
         kivtest::make_media("seek_opengop.mp4", kSource + QStringList{"-c:v", "libx264", "-g", "40", "-bf", "3",
                                                                      "-x264-params", "open-gop=1", "-pix_fmt",
                                                                      "yuv420p"}),
         false},
        {"Matroska",
         kivtest::make_media("seek_gop50.mkv", kSource + QStringList{"-c:v", "libx264", "-g", "50", "-pix_fmt", "yuv420p"}),
         true},
        {"MPEG transport stream (no index)",
         kivtest::make_media("seek_gop50.ts", kSource + QStringList{"-c:v", "libx264", "-g", "50", "-pix_fmt", "yuv420p"}),
         false},
        {"first frame at 0.1 s",
         kivtest::make_media("seek_offset.mp4", kSource + QStringList{"-vf", "setpts=PTS+0.1/TB", "-c:v", "libx264", "-g",
                                                                     "50", "-pix_fmt", "yuv420p"}),
         true},
        {"variable frame rate",
         kivtest::make_media("seek_vfr.mkv", kSource + QStringList{"-vf", "select='not(eq(mod(n\\,7)\\,3))'", "-fps_mode",
                                                                  "vfr", "-c:v", "libx264", "-g", "50", "-pix_fmt",
                                                                  "yuv420p"}),
         true},
        {"interlaced",
         kivtest::make_media("seek_interlaced.mp4",
                             kSource + QStringList{"-vf", "scale=160:92", "-c:v", "libx264", "-g", "50", "-flags",
                                                   "+ildct+ilme", "-x264-params", "tff=1", "-pix_fmt", "yuv420p"}),
         true},
        {"mp4, HEVC",
         kivtest::make_media("seek_hevc.mp4", kSource + QStringList{"-c:v", "libx265", "-x265-params",
                                                                   "keyint=50:log-level=error", "-pix_fmt", "yuv420p"}),
         true},
        {"HEVC with two temporal sub-layers",
         kivtest::make_media("seek_hevc_layers.mp4",
                             kSource + QStringList{"-c:v", "libx265", "-x265-params",
                                                   "keyint=50:temporal-layers=1:log-level=error", "-pix_fmt",
                                                   "yuv420p"}),
         true},
        {"variable frame rate, mp4",
         kivtest::make_media("seek_vfr.mp4", kSource + QStringList{"-vf", "select='not(eq(mod(n\\,7)\\,3))'", "-fps_mode",
                                                                  "vfr", "-c:v", "libx264", "-g", "50", "-pix_fmt",
                                                                  "yuv420p"}),
         true},
    };
}

} // namespace

TEST(FrameReaderSeek, LaterStartGivesTheFramesAndCountOfReadingFromTheStart)
{
    // For each kind of file, the whole file is read once as the reference. Each later start is
    // then checked against that reference.
    for (const Row& row : kinds_of_file()) {
        SCOPED_TRACE(row.name);
        ASSERT_FALSE(row.path.isEmpty());
        const auto whole = open(row.path);
        const std::vector<Seen> all = read_rest(*whole);
        ASSERT_EQ(whole->status(), FrameReader::Status::Completed) << whole->error().toStdString();
        // Thirty seconds at 25 fps is 750 grid times; the bound leaves room for files that lose a
        // few.
        ASSERT_GT(all.size(), 700u);
        // 2.0 s lies under the 5 s line below, so it must start from frame 0; the other three must
        // start later wherever the file can be entered.
        for (const double at : {2.0, 12.3, 20.0, 29.5}) {
            SCOPED_TRACE(at);
            // In units of 1/600 s, for example 12.3 s becomes 7380/600.
            const MediaTime t = MediaTime::from_seconds(at, 600);
            const auto r = open(row.path);
            // The count is the number of frames that come before the one next() will give, that
            // is, its index in the reference read.
            const std::optional<int64_t> count = r->seek_near(t);
            ASSERT_TRUE(count);
            const std::vector<Seen> rest = read_rest(*r);
            EXPECT_EQ(r->status(), FrameReader::Status::Completed) << r->error().toStdString();
            ASSERT_LE(size_t(*count), all.size());
            // The rest must be exactly the tail of the reference. For example, a count of 308 out
            // of 750 leaves 442 frames, each equal in time and luma.
            ASSERT_EQ(rest.size(), all.size() - size_t(*count));
            for (size_t i = 0; i < rest.size(); ++i) {
                ASSERT_EQ(rest[i].time, all[size_t(*count) + i].time) << i;
                ASSERT_EQ(rest[i].luma, all[size_t(*count) + i].luma) << i;
            }
            // For frames at k/25 s, a start at 12.3 s must give a count of 308 (12.32 s, the first
            // at or after it), with frame 307 at 12.28 s before it.
            if (at < 5) {
                EXPECT_EQ(*count, 0) << "a start close to the beginning reads from there";
            } else if (row.enters_later) {
                EXPECT_GT(*count, 0);
                EXPECT_GE(rest.front().time, t);
                EXPECT_LT(all[size_t(*count) - 1].time, t);
            }
        }
    }
}

// A run asks for the pixels of some frames only; the others may be left
// undecoded, and the frames it asks for are those of reading every frame.
TEST(FrameReaderSeek, FramesLeftUndecodedChangeNoWantedFrame)
{
    // Pixels are wanted for counts 0, 1, 5, 6, 10, 11 and so on: two frames of every five.
    const auto wanted = [](int64_t count) { return count % 5 == 0 || count % 5 == 1; };
    int64_t left_out = 0;
    for (const Row& row : kinds_of_file()) {
        SCOPED_TRACE(row.name);
        ASSERT_FALSE(row.path.isEmpty());
        const auto whole = open(row.path);
        const std::vector<Seen> all = read_rest(*whole);
        ASSERT_EQ(whole->status(), FrameReader::Status::Completed);
        for (const double at : {0.0, 12.3}) {
            SCOPED_TRACE(at);
            const auto r = open(row.path);
            // The reader is told in advance which counts will want pixels, so it can choose not to
            // decode frames that nothing depends on. next() is still asked per frame with the same
            // answer.
            r->set_pixels_wanted(wanted);
            const std::optional<int64_t> first = r->seek_near(MediaTime::from_seconds(at, 600));
            ASSERT_TRUE(first);
            // i indexes the reference read from the first frame the reader gives after the seek.
            size_t i = size_t(*first);
            while (auto f = r->next(wanted(int64_t(i)))) {
                ASSERT_LT(i, all.size());
                ASSERT_EQ(f->time, all[i].time) << i;
                EXPECT_EQ(f->has_pixels(), wanted(int64_t(i)));
                if (f->has_pixels()) {
                    ASSERT_EQ(hash_of(f->luma), all[i].luma) << i;
                }
                ++i;
            }
            EXPECT_EQ(r->status(), FrameReader::Status::Completed) << r->error().toStdString();
            EXPECT_EQ(i, all.size());
            // A seek may decode from the key frame before the start, so at most one group of 50
            // frames (-g 50) beyond the frames given is allowed.
            EXPECT_LE(r->frames_decoded(), int64_t(all.size() - size_t(*first)) + 50);
            // Only the rows named "mp4...", read from the start, must decode under 90% of their
            // frames by skipping unwanted frames that no other frame refers to.
            if (at == 0.0 && QString(row.name).startsWith("mp4")) {
                EXPECT_LT(r->frames_decoded(), int64_t(all.size()) * 9 / 10) << "B-frames no one looks at are left out";
            }
            // Sums the frames given but never decoded, over every kind of file and start.
            left_out += int64_t(all.size() - size_t(*first)) - r->frames_decoded();
        }
    }
    // At least one frame somewhere must have been left undecoded, or the wanted predicate had no
    // effect.
    EXPECT_GT(left_out, 0);
}

// A path that does not exist still gives a reader. seek_near() returns nothing and the status is
// Failed.
TEST(FrameReaderSeek, NothingToReadGivesNone)
{
    const auto r = FrameReader::open(QUrl::fromLocalFile("/nonexistent.mp4"), kWhole, FramePixelFormat::Planar420);
    EXPECT_FALSE(r->seek_near(MediaTime::from_seconds(10, 600)));
    EXPECT_EQ(r->status(), FrameReader::Status::Failed);
}
