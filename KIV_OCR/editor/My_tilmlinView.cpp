/*
 * Draws and handles the timeline under the player: an orange bar for the video's length, a range
 * selector with in and out handles over a translucent band, and on top a pin marking the playhead.
 * All three map between x positions and fractions of the video through TimelineAxis, so a fraction
 * placed by one reads back the same in the others. Dragging the pin or a handle, or pressing off
 * the handles, calls seek_to_fraction on my_vc_Delegate. Moving a handle also turns both handles
 * into a MediaTimeRange and passes their fractions to set_time_range_from_view. The pin view is
 * masked to the pin, so presses elsewhere fall through to the range view.
 */
#include "editor/My_tilmlinView.h"

#include "editor/ViewController_Delegate.h"
#include "platform/dispatch.h"
#include "platform/stdout_log.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QRegion>

#include <algorithm>
#include <cmath>

namespace {
// A plain filled rectangle that lets mouse presses through to the widget that owns it.
QWidget* coloured(QWidget* parent, const QColor& c)
{
    auto* w = new QWidget(parent);
    w->setAutoFillBackground(true);
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, c);
    w->setPalette(pal);
    w->setAttribute(Qt::WA_TransparentForMouseEvents);
    return w;
}
} // namespace

double TimelineAxis::fraction_at(double x) const
{
    // A span of zero, less, or NaN maps every x to 0 instead of dividing by it.
    if (!(span() > 0))
        return 0;
    // Positions before the margin or past the end clamp to 0 or 1.
    return std::clamp((x - kMargin) / span(), 0.0, 1.0);
}

// --- pin

My_timeDrawing::My_timeDrawing(QWidget* parent) : QWidget(parent), ZzRect(coloured(this, Qt::red))
{
    setAttribute(Qt::WA_TransparentForMouseEvents); // the layer takes the presses
}

void My_timeDrawing::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const double w = width();
    // Centres the 2-pixel line under the dot. For a width of 40, the dot of diameter 20 spans x 0
    // to 20 and the line x 9 to 11, running 50 pixels down from y 20.
    ZzRect->setGeometry(int(std::lround(w * 0.25 - 1)), int(std::lround(w * 0.5)), 2, 50);
}

void My_timeDrawing::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::red);
    const double w = width();
    p.drawEllipse(QRectF(0, 0, w * 0.5, w * 0.5));
}

My_zz_timeView::My_zz_timeView(QWidget* parent) : QWidget(parent), Zz_h_Rect(new My_timeDrawing(this))
{
    update_mask();
}

void My_zz_timeView::set_pin_x(double x)
{
    pin_x_ = x;
    Zz_h_Rect->move(int(std::lround(x)), Zz_h_Rect->y());
    update_mask();
}

void My_zz_timeView::place_at_fraction(double fraction)
{
    // Puts the dot's centre, a quarter of the square's width in, on the axis point: a 40-pixel
    // square at axis x 500 goes to x 490.
    set_pin_x(TimelineAxis{double(width())}.x_of(fraction) - Zz_h_Rect->width() * 0.25);
}

void My_zz_timeView::update_mask()
{
    // Only the pin's dot and line take presses (the left half of its square);
    // elsewhere they reach the range selector.
    const QRect pin = Zz_h_Rect->geometry();
    setMask(QRegion(pin.x(), pin.y(), std::max(1, pin.width() / 2), pin.height()));
}

void My_zz_timeView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const int h = height();
    // The pin is a square as tall as the view, so the dot's size follows the timeline's height.
    Zz_h_Rect->setGeometry(Zz_h_Rect->x(), 0, h, h);
    update_mask();
}

void My_zz_timeView::mousePressEvent(QMouseEvent* event)
{
    // Only a press on the pin starts a drag; release ends it.
    if (Zz_h_Rect->geometry().contains(event->position().toPoint()))
        SelectInt = 1;
}

void My_zz_timeView::mouseMoveEvent(QMouseEvent* event)
{
    if (SelectInt != 1)
        return;
    // Each move redraws the pin and seeks, so the video follows the drag.
    const double fraction = TimelineAxis{double(width())}.fraction_at(event->position().x());
    place_at_fraction(fraction);
    if (my_vc_Delegate)
        my_vc_Delegate->seek_to_fraction(fraction);
}

void My_zz_timeView::mouseReleaseEvent(QMouseEvent*)
{
    SelectInt = 0;
}

// --- range

My_TimeRangeView::My_TimeRangeView(QWidget* parent)
    : QWidget(parent), ZzRect(coloured(this, QColor(0, 0, 255, 77))), L_Rect(coloured(this, Qt::white)),
      R_Rect(coloured(this, Qt::white))
{
}

void My_TimeRangeView::place(QWidget* handle, double x)
{
    // x is the handle's left edge; handles fill the top half of the view.
    handle->setGeometry(int(std::lround(x)), 0, int(L_R_width), std::max(1, height() / 2));
}

void My_TimeRangeView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    place(L_Rect, L_Rect_x);
    place(R_Rect, R_Rect_x);
    layout_range_handles();
    layout_band();
}

void My_TimeRangeView::layout_band()
{
    ZzRect->setGeometry(int(std::lround(band_x())), 0, int(std::lround(band_width())), std::max(1, height() / 2));
    // Lowered beneath the handles, so the band never covers them.
    ZzRect->lower();
}

void My_TimeRangeView::layout_range_handles()
{
    const double all = all_time.seconds();
    // Without a length there are no positions to compute, and the handles keep their place.
    if (!(all > 0))
        return;
    const TimelineAxis axis{double(width())};
    // Each handle is centred on its time's axis point, hence the half width subtracted.
    L_Rect_x = axis.x_of(timeRange.start.seconds() / all) - L_R_width / 2;
    R_Rect_x = axis.x_of((timeRange.start + timeRange.duration).seconds() / all) - L_R_width / 2;
    place(L_Rect, L_Rect_x);
    place(R_Rect, R_Rect_x);
    layout_band();
}

void My_TimeRangeView::commit_time_range()
{
    const TimelineAxis axis{double(width())};
    if (!(axis.span() > 0))
        return;
    // Reads back each handle's centre, the inverse of layout_range_handles. For a 120-second
    // video, fractions 0.25 and 0.5 give a range starting at 30 s and lasting 30 s, at a timescale
    // of 600.
    const double start_fraction = axis.fraction_at(L_Rect_x + L_R_width / 2);
    const double end_fraction = axis.fraction_at(R_Rect_x + L_R_width / 2);
    const double all = all_time.seconds();
    const MediaTime start = MediaTime::from_seconds(start_fraction * all, 600);
    const MediaTime end = MediaTime::from_seconds(end_fraction * all, 600);
    timeRange = MediaTimeRange::make(start, end - start);
    // Laying out again snaps the handles to the times just stored.
    layout_range_handles();
    if (my_vc_Delegate)
        my_vc_Delegate->set_time_range_from_view(start_fraction, end_fraction);
}

void My_TimeRangeView::mousePressEvent(QMouseEvent* event)
{
    const QPointF p = event->position();
    auto inside = [&p](double x, double w, double h) { return p.x() >= x && p.x() < x + w && p.y() >= 0 && p.y() < h; };
    // The hit area is the top half, matching place.
    const double h = std::max(1, height() / 2);
    if (inside(L_Rect_x, L_R_width, h))
        SelectInt = 1;
    if (inside(R_Rect_x, L_R_width, h))
        SelectInt = 2; // overlapping handles: the out handle
    if (SelectInt == 0 && event->button() == Qt::LeftButton) {
        // Off the handles the press seeks, and a drag goes on seeking.
        SelectInt = 3;
        if (my_vc_Delegate)
            my_vc_Delegate->seek_to_fraction(TimelineAxis{double(width())}.fraction_at(p.x()));
    }
}

void My_TimeRangeView::mouseMoveEvent(QMouseEvent* event)
{
    const double p = event->position().x();
    const double usable = width() - L_R_width;
    if (SelectInt == 3) {
        if (my_vc_Delegate)
            my_vc_Delegate->seek_to_fraction(TimelineAxis{double(width())}.fraction_at(p));
        return;
    }
    if (SelectInt == 1) {
        // The in handle stays between 0 and the out handle, and the out handle between the in
        // handle and the width less one handle, so they can meet but not cross.
        L_Rect_x = std::max(0.0, std::min(p, R_Rect_x));
        place(L_Rect, L_Rect_x);
    } else if (SelectInt == 2) {
        R_Rect_x = std::min(std::max(p, L_Rect_x), usable);
        place(R_Rect, R_Rect_x);
    }
    if (SelectInt == 1 || SelectInt == 2) {
        const double moved = SelectInt == 1 ? L_Rect_x : R_Rect_x;
        // Shows the frame at the moved handle's centre while dragging, then stores the new range.
        if (my_vc_Delegate && usable > 0)
            my_vc_Delegate->seek_to_fraction(TimelineAxis{double(width())}.fraction_at(moved + L_R_width / 2));
        commit_time_range();
    }
    layout_band();
}

void My_TimeRangeView::mouseReleaseEvent(QMouseEvent*)
{
    SelectInt = 0;
}

// --- timeline

My_tilmlinView::My_tilmlinView(QWidget* parent)
    : QWidget(parent), myRect(coloured(this, QColor(255, 165, 0))), ZzRect(nullptr), timeRangeView(new My_TimeRangeView(this))
{
    ZzRect = new My_zz_timeView(this); // on top
    // Created last and raised, so the pin is drawn over the range view and gets presses first.
    ZzRect->raise();
}

void My_tilmlinView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const TimelineAxis axis{double(width())};
    // The bar leaves 50 pixels below it, while both overlays cover the whole view.
    myRect->setGeometry(int(std::lround(axis.x_of(0))), 0, std::max(1, int(std::lround(axis.span()))),
                        std::max(1, height() - 50));
    timeRangeView->setGeometry(0, 0, width(), height());
    ZzRect->setGeometry(0, 0, width(), height());
    update_playhead();
    timeRangeView->layout_range_handles();
}

void My_tilmlinView::set_now_time(const MediaTime& t)
{
    now_time_ = t;
    // Until the length is known there is no fraction to place.
    if (all_time.seconds() > 0)
        update_playhead();
}

void My_tilmlinView::update_playhead()
{
    QPointer<My_tilmlinView> self(this);
    // Posted to the main loop, so placing runs after the current event and is skipped if the view
    // is gone by then.
    dispatch::main_async([self] {
        if (self)
            self->place_playhead();
    });
}

void My_tilmlinView::place_playhead()
{
    const double all = all_time.seconds();
    if (!(all > 0))
        return;
    // A time before zero or past the end pins to the ends.
    ZzRect->place_at_fraction(std::clamp(now_time_.seconds() / all, 0.0, 1.0));
}
