// The output folder, saving the project and exporting finished tasks.
#include "projects/tasklist/My_task_list_NSViewController.h"

#include "projects/tasklist/folder_bookmark.h"
#include "platform/stdout_log.h"
#include "platform/user_defaults.h"
#include "projects/Save_all_task_obj.h"
#include "projects/project_file.h"
#include "projects/write_failure_reason.h"
#include "projects/tasklist/general_settings_keys.h"
#include "projects/tasklist/task_list_presenter.h"
#include "recognition/srt_output.h"

#include <QCoreApplication>
#include <QFile>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QMenu>
#include <QMessageBox>
#include <QIcon>
#include <QStyle>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextImageFormat>
#include <QPushButton>

#include <utility>

#include <algorithm>

namespace {
QString tr_l(const char* text)
{
    return QCoreApplication::translate("Localizable", text);
}

// Falls back to KIV_OCR when the application has no name set.
QString bundle_name()
{
    const QString name = QCoreApplication::applicationName();
    return name.isEmpty() ? QStringLiteral("KIV_OCR") : name;
}

// Modal information box with a single OK button.
void info_alert(QWidget* parent, const QString& message, const QString& informative)
{
    QMessageBox box(parent);
    box.setIcon(QMessageBox::Information);
    box.setText(message);
    box.setInformativeText(informative);
    box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    task_list_presenter().run_alert(box);
}

// srt gives subtitle text and any other kind gives plain text. A nullopt from the maker means
// there is nothing to write.
std::optional<QString> text_of(const My_video_subORC& job, My_task_list_NSViewController::ExportKind kind)
{
    return kind == My_task_list_NSViewController::ExportKind::srt ? make_srt_text(job.my_sub_ok_list())
                                                                  : make_plain_text(job.my_sub_ok_list());
}

QString extension_of(My_task_list_NSViewController::ExportKind kind)
{
    return kind == My_task_list_NSViewController::ExportKind::srt ? QStringLiteral("srt") : QStringLiteral("txt");
}
} // namespace

// Returns the stored output folder, or nullopt when no bookmark is stored, it cannot be resolved
// or it is stale; each of these cases only logs.
std::optional<QUrl> My_task_list_NSViewController::restore_output_folder()
{
    const auto data = user_defaults::data_for(general_settings_keys::output_folder_bookmark);
    if (!data || data->isEmpty()) {
        log_line(QStringLiteral("Error retrieving persistent bookmark data."));
        return std::nullopt;
    }
    QString error;
    const auto resolved = folder_bookmark::resolve(*data, &error);
    if (!resolved) {
        log_line(QStringLiteral("Error resolving bookmark: ") + error);
        return std::nullopt;
    }
    if (resolved->stale) {
        log_line(QStringLiteral("The bookmark is outdated and needs to be regenerated."));
        return std::nullopt;
    }
    return resolved->url;
}

// Uses Movies/<application name> under the home folder and creates it when missing. The folder
// becomes the output either way; a failed creation is only logged.
void My_task_list_NSViewController::make_default_output_folder()
{
    const QString name = bundle_name();
    log_line(QStringLiteral("文件名称 ") + name);
    const QString path = QDir(QDir::homePath()).filePath(QStringLiteral("Movies/") + name);
    if (!QFileInfo::exists(path) && !QDir().mkpath(path))
        log_line(QStringLiteral("cannot create the folder ") + path);
    set_output_folder(QUrl::fromLocalFile(path));
}

void My_task_list_NSViewController::out_path_ac()
{
    OpenPanelRequest request;
    request.files = false;
    request.folders = true;
    const QList<QUrl> urls = task_list_presenter().open_panel(this, request);
    if (urls.size() != 1)
        return;
    const QUrl url = urls.first();
    if (url.toString() == QStringLiteral("file:///") || QDir(url.toLocalFile()).isRoot())
        return;
    userSelectedFolderURL = url;
    save_folder_bookmark();
    set_output_folder(url);
}

// Stores a bookmark of userSelectedFolderURL in the user defaults. An empty bookmark means
// creation failed, and then nothing is stored.
void My_task_list_NSViewController::save_folder_bookmark()
{
    if (!userSelectedFolderURL) {
        log_line(QStringLiteral("ERROR: You cannot bookmark a URL that is nil"));
        return;
    }
    QString error;
    const QByteArray data = folder_bookmark::create(*userSelectedFolderURL, &error);
    if (data.isEmpty()) {
        log_line(QStringLiteral("Could not create a bookmark because: ") + error);
        return;
    }
    user_defaults::set_value(general_settings_keys::output_folder_bookmark, data);
}

// Shows the output folder in the system file browser; an empty URL does nothing.
void My_task_list_NSViewController::open_outpath()
{
    const QUrl folder = output_folder();
    if (folder.isEmpty())
        return;
    log_line(folder.toString());
    task_list_presenter().reveal(folder);
}

void My_task_list_NSViewController::save_test()
{
    save_project(window());
}

// Saves to the project's own file, if it has one, as a user save rather than an auto-save, so it
// goes through even while the close question is open. Success shows a sheet that closes itself
// after two seconds; failure shows the reason in a modal box.
void My_task_list_NSViewController::save_project(QWidget* window)
{
    if (!save_pr_url)
        return;
    const QUrl url = *save_pr_url;
    QString why;
    if (write_project_file(url, false, &why)) {
        log_line(QStringLiteral("保存成功"));
        auto* box = new QMessageBox(window ? window : this);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setIcon(QMessageBox::Information);
        box->setText(tr_l("保存成功"));
        box->setInformativeText(url.toLocalFile() + "\n\n 2" + tr_l("秒后自动关闭提示窗口"));
        box->addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
        task_list_presenter().show_sheet(*box);
        // Keeps the timer from touching a box the user already closed and so deleted.
        QPointer<QMessageBox> guard(box);
        dispatch::main_after(std::chrono::milliseconds(2000), [guard] {
            if (guard)
                guard->close();
        });
    } else {
        log_line(QStringLiteral("保存失败"));
        info_alert(this, tr_l("保存失败"), url.toLocalFile() + "\n\n" + why);
    }
}

// Compares raw pointers, so it tells whether this exact job object still belongs to a listed task.
bool My_task_list_NSViewController::holds_job(const My_video_subORC* job) const
{
    const QList<Run_task_obj_ptr> tasks = items();
    return std::any_of(tasks.begin(), tasks.end(), [job](const Run_task_obj_ptr& t) { return t && t->out_Ex.get() == job; });
}

// Writes a copy to a newly chosen file through save_project_file directly. save_pr_url and
// saved_state_ stay as they were, so the unsaved-changes check still refers to the project's own
// file.
void My_task_list_NSViewController::save_pr_as()
{
    const auto url = choose_save_url(QStringLiteral("kivocr"), QString());
    if (!url)
        return;
    Save_all_task_obj root(1.0f);
    QString why;
    const bool ok = save_project_file(root, items(), *url, &why);
    log_line(ok ? QStringLiteral("保存成功") : QStringLiteral("保存失败"));
    info_alert(this, ok ? tr_l("保存成功") : tr_l("保存失败"), ok ? url->toLocalFile() : url->toLocalFile() + "\n\n" + why);
}

// Writes the list to url and, on success, records the snapshot taken before writing as saved.
// save_mutex_ is held throughout, so writes never overlap each other or a change to the
// close-question flags.
bool My_task_list_NSViewController::write_project_file(const QUrl& url, bool autosave, QString* why)
{
    QMutexLocker saving(&save_mutex_);
    if (autosave && close_question_open_) {
        // The file stays as it was when the question appeared: "don't save"
        // must leave it so.
        autosave_put_off_ = true;
        // why is left untouched on this path.
        return false;
    }
    QList<Run_task_obj_ptr> list;
    ProjectSnapshot state;
    {
        // Taken before writing: a change made while the file is written
        // counts as unsaved.
        QMutexLocker lock(&items_mutex_);
        list = items_;
        state = ProjectSnapshot::of(items_);
    }
    Save_all_task_obj root(1.0f);
    // On failure saved_state_ keeps its old value, so the changes still count as unsaved.
    if (!save_project_file(root, list, url, why))
        return false;
    QMutexLocker lock(&items_mutex_);
    saved_state_ = std::move(state);
    return true;
}

// Marks the current list as saved without writing anything.
void My_task_list_NSViewController::remember_saved_state()
{
    QMutexLocker lock(&items_mutex_);
    saved_state_ = ProjectSnapshot::of(items_);
}

// A list without a project file never counts as changed, so closing it asks nothing.
bool My_task_list_NSViewController::has_unsaved_changes() const
{
    if (!save_pr_url)
        return false;
    QMutexLocker lock(&items_mutex_);
    return ProjectSnapshot::of(items_) != saved_state_;
}

bool My_task_list_NSViewController::should_close()
{
    {
        // From here until the answer the walk writes nothing: the file keeps
        // what it held when the question appeared.
        QMutexLocker saving(&save_mutex_);
        // The flag stays set when the answer is to close, so no auto-save runs after "don't save";
        // it is cleared only when the window stays open.
        close_question_open_ = true;
    }
    const bool close = ask_to_close();
    bool put_off = false;
    {
        QMutexLocker saving(&save_mutex_);
        close_question_open_ = close;
        // Read and reset in one step, so a put-off auto-save is made at most once.
        put_off = std::exchange(autosave_put_off_, false);
    }
    // Kept open: the auto-save that waited for the answer is made now.
    if (!close && put_off && save_pr_url && write_project_file(*save_pr_url, true))
        log_line(QStringLiteral("保存成功"));
    return close;
}

// Returns true when the window may close. With nothing unsaved it closes at once, and "don't save"
// closes too. Cancel or dismissing the box keeps it open. "Save" closes only if the write
// succeeds; a failed write shows its reason and keeps the window open.
bool My_task_list_NSViewController::ask_to_close()
{
    if (!has_unsaved_changes())
        return true;
    const QUrl url = *save_pr_url;
    QMessageBox box(this);
    box.setIcon(QMessageBox::Warning);
    box.setText(tr_l("是否保存对项目“%1”的更改？").arg(QFileInfo(url.toLocalFile()).completeBaseName()));
    box.setInformativeText(tr_l("如果不保存，你的更改将会丢失。"));
    QPushButton* save = box.addButton(tr_l("保存"), QMessageBox::AcceptRole);
    QPushButton* discard = box.addButton(tr_l("不保存"), QMessageBox::DestructiveRole);
    box.addButton(tr_l("取消"), QMessageBox::RejectRole);
    box.setDefaultButton(save);
    QAbstractButton* pressed = task_list_presenter().run_alert(box);
    if (pressed == discard)
        return true;
    if (pressed != save)
        return false;
    QString why;
    // A user save, so the open question does not hold it back.
    if (!write_project_file(url, false, &why)) {
        log_line(QStringLiteral("保存失败"));
        info_alert(this, tr_l("保存失败"), url.toLocalFile() + "\n\n" + why);
        return false;
    }
    log_line(QStringLiteral("保存成功"));
    return true;
}

// Adds the extension when the chosen name lacks it, compared case-insensitively: "notes" becomes
// "notes.srt", "a.SRT" stays, and "a.txt" becomes "a.txt.srt".
std::optional<QUrl> My_task_list_NSViewController::choose_save_url(const QString& extension,
                                                                   const QString& default_name)
{
    auto url = task_list_presenter().save_panel(this, SavePanelRequest{extension, default_name});
    if (!url)
        return std::nullopt;
    QString path = url->toLocalFile();
    if (QFileInfo(path).suffix().compare(extension, Qt::CaseInsensitive) != 0)
        path += "." + extension;
    return QUrl::fromLocalFile(path);
}

// Cleared on each press so the menu never holds its actions twice; it opens just below the export
// button.
void My_task_list_NSViewController::ex_ButtonMenu_action()
{
    contextMenu_ex->clear();
    contextMenu_ex->addAction(tr_l("导出srt字幕"), this, [this] { to_srt_file(); });
    contextMenu_ex->addAction(tr_l("导出txt文本"), this, [this] { to_txt_file(); });
    contextMenu_ex->popup(export_button->mapToGlobal(QPoint(0, export_button->height())));
}

// Returns the first free file name in folder: with clip.srt present, "clip" gives clip_1.srt, then
// clip_2.srt if that is taken too.
QString My_task_list_NSViewController::free_export_name(const QString& folder, const QString& name,
                                                        const QString& extension)
{
    const QDir dir(folder);
    QString file = name + "." + extension;
    for (int i = 1; QFileInfo::exists(dir.filePath(file)); ++i)
        file = name + "_" + QString::number(i) + "." + extension;
    return file;
}

namespace {
// Writes one finished task's text; on failure the reason.
std::optional<QString> write_export(const My_video_subORC& job, My_task_list_NSViewController::ExportKind kind,
                                    const QUrl& url)
{
    // A value returned from this function means failure; nullopt means the file was written.
    const std::optional<QString> text = text_of(job, kind);
    if (!text)
        return tr_l("没有字幕内容");
    QString why;
    // The reason is built from the path, the UTF-8 byte size of the text and the writer's own
    // message.
    if (!save_text_file(url, text, &why))
        return write_failure_reason(url.toLocalFile(), text->toUtf8().size(), why);
    return std::nullopt;
}

// The marks that begin the report's lines are drawn as the style's pictures:
// not every system has a font with those symbols, and a missing one shows as
// an empty box.
struct ReportMark {
    // Text that must begin a report line for the mark to be replaced.
    const char* symbol;
    // Resource URL under which the picture is registered and then looked up.
    const char* name;
    // Style icon drawn in place of the symbol.
    QStyle::StandardPixmap picture;
};
constexpr ReportMark kReportMarks[] = {
    {"⚠️", "mark:warning", QStyle::SP_MessageBoxWarning},
    {"✅", "mark:done", QStyle::SP_DialogApplyButton},
    {"❌", "mark:failed", QStyle::SP_MessageBoxCritical},
};

// The report's text in a read-only view, each line's mark as a picture.
QTextEdit* report_view(const QString& report, QWidget* parent)
{
    auto* view = new QTextEdit(parent);
    view->setObjectName(QStringLiteral("export_report"));
    view->setReadOnly(true);
    QTextDocument* doc = view->document();
    // Pictures are one text line high, so they sit in line with the words.
    const int side = view->fontMetrics().height();
    for (const ReportMark& mark : kReportMarks) {
        const QIcon icon = view->style()->standardIcon(mark.picture, nullptr, view);
        // Each picture is registered in the document under its mark's name, which the image
        // formats below refer to.
        doc->addResource(QTextDocument::ImageResource, QUrl(QString::fromLatin1(mark.name)),
                         icon.pixmap(side, side).toImage());
    }
    QTextCursor cursor(doc);
    const QStringList lines = report.split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // One block per line, empty lines included, so the report's separator and blank lines
        // survive.
        if (i > 0)
            cursor.insertBlock();
        QString line = lines[i];
        for (const ReportMark& mark : kReportMarks) {
            const QString symbol = QString::fromUtf8(mark.symbol);
            if (!line.startsWith(symbol))
                continue;
            QTextImageFormat picture;
            picture.setName(QString::fromLatin1(mark.name));
            picture.setWidth(side);
            picture.setHeight(side);
            picture.setVerticalAlignment(QTextCharFormat::AlignMiddle);
            cursor.insertImage(picture);
            line = line.mid(symbol.size());
            // At most one mark is taken from the start of a line.
            break;
        }
        // A plain format, so the text does not take on the image's format.
        cursor.insertText(line, QTextCharFormat());
    }
    view->moveCursor(QTextCursor::Start); // the failures, listed first, show first
    return view;
}

// Line for a task skipped because its recognition has not completed.
QString skipped_line(const Run_task_obj& task)
{
    return QStringLiteral("⚠️") + task.name + tr_l("导出失败") + ":" + tr_l("未完成识别分析");
}

// Line for a write that failed, naming the file, its full path and the reason.
QString failed_line(const QString& file, const QString& path, const QString& reason)
{
    return QStringLiteral("❌") + file + tr_l("导出失败") + ": " + path + " (" + reason + ")";
}
} // namespace

// Lists the failures, then a separator, then the successes, in a scrollable view under the box's
// text. The open-folder button exists only when a folder is given and opens it when pressed.
void My_task_list_NSViewController::show_export_report(const QStringList& failures, const QStringList& successes,
                                                       const std::optional<QString>& folder)
{
    QString report;
    if (!failures.isEmpty())
        report += failures.join('\n') + "\n________\n\n";
    if (!successes.isEmpty())
        report += "\n" + successes.join('\n');

    QMessageBox box(this);
    box.setIcon(QMessageBox::Information);
    box.setText(tr_l("导出完成"));
    QTextEdit* view = report_view(report, &box);
    view->setFixedSize(300, 200);
    // Added in a new row spanning all columns of the box's grid; if the layout is not a grid, the
    // view is not placed.
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
        grid->addWidget(view, grid->rowCount(), 0, 1, grid->columnCount());
    box.addButton(tr_l("确定"), QMessageBox::AcceptRole);
    QPushButton* open_folder = folder ? box.addButton(tr_l("打开输出文件夹"), QMessageBox::ActionRole) : nullptr;
    QAbstractButton* pressed = task_list_presenter().run_alert(box);
    if (folder && pressed == open_folder)
        task_list_presenter().open_url(QUrl::fromLocalFile(*folder));
}

// Refused while recognition is running. Writes each completed task into one chosen folder under a
// free name and reports on every task, so the report appears even when everything succeeded.
void My_task_list_NSViewController::export_tasks(ExportKind kind)
{
    if (is_run) {
        info_alert(this, tr_l("正在识别运行，不能继续!请等待识别完成"), QString());
        return;
    }
    OpenPanelRequest request;
    request.title = tr_l("确定导出目录");
    request.files = false;
    request.folders = true;
    const QList<QUrl> urls = task_list_presenter().open_panel(this, request);
    if (urls.isEmpty())
        return;
    // Only the first chosen URL is used.
    const QString folder = urls.first().toLocalFile();
    const QString ext = extension_of(kind);
    // Every finished task is written; the others are listed, all in one report.
    QStringList failures;
    QStringList successes;
    for (const auto& task : items()) {
        const auto& job = task->out_Ex;
        if (!job || job->status() != status_completed) {
            log_line(QStringLiteral("未完成识别分析，请先识别分析完再试一下"));
            failures << skipped_line(*task);
            continue;
        }
        const QString file = free_export_name(folder, task->name, ext);
        const QString path = QDir(folder).filePath(file);
        if (const auto why = write_export(*job, kind, QUrl::fromLocalFile(path)))
            failures << failed_line(file, path, *why);
        else
            successes << QStringLiteral("✅") + file + tr_l("导出成功");
    }
    show_export_report(failures, successes, folder);
}

// Exports the target rows, each completed task through its own save panel that defaults to the
// task's name. A cancelled panel skips that task without listing it; tasks not completed are
// listed as skipped.
void My_task_list_NSViewController::export_chosen_tasks(ExportKind kind)
{
    if (clicked_row < 0)
        return;
    const auto list = items();
    QList<Run_task_obj_ptr> chosen;
    for (int row : target_rows())
        if (row >= 0 && row < list.size())
            chosen << list[row];
    QStringList failures;
    QStringList successes;
    for (const auto& task : chosen) {
        const auto& job = task->out_Ex;
        if (!job || job->status() != status_completed) {
            log_line(QStringLiteral("未完成识别分析，请先识别分析完再试一下"));
            failures << skipped_line(*task);
            continue;
        }
        const auto url = choose_save_url(extension_of(kind), task->name);
        if (!url)
            continue;
        const QString path = url->toLocalFile();
        const QString file = QFileInfo(path).fileName();
        if (const auto why = write_export(*job, kind, *url))
            failures << failed_line(file, path, *why);
        else
            successes << QStringLiteral("✅") + file + tr_l("导出成功");
    }
    // Said once, at the end, when anything was left out or went wrong.
    if (!failures.isEmpty())
        show_export_report(failures, successes, std::nullopt);
}
