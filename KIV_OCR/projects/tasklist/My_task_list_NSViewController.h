// The content of a project window: the task list with its table, the batch
// run over the tasks, adding and removing tasks, the output folder, saving the
// project, exports and copying settings between tasks.
//
// Threads: everything here runs on the main thread except the batch walk (on
// the run queue) and the building of added tasks (on the add-file queue). The
// task list and the running task are guarded by a mutex and handed out as
// copies; the flags are atomics. Jobs report from their own queues; every
// reaction hops to the main thread.
#pragma once

#include "platform/dispatch.h"
#include "projects/My_Image.h"
#include "projects/ProjectSnapshot.h"
#include "projects/Run_task_obj.h"
#include "projects/TaskMedia.h"
#include "projects/tasklist/DraggableView.h"
#include "projects/tasklist/task_list_host.h"
#include "recognition/speech_alerts.h"
#include "recognition/zokSleepDelegate.h"

#include <QElapsedTimer>
#include <QList>
#include <QMutex>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class CustomCell;
class QCheckBox;
class QColorDialog;
class QDialog;
class QLabel;
class QMenu;
class QMessageBox;
class QMimeData;
class QProgressBar;
class QPushButton;
class QTableView;
class TaskTableModel;

class My_task_list_NSViewController : public QWidget, public zokSleepDelegate, public TaskListHost,
                                      public Nebbit_DestinationViewDelegate {
    Q_OBJECT

public:
    explicit My_task_list_NSViewController(QWidget* parent = nullptr);
    ~My_task_list_NSViewController() override;

    // --- child widgets (the window's outlets)
    QTableView* tableView = nullptr;
    QPushButton* out_path_obj = nullptr; // shows the output folder; a click reveals it
    QProgressBar* wj_load = nullptr;     // busy indicator
    QLabel* info_out_textfield = nullptr;
    QPushButton* drag_imagebutton = nullptr; // drop hint, shown while the list is empty
    DraggableView* draggableview = nullptr;
    QPushButton* run_button = nullptr;
    QPushButton* stop_button = nullptr;
    QPushButton* add_button = nullptr;
    QPushButton* del_button = nullptr;
    QPushButton* save_button = nullptr;
    QPushButton* save_as_button = nullptr;
    QPushButton* export_button = nullptr;
    QPushButton* settings_button = nullptr;
    QPushButton* out_folder_button = nullptr;
    QMenu* contextMenu_ex = nullptr;

    // --- state
    std::optional<QUrl> userSelectedFolderURL;
    std::optional<QUrl> save_pr_url;
    std::atomic<bool> is_cancelExport{false};
    std::atomic<bool> is_run{false};
    QPointer<QMessageBox> cancelExport_NSAlert;
    My_Image my_image;
    std::map<QString, QPointer<QCheckBox>> switchesProperty;
    // The row under the pointer when the context menu opened (-1: none).
    int clicked_row = -1;

    // The task list. Setting, appending and removing run the list's observer
    // (position text and row refresh) on the calling thread.
    QList<Run_task_obj_ptr> items() const;
    void set_items(const QList<Run_task_obj_ptr>& list);
    void append_item(const Run_task_obj_ptr& task);
    Run_task_obj_ptr run_task_obj() const;
    void set_run_task_obj(const Run_task_obj_ptr& task);
    // The folder the batch writes into.
    QUrl output_folder() const;
    void set_output_folder(const QUrl& folder);
    // True from a Run press until its walk has ended.
    bool is_walking() const { return walk_in_progress_.load(); }
    // Waits (processing no events) until the walk and the adding work are done.
    void wait_for_background_work();

    // --- task list and batch run
    void run_stop_action();
    void stop_action();
    void click(int row);      // a row's editor button
    void click_link(int row); // a row's relink button
    void setTagColorWithSender(QColorDialog* panel);
    void setupsetup_bu_action();
    void open_editor_window(const Run_task_obj_ptr& task);
    void show_task_progress_info(qsizetype index, qsizetype count);
    // The position text for a task of the list (its index and the list's size).
    void show_position_of(const Run_task_obj_ptr& task);
    void task_progress_changed();
    void show_run_indicator();
    // The failure summary of a batch: the tasks it took that failed, if any.
    void show_failed_tasks(const QList<Run_task_obj_ptr>& taken);
    void maybe_request_review();
    void reload_table();

    // zokSleepDelegate (called on any thread)
    void refresh_task_rows() override;
    void task_did_progress() override;
    void task_did_complete(const std::optional<QUrl>& out_url) override;

    // --- adding and removing tasks
    void add_cl();
    void del_cl();
    void add_file_urls(const QList<QUrl>& urls);
    // Turns the files that hold media into tasks on the add-file queue, then
    // lists the others together with `rejected_before`.
    void add_task_files(const QList<QUrl>& urls, const QList<QUrl>& rejected_before = {});
    void add_dropped_files(const QMimeData* data) override;
    void show_import_failures(const QList<QUrl>& urls);
    static QStringList list_folder_files(const QString& folder);
    // The first filter on adding: false when the suffix names only types
    // that are not media. No suffix, or one without a known type, passes.
    static bool suffix_may_be_media(const QString& path);
    // Media: a file that opens with a video or an audio track.
    static bool holds_media(const MediaAsset& asset);
    // Removes tasks from the list after asking when they hold results or a
    // batch runs (false: the user kept them); their runs are stopped.
    bool remove_tasks(const QList<Run_task_obj_ptr>& removed);
    // A job with subtitle items or frame results.
    static bool holds_results(const Run_task_obj& task);
    // True while added files are still being turned into tasks.
    bool is_adding() const { return adds_in_flight_.load() > 0; }

    // --- media of restored tasks (the rows show first, the files are read after)
    // Probes the media of the tasks not yet probed, in list order, on worker
    // threads; each task takes its result on the main thread and its row is
    // filled again.
    void load_task_media(const QList<Run_task_obj_ptr>& tasks);
    // Probes one task's media now when it is not known yet (main thread).
    void ensure_task_media(const Run_task_obj_ptr& task);
    // True while media are being probed or their results wait for the main thread.
    bool is_loading_media() const { return media_in_flight_.load() > 0; }

    // --- output folder, saving, export
    std::optional<QUrl> restore_output_folder();
    void make_default_output_folder();
    void out_path_ac();
    void save_folder_bookmark();
    void open_outpath();
    void save_test();
    void save_project(QWidget* window) override;
    bool holds_job(const My_video_subORC* job) const override;
    void save_pr_as();
    std::optional<QUrl> choose_save_url(const QString& extension, const QString& default_name);
    // What the project file would hold now is what it held when last saved
    // or opened: remembered by the window when it opens a project, and by
    // every save to the project file.
    void remember_saved_state();
    bool has_unsaved_changes() const;
    // Writes the task list to the project file and, on success, remembers it
    // as saved. An auto-save is put off while the close question is up.
    bool write_project_file(const QUrl& url, bool autosave = false, QString* why = nullptr);
    // Before the window closes (also on quitting): with unsaved changes, asks
    // to save, not to save, or to cancel. False keeps the window open.
    bool should_close();
    void ex_ButtonMenu_action();
    enum class ExportKind { srt, txt };
    void to_srt_file() { export_tasks(ExportKind::srt); }
    void to_txt_file() { export_tasks(ExportKind::txt); }
    void export_tasks(ExportKind kind);
    void tableView_export_srt_ItemClicked() { export_chosen_tasks(ExportKind::srt); }
    void tableView_export_txt_ItemClicked() { export_chosen_tasks(ExportKind::txt); }
    // "name.ext" in the folder, else "name_1.ext", "name_2.ext", ...: the first free one.
    static QString free_export_name(const QString& folder, const QString& name, const QString& extension);

    // --- table and context menu
    QMenu* build_task_context_menu(const QPoint& table_pos);
    void tableViewShowSrtItemClicked();
    void tableViewShowXmlItemClicked();
    void tableView_open_editor_ItemClicked();
    void tableView_setTagC_ItemClicked();
    void tableView_reset_state_ItemClicked();
    void tableView_only_reset_state_ItemClicked();
    void tableView_reset_state_ok();
    void tableViewDeleteItemClicked();
    // The selected rows in ascending order, then the clicked row when it is not among them.
    QList<int> target_rows() const;
    CustomCell* cell_at(int row) const;

    // --- copying settings between tasks
    void tableView_Paste_cropObj();
    void tableView_Paste_cropProperty();
    void tableView_stickup_cropObj();
    void tableView_stickup_cropProperty();
    void confirmationButtonClicked();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build_widgets();
    void observe_items();
    void run_all_tasks();
    void run_one_task(const Run_task_obj_ptr& task);
    // Starts the walk's job for a task on the main thread; false (the walk
    // released) when the task was deleted, got items or runs elsewhere.
    bool start_walk_job(const Run_task_obj_ptr& task, const QUrl& out, bool write_srt);
    void skip_task_with_items(const Run_task_obj_ptr& task);
    // Why the job's crop rectangle cannot be read (it lies outside the
    // picture), or empty.
    static QString crop_problem(const My_video_subORC& job);
    // True when the task's job holds subtitle items.
    static bool holds_items(const Run_task_obj_ptr& task);
    // Tasks still in `read` whose job has left idle move to `conversion`.
    void sync_task_states();
    void finish_running_task();
    bool confirm_deletion(const QList<Run_task_obj_ptr>& tasks);
    // The close question itself (only when something is unsaved).
    bool ask_to_close();
    void export_chosen_tasks(ExportKind kind);
    // The report of an export: the tasks left out or failed, then those written.
    void show_export_report(const QStringList& failures, const QStringList& successes,
                            const std::optional<QString>& folder);
    void copy_settings(int kind);
    QString paste_crop_into(int row, const QRectF& rect, const QSizeF& raw_size);
    void show_paste_result(const QString& report);
    void reset_rows(int how);
    void set_tag_color(int row, const QColor& colour);
    void apply_pasted_settings();

    mutable QMutex items_mutex_;
    QList<Run_task_obj_ptr> items_;
    Run_task_obj_ptr run_task_obj_;
    QUrl out_folder_;
    TaskTableModel* model_ = nullptr;
    QPointer<QColorDialog> colour_panel_;
    QPointer<QDialog> paste_panel_; // the paste option window while it is open

    // Batch walk: at most one at a time; `walk_job_` is the job the walk is
    // waiting for (main thread only), released once by its completion.
    std::atomic<bool> walk_in_progress_{false};
    std::atomic<bool> closing_{false};
    // Work posted to the main thread runs only while this is set (main thread only).
    std::shared_ptr<QPointer<My_task_list_NSViewController>> alive_;
    My_video_subORC_ptr walk_job_;
    // The project as last saved or opened (guarded by items_mutex_).
    ProjectSnapshot saved_state_;
    // Orders the writers of the project file (the walk's auto-save and the
    // saves of the main thread) and guards the two flags below.
    QMutex save_mutex_;
    bool close_question_open_ = false; // no auto-save while it is up
    bool autosave_put_off_ = false;    // one was due while it was up
    std::atomic<int> adds_in_flight_{0};

    // Media probing: results wait in `probed_` (guarded by probed_mutex_)
    // until one main-thread item applies all that have come.
    void apply_probed_media();
    // On the run queue: returns once every probe has been applied (or the window closes).
    void wait_for_task_media();
    QMutex probed_mutex_;
    std::vector<std::pair<Run_task_obj_ptr, TaskMedia>> probed_;
    bool apply_pending_ = false; // guarded by probed_mutex_
    std::atomic<int> media_in_flight_{0};
    bool cells_pending_ = false; // rows still without a cell get theirs next turn (main thread)
    // While a batch runs (main thread only).
    std::optional<SpeechAlertBatch> speech_batch_;

    // Coalesced table updates: progress at most every kProgressInterval,
    // row descriptions once per burst of settings reports.
    static constexpr std::chrono::milliseconds kProgressInterval{100};
    std::atomic<bool> progress_pending_{false};
    std::atomic<bool> rows_refresh_pending_{false};
    std::atomic<qint64> last_progress_update_{-kProgressInterval.count()};
    QElapsedTimer progress_clock_;

    std::shared_ptr<dispatch::Semaphore> sema_;
    std::shared_ptr<dispatch::Group> group_;
    std::shared_ptr<dispatch::Group> group_add_file_;
    std::unique_ptr<dispatch::Queue> queue_;
    std::unique_ptr<dispatch::Queue> queue_add_file_;
    std::shared_ptr<dispatch::Group> group_media_;
    std::unique_ptr<dispatch::Queue> queue_media_;
};
