/*
 * Runs the welcome window: its widgets, the recent-projects table and each way into a project.
 * New, open and double-click each add the file to histoy_list and end in open_project_window.
 * open_existing_project sits between the panel or row and that call: it refuses files that fail to
 * load and keeps a copy of damaged ones first. Delete or Backspace removes the selected recent
 * rows, whether the table or the window has the key. Panels, alerts and the project window all go
 * through the welcome seams.
 */
#include "projects/welcome/WelcomeViewController.h"

#include "platform/stdout_log.h"
#include "projects/project_file.h"
#include "projects/welcome/Histoy_list_CustomCell.h"
#include "projects/welcome/welcome_seams.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Looks up the Chinese source text in the "Localizable" context; without a translation the text
// comes back unchanged.
QString tr_text(const char* chinese) { return QCoreApplication::translate("Localizable", chinese); }

bool is_delete_key(const QKeyEvent* e) { return e->key() == Qt::Key_Backspace || e->key() == Qt::Key_Delete; }

// A new project's file always carries the project extension.
QUrl with_project_extension(const QUrl& url)
{
    const QString path = url.toLocalFile();
    // The suffix comparison is case-sensitive: "a.KIVOCR" becomes "a.KIVOCR.kivocr".
    if (QFileInfo(path).suffix() == QLatin1String("kivocr"))
        return url;
    return QUrl::fromLocalFile(path + QStringLiteral(".kivocr"));
}

} // namespace

WelcomeViewController::WelcomeViewController(QWidget* parent)
    : QWidget(parent), v_NSTextField(new QLabel(this)), logoNSImageView(new QLabel(this)),
      list_NSTableView(new QTableWidget(0, 1, this)), v_line(new QFrame(this)),
      new_project_button(new QPushButton(tr_text("新建项目"), this)),
      open_project_button(new QPushButton(tr_text("打开项目"), this))
{
    // Uses "KIV_OCR" when no application name is set.
    setWindowTitle(QCoreApplication::applicationName().isEmpty() ? QStringLiteral("KIV_OCR")
                                                                 : QCoreApplication::applicationName());

    QIcon icon = QApplication::windowIcon();
    // A standard desktop icon is used when the application has no window icon.
    if (icon.isNull())
        icon = style()->standardIcon(QStyle::SP_DesktopIcon);
    logoNSImageView->setPixmap(icon.pixmap(96, 96));
    logoNSImageView->setAlignment(Qt::AlignCenter);
    v_NSTextField->setText(QStringLiteral("KIV_OCR %1").arg(QCoreApplication::applicationVersion()));
    v_NSTextField->setAlignment(Qt::AlignCenter);
    QFont title = v_NSTextField->font();
    title.setPointSizeF(title.pointSizeF() * 1.4);
    title.setBold(true);
    v_NSTextField->setFont(title);

    list_NSTableView->setObjectName(QStringLiteral("column01"));
    list_NSTableView->horizontalHeader()->hide();
    list_NSTableView->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    list_NSTableView->verticalHeader()->hide();
    list_NSTableView->verticalHeader()->setDefaultSectionSize(48);
    list_NSTableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_NSTableView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list_NSTableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_NSTableView->setShowGrid(false);
    // The filter sees the table's key presses before the table handles them, so Delete reaches
    // delete_recent_rows while the table has focus.
    list_NSTableView->installEventFilter(this);
    // The double-clicked cell itself is ignored; tableViewDoubleClick opens from the selection.
    connect(list_NSTableView, &QTableWidget::cellDoubleClicked, this, [this] { tableViewDoubleClick(); });

    v_line->setFrameShape(QFrame::VLine);
    v_line->setFrameShadow(QFrame::Sunken);

    connect(new_project_button, &QPushButton::clicked, this, &WelcomeViewController::create_new_pr);
    connect(open_project_button, &QPushButton::clicked, this, &WelcomeViewController::open_pr);

    auto* left = new QVBoxLayout;
    left->addStretch(1);
    left->addWidget(logoNSImageView);
    left->addWidget(v_NSTextField);
    left->addSpacing(16);
    left->addWidget(new_project_button);
    left->addWidget(open_project_button);
    left->addStretch(1);
    auto* layout = new QHBoxLayout(this);
    layout->addLayout(left, 2);
    layout->addWidget(v_line);
    layout->addWidget(list_NSTableView, 3);
    resize(720, 440);

    // The history is loaded before reload_table, so the first display shows the saved list.
    histoy_list.load_history();
    reload_table();
}

void WelcomeViewController::reload_table()
{
    list_NSTableView->clearSelection();
    // Setting the count to zero first removes every old item and cell widget before the rows are
    // rebuilt.
    list_NSTableView->setRowCount(0);
    list_NSTableView->setRowCount(int(histoy_list.list_obj.size()));
    for (int row = 0; row < list_NSTableView->rowCount(); ++row) {
        const Histoy_list_obj_ptr& entry = histoy_list.list_obj.at(row);
        auto* item = new QTableWidgetItem;
        item->setToolTip(entry->shown_path());
        list_NSTableView->setItem(row, 0, item);
        // The cell is made without a parent; setCellWidget gives it to the table.
        auto* cell = new Histoy_list_CustomCell;
        cell->setObjectName(QStringLiteral("column_cell_01"));
        cell->nameText->setText(entry->name);
        cell->urlText->setText(entry->shown_path());
        list_NSTableView->setCellWidget(row, 0, cell);
    }
    // The divider is hidden while the list is empty.
    v_line->setHidden(histoy_list.list_obj.isEmpty());
}

void WelcomeViewController::create_new_pr() { show_new_project_panel(); }

void WelcomeViewController::open_pr() { show_open_project_panel(); }

void WelcomeViewController::show_new_project_panel()
{
    const auto chosen = welcome::present_panel(this, welcome::PanelKind::new_project);
    // Cancelling the panel, or choosing a URL that is not a local file, does nothing.
    if (!chosen || !chosen->isLocalFile())
        return;
    const QUrl url = with_project_extension(*chosen);
    // An empty file is a new project; the project window writes it whole later.
    QFile file(url.toLocalFile());
    // A failed create is only logged: the entry is still added and the project window still opens
    // on the URL.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        log_line(QStringLiteral("工程文件存储发生错误 ") + file.errorString());
    file.close();
    histoy_list.add_url(url);
    open_project_window(url, nullptr);
}

void WelcomeViewController::show_open_project_panel()
{
    const auto chosen = welcome::present_panel(this, welcome::PanelKind::open_project);
    if (!chosen || !chosen->isLocalFile())
        return;
    log_line(chosen->toLocalFile());
    open_existing_project(*chosen);
}

bool WelcomeViewController::open_existing_project(const QUrl& url)
{
    const ProjectLoad load = load_project_file(url);
    if (!load.ok()) {
        // Opening it as an empty project would let the next save write over
        // the file: report it and open nothing.
        log_line(QStringLiteral("工程文件读取失败 ") + load.error);
        welcome::present_alert(this, tr_text("无法打开这个工程文件"), url.toLocalFile() + "\n\n" + load.error);
        return false;
    }
    // A damaged file opens only after keep_damaged_original returns the copy's path. The alert
    // then lists the unreadable parts and names the copy.
    if (load.damaged) {
        // Saving writes the project whole: the damaged original is kept
        // beside it first, or nothing opens.
        QString why;
        const auto copy = keep_damaged_original(url, &why);
        if (!copy) {
            log_line(QStringLiteral("工程文件备份失败 ") + why);
            welcome::present_alert(this, tr_text("这个工程文件已损坏，也无法在它旁边保存一份原件，所以不打开它"),
                                   url.toLocalFile() + "\n\n" + why);
            return false;
        }
        welcome::present_alert(this, tr_text("这个工程文件已损坏，以下内容无法读取"),
                               load.unreadable_parts.join('\n') + "\n\n" + tr_text("原文件已另存为：") + *copy);
    }
    histoy_list.add_url(url);
    // Only the loaded outcome passes its root. Any other successful outcome opens the window with
    // no tasks, as for a new project.
    open_project_window(url, load.outcome == ProjectLoad::Outcome::loaded ? load.root : nullptr);
    return true;
}

void WelcomeViewController::open_project_window(const QUrl& url, const Save_all_task_obj_ptr& project)
{
    // The media files are read by the project window once its rows show.
    const QList<Run_task_obj_ptr> tasks = project ? restore_task_shells(*project) : QList<Run_task_obj_ptr>{};
    welcome::open_project(url, tasks);
    // Closing after the handover also deletes this window when WA_DeleteOnClose is set, as
    // show_welcome_window sets it.
    close();
}

void WelcomeViewController::tableViewDoubleClick()
{
    const QModelIndexList selected = list_NSTableView->selectionModel()->selectedRows();
    if (selected.isEmpty())
        return;
    // With several rows selected, the lowest row number opens: rows 4 and 2 selected opens row 2.
    const int row = std::min_element(selected.begin(), selected.end(),
                                     [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); })
                        ->row();
    // Skips a selected row that lies past the end of the list.
    if (row >= histoy_list.list_obj.size())
        return;
    const Histoy_list_obj_ptr entry = histoy_list.list_obj.at(row);
    log_line(entry->name);
    // An entry without a URL only logs its name.
    if (!entry->url)
        return;
    // An existing file opens. A missing one has its entry removed and the table rebuilt, and
    // nothing opens.
    if (QFileInfo::exists(entry->url->toLocalFile())) {
        open_existing_project(*entry->url);
        return;
    }
    histoy_list.remove_rows({row});
    reload_table();
    log_line(QStringLiteral("文件丢失"));
}

void WelcomeViewController::delete_recent_rows()
{
    QList<qsizetype> rows;
    for (const QModelIndex& i : list_NSTableView->selectionModel()->selectedRows())
        rows.append(i.row());
    if (rows.isEmpty())
        return;
    histoy_list.remove_rows(rows);
    reload_table();
}

void WelcomeViewController::keyPressEvent(QKeyEvent* event)
{
    // Backspace and Delete both remove the selected rows; other keys go to QWidget.
    if (is_delete_key(event)) {
        delete_recent_rows();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool WelcomeViewController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == list_NSTableView && event->type() == QEvent::KeyPress
        && is_delete_key(static_cast<QKeyEvent*>(event))) {
        delete_recent_rows();
        // Returning true keeps the table from handling the key itself.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}
