// The drop target of the project window: hands dropped files to its delegate.
#pragma once

#include <QLabel>

class QMimeData;

class Nebbit_DestinationViewDelegate {
public:
    virtual ~Nebbit_DestinationViewDelegate() = default;
    virtual void add_dropped_files(const QMimeData* data) = 0;
};

class DraggableView : public QLabel {
    Q_OBJECT
public:
    explicit DraggableView(QWidget* parent = nullptr);
    Nebbit_DestinationViewDelegate* nebbit_Delegate = nullptr;

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
};
