// The subtitle editor of the editing window: one row per subtitle item of the
// job, with its number, in and out times (text and stepper), buttons taking the
// player's current time, its text, and seek / insert / delete buttons. Every
// edit changes the job's item list at once. It also imports SRT files,
// exports or copies the items as SRT or plain text and saves the project.
#pragma once

#include "platform/media_time.h"

#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QDoubleSpinBox>
#include <QTableWidget>
#include <QWidget>

#include <functional>
#include <memory>

class My_OCRViewController;
class My_video_subORC;

// The text of one item.
class Text_NSTextView : public QPlainTextEdit {
public:
    explicit Text_NSTextView(QWidget* parent = nullptr);
    int mytag = -1;
    std::function<void(Text_NSTextView*)> insertContentCallback;
    // The context menu with the entry that inserts the recognised text.
    QMenu* make_context_menu();

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
};

class SRT_Edit_tbview_keyDown_Delegate {
public:
    virtual ~SRT_Edit_tbview_keyDown_Delegate() = default;
    virtual bool handle_table_key(QKeyEvent* event) = 0;
};

class SRT_Edit_NSTableView : public QTableWidget {
public:
    explicit SRT_Edit_NSTableView(QWidget* parent = nullptr);
    SRT_Edit_tbview_keyDown_Delegate* my_keyDown_Delegate = nullptr;

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

// The cell of one item row.
class CustomCell_srtedit : public QWidget {
public:
    explicit CustomCell_srtedit(QWidget* parent = nullptr);
    int row = -1;
    QLabel* index_text = nullptr;
    QDoubleSpinBox* in_timeNSStepper = nullptr;
    QPushButton* in_time_button = nullptr;
    QDoubleSpinBox* out_timeNSStepper = nullptr;
    QPushButton* out_time_button = nullptr;
    QLineEdit* in_timeNSTextField = nullptr;
    QLineEdit* out_timeNSTextField = nullptr;
    Text_NSTextView* text_nstextView = nullptr;
    QPushButton* delete_NSButton = nullptr;
    QPushButton* add_NSButton = nullptr;
    QPushButton* link_seek = nullptr;
};

// Lenient time text: hours:minutes:seconds,milliseconds, each part optional
// (a lone number is hours), numbers may have a decimal point. Timescale 1000.
MediaTime parse_srt_time(const QString& text);
// False for a text with characters outside "0123456789:,".
bool is_time_text_allowed(const QString& text);

class My_srtedit_vc : public QWidget, public SRT_Edit_tbview_keyDown_Delegate {
public:
    explicit My_srtedit_vc(QWidget* parent = nullptr);

    SRT_Edit_NSTableView* srt_edit_TableView = nullptr;
    std::shared_ptr<My_video_subORC> ls_my_ocr;
    QPointer<QWidget> task_list_vc;
    My_OCRViewController* my_ocr_vc = nullptr;
    int selectedRowIndexe = 0;
    QMenu* contextMenu = nullptr;
    QMenu* contextMenu_ex = nullptr;
    QPushButton* import_button = nullptr;
    QPushButton* export_button = nullptr;
    QPushButton* save_button = nullptr;

    // Rebuilds the rows from the job's list (cells are reused).
    void reload_table();
    int row_count() const;
    CustomCell_srtedit* cell_at(int row) const;
    void scroll_to_row(int row);
    void edit_selected_row();
    bool handle_table_key(QKeyEvent* event) override;

    // Actions; `row` stands for the sender's tag.
    void set_time_from_nowtime(int row, bool in_time);
    void time_text_committed(int row, bool in_time, const QString& text);
    void time_stepped(int row, bool in_time, double seconds);
    void text_changed(int row, const QString& text);
    void add_click(int row);
    void add_click_fromMenu();
    void delete_click(int row);
    void seek_click(int row);
    void addSrtFile_action();
    void ex_ButtonMenu_action();
    // 1 SRT file, 2 text file, 3 copy SRT, 4 copy text.
    void export_or_copy_text(int operation);
    void save_pr();
    void insert_recognised_text(Text_NSTextView* view);

private:
    void fill_cell(CustomCell_srtedit* cell, int row);
    CustomCell_srtedit* make_cell();
    void show_error(const QString& text);
};
