#include "editor/My_srtedit_vc.h"

#include "editor/My_OCRViewController.h"
#include "editor/editor_panels.h"
#include "platform/stdout_log.h"
#include "projects/tasklist/task_list_host.h"
#include "recognition/My_video_subORC.h"
#include "recognition/srt_output.h"
#include "recognition/srt_reader.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace {
constexpr int kRowHeight = 118;
constexpr double kMaxStepperSeconds = 1e7;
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
        auto* s = new QDoubleSpinBox(this);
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
    bar->addWidget(import_button);
    bar->addWidget(export_button);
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
    QAction* add = contextMenu->addAction(editor_text("添加字幕块"));
    QObject::connect(add, &QAction::triggered, this, [this] { add_click_fromMenu(); });
    srt_edit_TableView->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(srt_edit_TableView, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        const auto items = ls_my_ocr ? ls_my_ocr->my_sub_ok_list() : std::nullopt;
        if (!items || items->isEmpty())
            contextMenu->popup(srt_edit_TableView->viewport()->mapToGlobal(pos));
    });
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
    const auto items = ls_my_ocr ? ls_my_ocr->my_sub_ok_list() : std::nullopt;
    if (!items || row < 0 || row >= items->size())
        return;
    const My_sub_ok_ptr& item = items->at(row);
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
}

void My_srtedit_vc::reload_table()
{
    const auto items = ls_my_ocr ? ls_my_ocr->my_sub_ok_list() : std::nullopt;
    const int n = items ? int(items->size()) : 0;
    const int old = srt_edit_TableView->rowCount();
    srt_edit_TableView->setRowCount(n);
    for (int r = old; r < n; ++r)
        srt_edit_TableView->setCellWidget(r, 0, make_cell());
    for (int r = 0; r < n; ++r)
        fill_cell(cell_at(r), r);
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
    const auto items = ls_my_ocr ? ls_my_ocr->my_sub_ok_list() : std::nullopt;
    if (!items || row < 0 || row >= items->size())
        return;
    (in_time ? items->at(row)->in_time : items->at(row)->out_time) = t;
    if (CustomCell_srtedit* cell = cell_at(row))
        (in_time ? cell->in_timeNSTextField : cell->out_timeNSTextField)->setText(srt_time_of(t));
}

void My_srtedit_vc::time_text_committed(int row, bool in_time, const QString& text)
{
    const MediaTime t = parse_srt_time(text);
    const auto items = ls_my_ocr ? ls_my_ocr->my_sub_ok_list() : std::nullopt;
    if (items && row >= 0 && row < items->size())
        (in_time ? items->at(row)->in_time : items->at(row)->out_time) = t;
    reload_table();
}

void My_srtedit_vc::time_stepped(int row, bool in_time, double seconds)
{
    const MediaTime t = MediaTime::from_seconds(seconds, 600);
    if (in_time)
        log_line(QStringLiteral("入点 %1").arg(seconds));
    const auto items = ls_my_ocr ? ls_my_ocr->my_sub_ok_list() : std::nullopt;
    if (items && row >= 0 && row < items->size())
        (in_time ? items->at(row)->in_time : items->at(row)->out_time) = t;
    reload_table();
}

void My_srtedit_vc::text_changed(int row, const QString& text)
{
    const auto items = ls_my_ocr ? ls_my_ocr->my_sub_ok_list() : std::nullopt;
    if (items && row >= 0 && row < items->size())
        items->at(row)->text = text;
}

static My_sub_ok_ptr empty_item()
{
    return std::make_shared<My_sub_ok>(MediaTime::zero(), MediaTime::zero(), QString(), my_sub_list_t());
}

void My_srtedit_vc::add_click(int row)
{
    log_line(QStringLiteral("添加"));
    if (!ls_my_ocr)
        return;
    auto items = ls_my_ocr->my_sub_ok_list();
    if (!items || row < 0 || row >= items->size())
        return;
    items->insert(row + 1, empty_item());
    ls_my_ocr->set_my_sub_ok_list(std::move(items));
    reload_table();
}

void My_srtedit_vc::add_click_fromMenu()
{
    if (!ls_my_ocr)
        return;
    auto items = ls_my_ocr->my_sub_ok_list();
    if (!items)
        items = My_sub_ok_list_t();
    items->append(empty_item());
    ls_my_ocr->set_my_sub_ok_list(std::move(items));
    reload_table();
}

void My_srtedit_vc::delete_click(int row)
{
    if (!ls_my_ocr)
        return;
    auto items = ls_my_ocr->my_sub_ok_list();
    if (!items || row < 0 || row >= items->size())
        return;
    items->removeAt(row);
    ls_my_ocr->set_my_sub_ok_list(std::move(items));
    reload_table();
}

void My_srtedit_vc::seek_click(int row)
{
    log_line(QStringLiteral("点击 %1").arg(row));
    const auto items = ls_my_ocr ? ls_my_ocr->my_sub_ok_list() : std::nullopt;
    if (!items || row < 0 || row >= items->size() || !my_ocr_vc || !my_ocr_vc->player())
        return;
    my_ocr_vc->player()->seek(items->at(row)->in_time);
}

void My_srtedit_vc::addSrtFile_action()
{
    const auto url = editor_panels().choose_srt_file(window());
    if (!url)
        return;
    const Subtitles subtitles = Subtitles::load_srt_file(*url);
    log_line(QStringLiteral("读取字幕文件 ") + url->toLocalFile());
    if (ls_my_ocr) {
        auto items = ls_my_ocr->my_sub_ok_list();
        if (const auto message = import_titles(items, subtitles)) {
            show_error(*message);
            return;
        }
        ls_my_ocr->set_my_sub_ok_list(std::move(items));
    }
    QPointer<My_srtedit_vc> self(this);
    dispatch::main_async([self] {
        if (self)
            self->reload_table();
    });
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
        if (const auto url = editor_panels().choose_save_url(window(), QStringLiteral("srt")))
            save_text_file(*url, make_srt_text(items));
        break;
    case 2:
        if (const auto url = editor_panels().choose_save_url(window(), QStringLiteral("txt")))
            save_text_file(*url, plain);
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

void My_srtedit_vc::save_pr()
{
    if (!window() || !task_list_vc)
        return;
    if (auto* host = dynamic_cast<TaskListHost*>(task_list_vc.data()))
        host->save_project(window());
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
