// The cell of a task row: name, thumbnail, information text, duration, media
// type, status text and dot, progress, the editor and relink buttons and the
// tag-colour swatch.
#pragma once

#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;

class CustomCell : public QWidget {
    Q_OBJECT
public:
    explicit CustomCell(QWidget* parent = nullptr);

    QLabel* name_textfield = nullptr;
    QLabel* t_Imageview = nullptr;
    QLabel* raw_info_textfield = nullptr;
    QLabel* duration_info_textfield = nullptr;
    QLabel* mediaType_textfield = nullptr;
    QLabel* prest_name_textfield = nullptr;
    QLabel* zt_imageview = nullptr;
    QLabel* zt_textfield = nullptr; // status text
    QProgressBar* zt_progress = nullptr;
    QLabel* st_image = nullptr;     // status dot
    QPushButton* open_editor_button = nullptr;
    QPushButton* link_file_button = nullptr;
    QWidget* cocleView = nullptr;   // tag-colour swatch
    int tag = -1;                   // the row the buttons act on
    // What the cell was last filled with (the table skips unchanged rows).
    QString signature;
    qint64 thumbnail_key = 0;
    qint64 icon_key = 0;

protected:
    void paintEvent(QPaintEvent* event) override;
};
