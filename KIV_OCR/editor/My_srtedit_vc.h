// The subtitle editor of the editing window: one row per subtitle item of the
// job, with its number, in and out times (text and stepper), buttons taking the
// player's current time, its text, and seek / insert / delete buttons. Every
// edit changes the job's item list at once. It also imports SRT files,
// exports or copies the items as SRT or plain text and saves the project.
//
// The table is a view on SubtitleItemsModel, whose rows stand each for one
// item; the row editors come from SubtitleRowDelegate and stay bound to their
// row as the model moves it. The editor looks at the job's change count ten
// times a second on the main thread and has the model follow the job when
// another window, a run or a reset changed the items. While a run is in
// flight, whose end replaces the items, the editor shows the run's progress
// and takes no edits.
//
// Like a table view's row views, editors are open only for the rows in view
// and a few around them, so that a list of many thousand items stays quick.
#pragma once

#include "editor/CustomCell_srtedit.h"
#include "editor/SRT_Edit_NSTableView.h"
#include "editor/Text_NSTextView.h"
#include "editor/Time_NSStepper.h"
#include "editor/srt_time_text.h"
#include "platform/dispatch.h"
#include "platform/media_time.h"
#include "recognition/My_sub_ok.h"
#include "recognition/srt_output.h"

#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

class My_OCRViewController;
class My_video_subORC;
class Subtitles;

class SubtitleItemsModel;
class SubtitleRowDelegate;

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

    // Shows the job's items as they are now.
    void reload_table();
    // Opens the editors of the rows in view and closes those far from it.
    void update_visible_cells();
    // Has the rows follow the job's items when they changed, and shows the run's state.
    void sync_with_job();
    bool is_importing() const { return importing_; }
    // Whether the editor shows a run in flight (and takes no edits).
    bool is_run_shown() const { return shown_running_; }
    int row_count() const;
    // The editor of a row; none for a row out of view.
    CustomCell_srtedit* cell_at(int row) const;
    SubtitleItemsModel* items_model() const { return model_; }
    void scroll_to_row(int row);
    void edit_selected_row();
    bool handle_table_key(QKeyEvent* event) override;

    // Row actions; `row` is the row the button's editor is open on now.
    void set_time_from_nowtime(int row, bool in_time);
    // A typed time was committed with Return: back to the row and the table.
    void time_entered();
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
    void show_error(const QString& text);

private:
    void finish_import(const std::optional<My_sub_ok_list_t>& imported, const std::optional<QString>& message);
    void show_run_state(bool running);
    // False (and the user told) when the file could not be written.
    bool write_export(const QUrl& url, const std::optional<QString>& text);
    // Lists the items an SRT text left out, when there are any.
    void tell_left_out(const QString& message, const SrtExport& srt);

    SubtitleItemsModel* model_ = nullptr;
    SubtitleRowDelegate* delegate_ = nullptr;
    QList<QPersistentModelIndex> open_rows_; // the rows with an open editor
    bool shown_running_ = false;
    bool importing_ = false;
    QTimer* watch_ = nullptr;
    // Reads SRT files away from the main thread; last, so that it is
    // destroyed first and waits for the file being read.
    std::unique_ptr<dispatch::Queue> import_queue_;
};
