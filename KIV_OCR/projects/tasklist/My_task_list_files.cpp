// Adding media files as tasks (open panel, folders, drag and drop) and
// removing tasks.
#include "projects/tasklist/My_task_list_NSViewController.h"

#include "platform/stdout_log.h"
#include "projects/tasklist/task_list_presenter.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QMessageBox>
#include <QMimeData>
#include <QMimeDatabase>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>

#include <algorithm>

namespace {
QString tr_l(const char* text)
{
    return QCoreApplication::translate("Localizable", text);
}
} // namespace

// Lets the user pick any mix of files and folders; an empty result, as from cancelling, adds
// nothing.
void My_task_list_NSViewController::add_cl()
{
    OpenPanelRequest request;
    request.files = true;
    request.folders = true;
    request.multiple = true;
    const QList<QUrl> urls = task_list_presenter().open_panel(this, request);
    if (urls.isEmpty()) {
        log_line(QStringLiteral("取消选择"));
        return;
    }
    for (const QUrl& url : urls)
        log_line(url.toLocalFile());
    add_file_urls(urls);
}

bool My_task_list_NSViewController::suffix_may_be_media(const QString& path)
{
    // Only a first filter: a suffix can be wrong, so every file it lets
    // through is opened to see what it holds. A suffix whose known types are
    // all something else (text, pictures, documents) is not opened.
    const QString extension = QFileInfo(path).suffix().toLower();
    // A file without a suffix can hold anything, so it is passed on to be opened.
    if (extension.isEmpty())
        return true;
    // The "x." prefix makes the lookup depend on the suffix alone: "clip.MKV" is looked up as
    // "x.mkv".
    const QList<QMimeType> types = QMimeDatabase().mimeTypesForFileName(QStringLiteral("x.") + extension);
    // An unknown suffix is passed on too.
    if (types.isEmpty())
        return true;
    static const QStringList media_containers = {"application/mxf", "application/ogg", "application/vnd.rn-realmedia",
                                                 "application/x-matroska"};
    // Kept when any known type is video, audio, a listed media container or generic binary.
    // "notes.txt" maps only to text types and is refused.
    for (const QMimeType& type : types) {
        const QString top = type.name().section('/', 0, 0);
        if (top == "video" || top == "audio" || media_containers.contains(type.name()) ||
            type.name() == "application/octet-stream")
            return true;
    }
    return false;
}

// A file counts as media when it has at least one video or audio track.
bool My_task_list_NSViewController::holds_media(const MediaAsset& asset)
{
    return asset.first_track_of(MediaType::Video) || asset.first_track_of(MediaType::Audio);
}

// Returns every non-directory path below folder, descending into subfolders depth-first. A missing
// or unreadable folder yields an empty list and a log line.
QStringList My_task_list_NSViewController::list_folder_files(const QString& folder)
{
    const QDir dir(folder);
    if (!dir.exists() || !QFileInfo(folder).isReadable()) {
        log_line(QStringLiteral("get file path error: ") + folder + " cannot be read");
        return {};
    }
    // Sorted by name, so that the order does not depend on the file system.
    const QStringList entries =
        dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    QStringList out;
    for (const QString& entry : entries) {
        const QString path = folder + "/" + entry;
        const QFileInfo info(path);
        // Skips entries that vanished between the listing and this check.
        if (!info.exists())
            continue;
        if (info.isDir())
            out << list_folder_files(path);
        else
            out << path;
    }
    return out;
}

// Expands folders into their files, silently drops paths that are empty or do not exist, and
// splits the rest by suffix. Refused paths travel with the candidates so one dialog lists both
// kinds of failure.
void My_task_list_NSViewController::add_file_urls(const QList<QUrl>& urls)
{
    QList<QUrl> expanded;
    for (const QUrl& url : urls) {
        const QString path = url.toLocalFile();
        const QFileInfo info(path);
        if (path.isEmpty() || !info.exists())
            continue;
        if (info.isDir()) {
            for (const QString& file : list_folder_files(path))
                expanded << QUrl::fromLocalFile(file);
        } else {
            expanded << url;
        }
    }
    QList<QUrl> candidates;
    QList<QUrl> rejected;
    for (const QUrl& url : expanded) {
        const QString path = url.toLocalFile();
        if (suffix_may_be_media(path)) {
            candidates << url;
        } else {
            log_line(QStringLiteral("不支持 ") + path);
            rejected << url;
        }
    }
    // What is media is decided by opening the files, off the main thread;
    // the files that are not are listed once that is done.
    add_task_files(candidates, rejected);
}

// Modal list of failed paths, one per line; an empty list shows nothing.
void My_task_list_NSViewController::show_import_failures(const QList<QUrl>& urls)
{
    if (urls.isEmpty())
        return;
    QString text;
    for (const QUrl& url : urls)
        text += url.toLocalFile() + "\n";
    QMessageBox box(this);
    box.setIcon(QMessageBox::Information);
    box.setText(tr_l("以下文件导入失败"));
    box.setInformativeText(text);
    box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    task_list_presenter().run_alert(box);
}

// Queues one batch on the add-file queue. adds_in_flight_ counts batches not yet finished on the
// main thread and is changed only there.
void My_task_list_NSViewController::add_task_files(const QList<QUrl>& urls, const QList<QUrl>& rejected_before)
{
    ++adds_in_flight_;
    // The loading indicator shows while any batch is pending.
    wj_load->setHidden(false);
    // `this` outlives the item: the destructor waits for the add-file queue.
    queue_add_file_->async(
        [this, urls, rejected_before] {
            const QString unsupported = tr_l("不支持本文件");
            QList<QUrl> rejected = rejected_before;
            for (const QUrl& url : urls) {
                // Each URL becomes a task on the worker. It is rejected when its job has no asset
                // or the asset holds no video or audio track.
                const Run_task_obj_ptr task = task_from_url(url);
                const auto asset = task->out_Ex ? task->out_Ex->in_assset() : nullptr;
                if (!asset || !holds_media(*asset)) {
                    log_line(QStringLiteral("不支持 ") + url.toLocalFile());
                    rejected << url;
                    continue;
                }
                log_line(QStringLiteral("支持文件 ") + url.toLocalFile());
                apply_task_state(*task, EnumState::read());
                if (task->out_Ex) {
                    const double seconds = task->out_Ex->raw_duration().seconds();
                    // Written as !(seconds > 0) so that NaN counts as unusable, like zero or a
                    // negative value. Such a task is still added, marked failed with the
                    // unsupported text.
                    if (!(seconds > 0)) {
                        apply_task_state(*task, EnumState::conversion(0));
                        task->out_Ex->set_status(status_failed);
                        task->out_Ex->set_out_info_str(unsupported);
                    }
                    task->out_Ex->set_delegate(this);
                }
                append_item(task);
            }
            // Copied so the main-thread step can see, through data(), whether a controller still
            // exists, and do nothing if not.
            const auto alive = alive_;
            dispatch::main_async([alive, rejected] {
                My_task_list_NSViewController* c = alive->data();
                if (!c)
                    return;
                // Only the last batch to finish reloads the table: with two drops in flight the
                // count goes 2, 1, 0, and the reload happens at 0. Each batch still shows its own
                // failures.
                if (--c->adds_in_flight_ == 0) {
                    c->reload_table();
                    c->show_run_indicator();
                }
                c->show_import_failures(rejected);
            });
        },
        group_add_file_);
}

// Accepts a drop only when every URL is a valid local file; otherwise nothing is added.
void My_task_list_NSViewController::add_dropped_files(const QMimeData* data)
{
    if (!data || !data->hasUrls())
        return;
    const QList<QUrl> urls = data->urls();
    if (urls.isEmpty())
        return;
    for (const QUrl& url : urls)
        if (!url.isValid() || !url.isLocalFile())
            return; // one item that is not a file: the whole drop is ignored
    add_file_urls(urls);
}

// Removes the selected rows, turned into tasks in list order. A declined confirmation leaves the
// table and selection as they were.
void My_task_list_NSViewController::del_cl()
{
    QList<int> selected;
    for (const QModelIndex& i : tableView->selectionModel()->selectedRows())
        selected << i.row();
    const auto list = items();
    QList<Run_task_obj_ptr> removed;
    for (int row = 0; row < list.size(); ++row)
        if (selected.contains(row))
            removed << list[row];
    if (!remove_tasks(removed))
        return;
    tableView->clearSelection();
    // Clears the current task after removal, also when nothing was selected.
    set_run_task_obj(nullptr);
    reload_table();
}

// Returns false only when the user declined; an empty list returns true without asking. Tasks are
// filtered out by pointer identity, then each removed job stops saving subtitles and has any run
// in progress cancelled.
bool My_task_list_NSViewController::remove_tasks(const QList<Run_task_obj_ptr>& removed)
{
    if (removed.isEmpty())
        return true;
    if (!confirm_deletion(removed))
        return false;
    QList<Run_task_obj_ptr> kept = items();
    kept.removeIf([&removed](const Run_task_obj_ptr& t) { return removed.contains(t); });
    set_items(kept);
    // A deleted task's run ends here, whoever started it; the walk leaves it out.
    for (const auto& task : removed) {
        if (!task->out_Ex)
            continue;
        task->out_Ex->set_isRun_Completed_to_saveSRT(false);
        if (task->out_Ex->is_run_in_flight())
            task->out_Ex->cancel_run();
    }
    return true;
}

// A task has results when its finished-subtitle list or its sub_list holds an entry; a task
// without a job has none.
bool My_task_list_NSViewController::holds_results(const Run_task_obj& task)
{
    if (!task.out_Ex)
        return false;
    const auto items = task.out_Ex->my_sub_ok_list();
    return (items && !items->isEmpty()) || !task.out_Ex->sub_list().isEmpty();
}

// Asks only when some task has results or a batch walk is running; otherwise deletion goes ahead
// at once. Cancel is the default, and only the delete button returns true, so closing the box
// keeps the tasks.
bool My_task_list_NSViewController::confirm_deletion(const QList<Run_task_obj_ptr>& tasks)
{
    const auto with_results = std::count_if(tasks.begin(), tasks.end(),
                                             [](const Run_task_obj_ptr& t) { return holds_results(*t); });
    const bool batch = is_walking();
    if (with_results == 0 && !batch)
        return true;
    QStringList why;
    if (with_results > 0)
        why << tr_l("其中 %1 个任务已有识别结果，删除后这些结果会一并丢失。").arg(with_results);
    if (batch)
        why << tr_l("批量识别正在运行：删除的任务会停止识别，不再写出字幕文件。");
    QMessageBox box(this);
    box.setIcon(QMessageBox::Warning);
    box.setText(tr_l("确定要删除所选的 %1 个任务吗？").arg(tasks.size()));
    box.setInformativeText(why.join('\n'));
    QPushButton* remove = box.addButton(tr_l("删除"), QMessageBox::DestructiveRole);
    QPushButton* keep = box.addButton(tr_l("取消"), QMessageBox::RejectRole);
    box.setDefaultButton(keep);
    return task_list_presenter().run_alert(box) == remove;
}
