/*
 * Lets the user draw, move and resize a crop frame over the player's picture. cropView is the
 * frame: a widget placed at the rounded frame rectangle, with a red border and eight handle
 * widgets. It ignores the mouse, so every press reaches the My_OCRCropView overlay behind it. The
 * overlay decides on each press whether the drag moves the frame, pulls a handle or draws a new
 * frame, and reshapes the frame on each move. On release it settles the frame in oldRect with the
 * picture's bounds in oldSize, and follow_video_bounds rescales from that pair whenever the bounds
 * change.
 */
#include "editor/My_OCRCropView.h"

#include "editor/My_OCRViewController.h"

#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace {
// A new frame narrower or lower than this (in points) was not drawn: the
// press was a click, or the pointer moved along a line.
constexpr double kMinFrameSide = 3.0;
} // namespace

cropView::cropView(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents); // presses go to the overlay
    // The handles are red child widgets that also ignore the mouse, so a press on one is found
    // geometrically by handle_at in the overlay.
    for (auto& h : handles_) {
        h = new QWidget(this);
        h->setAutoFillBackground(true);
        QPalette pal = h->palette();
        pal.setColor(QPalette::Window, Qt::red);
        h->setPalette(pal);
        h->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    // Starts with empty geometry and a zero frame_, so awaits_new_frame is true until a frame is
    // drawn or set.
    setGeometry(0, 0, 0, 0);
}

QRectF cropView::handle_rect(int handle, const QSizeF& size)
{
    // Handles are 5 points square when either side of the frame is under 60 points, otherwise 10.
    // For a 100 x 80 frame, s is 10, and handle 40 sits at x 45, y 0.
    const double W = size.width(), H = size.height(), s = handle_size(size);
    switch (handle) {
    case 10: return {0, H - s, s, s};
    case 20: return {0, H / 2 - s / 2, s, s};
    case 30: return {0, 0, s, s};
    case 40: return {W / 2 - s / 2, 0, s, s};
    case 50: return {W - s, 0, s, s};
    case 60: return {W - s, H / 2 - s / 2, s, s};
    case 70: return {W - s, H - s, s, s};
    case 80: return {W / 2 - s / 2, H - s, s, s};
    default: return {};
    }
}

void cropView::set_frame_rect(const QRectF& r)
{
    // frame_ keeps the rectangle exactly as given, which may have a negative width or height while
    // a handle is dragged past the opposite edge. Only the widget geometry is normalized and
    // rounded to whole points.
    frame_ = r;
    const QRectF n = r.normalized();
    setGeometry(QRect(int(std::lround(n.x())), int(std::lround(n.y())), int(std::lround(n.width())),
                      int(std::lround(n.height()))));
    place_handles();
    update();
}

void cropView::place_handles()
{
    // Handles are laid out in the normalized frame's own space, the same rectangle the widget
    // geometry is set from.
    const QSizeF size = frame_.normalized().size();
    for (size_t i = 0; i < handles_.size(); ++i)
        handles_[i]->setGeometry(handle_rect(kHandles[i], size).toRect());
}

void cropView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    place_handles();
}

void cropView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setPen(QPen(Qt::red, 2));
    // The 2-point pen is centred on the path, so insetting by 1 keeps the whole stroke inside the
    // widget.
    p.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));
}

My_OCRCropView::My_OCRCropView(QWidget* parent) : QWidget(parent), myRect(new cropView(this))
{
    setAttribute(Qt::WA_NoSystemBackground);
    setMouseTracking(true); // the cursor follows what a press would take
    setCursor(Qt::CrossCursor);
}

QRectF My_OCRCropView::drag_frame(int selected, const QRectF& o, const QSizeF& current, QPointF p0, QPointF p)
{
    // Each handle moves only its own edges, so the opposite edges stay put. With o = (10, 10, 100,
    // 50), handle 30 and a drag of dx 5, dy -4 give (15, 6, 95, 54), whose right edge 110 and
    // bottom edge 60 are unchanged. A move (0) shifts the origin and keeps the current size.
    const double dx = p.x() - p0.x(), dy = p.y() - p0.y();
    const double ox = o.x(), oy = o.y(), ow = o.width(), oh = o.height();
    switch (selected) {
    case 0: return {ox + dx, oy + dy, current.width(), current.height()};
    case 10: return {ox + dx, oy, ow - dx, oh + dy};
    case 20: return {ox + dx, oy, ow - dx, oh};
    case 30: return {ox + dx, oy + dy, ow - dx, oh - dy};
    case 40: return {ox, oy + dy, ow, oh - dy};
    case 50: return {ox, oy + dy, ow + dx, oh - dy};
    case 60: return {ox, oy, ow + dx, oh};
    case 70: return {ox, oy, ow + dx, oh + dy};
    case 80: return {ox, oy, ow, oh + dy};
    default: return o;
    }
}

int My_OCRCropView::handle_at(const QPointF& p, const QSizeF& size)
{
    // Handles are tried in kHandles order with a half-open test. On a tiny frame they can overlap,
    // and the first one in that order wins.
    for (int h : cropView::kHandles) {
        const QRectF r = cropView::handle_rect(h, size);
        if (p.x() >= r.left() && p.x() < r.right() && p.y() >= r.top() && p.y() < r.bottom())
            return h;
    }
    return 0;
}

void My_OCRCropView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    const QPointF p = event->position();
    const QRectF f = myRect->frame_rect().normalized();
    bool inside = p.x() >= f.left() && p.x() < f.right() && p.y() >= f.top() && p.y() < f.bottom();
    const int handle = inside ? handle_at(p - f.topLeft(), f.size()) : 0;
    if (inside && handle == 0 && awaits_new_frame())
        inside = false; // a frame over the whole picture: the drag draws the subtitle band
    if (inside) {
        selected_Rect = handle;
        isNewMyRect = false;
    } else {
        isNewMyRect = true;
    }
    point01.reset();
    if (inside) {
        oldRect = f;
    } else {
        // Saved so that a release that draws no frame can restore the frame and its settled state.
        // Clearing oldSize keeps follow_video_bounds from rescaling the frame being drawn.
        before_press_ = {myRect->frame_rect(), oldSize, oldRect};
        oldSize = QRectF();
        oldRect = QRectF();
        // The new frame starts as a zero-sized rectangle at the press point and grows with each
        // move.
        myRect->set_frame_rect(QRectF(p, QSizeF(0, 0)));
    }
    point01 = p;
    pressed_ = true;
}

void My_OCRCropView::mouseMoveEvent(QMouseEvent* event)
{
    if (!pressed_ || !point01) {
        // A crosshair over the handles, a closed hand over the rest of the frame.
        const QRectF f = myRect->frame_rect().normalized();
        const QPointF p = event->position();
        const bool inside = p.x() >= f.left() && p.x() < f.right() && p.y() >= f.top() && p.y() < f.bottom();
        const bool moves = inside && handle_at(p - f.topLeft(), f.size()) == 0 && !awaits_new_frame();
        setCursor(moves ? Qt::ClosedHandCursor : Qt::CrossCursor);
        return;
    }
    const QPointF p = event->position();
    const QPointF p0 = *point01;
    // The new frame spans the press point and the pointer in whichever direction the drag goes, so
    // its size is never negative.
    if (isNewMyRect) {
        myRect->set_frame_rect(QRectF(std::min(p0.x(), p.x()), std::min(p0.y(), p.y()), std::abs(p.x() - p0.x()),
                                      std::abs(p.y() - p0.y())));
    } else if (selected_Rect >= 0) {
        myRect->set_frame_rect(drag_frame(selected_Rect, oldRect, myRect->frame_rect().size(), p0, p));
    }
}

void My_OCRCropView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !pressed_) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    pressed_ = false;
    // A handle dragged past the opposite edge gives a negative size: the frame
    // is settled as the rectangle it shows.
    myRect->set_frame_rect(myRect->frame_rect().normalized());
    const QRectF drawn = myRect->frame_rect();
    if (isNewMyRect && (drawn.width() < kMinFrameSide || drawn.height() < kMinFrameSide)) {
        // No band was drawn: a click on the picture, or a drag along a line.
        // The frame there before stays, as it was settled.
        myRect->set_frame_rect(before_press_.frame);
        oldSize = before_press_.size;
        oldRect = before_press_.rect;
        // follow_video_bounds was skipped for the whole drag, so the restored frame is brought to
        // the picture's current bounds here.
        follow_video_bounds();
    } else {
        if (avpview)
            oldSize = avpview->videoBounds();
        oldRect = myRect->frame_rect();
    }
    selected_Rect = -1;
    update();
    if (delegate)
        delegate->update_crop_hint();
}

bool My_OCRCropView::awaits_new_frame() const
{
    const QRectF f = myRect->frame_rect().normalized();
    // A frame with no area, such as the initial zero one, always waits for a new drawing.
    if (f.width() == 0 || f.height() == 0)
        return true;
    const QRectF vb = avpview ? avpview->videoBounds() : QRectF();
    if (vb.isEmpty())
        return false;
    constexpr double slack = 1.0; // points lost to rounding when the frame follows the picture
    // With slack 1, a frame from (0.6, 45.4) to (1279.5, 764.3) over bounds from (0, 45) to (1280,
    // 765) counts as covering the whole picture.
    return f.left() <= vb.left() + slack && f.top() <= vb.top() + slack && f.right() >= vb.right() - slack
        && f.bottom() >= vb.bottom() - slack;
}

void My_OCRCropView::follow_video_bounds()
{
    if (!avpview || pressed_)
        return;
    const QRectF vb = avpview->videoBounds();
    // A zero oldSize means nothing is settled yet, or a press has cleared it, so the frame is left
    // as it is.
    if (oldSize.width() == 0 || oldSize.height() == 0)
        return;
    if (vb == oldSize) {
        // Back at the settled size: the settled frame.
        if (myRect->frame_rect() != oldRect)
            myRect->set_frame_rect(oldRect);
        return;
    }
    // The frame keeps its place relative to the picture. With oldSize (0, 0, 640, 360), oldRect
    // (64, 300, 512, 40) and bounds (0, 45, 1280, 720), kx and ky are 2 and the frame becomes
    // (128, 645, 1024, 80).
    const double kx = vb.width() / oldSize.width();
    const double ky = vb.height() / oldSize.height();
    myRect->set_frame_rect(QRectF(vb.x() + kx * (oldRect.x() - oldSize.x()), vb.y() + ky * (oldRect.y() - oldSize.y()),
                                  kx * std::abs(oldRect.width()), ky * std::abs(oldRect.height())));
}

void My_OCRCropView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    follow_video_bounds();
}
