// The task table: cells, the context menu and the actions on rows.
#include "projects/tasklist/My_task_list_NSViewController.h"

#include "platform/stdout_log.h"
#include "projects/tasklist/CustomCell.h"
#include "projects/tasklist/TaskTableModel.h"
#include "projects/tasklist/task_list_presenter.h"
#include "projects/tasklist/task_table_texts.h"
#include "recognition/srt_output.h"

#include <QApplication>
#include <QColorDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QIcon>
#include <QMimeDatabase>
#include <QPainter>
#include <QStyle>
#include <QCoreApplication>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace {
// Looks the text up in the "Localizable" translation context; with no translation loaded, Qt
// returns the text as given.
QString tr_l(const char* text)
{
    return QCoreApplication::translate("Localizable", text);
}

// A file without a picture (audio only, unreadable) shows its icon: a sound
// icon for sound, else the desktop's icon for its type, else the style's.
QPixmap file_icon(const QUrl& file, const QSize& box)
{
    const QFileInfo info(file.toLocalFile());
    const QMimeType type = QMimeDatabase().mimeTypeForFile(info);
    // A sound file shows sound: the desktop's generic file icon is a blank
    // page wherever no icon theme knows the type.
    QIcon icon = type.name().startsWith("audio/") ? QApplication::style()->standardIcon(QStyle::SP_MediaVolume)
                                                  : QIcon::fromTheme(type.iconName());
    if (icon.isNull())
        icon = QFileIconProvider().icon(info);
    if (icon.isNull())
        icon = QApplication::style()->standardIcon(QStyle::SP_FileIcon);
    // The icon is drawn square, sized to the box's shorter edge: a 120×68 box asks for a 68×68
    // pixmap and places it at x = (120 − 68) / 2 = 26, y = 0.
    const int side = std::min(box.width(), box.height());
    QPixmap pixmap = icon.pixmap(side, side);
    // Centred in the thumbnail's box, which stretches what it shows.
    QPixmap framed(box);
    // Transparent, so the margins beside the icon show the cell behind them.
    framed.fill(Qt::transparent);
    QPainter painter(&framed);
    painter.drawPixmap((box.width() - pixmap.width()) / 2, (box.height() - pixmap.height()) / 2, pixmap);
    return framed;
}

// Writes one task's values into its row's cell. It builds a signature of everything shown and
// returns early when that matches the cell's stored one; otherwise it updates each widget. A task
// without a job gets status -1, 0 percent and no status text, and its duration and status fields
// keep what they showed before.
void fill_cell(CustomCell& cell, int row, const Run_task_obj& task, const My_Image& images)
{
    const auto& job = task.out_Ex;
    const qint64 status = job ? job->status() : -1;
    // The progress is scaled by 100 and truncated, so 0.456 shows as 45.
    const int percent = job ? int(job->out_progress() * 100) : 0;
    const StatusTextAndIcon shown = job ? status_text_and_icon(*job, images) : StatusTextAndIcon{};
    // A job without a tag colour gets a fully transparent colour, so the tag view's background
    // shows nothing.
    const QColor tag = job && job->tagColor() ? *job->tagColor() : QColor(0, 0, 0, 0);
    // Everything the row shows: a row whose task and job have not moved is
    // left alone (a table of hundreds of rows is filled on every progress step).
    const QString signature = QStringList{QString::number(row), task.name,
                                          job ? display_time_of(job->raw_duration()) : QString(), task.info,
                                          task.mediaType, QString::number(status), QString::number(percent), shown.text,
                                          task.is_have_rawfile ? "1" : "0", task.media_known ? "1" : "0",
                                          tag.name(QColor::HexArgb),
                                          QString::number(task.thumbnail.cacheKey()),
                                          QString::number(shown.icon ? shown.icon->cacheKey() : 0)}
                                  .join(QChar(0x1f));
    if (cell.signature == signature)
        return;
    cell.signature = signature;
    // The buttons report this row. The row is part of the signature, so a task that moves to
    // another row always gets its tag rewritten.
    cell.tag = row;
    cell.name_textfield->setText(task.name);
    if (job)
        cell.duration_info_textfield->setText(display_time_of(job->raw_duration()));
    if (!task.media_known) {
        // The file has not been read yet: nothing to show in its place.
        cell.thumbnail_key = 0;
        cell.t_Imageview->clear();
    } else if (cell.thumbnail_key != task.thumbnail.cacheKey() || cell.t_Imageview->pixmap().isNull()) {
        cell.thumbnail_key = task.thumbnail.cacheKey();
        cell.t_Imageview->setPixmap(task.thumbnail.isNull() ? file_icon(task.in_file_obj, cell.t_Imageview->size())
                                                            : QPixmap::fromImage(task.thumbnail));
    }
    cell.raw_info_textfield->setText(task.info);
    cell.mediaType_textfield->setText(task.mediaType);
    // The bar shows only while exporting or cancelled; its value is kept current even while
    // hidden.
    cell.zt_progress->setHidden(!(status == status_exporting || status == status_cancelled));
    cell.zt_progress->setValue(percent);
    if (job) {
        cell.zt_textfield->setText(shown.text);
        cell.zt_textfield->setToolTip(shown.text);
        const qint64 icon_key = shown.icon ? shown.icon->cacheKey() : 0;
        // The status image is converted to a pixmap only when a different image, or none, is
        // shown.
        if (cell.icon_key != icon_key) {
            cell.icon_key = icon_key;
            cell.st_image->setPixmap(shown.icon ? QPixmap::fromImage(*shown.icon) : QPixmap());
        }
    }
    // The link button shows only for a task that has no raw file.
    cell.link_file_button->setHidden(task.is_have_rawfile);
    // A widget's palette comes back as a copy, so the copy is changed and set back.
    QPalette palette = cell.cocleView->palette();
    palette.setColor(QPalette::Window, tag);
    cell.cocleView->setPalette(palette);
    cell.cocleView->update();
}
// The least height of a row in pixels; a row grows past it to its cell's size hint.
constexpr int kRowHeight = 84;
// Cells made in one turn of the event loop: a screenful, so that a project of
// hundreds of tasks shows its first rows at once and makes the others in
// short steps while the window keeps answering.
constexpr int kCellsPerTurn = 12;
} // namespace

// Hands the current tasks to the model, then walks the rows, refilling cells that exist and making
// the missing ones, at most kCellsPerTurn per call. When that limit is reached and another row
// still lacks a cell, the walk stops, and one zero-delay rerun is queued to carry on. For example,
// 40 new tasks take four turns: 12, 12, 12 and 4 cells. Rows past the stop are not refilled until
// a rerun reaches them.
void My_task_list_NSViewController::reload_table()
{
    const auto list = items();
    model_->set_tasks(list);
    int made = 0;
    for (int row = 0; row < list.size(); ++row) {
        const QModelIndex index = model_->index(row, 0);
        auto* cell = qobject_cast<CustomCell*>(tableView->indexWidget(index));
        if (!cell && made == kCellsPerTurn) {
            // std::exchange sets the flag and returns its old value, so only the first call to hit
            // the limit queues a timer. The timer clears the flag before reloading, so that run
            // can queue the next step.
            if (!std::exchange(cells_pending_, true)) {
                // With this as the context object, Qt drops the queued call if the controller is
                // destroyed first.
                QTimer::singleShot(0, this, [this] {
                    cells_pending_ = false;
                    reload_table();
                });
            }
            break;
        }
        if (!cell) {
            ++made;
            cell = new CustomCell;
            // The buttons read their row from the cell's tag when pressed.
            connect(cell->open_editor_button, &QPushButton::clicked, this, [this, cell] { click(cell->tag); });
            connect(cell->link_file_button, &QPushButton::clicked, this, [this, cell] { click_link(cell->tag); });
            tableView->setIndexWidget(index, cell);
            // In its row at once: the table places it only at its next
            // layout, and cells are made while the window paints.
            cell->setGeometry(tableView->visualRect(index));
        }
        fill_cell(*cell, row, *list[row], my_image);
        // Tall enough for everything the cell shows (a description grows by a
        // line or two once a task has settings).
        const int height = std::max(kRowHeight, cell->sizeHint().height());
        // The height is set only when it changed, to avoid a relayout on every refresh.
        if (tableView->rowHeight(row) != height)
            tableView->setRowHeight(row, height);
    }
}

// Null for a row whose cell is not made yet, or for a row outside the model, whose index is
// invalid.
CustomCell* My_task_list_NSViewController::cell_at(int row) const
{
    return qobject_cast<CustomCell*>(tableView->indexWidget(model_->index(row, 0)));
}

// The selected rows in ascending order, with the clicked row appended once if it is not among
// them. A selection of {5, 2} clicked on 7 gives [2, 5, 7]; clicked on 5 it gives [2, 5].
QList<int> My_task_list_NSViewController::target_rows() const
{
    QList<int> rows;
    for (const QModelIndex& i : tableView->selectionModel()->selectedRows())
        rows << i.row();
    std::sort(rows.begin(), rows.end());
    if (clicked_row >= 0 && !rows.contains(clicked_row))
        rows << clicked_row;
    return rows;
}

QMenu* My_task_list_NSViewController::build_task_context_menu(const QPoint& table_pos)
{
    // Only the height of the point counts; below the last row rowAt gives -1, and no menu is
    // built.
    const int row = tableView->rowAt(table_pos.y());
    if (row < 0)
        return nullptr;
    // The menu's handlers act on this row once an action is chosen.
    clicked_row = row;
    // At most one such menu is kept as a child: the last one, found by its object name, is
    // scheduled for deletion rather than deleted at once.
    QMenu* old = findChild<QMenu*>(QStringLiteral("task_context_menu"), Qt::FindDirectChildrenOnly);
    if (old)
        old->deleteLater();
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("task_context_menu"));
    // Each action runs its handler with this as context, so the actions stop calling into a
    // controller that is gone.
    menu->addAction(tr_l("在文件管理器中显示源文件"), this, [this] { tableViewShowSrtItemClicked(); });
    menu->addAction(tr_l("在文件管理器中显示输出文件"), this, [this] { tableViewShowXmlItemClicked(); });
    menu->addSeparator();
    menu->addAction(tr_l("打开编辑器"), this, [this] { tableView_open_editor_ItemClicked(); });
    menu->addAction(tr_l("设置标签颜色"), this, [this] { tableView_setTagC_ItemClicked(); });
    menu->addSeparator();
    menu->addAction(tr_l("拷贝设置属性"), this, [this] { tableView_Paste_cropProperty(); });
    menu->addAction(tr_l("粘贴设置属性"), this, [this] { tableView_stickup_cropProperty(); });
    menu->addSeparator();
    menu->addAction(tr_l("重置"), this, [this] { tableView_reset_state_ItemClicked(); });
    menu->addAction(tr_l("仅重置状态"), this, [this] { tableView_only_reset_state_ItemClicked(); });
    menu->addAction(tr_l("状态设置完成"), this, [this] { tableView_reset_state_ok(); });
    menu->addSeparator();
    menu->addAction(tr_l("导出srt字幕"), this, [this] { tableView_export_srt_ItemClicked(); });
    menu->addAction(tr_l("导出txt文本"), this, [this] { tableView_export_txt_ItemClicked(); });
    return menu;
}

void My_task_list_NSViewController::tableViewShowSrtItemClicked()
{
    // The list is read again and the row bounds-checked, since tasks may have changed since the
    // menu was built.
    const auto list = items();
    if (clicked_row < 0 || clicked_row >= list.size())
        return;
    task_list_presenter().reveal(list[clicked_row]->in_file_obj);
}

void My_task_list_NSViewController::tableViewShowXmlItemClicked()
{
    const auto list = items();
    // Nothing happens for a task with no job, and nothing for an output that is missing or not a
    // local file.
    if (clicked_row < 0 || clicked_row >= list.size() || !list[clicked_row]->out_Ex)
        return;
    const auto out = list[clicked_row]->out_Ex->out_url_obj();
    if (out && out->isLocalFile())
        task_list_presenter().reveal(*out);
}

void My_task_list_NSViewController::tableView_open_editor_ItemClicked()
{
    const auto list = items();
    if (clicked_row < 0 || clicked_row >= list.size())
        return;
    open_editor_window(list[clicked_row]);
}

void My_task_list_NSViewController::tableView_setTagC_ItemClicked()
{
    if (clicked_row < 0)
        return;
    // The panel is made once and reused. It has no buttons, so every colour picked is applied at
    // once through currentColorChanged, and the alpha channel lets a tag be cleared to
    // transparent.
    if (!colour_panel_) {
        colour_panel_ = new QColorDialog(this);
        colour_panel_->setWindowFlag(Qt::Window);
        colour_panel_->setOption(QColorDialog::ShowAlphaChannel);
        colour_panel_->setOption(QColorDialog::NoButtons);
        QColorDialog* panel = colour_panel_;
        connect(panel, &QColorDialog::currentColorChanged, this, [this, panel] { setTagColorWithSender(panel); });
    }
    // setTagColorWithSender reads this property to learn which row to colour; it is rewritten on
    // each show, so the panel follows the last clicked row.
    colour_panel_->setProperty("kiv_row", clicked_row);
    colour_panel_->show();
    colour_panel_->raise();
}

// Applies one of three state changes to each target row. 0 resets the whole job, 1 resets only its
// status, cancel flag and log time, and any other value marks it completed. Nothing happens when
// no row was clicked, even with a selection.
void My_task_list_NSViewController::reset_rows(int how)
{
    // Every selected row in ascending order, then the clicked row once more.
    QList<int> rows;
    for (const QModelIndex& i : tableView->selectionModel()->selectedRows())
        rows << i.row();
    std::sort(rows.begin(), rows.end());
    if (clicked_row < 0)
        return;
    rows << clicked_row;
    for (int row : rows) {
        // Read again for each row, as the previous row's reload may have changed the list.
        const auto list = items();
        if (row < 0 || row >= list.size())
            continue;
        const Run_task_obj_ptr& task = list[row];
        const auto& job = task->out_Ex;
        switch (how) {
        case 0: // reset
            if (job)
                job->reset_job();
            {
                // The lock covers only the state change; the job's own calls run outside it.
                QMutexLocker lock(&items_mutex_);
                apply_task_state(*task, EnumState::read());
            }
            break;
        case 1: // state only
            if (job) {
                job->set_status(status_unknown);
                job->set_is_cancelled(false);
            }
            {
                QMutexLocker lock(&items_mutex_);
                apply_task_state(*task, EnumState::read());
            }
            if (job)
                job->set_log_nowtime(MediaTime::zero());
            break;
        default: // finished
            if (job)
                job->set_status(status_completed);
            {
                QMutexLocker lock(&items_mutex_);
                apply_task_state(*task, EnumState::carry_out());
            }
            break;
        }
        // Reloading after each row shows each change as it is made.
        reload_table();
    }
}

void My_task_list_NSViewController::tableView_reset_state_ItemClicked()
{
    reset_rows(0);
}

void My_task_list_NSViewController::tableView_only_reset_state_ItemClicked()
{
    reset_rows(1);
}

void My_task_list_NSViewController::tableView_reset_state_ok()
{
    reset_rows(2);
}

// Removes the clicked row's task only, whatever else is selected.
void My_task_list_NSViewController::tableViewDeleteItemClicked()
{
    const auto list = items();
    if (clicked_row < 0 || clicked_row >= list.size())
        return;
    remove_tasks({list[clicked_row]});
    reload_table();
}
