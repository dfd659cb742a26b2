// The crop overlay over the player's picture: the user draws, moves and
// resizes the crop frame with the mouse; when the picture moves or changes
// size the frame keeps its place on it. Widget space: origin top left.
#pragma once

#include <QPointF>
#include <QRectF>
#include <QWidget>

#include <array>
#include <functional>
#include <optional>

class PlayerView;

// Told when a drag on the overlay ends.
class OCRCropView_Delegate {
public:
    virtual ~OCRCropView_Delegate() = default;
    virtual void update_crop_hint() = 0;
};

// The crop frame: a red border with eight square handles.
class cropView : public QWidget {
public:
    explicit cropView(QWidget* parent = nullptr);
    // Handle numbers 10 (bottom-left corner), 20 (middle of the left edge),
    // 30 (top-left), 40 (top middle), 50 (top-right), 60 (right middle),
    // 70 (bottom-right), 80 (bottom middle); frames in the frame's own space.
    static QRectF handle_rect(int handle, const QSizeF& frame_size);
    static double handle_size(const QSizeF& frame_size) { return frame_size.width() < 60 || frame_size.height() < 60 ? 5 : 10; }
    static constexpr std::array<int, 8> kHandles{10, 20, 30, 40, 50, 60, 70, 80};
    // The frame as a rectangle of doubles (a widget's geometry is whole points).
    QRectF frame_rect() const { return frame_; }
    void set_frame_rect(const QRectF& r);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void place_handles();
    QRectF frame_;
    std::array<QWidget*, 8> handles_{};
};

class My_OCRCropView : public QWidget {
public:
    explicit My_OCRCropView(QWidget* parent = nullptr);

    // The frame a drag gives, from the values at the press (`old_rect`, the
    // press point p0) and the pointer p; `selected` 0 moves, 10..80 a handle.
    static QRectF drag_frame(int selected, const QRectF& old_rect, const QSizeF& current_size, QPointF p0, QPointF p);
    // The handle (10..80) under a point in the frame's own space, 0 for none.
    static int handle_at(const QPointF& p, const QSizeF& frame_size);

    cropView* myRect = nullptr;
    std::optional<QPointF> point01;
    QRectF oldSize; // the picture's video bounds when the frame was last settled
    QRectF oldRect; // the frame when last settled (or at the press of a drag inside it)
    PlayerView* avpview = nullptr;
    bool isMouseck = true;
    bool isNewMyRect = true;
    int selected_Rect = -1;
    OCRCropView_Delegate* delegate = nullptr;

    // True when a press off the frame's handles draws a new frame: there is
    // no frame yet (zero width or height), or the frame covers the whole
    // picture (the default crop of a new task), where a move means nothing.
    bool awaits_new_frame() const;

    // Keeps the frame at its place on the picture after the picture moved or
    // changed size (called when the view is laid out or drawn).
    void follow_video_bounds();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    bool pressed_ = false;
    // The settled frame before a press that draws a new one: a press that
    // draws no frame (a click, or a sliver) puts it back.
    struct Settled {
        QRectF frame, size, rect;
    };
    Settled before_press_;
};
