// The editor of one subtitle row: the item's number, its in and out times as
// text and as steppers, buttons that take the player's current time, its text,
// and seek / insert / delete buttons. Made by SubtitleRowDelegate, which binds
// it to its row's model index; the model moves that index with its item.
#pragma once

#include <QPersistentModelIndex>
#include <QVariant>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class Text_NSTextView;
class Time_NSStepper;

class CustomCell_srtedit : public QWidget {
public:
    explicit CustomCell_srtedit(QWidget* parent = nullptr);
    // The row this editor is open on; follows its item as rows come and go.
    QPersistentModelIndex index;
    // The one value the user just changed, for the delegate to write into the
    // model (a SubtitleItemsModel role and its value).
    int pending_role = 0;
    QVariant pending_value;

    QLabel* index_text = nullptr;
    Time_NSStepper* in_timeNSStepper = nullptr;
    QPushButton* in_time_button = nullptr;
    Time_NSStepper* out_timeNSStepper = nullptr;
    QPushButton* out_time_button = nullptr;
    QLineEdit* in_timeNSTextField = nullptr;
    QLineEdit* out_timeNSTextField = nullptr;
    Text_NSTextView* text_nstextView = nullptr;
    QPushButton* delete_NSButton = nullptr;
    QPushButton* add_NSButton = nullptr;
    QPushButton* link_seek = nullptr;

protected:
    // Return in a time field ends that field's editing; it goes no further
    // (the table would take it as "edit the selected row").
    void keyPressEvent(QKeyEvent* event) override;
};
