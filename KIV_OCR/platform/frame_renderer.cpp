/*
 * Turns one decoded frame into the cropped, upright picture of a VideoFrame, as BGRA or as three
 * 8-bit 4:2:0 planes. render maps the crop back to the coded picture and crops a clone of the
 * frame there. When the source layout differs from the wanted one, it converts the pixels with
 * swscale. turn then copies them upright to where the crop places them, and parts of the crop
 * outside the picture stay black. Output images, temp_ and the swscale context persist between
 * calls and are reused while no caller shares them.
 */
#include "platform/frame_renderer.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstring>

namespace ffmpeg {

namespace {

// Copies a w×h region of elements into the upright layout: destination pixel
// (u, v) takes the source pixel that the orientation sends there.
template <typename T>
void turn(const T* src, ptrdiff_t sstride, int sw, int sh, T* dst, ptrdiff_t dstride, VideoOrientation o)
{
    // A quarter turn swaps the sides: a 1920×1080 source with swap gives dw 1080 and dh 1920.
    const int dw = o.swap ? sh : sw;
    const int dh = o.swap ? sw : sh;
    ptrdiff_t du, dv; // source steps, in elements, per destination column and row
    // Reading starts at the source corner that lands at destination (0, 0): the last column when
    // mirrored horizontally, the last row when mirrored vertically.
    const int x0 = o.flip_x ? sw - 1 : 0;
    const int y0 = o.flip_y ? sh - 1 : 0;
    const T* start = src + x0 + y0 * sstride;
    // Without swap, a destination column steps one source column and a row one source row; with
    // swap the roles trade, so a destination row walks down a source column.
    if (!o.swap) {
        du = o.flip_x ? -1 : 1;
        dv = o.flip_y ? -sstride : sstride;
    } else {
        du = o.flip_y ? -sstride : sstride;
        dv = o.flip_x ? -1 : 1;
    }
    if (!o.swap) {
        for (int v = 0; v < dh; ++v) {
            const T* s = start + v * dv;
            T* d = dst + v * dstride;
            // A plain row copy works only when source columns advance by one element, that is,
            // neither swapped nor mirrored horizontally.
            if (du == 1)
                std::memcpy(d, s, size_t(dw) * sizeof(T));
            else
                for (int u = 0; u < dw; ++u)
                    d[u] = s[u * du];
        }
        return;
    }
    // Transposing: work in tiles so both sides stay in cache.
    constexpr int kTile = 64;
    // A 1080×1920 destination gives 17×30 tiles, the last ones in each direction cut short by min.
    for (int v0 = 0; v0 < dh; v0 += kTile) {
        const int v1 = std::min(dh, v0 + kTile);
        for (int u0 = 0; u0 < dw; u0 += kTile) {
            const int u1 = std::min(dw, u0 + kTile);
            for (int v = v0; v < v1; ++v) {
                const T* s = start + v * dv;
                T* d = dst + v * dstride;
                for (int u = u0; u < u1; ++u)
                    d[u] = s[u * du];
            }
        }
    }
}

// A row length rounded up to 64 bytes, with 64 bytes to spare.
size_t padded(size_t bytes)
{
    // Example: 1001 bytes gives 1024 + 64 = 1088; the result is a multiple of 64, so a BGRA stride
    // also divides evenly into uint32 elements.
    return ((bytes + 63) & ~size_t(63)) + 64;
}

void fill_plane(QImage& img, uint8_t value)
{
    // The fill covers whole strides, padding included, so every byte of the buffer takes the
    // value.
    const qsizetype bytes = img.bytesPerLine() * img.height();
    std::memset(img.bits(), value, size_t(bytes));
}

// Full-range "J" formats as their plain twins (the range is set explicitly).
AVPixelFormat plain_format(AVPixelFormat f, bool* full_range)
{
    // Only the J variants are mapped; any other format passes unchanged and leaves *full_range as
    // the caller set it from color_range.
    switch (f) {
    case AV_PIX_FMT_YUVJ420P: *full_range = true; return AV_PIX_FMT_YUV420P;
    case AV_PIX_FMT_YUVJ422P: *full_range = true; return AV_PIX_FMT_YUV422P;
    case AV_PIX_FMT_YUVJ444P: *full_range = true; return AV_PIX_FMT_YUV444P;
    case AV_PIX_FMT_YUVJ440P: *full_range = true; return AV_PIX_FMT_YUV440P;
    case AV_PIX_FMT_YUVJ411P: *full_range = true; return AV_PIX_FMT_YUV411P;
    default: return f;
    }
}

// QImage cleanup holding a reference to a decoded frame.
void release_frame_ref(void* info)
{
    // Each view owns one heap copy of the shared_ptr; deleting it drops that reference, and the
    // frame is freed with the last one.
    delete static_cast<std::shared_ptr<AVFrame>*>(info);
}

QImage plane_view(const std::shared_ptr<AVFrame>& f, int plane, int w, int h)
{
    return QImage(f->data[plane], w, h, f->linesize[plane], QImage::Format_Grayscale8, release_frame_ref,
                  new std::shared_ptr<AVFrame>(f));
}

} // namespace

FrameRenderer::FrameRenderer(VideoOrientation orientation, QRect crop, FramePixelFormat format)
    : orientation_(orientation), crop_(crop), format_(format), scratch_(make_frame())
{
}

FrameRenderer::~FrameRenderer() = default;

// Reallocates when the image is empty, has another size or format, or is still shared with a
// VideoFrame given out earlier; otherwise the last call's buffer is overwritten in place.
QImage& FrameRenderer::reuse(QImage& img, QSize size, QImage::Format format)
{
    // A caller that still holds the last frame shares its image: make a new one.
    if (img.isNull() || img.size() != size || img.format() != format || !img.isDetached())
        img = QImage(size, format);
    return img;
}

bool FrameRenderer::convert(const AVFrame* src, int dst_format, uint8_t* const dst[4], const int dst_stride[4],
                            QString* error)
{
    bool full = src->color_range == AVCOL_RANGE_JPEG;
    const AVPixelFormat sf = plain_format(AVPixelFormat(src->format), &full);
    int cs = src->colorspace;
    // An unstated colour space is chosen by height: 1280×720 counts as BT.709, while 720×576
    // counts as SMPTE 170M.
    if (cs == AVCOL_SPC_UNSPECIFIED || cs == AVCOL_SPC_RESERVED)
        cs = src->height >= 720 ? AVCOL_SPC_BT709 : AVCOL_SPC_SMPTE170M;
    // sws_getCachedContext may free the old context and return another one, so ownership leaves
    // sws_ first and the result, null included, is put back.
    SwsContext* old = sws_.release();
    SwsContext* ctx = sws_getCachedContext(old, src->width, src->height, sf, src->width, src->height,
                                           AVPixelFormat(dst_format), SWS_BILINEAR, nullptr, nullptr, nullptr);
    sws_.reset(ctx);
    if (!ctx) {
        *error = QStringLiteral("Cannot convert pixels from %1")
                     .arg(QString::fromUtf8(av_get_pix_fmt_name(AVPixelFormat(src->format))));
        return false;
    }
    // Colour details are set again only for a new context or when source format, colour space,
    // range or target differ from the last call.
    const int key[4] = {sf, cs, full ? 1 : 0, dst_format};
    if (ctx != old || !std::equal(key, key + 4, sws_key_)) {
        const int* coefs = sws_getCoefficients(cs);
        const bool to_rgb = dst_format == AV_PIX_FMT_BGRA;
        // The input range follows the source, and the output is full range for BGRA and limited
        // for YUV420P; brightness is 0, with contrast and saturation 1.0 in 16.16 fixed point.
        sws_setColorspaceDetails(ctx, coefs, full ? 1 : 0, coefs, to_rgb ? 1 : 0, 0, 1 << 16, 1 << 16);
        std::copy(key, key + 4, sws_key_);
    }
    const int r = sws_scale(ctx, src->data, src->linesize, 0, src->height, dst, dst_stride);
    if (r <= 0) {
        *error = QStringLiteral("Pixel conversion failed");
        return false;
    }
    return true;
}

bool FrameRenderer::render(const AVFrame* f, VideoFrame* out, QString* error)
{
    const QSize coded(f->width, f->height);
    const QSize upright = orientation_.upright_size(coded);
    const QRect inside = crop_.intersected(QRect(QPoint(0, 0), upright));
    // Example: crop (-10, 5, 100, 100) on a 1920×1080 upright picture gives inside (0, 5, 90, 100)
    // and at (10, 0).
    const QPoint at = inside.topLeft() - crop_.topLeft(); // where the inside part lands
    out->format = format_;
    out->image = QImage();
    out->luma = out->cb = out->cr = QImage();

    // The coded region that becomes the inside part, as a frame of its own.
    std::shared_ptr<AVFrame> region;
    if (!inside.isEmpty()) {
        // The clone references the decoder's buffers; cropping changes only its data pointers and
        // sizes, leaving the original frame as it was.
        const QRect s = orientation_.coded_rect(inside, coded);
        AVFrame* c = av_frame_clone(f);
        if (!c) {
            *error = QStringLiteral("Out of memory");
            return false;
        }
        region.reset(c, [](AVFrame* p) { av_frame_free(&p); });
        c->crop_left = size_t(s.left());
        c->crop_top = size_t(s.top());
        // The right and bottom crops count what lies past the region: for s spanning x 100..299 in
        // width 1920, 1920 − 1 − 299 = 1620.
        c->crop_right = size_t(coded.width() - 1 - s.right());
        c->crop_bottom = size_t(coded.height() - 1 - s.bottom());
        const int r = av_frame_apply_cropping(c, AV_FRAME_CROP_UNALIGNED);
        if (r < 0) {
            *error = QStringLiteral("Cannot crop the frame: ") + error_text(r);
            return false;
        }
    }
    // With nothing of the crop inside the picture, both sizes are zero and only the black fill
    // reaches the output.
    const int sw = region ? region->width : 0;
    const int sh = region ? region->height : 0;

    if (format_ == FramePixelFormat::BGRA) {
        QImage& img = reuse(image_, crop_.size(), QImage::Format_ARGB32);
        if (inside != crop_)
            img.fill(0xff000000u); // opaque black outside the picture
        if (region) {
            // Converted into a padded buffer first: swscale's vector code may
            // write a few pixels past the region's width.
            const size_t stride = padded(size_t(sw) * 4);
            // temp_ is counted in 4-byte elements, with one spare row beyond the region's height.
            temp_.resize(stride * size_t(sh + 1) / 4);
            uint8_t* dst[4] = {reinterpret_cast<uint8_t*>(temp_.data()), nullptr, nullptr, nullptr};
            const int strides[4] = {int(stride), 0, 0, 0};
            if (!convert(region.get(), AV_PIX_FMT_BGRA, dst, strides, error))
                return false;
            uchar* base = img.bits() + at.y() * img.bytesPerLine() + at.x() * 4;
            turn<uint32_t>(temp_.data(), ptrdiff_t(stride / 4), sw, sh, reinterpret_cast<uint32_t*>(base),
                           img.bytesPerLine() / 4, orientation_);
        }
        out->image = img;
        return true;
    }

    // Planar 4:2:0.
    const AVPixelFormat sf = AVPixelFormat(f->format);
    // A negative line size (bottom-up rows) or any other format goes through the converter instead
    // of being read directly.
    const bool planar_source = (sf == AV_PIX_FMT_YUV420P || sf == AV_PIX_FMT_YUVJ420P) && f->linesize[0] > 0
        && f->linesize[1] > 0 && f->linesize[2] > 0;
    // Zero copy needs the region to fill the whole crop with no turn, since plane views can
    // neither add black borders nor reorder pixels.
    if (region && planar_source && inside == crop_ && orientation_.is_identity()) {
        // The decoder's own planes, no copy.
        out->luma = plane_view(region, 0, sw, sh);
        out->cb = plane_view(region, 1, (sw + 1) / 2, (sh + 1) / 2);
        out->cr = plane_view(region, 2, (sw + 1) / 2, (sh + 1) / 2);
        return true;
    }
    const QSize csize((crop_.width() + 1) / 2, (crop_.height() + 1) / 2);
    QImage& y = reuse(luma_, crop_.size(), QImage::Format_Grayscale8);
    QImage& cb = reuse(cb_, csize, QImage::Format_Grayscale8);
    QImage& cr = reuse(cr_, csize, QImage::Format_Grayscale8);
    if (inside != crop_) {
        // Limited-range black: luma 16 with neutral chroma 128.
        fill_plane(y, 16); // black
        fill_plane(cb, 128);
        fill_plane(cr, 128);
    }
    if (region) {
        const int cw = (sw + 1) / 2, ch = (sh + 1) / 2;
        const uint8_t* planes[3];
        ptrdiff_t strides[3];
        if (planar_source) {
            for (int i = 0; i < 3; ++i) {
                planes[i] = region->data[i];
                strides[i] = region->linesize[i];
            }
        } else {
            // The converter writes three padded planes end to end in temp_, each with a spare row.
            const size_t ls = padded(size_t(sw)), cls = padded(size_t(cw));
            const size_t luma_bytes = ls * size_t(sh + 1), chroma_bytes = cls * size_t(ch + 1);
            temp_.resize((luma_bytes + 2 * chroma_bytes) / 4);
            uint8_t* t = reinterpret_cast<uint8_t*>(temp_.data());
            uint8_t* dst[4] = {t, t + luma_bytes, t + luma_bytes + chroma_bytes, nullptr};
            const int stride[4] = {int(ls), int(cls), int(cls), 0};
            if (!convert(region.get(), AV_PIX_FMT_YUV420P, dst, stride, error))
                return false;
            for (int i = 0; i < 3; ++i) {
                planes[i] = dst[i];
                strides[i] = stride[i];
            }
        }
        turn<uint8_t>(planes[0], strides[0], sw, sh, y.bits() + at.y() * y.bytesPerLine() + at.x(), y.bytesPerLine(),
                      orientation_);
        // Chroma lands at half the offset; a turned region may reach one sample
        // past the plane's edge at odd sizes, so it is cut to fit.
        const QPoint cat(at.x() / 2, at.y() / 2);
        const int tw = orientation_.swap ? ch : cw, th = orientation_.swap ? cw : ch;
        const int fit_w = std::min(tw, csize.width() - cat.x()), fit_h = std::min(th, csize.height() - cat.y());
        // Both chroma planes share one offset, size and fit test; a 4:2:0 crop at odd offset (11,
        // 7) puts its chroma at (5, 3).
        for (int i = 1; i < 3; ++i) {
            QImage& c = i == 1 ? cb : cr;
            if (fit_w == tw && fit_h == th) {
                turn<uint8_t>(planes[i], strides[i], cw, ch, c.bits() + cat.y() * c.bytesPerLine() + cat.x(),
                              c.bytesPerLine(), orientation_);
            } else {
                // A chroma plane that does not fit is turned into a tight tw×th buffer first, and
                // only the rows and columns that fit are copied.
                std::vector<uint8_t> tmp(size_t(tw) * size_t(th));
                turn<uint8_t>(planes[i], strides[i], cw, ch, tmp.data(), tw, orientation_);
                for (int r = 0; r < fit_h; ++r)
                    std::memcpy(c.bits() + (cat.y() + r) * c.bytesPerLine() + cat.x(), tmp.data() + r * tw,
                                size_t(fit_w));
            }
        }
    }
    // These planes share luma_, cb_ and cr_; the next call allocates fresh ones through reuse
    // while a caller still holds them.
    out->luma = y;
    out->cb = cb;
    out->cr = cr;
    return true;
}

} // namespace ffmpeg
