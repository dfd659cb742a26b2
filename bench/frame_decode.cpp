// Frame reader throughput: decoding a whole video on the frame grid, without
// pixels (what a frame run does for the frames it skips), and with cropped
// pixels in both output formats. Without --video it makes a 60 s
// 1920×1080 25 fps H.264 file with ffmpeg (cached under the build folder).
//
// frame_decode [--video FILE]
#include "platform/frame_reader.h"
#include "platform/media_asset.h"

#include "bench_support.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>

namespace {

QString make_video()
{
    return bench::make_once("frame_decode_1080p25_60s.mp4",
                            {"-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=25", "-t", "60", "-c:v", "libx264",
                             "-preset", "veryfast", "-pix_fmt", "yuv420p", "-threads", "4"});
}

struct Result {
    int frames = 0;
    double seconds = 0;
    double media_seconds = 0;
    bool ok = false;
};

// Reads the whole file; pixels for every `pixel_every`-th frame (0: none).
Result run(const MediaAsset& asset, const QRectF& crop, FramePixelFormat format, int pixel_every)
{
    Result r;
    QElapsedTimer timer;
    timer.start();
    auto reader = FrameReader::open(asset, crop, format);
    uint64_t checksum = 0;
    while (auto f = reader->next(pixel_every > 0 && r.frames % pixel_every == 0)) {
        if (f->has_pixels()) // touch the pixels so the work cannot be skipped
            checksum += format == FramePixelFormat::BGRA ? f->image.constBits()[0] : f->luma.constBits()[0];
        r.media_seconds = (f->time + reader->frame_duration()).seconds();
        ++r.frames;
    }
    r.seconds = timer.nsecsElapsed() / 1e9;
    r.ok = reader->status() == FrameReader::Status::Completed;
    if (!r.ok)
        std::printf("  reader ended: %s\n", qPrintable(reader->error()));
    (void)checksum;
    return r;
}

void print(const char* what, const Result& r)
{
    std::printf("%-48s %6d frames  %7.2f s  %8.1f fps  %6.1fx real time\n", what, r.frames, r.seconds,
                r.frames / r.seconds, r.media_seconds / r.seconds);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const std::optional<QString> given = bench::option_value(app.arguments(), "--video");
    const QString path = given ? *given : make_video();
    if (path.isEmpty()) {
        std::fprintf(stderr, "no video\n");
        return 1;
    }
    const auto asset = MediaAsset::open(QUrl::fromLocalFile(path));
    const auto size = asset->video_natural_size();
    if (!size) {
        std::fprintf(stderr, "no video track: %s\n", qPrintable(asset->error()));
        return 1;
    }
    const double w = std::abs(size->width()), h = std::abs(size->height());
    const QRectF full(0, 0, w, h);
    const QRectF band(0, h * 0.8, w, h * 0.15); // a subtitle band near the bottom
    std::printf("%s: %.0fx%.0f, %.3f s\n", qPrintable(path), w, h, asset->duration().seconds());

    const Result decode = run(*asset, full, FramePixelFormat::Planar420, 0);
    print("decode only (no pixels)", decode);
    print("band, planar luma, every 5th frame", run(*asset, band, FramePixelFormat::Planar420, 5));
    print("band, BGRA, every frame", run(*asset, band, FramePixelFormat::BGRA, 1));
    print("full frame, planar luma, every frame", run(*asset, full, FramePixelFormat::Planar420, 1));
    print("full frame, BGRA, every 5th frame", run(*asset, full, FramePixelFormat::BGRA, 5));

    std::printf("frame_decode fps=%.1f speed=%.1f\n", decode.frames / decode.seconds,
                decode.media_seconds / decode.seconds);
    return decode.ok ? 0 : 1;
}
