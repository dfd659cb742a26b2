// Construction, the task list and its observer, and the batch run.
#include "projects/tasklist/My_task_list_NSViewController.h"

#include "platform/stdout_log.h"
#include "platform/user_defaults.h"
#include "projects/OutputNames.h"
#include "projects/Save_all_task_obj.h"
#include "projects/project_file.h"
#include "projects/tasklist/CustomCell.h"
#include "projects/tasklist/DraggableView.h"
#include "projects/tasklist/MyNSTableRowView.h"
#include "projects/tasklist/TaskTableModel.h"
#include "settings/settings_keys.h"
#include "projects/tasklist/task_list_presenter.h"
#include "projects/tasklist/task_table_texts.h"

#include <QColorDialog>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {
QString tr_l(const char* text)
{
    return QCoreApplication::translate("Localizable", text);
}

// Posts work to the main thread that runs only while the controller lives.
template <class F>
void post_main(const std::shared_ptr<QPointer<My_task_list_NSViewController>>& alive, F&& f)
{
    dispatch::main_async([alive, f = std::forward<F>(f)]() mutable {
        if (My_task_list_NSViewController* c = alive->data())
            f(*c);
    });
}
} // namespace

My_task_list_NSViewController::My_task_list_NSViewController(QWidget* parent)
    : QWidget(parent),
      sema_(std::make_shared<dispatch::Semaphore>(0)),
      group_(std::make_shared<dispatch::Group>()),
      group_add_file_(std::make_shared<dispatch::Group>()),
      queue_(std::make_unique<dispatch::Queue>(QStringLiteral("com.kivocr.tasklist.run"),
                                               dispatch::Queue::Kind::Concurrent)),
      queue_add_file_(std::make_unique<dispatch::Queue>(QStringLiteral("com.kivocr.tasklist.addfile"),
                                                        dispatch::Queue::Kind::Concurrent)),
      group_media_(std::make_shared<dispatch::Group>()),
      queue_media_(std::make_unique<dispatch::Queue>(QStringLiteral("com.kivocr.tasklist.media"),
                                                     dispatch::Queue::Kind::Concurrent))
{
    alive_ = std::make_shared<QPointer<My_task_list_NSViewController>>(this);
    progress_clock_.start();
    build_widgets();

    // Loading.
    auto* faint = new QGraphicsOpacityEffect(drag_imagebutton);
    faint->setOpacity(0.3);
    drag_imagebutton->setGraphicsEffect(faint);
    wj_load->setHidden(true);
    info_out_textfield->setText(QString());
    draggableview->nebbit_Delegate = this;
    if (const auto folder = restore_output_folder())
        set_output_folder(*folder);
    else
        make_default_output_folder();
    show_task_progress_info(0, 0);
}

My_task_list_NSViewController::~My_task_list_NSViewController()
{
    // First, while every member is still whole: no job calls in from now on,
    // whether its task is in the list, was deleted or is open in an editing
    // window, and a report in flight on a job's queue has returned.
    close_delegate_handle();
    *alive_ = nullptr;
    closing_ = true;
    is_cancelExport = true;
    if (const auto running = run_task_obj(); running && running->out_Ex)
        running->out_Ex->cancel_run();
    if (walk_job_)
        walk_job_->cancel_run();
    sema_->signal();
    queue_add_file_->wait_idle();
    queue_media_->wait_idle();
    queue_->wait_idle();
}

void My_task_list_NSViewController::build_widgets()
{
    // Files dropped anywhere on the window's task area are added: the table
    // and the buttons do not take drops themselves, so they reach this widget.
    setAcceptDrops(true);
    auto* top = new QHBoxLayout;
    add_button = new QPushButton(tr_l("添加"), this);
    del_button = new QPushButton(tr_l("删除"), this);
    run_button = new QPushButton(tr_l("运行"), this);
    stop_button = new QPushButton(tr_l("停止"), this);
    settings_button = new QPushButton(tr_l("设置"), this);
    save_button = new QPushButton(tr_l("保存"), this);
    save_as_button = new QPushButton(tr_l("另存为"), this);
    export_button = new QPushButton(tr_l("导出"), this);
    for (QPushButton* b : {add_button, del_button, run_button, stop_button, settings_button, save_button,
                           save_as_button, export_button})
        top->addWidget(b);
    top->addStretch(1);

    draggableview = new DraggableView(this);
    draggableview->setMinimumHeight(36);
    draggableview->setAlignment(Qt::AlignCenter);
    auto* drop_layout = new QHBoxLayout(draggableview);
    drag_imagebutton = new QPushButton(tr_l("拖入视频或音频文件"), draggableview);
    drag_imagebutton->setFlat(true);
    drop_layout->addWidget(drag_imagebutton);

    model_ = new TaskTableModel(this);
    tableView = new QTableView(this);
    tableView->setModel(model_);
    tableView->setItemDelegate(new MyNSTableRowView(tableView));
    tableView->horizontalHeader()->setVisible(false);
    tableView->horizontalHeader()->setStretchLastSection(true);
    tableView->verticalHeader()->setVisible(false);
    tableView->verticalHeader()->setDefaultSectionSize(84);
    tableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    tableView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    tableView->setShowGrid(false);
    tableView->setContextMenuPolicy(Qt::CustomContextMenu);
    tableView->installEventFilter(this);
    connect(tableView, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        if (QMenu* menu = build_task_context_menu(pos))
            menu->popup(tableView->viewport()->mapToGlobal(pos));
    });

    auto* bottom = new QHBoxLayout;
    out_folder_button = new QPushButton(tr_l("输出目录"), this);
    out_path_obj = new QPushButton(this);
    out_path_obj->setFlat(true);
    info_out_textfield = new QLabel(this);
    wj_load = new QProgressBar(this);
    wj_load->setRange(0, 0); // busy
    wj_load->setMaximumWidth(80);
    bottom->addWidget(out_folder_button);
    bottom->addWidget(out_path_obj, 1);
    bottom->addWidget(wj_load);
    bottom->addWidget(info_out_textfield);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(draggableview);
    layout->addWidget(tableView, 1);
    layout->addLayout(bottom);

    contextMenu_ex = new QMenu(this);

    connect(add_button, &QPushButton::clicked, this, [this] { add_cl(); });
    connect(del_button, &QPushButton::clicked, this, [this] { del_cl(); });
    connect(run_button, &QPushButton::clicked, this, [this] { run_stop_action(); });
    connect(stop_button, &QPushButton::clicked, this, [this] { stop_action(); });
    connect(settings_button, &QPushButton::clicked, this, [this] { setupsetup_bu_action(); });
    connect(save_button, &QPushButton::clicked, this, [this] { save_test(); });
    connect(save_as_button, &QPushButton::clicked, this, [this] { save_pr_as(); });
    connect(export_button, &QPushButton::clicked, this, [this] { ex_ButtonMenu_action(); });
    connect(out_folder_button, &QPushButton::clicked, this, [this] { out_path_ac(); });
    connect(out_path_obj, &QPushButton::clicked, this, [this] { open_outpath(); });
    resize(900, 600);
}

// --- the task list

QList<Run_task_obj_ptr> My_task_list_NSViewController::items() const
{
    QMutexLocker lock(&items_mutex_);
    return items_;
}

void My_task_list_NSViewController::set_items(const QList<Run_task_obj_ptr>& list)
{
    {
        QMutexLocker lock(&items_mutex_);
        items_ = list;
    }
    observe_items();
}

void My_task_list_NSViewController::append_item(const Run_task_obj_ptr& task)
{
    {
        QMutexLocker lock(&items_mutex_);
        items_.append(task);
    }
    observe_items();
}

Run_task_obj_ptr My_task_list_NSViewController::run_task_obj() const
{
    QMutexLocker lock(&items_mutex_);
    return run_task_obj_;
}

void My_task_list_NSViewController::set_run_task_obj(const Run_task_obj_ptr& task)
{
    QMutexLocker lock(&items_mutex_);
    run_task_obj_ = task;
}

QUrl My_task_list_NSViewController::output_folder() const
{
    QMutexLocker lock(&items_mutex_);
    return out_folder_;
}

void My_task_list_NSViewController::set_output_folder(const QUrl& folder)
{
    {
        QMutexLocker lock(&items_mutex_);
        out_folder_ = folder;
    }
    out_path_obj->setText(folder.toLocalFile());
    out_path_obj->setToolTip(folder.toLocalFile());
}

namespace {
qsizetype position_of(const QList<Run_task_obj_ptr>& list, const Run_task_obj_ptr& task)
{
    if (!task)
        return 0;
    const qsizetype i = list.indexOf(task);
    return i < 0 ? 0 : i;
}
} // namespace

void My_task_list_NSViewController::observe_items()
{
    qsizetype index = 0;
    qsizetype count = 0;
    {
        QMutexLocker lock(&items_mutex_);
        index = position_of(items_, run_task_obj_);
        count = items_.size();
    }
    post_main(alive_, [index, count](My_task_list_NSViewController& c) { c.show_task_progress_info(index, count); });
    refresh_task_rows();
}

void My_task_list_NSViewController::show_task_progress_info(qsizetype index, qsizetype count)
{
    info_out_textfield->setText(QString::number(index + 1) + "/" + QString::number(count));
    drag_imagebutton->setHidden(count >= 1);
}

void My_task_list_NSViewController::refresh_task_rows()
{
    if (items().isEmpty())
        return;
    // One main-thread item describes every task and reloads the table once;
    // requests made before it runs are served by it.
    if (rows_refresh_pending_.exchange(true))
        return;
    post_main(alive_, [](My_task_list_NSViewController& c) {
        c.rows_refresh_pending_ = false;
        for (const auto& task : c.items())
            task_description_text(*task);
        c.reload_table();
    });
}

void My_task_list_NSViewController::wait_for_background_work()
{
    queue_add_file_->wait_idle();
    queue_->wait_idle();
}

// --- batch run

void My_task_list_NSViewController::run_stop_action()
{
    if (is_run || walk_in_progress_) {
        log_line(QStringLiteral("在运行,del"));
        return;
    }
    is_cancelExport = false;
    maybe_request_review();
    log_line(QStringLiteral("开始 。。。"));
    walk_in_progress_ = true;
    // However many of the batch's speech tasks find no model, it is said once.
    speech_batch_.emplace();
    queue_->async([this] { run_all_tasks(); }, group_);
}

void My_task_list_NSViewController::run_all_tasks()
{
    const QList<Run_task_obj_ptr> walk = items();
    // A task runs on what its media file says: the files of a project just
    // opened may still be being read.
    wait_for_task_media();
    QList<Run_task_obj_ptr> taken;
    for (const Run_task_obj_ptr& task : walk) {
        if (is_cancelExport)
            break;
        bool ready = false;
        {
            // A task deleted since Run was pressed is left out.
            QMutexLocker lock(&items_mutex_);
            ready = task->state_obj.kind() == EnumState::Case::read && items_.contains(task);
        }
        if (ready && holds_items(task)) {
            skip_task_with_items(task);
            continue;
        }
        if (ready) {
            taken.append(task);
            run_one_task(task);
        }
    }
    walk_in_progress_ = false;
    // The failure summary belongs to the batch: shown once, at its end, for
    // the tasks this batch took.
    post_main(alive_, [taken](My_task_list_NSViewController& c) {
        c.reload_table();
        c.speech_batch_.reset();
        c.show_failed_tasks(taken);
    });
}

void My_task_list_NSViewController::run_one_task(const Run_task_obj_ptr& task)
{
    {
        QMutexLocker lock(&items_mutex_);
        apply_task_state(*task, EnumState::conversion(0));
    }
    const My_video_subORC_ptr job = task->out_Ex;
    if (!job)
        return;
    QString name = task->name;
    {
        QMutexLocker lock(&items_mutex_);
        QStringList names;
        for (const auto& t : std::as_const(items_))
            names << t->name;
        if (const qsizetype at = items_.indexOf(task); at >= 0)
            name = OutputNames::of(names).at(at);
    }
    const QUrl out = QUrl::fromLocalFile(QDir(output_folder().toLocalFile()).filePath(name + ".srt"));
    // Checked before the job is given the file: a job never holds a path it
    // may not write, so no later run (from an editing window either) writes
    // over the user's file.
    if (user_defaults::contains(settings_keys::coverOutSrt) &&
        !user_defaults::bool_switch(settings_keys::coverOutSrt) && QFileInfo::exists(out.toLocalFile())) {
        job->set_isRun_Completed_to_saveSRT(false);
        job->set_out_url_obj(std::nullopt);
        job->set_status(status_failed);
        job->set_out_info_str(tr_l("文件已经存在"));
        QMutexLocker lock(&items_mutex_);
        task->out_url_obj = out;
        return;
    }
    if (const QString why = crop_problem(*job); !why.isEmpty()) {
        job->set_status(status_failed);
        job->set_out_info_str(why);
        return;
    }
    const bool write_srt = user_defaults::bool_switch(settings_keys::AutoSaveOutSrt);
    set_run_task_obj(task);
    is_run = true;
    auto started = std::make_shared<std::atomic<bool>>(false);
    post_main(alive_, [task, out, write_srt, started](My_task_list_NSViewController& c) {
        c.show_run_indicator();
        *started = c.start_walk_job(task, out, write_srt);
    });
    sema_->wait();
    // Writing the SRT file belongs to this batch run; a later run from an
    // editing window writes none over it.
    if (*started)
        job->set_isRun_Completed_to_saveSRT(false);
    if (closing_)
        return;
    if (*started && write_srt && job->status() == status_completed && !QFileInfo::exists(out.toLocalFile())) {
        // Completed, but the file the batch is for was not written: the row says so.
        job->set_status(status_failed);
        job->set_out_info_str(tr_l("没有识别到字幕，未写入SRT文件"));
        post_main(alive_, [](My_task_list_NSViewController& c) { c.reload_table(); });
    }
    const auto project = save_pr_url;
    if (user_defaults::bool_switch(settings_keys::AutoSaveProject) && project) {
        if (write_project_file(*project, true))
            log_line(QStringLiteral("保存成功"));
    }
}

void My_task_list_NSViewController::skip_task_with_items(const Run_task_obj_ptr& task)
{
    // Items made by hand, imported or left by a run elsewhere: a run would
    // empty them, so the task counts as done.
    log_line(QStringLiteral("已有字幕，跳过 ") + task->name);
    if (task->out_Ex->status() == status_unknown)
        task->out_Ex->set_status(status_completed);
    QMutexLocker lock(&items_mutex_);
    apply_task_state(*task, EnumState::carry_out());
}

bool My_task_list_NSViewController::start_walk_job(const Run_task_obj_ptr& task, const QUrl& out, bool write_srt)
{
    // On the main thread, like every completion: a completion releases the
    // walk only when this job is no longer running. The walk's checks are
    // made again here, where deleting a task and importing items happen: what
    // changed since the walk looked is seen before the run empties anything.
    const auto not_started = [this] {
        is_run = false;
        show_run_indicator();
        sema_->signal();
        return false;
    };
    bool listed = false;
    {
        QMutexLocker lock(&items_mutex_);
        listed = items_.contains(task);
    }
    if (!listed) {
        log_line(QStringLiteral("任务已删除: ") + task->name);
        return not_started();
    }
    if (holds_items(task)) {
        skip_task_with_items(task);
        reload_table();
        return not_started();
    }
    if (task->out_Ex->is_run_in_flight()) {
        // Already running from an editing window: the walk does not wait for it.
        log_line(QStringLiteral("任务已在运行: ") + task->name);
        return not_started();
    }
    walk_job_ = task->out_Ex;
    // The position text names the task now running, also for a run that
    // ends before it reports any progress.
    show_position_of(task);
    walk_job_->set_out_url_obj(out);
    walk_job_->set_isRun_Completed_to_saveSRT(write_srt);
    if (!walk_job_->start_run()) {
        walk_job_->set_isRun_Completed_to_saveSRT(false);
        walk_job_.reset();
        return not_started();
    }
    // Stopped between the walk's decision and this start: the run ends at once.
    if (is_cancelExport)
        walk_job_->cancel_run();
    return true;
}

void My_task_list_NSViewController::task_did_progress()
{
    // A run may report on every frame, from several jobs: the table follows
    // at most every kProgressInterval, and reports made before an update
    // runs are served by it.
    if (progress_pending_.exchange(true))
        return;
    const qint64 now = progress_clock_.elapsed();
    const qint64 wait = std::max<qint64>(0, last_progress_update_.load() + kProgressInterval.count() - now);
    const auto alive = alive_;
    dispatch::main_after(std::chrono::milliseconds(wait), [alive] {
        My_task_list_NSViewController* c = alive->data();
        if (!c)
            return;
        c->last_progress_update_ = c->progress_clock_.elapsed();
        c->progress_pending_ = false;
        c->task_progress_changed();
    });
}

QString My_task_list_NSViewController::crop_problem(const My_video_subORC& job)
{
    // Only the frame engines read the crop rectangle; a media file without a
    // picture fails in the run itself.
    const qint64 engine = job.Identification_engine();
    if (engine != 0 && engine != 4)
        return {};
    const auto size = job.video_natural_size();
    if (!size)
        return {};
    const QRectF frame(0, 0, std::abs(size->width()), std::abs(size->height()));
    const QRectF inside = frame.intersected(job.cropRect());
    if (job.cropRect().width() >= 1 && job.cropRect().height() >= 1 && (inside.width() < 1 || inside.height() < 1))
        return tr_l("识别区域在画面之外");
    return {};
}

bool My_task_list_NSViewController::holds_items(const Run_task_obj_ptr& task)
{
    if (!task->out_Ex)
        return false;
    const auto list = task->out_Ex->my_sub_ok_list();
    return list && !list->isEmpty();
}

void My_task_list_NSViewController::sync_task_states()
{
    // A job that has run (from an editing window too) takes its task out of
    // `read`, as the walk does when it starts one, so that the next batch
    // does not run it again over its items.
    QMutexLocker lock(&items_mutex_);
    for (const auto& task : items_) {
        if (!task->out_Ex || task->state_obj.kind() != EnumState::Case::read)
            continue;
        if (task->out_Ex->status() != status_unknown)
            apply_task_state(*task, EnumState::conversion(std::clamp(double(task->out_Ex->out_progress()), 0.0, 1.0)));
    }
}

void My_task_list_NSViewController::task_progress_changed()
{
    // Progress changes no settings: only rows whose job moved are filled again.
    sync_task_states();
    reload_table();
    show_position_of(run_task_obj_);
}

void My_task_list_NSViewController::show_position_of(const Run_task_obj_ptr& task)
{
    qsizetype index = 0;
    qsizetype count = 0;
    {
        QMutexLocker lock(&items_mutex_);
        index = position_of(items_, task);
        count = items_.size();
    }
    show_task_progress_info(index, count);
}

void My_task_list_NSViewController::task_did_complete(const std::optional<QUrl>& out_url)
{
    log_line(QStringLiteral("完成时 ") + (out_url ? out_url->toString() : QStringLiteral("nil")));
    post_main(alive_, [](My_task_list_NSViewController& c) { c.finish_running_task(); });
}

void My_task_list_NSViewController::finish_running_task()
{
    // Only the job the walk started releases the walk; any other job's
    // completion (an editing window's run) only refreshes.
    const bool walk_done = walk_job_ && !walk_job_->is_run_in_flight();
    if (walk_done) {
        walk_job_.reset();
        if (cancelExport_NSAlert) {
            QPointer<QMessageBox> box = cancelExport_NSAlert;
            cancelExport_NSAlert = nullptr;
            box->done(0);
            box->close();
        }
    }
    sync_task_states();
    reload_table();
    if (walk_done) {
        is_run = false;
        show_run_indicator();
        sema_->signal();
    }
}

void My_task_list_NSViewController::stop_action()
{
    if (!is_run)
        return;
    is_cancelExport = true;
    if (const auto task = run_task_obj(); task && task->out_Ex) {
        // Sets the cancel flag, and for a speech run the recogniser's keep-running flag.
        task->out_Ex->cancel_run();
    }
    // The running task may have been taken off the list's running mark by a deletion.
    if (walk_job_)
        walk_job_->cancel_run();
    auto* box = new QMessageBox(this);
    box->setIcon(QMessageBox::Information);
    box->setText(tr_l("正在停止"));
    box->setInformativeText(tr_l("请等待。。。"));
    box->addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    cancelExport_NSAlert = box;
    task_list_presenter().run_alert(*box);
    cancelExport_NSAlert = nullptr;
    box->deleteLater();
    is_run = false;
    show_run_indicator();
}

void My_task_list_NSViewController::show_run_indicator()
{
    wj_load->setHidden(!is_run && !is_adding() && !is_loading_media());
}

void My_task_list_NSViewController::show_failed_tasks(const QList<Run_task_obj_ptr>& taken)
{
    // Failures of earlier batches were said then (and their rows still say so).
    QString text;
    for (const auto& task : taken) {
        const auto& job = task->out_Ex;
        if (job && job->status() == status_failed)
            text += task->in_file_obj.toLocalFile() + "\n";
    }
    if (text.isEmpty())
        return;
    QMessageBox box(this);
    box.setIcon(QMessageBox::Information);
    box.setText(tr_l("以下文件转换失败，发生错误"));
    box.setInformativeText(text);
    box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    task_list_presenter().run_alert(box);
}

void My_task_list_NSViewController::maybe_request_review()
{
    const qint64 n = user_defaults::integer_for(QStringLiteral("requestReviewID")).value_or(0) + 1;
    user_defaults::set_value(QStringLiteral("requestReviewID"), n);
    const QString v = QCoreApplication::applicationVersion();
    const auto last = user_defaults::string_for(QStringLiteral("lastVersionPromptedForReview"));
    log_line(QString("%1 %2 %3 %4").arg(v, last.value_or("nil"), n > 4 ? "true" : "false").arg(n));
    if (n >= 5 && (!last || *last != v)) {
        dispatch::main_after(std::chrono::milliseconds(2000), [v] {
            task_list_presenter().request_review();
            user_defaults::set_value(QStringLiteral("lastVersionPromptedForReview"), v);
        });
    }
}

// --- row actions

void My_task_list_NSViewController::open_editor_window(const Run_task_obj_ptr& task)
{
    if (!task)
        return;
    // The window plays the file: a task of a project just opened may not have read it yet.
    ensure_task_media(task);
    task_list_presenter().open_editor(task->name, task->out_Ex, QPointer<QWidget>(this));
}

void My_task_list_NSViewController::click(int row)
{
    const auto list = items();
    if (row < 0 || row >= list.size())
        return;
    open_editor_window(list[row]);
}

void My_task_list_NSViewController::click_link(int row)
{
    OpenPanelRequest request;
    const QList<QUrl> urls = task_list_presenter().open_panel(this, request);
    if (urls.isEmpty())
        return;
    const auto list = items();
    if (row < 0 || row >= list.size())
        return;
    task_reload_url(*list[row], urls.first());
    refresh_task_rows();
    reload_table();
}

void My_task_list_NSViewController::setTagColorWithSender(QColorDialog* panel)
{
    if (!panel || panel != colour_panel_)
        return;
    const QColor colour = panel->currentColor();
    log_line(QStringLiteral("颜色 ") + colour.name(QColor::HexArgb));
    bool ok = false;
    const int row = panel->property("kiv_row").toInt(&ok);
    const auto list = items();
    if (ok && row >= 0 && row < list.size() && list[row]->out_Ex)
        list[row]->out_Ex->set_tagColor(colour.toRgb());
    reload_table();
}

void My_task_list_NSViewController::setupsetup_bu_action()
{
    task_list_presenter().show_settings(0);
}

void My_task_list_NSViewController::keyPressEvent(QKeyEvent* event)
{
    log_line(QStringLiteral("key ") + QString::number(event->key()));
    if (event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace)
        del_cl();
    event->accept();
}

void My_task_list_NSViewController::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void My_task_list_NSViewController::dragMoveEvent(QDragMoveEvent* event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void My_task_list_NSViewController::dropEvent(QDropEvent* event)
{
    add_dropped_files(event->mimeData());
    event->acceptProposedAction();
}

bool My_task_list_NSViewController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == tableView && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Delete || key->key() == Qt::Key_Backspace) {
            keyPressEvent(key);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
