// The timeline of the tool panel: an orange bar for the whole duration, the
// recognition range as a band between two handles, and a red playhead pin.
// Positions are fractions of the duration over the usable width (the view's
// width less a handle's or the pin's width). It reports to the player pane
// only through seek_to_fraction and set_time_range_from_view.
#pragma once

#include "platform/media_time.h"

#include <QWidget>

class ViewController_Delegate;

// The one geometry of the bar, the range handles and the playhead: the time
// at fraction f of the duration lies at x = margin + f × (width − 2 × margin).
// The margin is half a handle's width, so a handle's centre and the pin's
// line both sit on their time and the bar spans exactly the duration.
struct TimelineAxis {
    static constexpr double kMargin = 15;
    double width = 0;
    double x_of(double fraction) const { return kMargin + fraction * span(); }
    // The fraction at an x, within 0 and 1.
    double fraction_at(double x) const;
    double span() const { return width - 2 * kMargin; }
};

// The playhead pin: a red dot with a line.
class My_timeDrawing : public QWidget {
public:
    explicit My_timeDrawing(QWidget* parent = nullptr);
    QWidget* ZzRect = nullptr; // the line

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
};

// The layer that holds the pin; only the pin takes presses, the rest reaches
// the range selector below.
class My_zz_timeView : public QWidget {
public:
    explicit My_zz_timeView(QWidget* parent = nullptr);
    ViewController_Delegate* my_vc_Delegate = nullptr;
    My_timeDrawing* Zz_h_Rect = nullptr;
    int SelectInt = 0;
    double pin_x() const { return pin_x_; }
    void set_pin_x(double x);
    // The x of the pin's line in the layer.
    double line_x() const { return pin_x_ + Zz_h_Rect->width() * 0.25; }
    // Puts the pin's line at a fraction of the duration.
    void place_at_fraction(double fraction);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void update_mask();
    double pin_x_ = 0;
};

class My_TimeRangeView : public QWidget {
public:
    explicit My_TimeRangeView(QWidget* parent = nullptr);
    ViewController_Delegate* my_vc_Delegate = nullptr;
    QWidget* ZzRect = nullptr; // the band
    QWidget* L_Rect = nullptr;
    double L_Rect_x = 0;
    QWidget* R_Rect = nullptr;
    double R_Rect_x = 0;
    double L_R_width = 2 * TimelineAxis::kMargin;
    int SelectInt = 0; // 1 the in handle, 2 the out handle, 3 the pointer seeks (a press off the handles)
    double cornerRadiusint = 5.0;
    MediaTimeRange timeRange = MediaTimeRange::make(MediaTime::zero(), MediaTime::zero());
    MediaTime all_time = MediaTime::zero();

    // Places the handles at the range (nothing before the duration is known).
    void layout_range_handles();
    // The band from the in handle's left edge to the out handle's right edge.
    void layout_band();
    // Takes the range from the handles and reports it to the pane.
    void commit_time_range();
    double band_x() const { return L_Rect_x; }
    double band_width() const { return R_Rect_x - L_Rect_x + L_R_width; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void place(QWidget* handle, double x);
};

class My_tilmlinView : public QWidget {
public:
    explicit My_tilmlinView(QWidget* parent = nullptr);
    QWidget* myRect = nullptr; // the bar
    My_zz_timeView* ZzRect = nullptr;
    My_TimeRangeView* timeRangeView = nullptr;
    MediaTime all_time = MediaTime::zero();

    MediaTime now_time() const { return now_time_; }
    // Stores the time; with a known duration the pin moves on the main queue.
    void set_now_time(const MediaTime& t);
    void update_playhead();
    // Moves the pin to the current time now.
    void place_playhead();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    MediaTime now_time_ = MediaTime::zero();
};
