/*
 * Builds and drives the subtitle editor: a button bar, a table whose rows are SubtitleItemsModel
 * items drawn with per-row editors from SubtitleRowDelegate, and menus for adding, exporting and
 * copying. A 100 ms timer calls sync_with_job. That call switches the run display on or off,
 * refreshes the rows when the model is no longer current, and moves the progress bar. Row buttons
 * call the row actions with their row, and those actions edit the job through the model. Refusals
 * come back through on_refused and queue a fresh sync. Imports read files on a serial queue and
 * end on the main thread in finish_import, with importing_ allowing one import at a time.
 */
#include "editor/My_srtedit_vc.h"

#include "editor/ItemTimeEdit.h"
#include "editor/My_OCRViewController.h"
#include "editor/SubtitleItemsModel.h"
#include "editor/SubtitleRowDelegate.h"
#include "editor/editor_panels.h"
#include "platform/stdout_log.h"
#include "projects/tasklist/task_list_host.h"
#include "recognition/My_video_subORC.h"
#include "recognition/srt_output.h"
#include "recognition/srt_reader.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {
// How often the editor looks at the job for changed items and the run's state.
constexpr int kWatchMilliseconds = 100;
// Rows above and below the view that keep their editors.
constexpr int kSpareRows = 4;
} // namespace

My_srtedit_vc::My_srtedit_vc(QWidget* parent) : QWidget(parent)
{
    contextMenu = new QMenu(this);
    contextMenu_ex = new QMenu(this);
    auto* box = new QVBoxLayout(this);
    auto* bar = new QHBoxLayout;
    import_button = new QPushButton(editor_text("导入srt字幕"), this);
    export_button = new QPushButton(editor_text("导出"), this);
    save_button = new QPushButton(editor_text("保存"), this);
    run_label = new QLabel(editor_text("正在识别，识别完成后可以编辑字幕"), this);
    run_progress = new QProgressBar(this);
    // The bar counts in thousandths, so sync_with_job multiplies the run's 0 to 1 progress by 1000
    // before setting it.
    run_progress->setRange(0, 1000);
    run_progress->setFormat(QStringLiteral("%p%"));
    run_label->hide();
    run_progress->hide();
    bar->addWidget(import_button);
    bar->addWidget(export_button);
    bar->addWidget(run_label);
    bar->addWidget(run_progress, 1);
    bar->addStretch();
    bar->addWidget(save_button);
    box->addLayout(bar);

    model_ = new SubtitleItemsModel(this);
    // An edit the job refused (the rows were out of date, or a run holds the
    // items): show what the job holds now, and the run. Queued, as the edit
    // may come from inside the signal of the very editor that is shown anew.
    model_->on_refused = [this] { QTimer::singleShot(0, this, [this] { sync_with_job(); }); };
    delegate_ = new SubtitleRowDelegate(this);
    srt_edit_TableView = new SRT_Edit_NSTableView(this);
    srt_edit_TableView->setModel(model_);
    srt_edit_TableView->setItemDelegate(delegate_);
    srt_edit_TableView->horizontalHeader()->hide();
    srt_edit_TableView->horizontalHeader()->setStretchLastSection(true);
    srt_edit_TableView->verticalHeader()->hide();
    srt_edit_TableView->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    srt_edit_TableView->verticalHeader()->setDefaultSectionSize(SubtitleRowDelegate::kRowHeight);
    srt_edit_TableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    srt_edit_TableView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Editors are opened by update_visible_cells, never by clicks; Return on the table reaches
    // handle_table_key instead.
    srt_edit_TableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The table hands the keys it does not use to this editor's handle_table_key.
    srt_edit_TableView->my_keyDown_Delegate = this;
    box->addWidget(srt_edit_TableView);
    QScrollBar* rows_bar = srt_edit_TableView->verticalScrollBar();
    QObject::connect(rows_bar, &QScrollBar::valueChanged, this, [this] { update_visible_cells(); });
    QObject::connect(rows_bar, &QScrollBar::rangeChanged, this, [this] { update_visible_cells(); });
    // Rows that come into view get their editors at once (the view has taken
    // the change in before: it connected to the model first).
    const auto visible = [this] { update_visible_cells(); };
    QObject::connect(model_, &QAbstractItemModel::rowsInserted, this, visible);
    QObject::connect(model_, &QAbstractItemModel::rowsRemoved, this, visible);
    QObject::connect(model_, &QAbstractItemModel::modelReset, this, visible);

    QObject::connect(import_button, &QPushButton::clicked, this, [this] { addSrtFile_action(); });
    QObject::connect(export_button, &QPushButton::clicked, this, [this] { ex_ButtonMenu_action(); });
    QObject::connect(save_button, &QPushButton::clicked, this, [this] { save_pr(); });
    // Remembers the highest selected row, which time_entered later scrolls back to. With rows 3
    // and 7 selected it holds 7, and an empty selection keeps the last value.
    QObject::connect(srt_edit_TableView->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        const auto rows = srt_edit_TableView->selectionModel()->selectedRows();
        int highest = -1;
        for (const auto& r : rows)
            highest = std::max(highest, r.row());
        if (highest >= 0)
            selectedRowIndexe = highest;
    });
    // Serial, so a second file is never read alongside the first; importing_ also stops a second
    // import from starting.
    import_queue_ = std::make_unique<dispatch::Queue>(QStringLiteral("com.My_srtedit_vc.import"),
                                                      dispatch::Queue::Kind::Serial);
    // Polling: each tick compares the job's run state with the one shown and checks whether the
    // model is still current, so a change appears within one tick.
    watch_ = new QTimer(this);
    watch_->setInterval(kWatchMilliseconds);
    QObject::connect(watch_, &QTimer::timeout, this, [this] { sync_with_job(); });
    watch_->start();
    QAction* add = contextMenu->addAction(editor_text("添加字幕块"));
    QObject::connect(add, &QAction::triggered, this, [this] { add_click_fromMenu(); });
    srt_edit_TableView->setContextMenuPolicy(Qt::CustomContextMenu);
    // The add action is offered only when the job has no item list or an empty one; with items
    // present, a right click shows nothing.
    QObject::connect(srt_edit_TableView, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        const auto items = ls_my_ocr ? ls_my_ocr->my_sub_ok_list() : std::nullopt;
        if (!items || items->isEmpty())
            contextMenu->popup(srt_edit_TableView->viewport()->mapToGlobal(pos));
    });
}

My_srtedit_vc::~My_srtedit_vc()
{
    // An import still reading holds only a guarded pointer; let it finish first.
    import_queue_->wait_idle();
}

int My_srtedit_vc::row_count() const
{
    return model_->rowCount();
}

CustomCell_srtedit* My_srtedit_vc::cell_at(int row) const
{
    // Null for a row without an open editor, since only rows opened by update_visible_cells have
    // an index widget.
    return dynamic_cast<CustomCell_srtedit*>(srt_edit_TableView->indexWidget(model_->index(row, 0)));
}

void My_srtedit_vc::reload_table()
{
    // A different job resets the model onto it, and the same job only brings the rows up to date;
    // either way the editors are then reopened for the rows now in view.
    if (model_->job() != ls_my_ocr)
        model_->set_job(ls_my_ocr);
    else
        model_->sync();
    update_visible_cells();
}

void My_srtedit_vc::update_visible_cells()
{
    SRT_Edit_NSTableView* table = srt_edit_TableView;
    const int n = model_->rowCount();
    // The editors of rows that went away went with them.
    open_rows_.removeIf([table](const QPersistentModelIndex& i) { return !i.isValid() || !table->isPersistentEditorOpen(i); });
    if (n == 0)
        return;
    const int height = table->viewport()->height();
    // rowAt gives -1 outside the rows, hence the clamp to 0.
    int first = std::max(0, table->rowAt(0));
    int last = height > 0 ? table->rowAt(height - 1) : first;
    if (last < 0)
        last = n - 1; // the rows end inside the view
    // Widens the window by kSpareRows on each side and clamps it to the table. With rows 10 to 20
    // in view out of 100, editors stay open on 6 to 24; with 12 rows that all fit, on 0 to 11.
    first = std::max(0, first - kSpareRows);
    last = std::min(n - 1, last + kSpareRows);
    // The editor holding the keyboard focus stays, wherever it is.
    QWidget* focus = QApplication::focusWidget();
    // Closes the editors outside the window unless one holds the focused widget, so typing in a
    // row that scrolls away is not cut off.
    for (auto it = open_rows_.begin(); it != open_rows_.end();) {
        const int r = it->row();
        QWidget* editor = table->indexWidget(*it);
        if ((r < first || r > last) && !(editor && focus && editor->isAncestorOf(focus))) {
            table->closePersistentEditor(*it);
            it = open_rows_.erase(it);
        } else {
            ++it;
        }
    }
    // Opens an editor on each row of the window that has none and records it, so a later pass can
    // close it.
    for (int r = first; r <= last; ++r) {
        const QModelIndex index = model_->index(r, 0);
        if (table->isPersistentEditorOpen(index))
            continue;
        table->openPersistentEditor(index);
        open_rows_.append(QPersistentModelIndex(index));
    }
}

void My_srtedit_vc::sync_with_job()
{
    if (!ls_my_ocr)
        return;
    // Compared with the state last shown, so show_run_state runs on a change only, not on every
    // tick.
    const bool running = ls_my_ocr->is_run_in_flight();
    if (running != shown_running_)
        show_run_state(running);
    if (!model_->is_current())
        reload_table();
    if (running)
        run_progress->setValue(int(std::clamp(ls_my_ocr->out_progress(), 0.0f, 1.0f) * 1000));
}

void My_srtedit_vc::show_run_state(bool running)
{
    shown_running_ = running;
    run_label->setVisible(running);
    run_progress->setVisible(running);
    run_progress->setValue(0);
    // Import stays off while a file is still being read, even after a run ends; finish_import
    // turns it back on.
    import_button->setEnabled(!running && !importing_);
    for (QAction* a : contextMenu->actions())
        a->setEnabled(!running);
    // The open editors are disabled too, like the context menu's actions above.
    for (const QPersistentModelIndex& i : std::as_const(open_rows_))
        if (QWidget* editor = srt_edit_TableView->indexWidget(i))
            editor->setEnabled(!running);
    // The progress while it runs, the new items when it has ended.
    if (show_editor)
        show_editor();
}

void My_srtedit_vc::scroll_to_row(int row)
{
    if (row < 0 || row >= model_->rowCount())
        return;
    // Centres the row and makes it the only selection, which also sets selectedRowIndexe through
    // the selection handler.
    srt_edit_TableView->scrollTo(model_->index(row, 0), QAbstractItemView::PositionAtCenter);
    srt_edit_TableView->clearSelection();
    srt_edit_TableView->selectRow(row);
}

void My_srtedit_vc::edit_selected_row()
{
    const auto rows = srt_edit_TableView->selectionModel()->selectedRows();
    if (rows.isEmpty())
        return;
    // Takes the lowest selected row, so rows 4 and 2 edit row 2. It scrolls that row into view and
    // refreshes the editors first, so that cell_at finds an editor to focus.
    int first = rows.first().row();
    for (const auto& r : rows)
        first = std::min(first, r.row());
    log_line(QStringLiteral("编辑行 %1").arg(first));
    srt_edit_TableView->scrollTo(model_->index(first, 0));
    update_visible_cells();
    if (CustomCell_srtedit* cell = cell_at(first))
        cell->text_nstextView->setFocus();
    selectedRowIndexe = first;
}

bool My_srtedit_vc::handle_table_key(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        edit_selected_row();
        return true;
    }
    return false;
}

void My_srtedit_vc::time_entered()
{
    // Returns to the row last selected and gives the keyboard back to the table.
    scroll_to_row(selectedRowIndexe);
    srt_edit_TableView->setFocus();
}

void My_srtedit_vc::set_time_from_nowtime(int row, bool in_time)
{
    // The player controller supplies the current time; without it, or for a row with no item,
    // nothing changes.
    if (!my_ocr_vc)
        return;
    const My_sub_ok_ptr item = model_->item_at(row);
    if (!item)
        return;
    const MediaTime t = my_ocr_vc->nowtime;
    const auto r = ItemTimeEdit::apply(*item, in_time, t);
    // A refused time is reported with the item's other end: an in point after the out point names
    // the out time. The item stays as it was.
    if (r.outcome == ItemTimeEdit::Outcome::in_after_out) {
        show_error(editor_text("入点不能晚于出点") + QStringLiteral(" (") + srt_time_of(item->out_time) + QLatin1Char(')'));
        return;
    }
    if (r.outcome == ItemTimeEdit::Outcome::out_before_in) {
        show_error(editor_text("出点不能早于入点") + QStringLiteral(" (") + srt_time_of(item->in_time) + QLatin1Char(')'));
        return;
    }
    // Items are shared const values, so the change is a new item with the new times and the old
    // text and list, put in place through the model.
    model_->replace_item(row, std::make_shared<const My_sub_ok>(r.in_time, r.out_time, item->text, item->my_sub_list));
}

void My_srtedit_vc::add_click(int row)
{
    log_line(QStringLiteral("添加"));
    model_->insert_empty_after(row);
}

void My_srtedit_vc::add_click_fromMenu()
{
    // The error is shown only when the append was refused during a run; any other refusal shows
    // nothing here.
    if (!model_->append_empty() && ls_my_ocr && ls_my_ocr->is_run_in_flight())
        show_error(editor_text("正在识别，识别完成后可以编辑字幕"));
}

void My_srtedit_vc::delete_click(int row)
{
    model_->remove_row(row);
}

void My_srtedit_vc::seek_click(int row)
{
    log_line(QStringLiteral("点击 %1").arg(row));
    const My_sub_ok_ptr item = model_->item_at(row);
    if (!item || !my_ocr_vc || !my_ocr_vc->player())
        return;
    my_ocr_vc->player()->seek(item->in_time);
}

void My_srtedit_vc::addSrtFile_action()
{
    // One import at a time; a click while a file is being read is ignored.
    if (importing_)
        return;
    const auto url = editor_panels().choose_srt_file(window());
    if (!url)
        return;
    // A large file is read and turned into items away from the main thread,
    // so the window keeps answering; the items are added back on it.
    importing_ = true;
    import_button->setEnabled(false);
    // The worker holds a guarded pointer and a copy of the url, so an editor closed meanwhile only
    // drops the result.
    QPointer<My_srtedit_vc> self(this);
    import_queue_->async([self, file = *url] {
        const Subtitles subtitles = Subtitles::load_srt_file(file);
        log_line(QStringLiteral("读取字幕文件 ") + file.toLocalFile());
        std::optional<My_sub_ok_list_t> imported;
        // finish_import shows a message first and then adds nothing, even when items were made.
        const std::optional<QString> message = import_titles(imported, subtitles);
        // The stable sort keeps cues with equal in times in their file order.
        if (imported)
            std::stable_sort(imported->begin(), imported->end(),
                             [](const My_sub_ok_ptr& a, const My_sub_ok_ptr& b) { return a->in_time < b->in_time; });
        dispatch::main_async([self, imported = std::move(imported), message] {
            if (self)
                self->finish_import(imported, message);
        });
    });
}

void My_srtedit_vc::finish_import(const std::optional<My_sub_ok_list_t>& imported, const std::optional<QString>& message)
{
    importing_ = false;
    // Re-enabled only when no run is shown, matching show_run_state.
    import_button->setEnabled(!shown_running_);
    if (message) {
        show_error(*message);
        return;
    }
    // Without a job or items there is nothing to add, so the table is only refreshed.
    if (!ls_my_ocr || !imported) {
        reload_table();
        return;
    }
    // The cues join the items in time order.
    if (!model_->add_in_time_order(*imported))
        show_error(editor_text("正在识别，识别完成后可以导入字幕"));
}

void My_srtedit_vc::ex_ButtonMenu_action()
{
    // Rebuilt on each click, so the menu never gains duplicate actions; each action passes its
    // operation number to export_or_copy_text.
    contextMenu_ex->clear();
    const std::pair<const char*, int> entries[] = {{"导出srt字幕", 1}, {"导出txt文本", 2}, {"拷贝srt字幕", 3}, {"拷贝txt文本", 4}};
    for (const auto& [title, op] : entries) {
        QAction* a = contextMenu_ex->addAction(editor_text(title));
        const int operation = op;
        QObject::connect(a, &QAction::triggered, this, [this, operation] { export_or_copy_text(operation); });
    }
    // Pops up just below the export button.
    contextMenu_ex->popup(export_button->mapToGlobal(QPoint(0, export_button->height())));
}

void My_srtedit_vc::export_or_copy_text(int operation)
{
    const auto items = ls_my_ocr ? ls_my_ocr->my_sub_ok_list() : std::nullopt;
    // Every operation needs the plain text, so a missing job or item list ends with the
    // empty-content message.
    const auto plain = make_plain_text(items);
    if (!ls_my_ocr || !plain) {
        show_error(editor_text("内容为空"));
        return;
    }
    const SrtExport srt = make_srt_export(*items);
    // The SRT operations also need SRT text; when none could be made, tell_left_out lists what was
    // left out.
    if ((operation == 1 || operation == 3) && !srt.text) {
        tell_left_out(editor_text("没有可以导出的字幕"), srt);
        return;
    }
    switch (operation) {
    case 1:
        // Left-out items are reported only after the file was written; a failed write has already
        // been reported by write_export.
        if (const auto url = editor_panels().choose_save_url(window(), QStringLiteral("srt"), task_name))
            if (write_export(*url, srt.text))
                tell_left_out(editor_text("部分字幕没有导出"), srt);
        break;
    case 2:
        if (const auto url = editor_panels().choose_save_url(window(), QStringLiteral("txt"), task_name))
            write_export(*url, plain);
        break;
    case 3:
    case 4: {
        const auto text = operation == 3 ? srt.text : plain;
        if (!text)
            return;
        QGuiApplication::clipboard()->clear();
        QGuiApplication::clipboard()->setText(*text);
        editor_panels().notice(window(), editor_text("拷贝成功"));
        // As with the file, only the SRT copy can leave items out.
        if (operation == 3)
            tell_left_out(editor_text("部分字幕没有导出"), srt);
        break;
    }
    default:
        break;
    }
}

void My_srtedit_vc::tell_left_out(const QString& message, const SrtExport& srt)
{
    if (srt.left_out.isEmpty())
        return;
    QStringList lines;
    for (const SrtLeftOutItem& i : srt.left_out)
        lines << editor_text("第%1条：").arg(i.position + 1)
                + (i.reason == SrtLeftOut::no_text ? editor_text("没有文字") : editor_text("出点早于入点"));
    editor_panels().alert(window(), QMessageBox::Information, message, lines.join(QLatin1Char('\n')),
                          editor_text("确定"));
}

bool My_srtedit_vc::write_export(const QUrl& url, const std::optional<QString>& text)
{
    QString reason;
    // save_text_file fills reason on failure, and the reason is shown under the file's path.
    if (save_text_file(url, text, &reason))
        return true;
    editor_panels().alert(window(), QMessageBox::Warning, editor_text("导出失败"),
                          url.toLocalFile() + QLatin1Char('\n') + reason, editor_text("确定"));
    return false;
}

void My_srtedit_vc::save_pr()
{
    if (!window())
        return;
    // The task list is a guarded pointer: once the project window is gone, host is null and the
    // last branch tells the user.
    auto* host = dynamic_cast<TaskListHost*>(task_list_vc.data());
    if (host && ls_my_ocr && !host->holds_job(ls_my_ocr.get())) {
        // The task was deleted from the project: saving the project keeps
        // none of this window's work. Say so, and offer the subtitles as a file.
        if (editor_panels().confirm(window(), editor_text("这个任务已经不在项目里"),
                                    editor_text("它已经从项目中删除，保存项目不会保存这个窗口里的字幕。"
                                                "要把字幕导出成srt文件吗？"),
                                    editor_text("导出srt字幕"), editor_text("取消")))
            export_or_copy_text(1);
        return;
    }
    if (host) {
        host->save_project(window());
        return;
    }
    // The project window that owned the task is gone, and with it the
    // project. Say so: the items stay in this window and can still be exported.
    editor_panels().alert(window(), QMessageBox::Warning, editor_text("无法保存项目"),
                          editor_text("项目窗口已经关闭，不能再从这里保存项目。这个窗口里的字幕修改仍然保留着，"
                                      "可以用“导出”保存成字幕文件。"),
                          editor_text("确定"));
}

void My_srtedit_vc::insert_recognised_text(Text_NSTextView* view)
{
    if (!my_ocr_vc || !view)
        return;
    // Recognises the player's current preview; when it finds no subtitle, nothing is inserted.
    const auto preview = my_ocr_vc->run_preview();
    if (!preview || !preview->sub)
        return;
    // Each line is preceded by a newline, so lines A and B insert a newline, A, a newline, B at
    // the cursor, starting on a fresh line.
    QString joined;
    for (const QString& line : preview->sub->text_list) {
        log_line(line);
        joined += QLatin1Char('\n') + line;
    }
    QTextCursor cursor = view->textCursor();
    cursor.insertText(joined);
    view->setTextCursor(cursor);
}

void My_srtedit_vc::show_error(const QString& text)
{
    editor_panels().alert(window(), QMessageBox::Warning, editor_text("错误"), text, editor_text("确定"));
}
