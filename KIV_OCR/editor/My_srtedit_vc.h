// The subtitle editor of the editing window: one row per subtitle item of the
// job, with its number, in and out times (text and stepper), buttons taking the
// player's current time, its text, and seek / insert / delete buttons. Every
// edit changes the job's item list at once. It also imports SRT files,
// exports or copies the items as SRT or plain text and saves the project.
//
// The rows always show the job's current items: the editor looks at the job's
// change count ten times a second on the main thread and shows the items anew
// when another window, a run or a reset changed them. An edit replaces the
// very item its row shows, and is refused when that item is no longer in the
// job's list. While a run is in flight, whose end replaces the items, the
// editor shows the run's progress and takes no edits.
//
// Like a table view's row views, cells exist only for the rows in view and a
// few around them, so that a list of many thousand items stays quick.
#pragma once

#include "platform/dispatch.h"
#include "platform/media_time.h"
#include "recognition/My_sub_ok.h"

#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QDoubleSpinBox>
#include <QTableWidget>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <set>

class My_OCRViewController;
class My_video_subORC;
class Subtitles;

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

// A time stepper of a row. It changes only while it has the keyboard focus:
// the wheel over an unfocused stepper scrolls the list.
class Time_NSStepper : public QDoubleSpinBox {
public:
    explicit Time_NSStepper(QWidget* parent = nullptr);

protected:
    void wheelEvent(QWheelEvent* event) override;
};

// The cell of one item row.
class CustomCell_srtedit : public QWidget {
public:
    explicit CustomCell_srtedit(QWidget* parent = nullptr);
    int row = -1;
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
};

// Lenient time text: hours:minutes:seconds,milliseconds, each part optional
// (a lone number is hours), numbers may have a decimal point. Timescale 1000.
MediaTime parse_srt_time(const QString& text);
// False for a text with characters outside "0123456789:,".
bool is_time_text_allowed(const QString& text);

class My_srtedit_vc : public QWidget, public SRT_Edit_tbview_keyDown_Delegate {
public:
    explicit My_srtedit_vc(QWidget* parent = nullptr);
    ~My_srtedit_vc() override;

    SRT_Edit_NSTableView* srt_edit_TableView = nullptr;
    std::shared_ptr<My_video_subORC> ls_my_ocr;
    QPointer<QWidget> task_list_vc;
    My_OCRViewController* my_ocr_vc = nullptr;
    // The task's name, offered as the name of an exported file.
    QString task_name;
    int selectedRowIndexe = 0;
    QMenu* contextMenu = nullptr;
    QMenu* contextMenu_ex = nullptr;
    QPushButton* import_button = nullptr;
    QPushButton* export_button = nullptr;
    QPushButton* save_button = nullptr;
    // Shown while a run of the job is in flight.
    QLabel* run_label = nullptr;
    QProgressBar* run_progress = nullptr;
    // Asks the window to show the editor when it is collapsed (a run starts or ends).
    std::function<void()> show_editor;

    // Rebuilds the rows from the job's list (cells are reused).
    void reload_table();
    // Makes the cells of the rows in view and lets go of those far from it.
    void update_visible_cells();
    // Shows the job's items anew when they changed, and the run's state.
    void sync_with_job();
    bool is_importing() const { return importing_; }
    int row_count() const;
    // The cell of a row; none for a row out of view.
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
    // Replaces the item shown in `row` by what `make` gives for it. Refused
    // when the job no longer holds that item or a run is in flight.
    void replace_shown_item(int row, const std::function<My_sub_ok_ptr(const My_sub_ok&)>& make);
    // Changes the job's items (see My_video_subORC::edit_my_sub_ok_list) and
    // shows the outcome: `changed_row` alone, or every row when it is -1.
    // False when the change was refused.
    bool edit_items(const std::function<bool(std::optional<My_sub_ok_list_t>&)>& change, int changed_row);
    // The list position of the item shown in `row`, -1 when the list no longer holds it.
    qsizetype position_of_shown(const My_sub_ok_list_t& list, int row) const;
    void finish_import(const std::optional<My_sub_ok_list_t>& imported, const std::optional<QString>& message);
    void show_run_state(bool running);
    void write_export(const QUrl& url, const std::optional<QString>& text);

    My_sub_ok_list_t shown_items_; // the items the rows show, in row order
    std::set<int> cell_rows_;      // the rows that have a cell
    quint64 shown_generation_ = 0; // the job's change count they were read at
    bool shown_running_ = false;
    bool importing_ = false;
    QTimer* watch_ = nullptr;
    // Reads SRT files away from the main thread; last, so that it is
    // destroyed first and waits for the file being read.
    std::unique_ptr<dispatch::Queue> import_queue_;
};
