#include "editor/My_srtedit_vc.h"

#include "editor/My_OCRViewController.h"
#include "editor/editor_panels.h"
#include "platform/stdout_log.h"
#include "projects/tasklist/task_list_host.h"
#include "recognition/My_video_subORC.h"
#include "recognition/srt_output.h"
#include "recognition/srt_reader.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>

namespace {
constexpr int kRowHeight = 118;
constexpr double kMaxStepperSeconds = 1e7;
// How often the editor looks at the job for changed items and the run's state.
constexpr int kWatchMilliseconds = 100;
// Rows above and below the view that keep their cells.
constexpr int kSpareRows = 4;

My_sub_ok_ptr empty_item()
{
    return std::make_shared<const My_sub_ok>(MediaTime::zero(), MediaTime::zero(), QString(), my_sub_list_t());
}
} // namespace

// --- time texts

bool is_time_text_allowed(const QString& text)
{
    static const QString allowed = QStringLiteral("0123456789:,");
    for (QChar c : text)
        if (!allowed.contains(c))
            return false;
    return true;
}

MediaTime parse_srt_time(const QString& text)
{
    // A scanner: number, ":", number, ":", number, ",", number; a number that
    // cannot be read stays 0 and a missing separator is not skipped.
    int pos = 0;
    auto read_number = [&](double& out) {
        int start = pos;
        while (pos < text.size() && (text[pos].isDigit() || text[pos] == u'.'))
            ++pos;
        bool ok = false;
        const double v = text.mid(start, pos - start).toDouble(&ok);
        out = ok ? v : 0;
        if (!ok)
            pos = start;
    };
    auto skip = [&](QChar c) {
        if (pos < text.size() && text[pos] == c)
            ++pos;
    };
    double h = 0, m = 0, s = 0, ms = 0;
    read_number(h);
    skip(u':');
    read_number(m);
    skip(u':');
    read_number(s);
    skip(u',');
    read_number(ms);
    const double secs = h * 3600 + m * 60 + s + ms / 1000;
    log_line(QStringLiteral("时间 %1").arg(secs));
    return MediaTime::from_seconds(secs, 1000);
}

// --- views

Text_NSTextView::Text_NSTextView(QWidget* parent) : QPlainTextEdit(parent) {}

QMenu* Text_NSTextView::make_context_menu()
{
    QMenu* menu = createStandardContextMenu();
    if (!menu)
        return nullptr;
    QAction* a = menu->addAction(editor_text("插入当前时间点识别文字内容"));
    QObject::connect(a, &QAction::triggered, this, [this] {
        log_line(QStringLiteral("插入识别文字"));
        if (insertContentCallback)
            insertContentCallback(this);
    });
    return menu;
}

void Text_NSTextView::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu* menu = make_context_menu();
    if (!menu)
        return;
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

SRT_Edit_NSTableView::SRT_Edit_NSTableView(QWidget* parent) : QTableWidget(parent) {}

Time_NSStepper::Time_NSStepper(QWidget* parent) : QDoubleSpinBox(parent)
{
    setFocusPolicy(Qt::StrongFocus); // the wheel gives no focus
}

void Time_NSStepper::wheelEvent(QWheelEvent* event)
{
    if (!hasFocus()) {
        event->ignore(); // on to the list, which scrolls
        return;
    }
    QDoubleSpinBox::wheelEvent(event);
}

void SRT_Edit_NSTableView::keyPressEvent(QKeyEvent* event)
{
    if (my_keyDown_Delegate && my_keyDown_Delegate->handle_table_key(event))
        return;
    QTableWidget::keyPressEvent(event);
}

CustomCell_srtedit::CustomCell_srtedit(QWidget* parent) : QWidget(parent)
{
    auto* grid = new QVBoxLayout(this);
    grid->setContentsMargins(4, 2, 4, 2);
    grid->setSpacing(2);
    auto* times = new QHBoxLayout;
    index_text = new QLabel(this);
    index_text->setMinimumWidth(32);
    auto make_stepper = [this] {
        auto* s = new Time_NSStepper(this);
        s->setRange(0, kMaxStepperSeconds);
        s->setDecimals(3);
        s->setSingleStep(0.1);
        s->setKeyboardTracking(false);
        return s;
    };
    in_timeNSTextField = new QLineEdit(this);
    in_timeNSStepper = make_stepper();
    in_time_button = new QPushButton(QStringLiteral("⇥"), this);
    out_timeNSTextField = new QLineEdit(this);
    out_timeNSStepper = make_stepper();
    out_time_button = new QPushButton(QStringLiteral("⇤"), this);
    in_time_button->setToolTip(editor_text("插入当前时间"));
    out_time_button->setToolTip(editor_text("插入当前时间"));
    link_seek = new QPushButton(QStringLiteral("▶"), this);
    add_NSButton = new QPushButton(QStringLiteral("+"), this);
    delete_NSButton = new QPushButton(QStringLiteral("−"), this);
    for (QWidget* w : std::initializer_list<QWidget*>{index_text, in_timeNSTextField, in_timeNSStepper, in_time_button,
                                                      out_timeNSTextField, out_timeNSStepper, out_time_button, link_seek,
                                                      add_NSButton, delete_NSButton})
        times->addWidget(w);
    grid->addLayout(times);
    text_nstextView = new Text_NSTextView(this);
    grid->addWidget(text_nstextView);
}

// --- controller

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
    srt_edit_TableView = new SRT_Edit_NSTableView(this);
    srt_edit_TableView->setColumnCount(1);
    srt_edit_TableView->horizontalHeader()->hide();
    srt_edit_TableView->horizontalHeader()->setStretchLastSection(true);
    srt_edit_TableView->verticalHeader()->hide();
    srt_edit_TableView->verticalHeader()->setDefaultSectionSize(kRowHeight);
    srt_edit_TableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    srt_edit_TableView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    srt_edit_TableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    srt_edit_TableView->my_keyDown_Delegate = this;
    box->addWidget(srt_edit_TableView);
    QScrollBar* rows_bar = srt_edit_TableView->verticalScrollBar();
    QObject::connect(rows_bar, &QScrollBar::valueChanged, this, [this] { update_visible_cells(); });
    QObject::connect(rows_bar, &QScrollBar::rangeChanged, this, [this] { update_visible_cells(); });

    QObject::connect(import_button, &QPushButton::clicked, this, [this] { addSrtFile_action(); });
    QObject::connect(export_button, &QPushButton::clicked, this, [this] { ex_ButtonMenu_action(); });
    QObject::connect(save_button, &QPushButton::clicked, this, [this] { save_pr(); });
    QObject::connect(srt_edit_TableView->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        const auto rows = srt_edit_TableView->selectionModel()->selectedRows();
        int highest = -1;
        for (const auto& r : rows)
            highest = std::max(highest, r.row());
        if (highest >= 0)
            selectedRowIndexe = highest;
    });
    import_queue_ = std::make_unique<dispatch::Queue>(QStringLiteral("com.My_srtedit_vc.import"),
                                                      dispatch::Queue::Kind::Serial);
    watch_ = new QTimer(this);
    watch_->setInterval(kWatchMilliseconds);
    QObject::connect(watch_, &QTimer::timeout, this, [this] { sync_with_job(); });
    watch_->start();
    QAction* add = contextMenu->addAction(editor_text("添加字幕块"));
    QObject::connect(add, &QAction::triggered, this, [this] { add_click_fromMenu(); });
    srt_edit_TableView->setContextMenuPolicy(Qt::CustomContextMenu);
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
    return srt_edit_TableView->rowCount();
}

CustomCell_srtedit* My_srtedit_vc::cell_at(int row) const
{
    return dynamic_cast<CustomCell_srtedit*>(srt_edit_TableView->cellWidget(row, 0));
}

CustomCell_srtedit* My_srtedit_vc::make_cell()
{
    auto* cell = new CustomCell_srtedit;
    QObject::connect(cell->in_time_button, &QPushButton::clicked, this, [this, cell] { set_time_from_nowtime(cell->row, true); });
    QObject::connect(cell->out_time_button, &QPushButton::clicked, this,
                     [this, cell] { set_time_from_nowtime(cell->row, false); });
    auto commit_text = [this, cell](bool in) {
        QLineEdit* field = in ? cell->in_timeNSTextField : cell->out_timeNSTextField;
        if (!field->isModified())
            return;
        if (!is_time_text_allowed(field->text())) {
            if (field->property("validating").toBool())
                return;
            field->setProperty("validating", true);
            show_error(editor_text("输入格式错误，请输入数字或:,"));
            field->setProperty("validating", false);
            field->setFocus(); // editing goes on
            return;
        }
        field->setModified(false);
        const bool by_return = field->hasFocus(); // not when the user moved on to another control
        time_text_committed(cell->row, in, field->text());
        if (by_return) {
            scroll_to_row(selectedRowIndexe);
            srt_edit_TableView->setFocus();
        }
    };
    QObject::connect(cell->in_timeNSTextField, &QLineEdit::editingFinished, this, [commit_text] { commit_text(true); });
    QObject::connect(cell->out_timeNSTextField, &QLineEdit::editingFinished, this, [commit_text] { commit_text(false); });
    QObject::connect(cell->in_timeNSStepper, &QDoubleSpinBox::valueChanged, this,
                     [this, cell](double v) { time_stepped(cell->row, true, v); });
    QObject::connect(cell->out_timeNSStepper, &QDoubleSpinBox::valueChanged, this,
                     [this, cell](double v) { time_stepped(cell->row, false, v); });
    QObject::connect(cell->text_nstextView, &QPlainTextEdit::textChanged, this,
                     [this, cell] { text_changed(cell->text_nstextView->mytag, cell->text_nstextView->toPlainText()); });
    cell->text_nstextView->insertContentCallback = [this](Text_NSTextView* v) { insert_recognised_text(v); };
    QObject::connect(cell->delete_NSButton, &QPushButton::clicked, this, [this, cell] { delete_click(cell->row); });
    QObject::connect(cell->add_NSButton, &QPushButton::clicked, this, [this, cell] { add_click(cell->row); });
    QObject::connect(cell->link_seek, &QPushButton::clicked, this, [this, cell] { seek_click(cell->row); });
    return cell;
}

void My_srtedit_vc::fill_cell(CustomCell_srtedit* cell, int row)
{
    if (!cell || row < 0 || row >= shown_items_.size())
        return;
    const My_sub_ok_ptr& item = shown_items_.at(row);
    const QSignalBlocker b1(cell->in_timeNSStepper), b2(cell->out_timeNSStepper), b3(cell->text_nstextView);
    cell->row = row;
    cell->index_text->setText(QString::number(row + 1));
    cell->in_timeNSTextField->setText(srt_time_of(item->in_time));
    cell->in_timeNSTextField->setModified(false);
    cell->in_timeNSStepper->setValue(item->in_time.is_numeric() ? item->in_time.seconds() : 0);
    cell->out_timeNSTextField->setText(srt_time_of(item->out_time));
    cell->out_timeNSTextField->setModified(false);
    cell->out_timeNSStepper->setValue(item->out_time.is_numeric() ? item->out_time.seconds() : 0);
    cell->text_nstextView->mytag = row;
    if (cell->text_nstextView->toPlainText() != item->text)
        cell->text_nstextView->setPlainText(item->text);
    cell->setEnabled(!shown_running_);
}

void My_srtedit_vc::reload_table()
{
    const auto state = ls_my_ocr ? ls_my_ocr->my_sub_ok_list_state() : My_video_subORC::SubOkListState{};
    shown_items_ = state.items.value_or(My_sub_ok_list_t());
    shown_generation_ = state.generation;
    const int n = int(shown_items_.size());
    srt_edit_TableView->setRowCount(n); // the cells of rows beyond n go with them
    cell_rows_.erase(cell_rows_.lower_bound(n), cell_rows_.end());
    for (const int r : cell_rows_)
        fill_cell(cell_at(r), r);
    update_visible_cells();
}

void My_srtedit_vc::update_visible_cells()
{
    SRT_Edit_NSTableView* table = srt_edit_TableView;
    const int n = table->rowCount();
    if (n == 0)
        return;
    const int height = table->viewport()->height();
    int first = std::max(0, table->rowAt(0));
    int last = height > 0 ? table->rowAt(height - 1) : first;
    if (last < 0)
        last = n - 1; // the rows end inside the view
    first = std::max(0, first - kSpareRows);
    last = std::min(n - 1, last + kSpareRows);
    // The cell holding the keyboard focus stays, wherever it is.
    QWidget* focus = QApplication::focusWidget();
    for (auto it = cell_rows_.begin(); it != cell_rows_.end();) {
        const int r = *it;
        CustomCell_srtedit* cell = cell_at(r);
        if ((r < first || r > last) && !(cell && focus && cell->isAncestorOf(focus))) {
            table->removeCellWidget(r, 0);
            it = cell_rows_.erase(it);
        } else {
            ++it;
        }
    }
    for (int r = first; r <= last; ++r) {
        if (cell_rows_.count(r))
            continue;
        CustomCell_srtedit* cell = make_cell();
        table->setCellWidget(r, 0, cell);
        cell_rows_.insert(r);
        fill_cell(cell, r);
    }
}

void My_srtedit_vc::sync_with_job()
{
    if (!ls_my_ocr)
        return;
    const bool running = ls_my_ocr->is_run_in_flight();
    if (running != shown_running_)
        show_run_state(running);
    if (ls_my_ocr->my_sub_ok_list_generation() != shown_generation_)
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
    import_button->setEnabled(!running && !importing_);
    for (QAction* a : contextMenu->actions())
        a->setEnabled(!running);
    for (const int r : cell_rows_)
        if (CustomCell_srtedit* cell = cell_at(r))
            cell->setEnabled(!running);
    // The progress while it runs, the new items when it has ended.
    if (show_editor)
        show_editor();
}

qsizetype My_srtedit_vc::position_of_shown(const My_sub_ok_list_t& list, int row) const
{
    if (row < 0 || row >= shown_items_.size())
        return -1;
    const My_sub_ok_ptr& shown = shown_items_.at(row);
    if (row < list.size() && list.at(row) == shown)
        return row;
    return list.indexOf(shown);
}

bool My_srtedit_vc::edit_items(const std::function<bool(std::optional<My_sub_ok_list_t>&)>& change, int changed_row)
{
    if (!ls_my_ocr)
        return false;
    const quint64 before = shown_generation_;
    const auto done = ls_my_ocr->edit_my_sub_ok_list(change);
    if (!done) {
        // The rows were out of date, or a run is replacing the items: show
        // what the job holds now, and the run. Queued, as the change may come
        // from inside the signal of the very text view that is shown anew.
        log_line(QStringLiteral("修改未采用"));
        QTimer::singleShot(0, this, [this] {
            sync_with_job();
            reload_table();
        });
        return false;
    }
    if (changed_row >= 0 && done->generation == before + 1 && done->items && changed_row < done->items->size()) {
        // Only this edit since the rows were filled: one row to show anew.
        shown_items_ = *done->items;
        shown_generation_ = done->generation;
        fill_cell(cell_at(changed_row), changed_row);
    } else {
        reload_table();
    }
    return true;
}

void My_srtedit_vc::replace_shown_item(int row, const std::function<My_sub_ok_ptr(const My_sub_ok&)>& make)
{
    if (row < 0 || row >= shown_items_.size())
        return;
    const My_sub_ok_ptr replacement = make(*shown_items_.at(row));
    edit_items(
        [&](std::optional<My_sub_ok_list_t>& list) {
            const qsizetype i = list ? position_of_shown(*list, row) : -1;
            if (i < 0)
                return false;
            (*list)[i] = replacement;
            return true;
        },
        row);
}

void My_srtedit_vc::scroll_to_row(int row)
{
    if (row < 0 || row >= srt_edit_TableView->rowCount())
        return;
    srt_edit_TableView->scrollTo(srt_edit_TableView->model()->index(row, 0), QAbstractItemView::PositionAtCenter);
    srt_edit_TableView->clearSelection();
    srt_edit_TableView->selectRow(row);
}

void My_srtedit_vc::edit_selected_row()
{
    const auto rows = srt_edit_TableView->selectionModel()->selectedRows();
    if (rows.isEmpty())
        return;
    int first = rows.first().row();
    for (const auto& r : rows)
        first = std::min(first, r.row());
    log_line(QStringLiteral("编辑行 %1").arg(first));
    srt_edit_TableView->scrollTo(srt_edit_TableView->model()->index(first, 0));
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

void My_srtedit_vc::set_time_from_nowtime(int row, bool in_time)
{
    if (!my_ocr_vc)
        return;
    const MediaTime t = my_ocr_vc->nowtime;
    replace_shown_item(row, [&](const My_sub_ok& item) {
        return std::make_shared<const My_sub_ok>(in_time ? t : item.in_time, in_time ? item.out_time : t, item.text,
                                                 item.my_sub_list);
    });
}

void My_srtedit_vc::time_text_committed(int row, bool in_time, const QString& text)
{
    const MediaTime t = parse_srt_time(text);
    replace_shown_item(row, [&](const My_sub_ok& item) {
        return std::make_shared<const My_sub_ok>(in_time ? t : item.in_time, in_time ? item.out_time : t, item.text,
                                                 item.my_sub_list);
    });
}

void My_srtedit_vc::time_stepped(int row, bool in_time, double seconds)
{
    const MediaTime t = MediaTime::from_seconds(seconds, 600);
    if (in_time)
        log_line(QStringLiteral("入点 %1").arg(seconds));
    replace_shown_item(row, [&](const My_sub_ok& item) {
        return std::make_shared<const My_sub_ok>(in_time ? t : item.in_time, in_time ? item.out_time : t, item.text,
                                                 item.my_sub_list);
    });
}

void My_srtedit_vc::text_changed(int row, const QString& text)
{
    replace_shown_item(row, [&](const My_sub_ok& item) {
        return std::make_shared<const My_sub_ok>(item.in_time, item.out_time, text, item.my_sub_list);
    });
}

void My_srtedit_vc::add_click(int row)
{
    log_line(QStringLiteral("添加"));
    if (row < 0 || row >= shown_items_.size())
        return;
    edit_items(
        [&](std::optional<My_sub_ok_list_t>& list) {
            const qsizetype i = list ? position_of_shown(*list, row) : -1;
            if (i < 0)
                return false;
            list->insert(i + 1, empty_item());
            return true;
        },
        -1);
}

void My_srtedit_vc::add_click_fromMenu()
{
    const bool added = edit_items(
        [](std::optional<My_sub_ok_list_t>& list) {
            if (!list)
                list = My_sub_ok_list_t();
            list->append(empty_item());
            return true;
        },
        -1);
    if (!added && ls_my_ocr && ls_my_ocr->is_run_in_flight())
        show_error(editor_text("正在识别，识别完成后可以编辑字幕"));
}

void My_srtedit_vc::delete_click(int row)
{
    if (row < 0 || row >= shown_items_.size())
        return;
    edit_items(
        [&](std::optional<My_sub_ok_list_t>& list) {
            const qsizetype i = list ? position_of_shown(*list, row) : -1;
            if (i < 0)
                return false;
            list->removeAt(i);
            return true;
        },
        -1);
}

void My_srtedit_vc::seek_click(int row)
{
    log_line(QStringLiteral("点击 %1").arg(row));
    if (row < 0 || row >= shown_items_.size() || !my_ocr_vc || !my_ocr_vc->player())
        return;
    my_ocr_vc->player()->seek(shown_items_.at(row)->in_time);
}

void My_srtedit_vc::addSrtFile_action()
{
    if (importing_)
        return;
    const auto url = editor_panels().choose_srt_file(window());
    if (!url)
        return;
    // A large file is read and turned into items away from the main thread,
    // so the window keeps answering; the items are added back on it.
    importing_ = true;
    import_button->setEnabled(false);
    QPointer<My_srtedit_vc> self(this);
    import_queue_->async([self, file = *url] {
        const Subtitles subtitles = Subtitles::load_srt_file(file);
        log_line(QStringLiteral("读取字幕文件 ") + file.toLocalFile());
        std::optional<My_sub_ok_list_t> imported;
        const std::optional<QString> message = import_titles(imported, subtitles);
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
    import_button->setEnabled(!shown_running_);
    if (message) {
        show_error(*message);
        return;
    }
    if (!ls_my_ocr || !imported) {
        reload_table();
        return;
    }
    // The cues join the items in time order.
    const bool added = edit_items(
        [&](std::optional<My_sub_ok_list_t>& list) {
            if (!list)
                list = My_sub_ok_list_t();
            list->append(*imported);
            std::stable_sort(list->begin(), list->end(),
                             [](const My_sub_ok_ptr& a, const My_sub_ok_ptr& b) { return a->in_time < b->in_time; });
            return true;
        },
        -1);
    if (!added)
        show_error(editor_text("正在识别，识别完成后可以导入字幕"));
}

void My_srtedit_vc::ex_ButtonMenu_action()
{
    contextMenu_ex->clear();
    const std::pair<const char*, int> entries[] = {{"导出srt字幕", 1}, {"导出txt文本", 2}, {"拷贝srt字幕", 3}, {"拷贝txt文本", 4}};
    for (const auto& [title, op] : entries) {
        QAction* a = contextMenu_ex->addAction(editor_text(title));
        const int operation = op;
        QObject::connect(a, &QAction::triggered, this, [this, operation] { export_or_copy_text(operation); });
    }
    contextMenu_ex->popup(export_button->mapToGlobal(QPoint(0, export_button->height())));
}

void My_srtedit_vc::export_or_copy_text(int operation)
{
    const auto items = ls_my_ocr ? ls_my_ocr->my_sub_ok_list() : std::nullopt;
    const auto plain = make_plain_text(items);
    if (!ls_my_ocr || !plain) {
        show_error(editor_text("内容为空"));
        return;
    }
    switch (operation) {
    case 1:
        if (const auto url = editor_panels().choose_save_url(window(), QStringLiteral("srt"), task_name))
            write_export(*url, make_srt_text(items));
        break;
    case 2:
        if (const auto url = editor_panels().choose_save_url(window(), QStringLiteral("txt"), task_name))
            write_export(*url, plain);
        break;
    case 3:
    case 4: {
        const auto text = operation == 3 ? make_srt_text(items) : plain;
        if (!text)
            return;
        QGuiApplication::clipboard()->clear();
        QGuiApplication::clipboard()->setText(*text);
        editor_panels().notice(window(), editor_text("拷贝成功"));
        break;
    }
    default:
        break;
    }
}

void My_srtedit_vc::write_export(const QUrl& url, const std::optional<QString>& text)
{
    QString reason;
    if (save_text_file(url, text, &reason))
        return;
    editor_panels().alert(window(), QMessageBox::Warning, editor_text("导出失败"),
                          url.toLocalFile() + QLatin1Char('\n') + reason, editor_text("确定"));
}

void My_srtedit_vc::save_pr()
{
    if (!window())
        return;
    if (auto* host = dynamic_cast<TaskListHost*>(task_list_vc.data())) {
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
    const auto preview = my_ocr_vc->run_preview();
    if (!preview || !preview->sub)
        return;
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
