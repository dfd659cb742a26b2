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

// --- pin

My_timeDrawing::My_timeDrawing(QWidget* parent) : QWidget(parent), ZzRect(coloured(this, Qt::red))
{
    setAttribute(Qt::WA_TransparentForMouseEvents); // the layer takes the presses
}

void My_timeDrawing::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const double w = width();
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

void My_zz_timeView::update_mask()
{
    // Only the pin takes presses; elsewhere they reach the range selector.
    setMask(QRegion(Zz_h_Rect->geometry()));
}

void My_zz_timeView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const int h = height();
    Zz_h_Rect->setGeometry(Zz_h_Rect->x(), 0, h, h);
    update_mask();
}

void My_zz_timeView::mousePressEvent(QMouseEvent* event)
{
    if (Zz_h_Rect->geometry().contains(event->position().toPoint()))
        SelectInt = 1;
}

void My_zz_timeView::mouseMoveEvent(QMouseEvent* event)
{
    if (SelectInt != 1)
        return;
    const double usable = width() - Zz_h_Rect->width();
    const double x = std::clamp(event->position().x(), 0.0, std::max(0.0, usable));
    set_pin_x(x);
    if (my_vc_Delegate && usable > 0)
        my_vc_Delegate->seek_to_fraction(x / usable);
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
    ZzRect->lower();
}

void My_TimeRangeView::layout_range_handles()
{
    const double all = all_time.seconds();
    if (!(all > 0))
        return;
    const double usable = width() - L_R_width;
    L_Rect_x = timeRange.start.seconds() / all * usable;
    R_Rect_x = (timeRange.start + timeRange.duration).seconds() / all * usable;
    place(L_Rect, L_Rect_x);
    place(R_Rect, R_Rect_x);
    layout_band();
}

void My_TimeRangeView::commit_time_range()
{
    const double usable = width() - L_R_width;
    if (!(usable > 0))
        return;
    const double start_fraction = L_Rect_x / usable;
    const double end_fraction = R_Rect_x / usable;
    const double all = all_time.seconds();
    const MediaTime start = MediaTime::from_seconds(start_fraction * all, 600);
    const MediaTime end = MediaTime::from_seconds(end_fraction * all, 600);
    timeRange = MediaTimeRange::make(start, end - start);
    layout_range_handles();
    if (my_vc_Delegate)
        my_vc_Delegate->set_time_range_from_view(start_fraction, end_fraction);
}

void My_TimeRangeView::mousePressEvent(QMouseEvent* event)
{
    const QPointF p = event->position();
    auto inside = [&p](double x, double w, double h) { return p.x() >= x && p.x() < x + w && p.y() >= 0 && p.y() < h; };
    const double h = std::max(1, height() / 2);
    if (inside(L_Rect_x, L_R_width, h))
        SelectInt = 1;
    if (inside(R_Rect_x, L_R_width, h))
        SelectInt = 2; // overlapping handles: the out handle
}

void My_TimeRangeView::mouseMoveEvent(QMouseEvent* event)
{
    const double p = event->position().x();
    const double usable = width() - L_R_width;
    if (SelectInt == 1) {
        L_Rect_x = std::max(0.0, std::min(p, R_Rect_x));
        place(L_Rect, L_Rect_x);
    } else if (SelectInt == 2) {
        R_Rect_x = std::min(std::max(p, L_Rect_x), usable);
        place(R_Rect, R_Rect_x);
    }
    if (SelectInt == 1 || SelectInt == 2) {
        const double moved = SelectInt == 1 ? L_Rect_x : R_Rect_x;
        if (my_vc_Delegate && usable > 0)
            my_vc_Delegate->seek_to_fraction(moved / usable);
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
    ZzRect->raise();
}

void My_tilmlinView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    myRect->setGeometry(0, 0, width(), std::max(1, height() - 50));
    timeRangeView->setGeometry(0, 0, width(), height());
    ZzRect->setGeometry(0, 0, width(), height());
    update_playhead();
    timeRangeView->layout_range_handles();
}

void My_tilmlinView::set_now_time(const MediaTime& t)
{
    now_time_ = t;
    if (all_time.seconds() > 0)
        update_playhead();
}

void My_tilmlinView::update_playhead()
{
    QPointer<My_tilmlinView> self(this);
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
    const double fraction = now_time_.seconds() / all;
    ZzRect->set_pin_x(fraction * (myRect->width() - ZzRect->Zz_h_Rect->width()));
}
