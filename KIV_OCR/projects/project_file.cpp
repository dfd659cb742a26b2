#include "projects/project_file.h"

#include "platform/bookmark.h"
#include "platform/keyed_archive.h"
#include "platform/replacing_file.h"
#include "platform/stdout_log.h"
#include "projects/TaskMedia.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <functional>

namespace {

bool local_file(const QUrl& url) { return url.isValid() && url.isLocalFile() && url.host().isEmpty(); }

QString tr_text(const char* chinese) { return QCoreApplication::translate("Localizable", chinese); }

// What of a damaged or partly unreadable project could not be read.
QStringList unreadable_parts(const KeyedUnarchiver& coder, const Save_all_task_obj& root)
{
    QStringList parts;
    const bool whole_damaged = coder.check() == ArchiveCheck::damaged;
    if (whole_damaged)
        parts.append(tr_text("文件内容与校验和不符"));
    for (qsizetype i = 0; i < root.Save_Run_task_list.size(); ++i) {
        const Save_Run_task_obj& e = *root.Save_Run_task_list.at(i);
        if (e.job_unreadable)
            parts.append(tr_text("任务 %1（%2）：设置和识别结果无法读取").arg(i + 1).arg(QFileInfo(e.raw_url.toLocalFile()).fileName()));
    }
    if (whole_damaged && parts.size() == 1)
        parts.append(tr_text("任务列表：读出 %1 个任务，可能缺少任务，或任务的文件和状态有误").arg(root.Save_Run_task_list.size()));
    return parts;
}

} // namespace

// --- the file

bool save_project_file(Save_all_task_obj& root, const QList<Run_task_obj_ptr>& tasks, const QUrl& url, QString* error)
{
    auto fail = [&](const QString& why) {
        log_line(QStringLiteral("保存结果 false ") + why);
        if (error)
            *error = why;
        return false;
    };
    if (!local_file(url))
        return fail(QStringLiteral("not a local file: %1").arg(url.toString()));

    QList<Save_Run_task_obj_ptr> entries;
    for (const Run_task_obj_ptr& t : tasks)
        if (t && t->out_Ex)
            entries.append(std::make_shared<Save_Run_task_obj>(t->in_file_obj, t->state_obj, t->out_Ex, t->bookmarkData));
    // No tasks left is a project too: writing it keeps deleted tasks from
    // coming back when the file is opened again.
    root.Save_Run_task_list = entries;

    // Every write reaches the file at once and its failure is seen (a full
    // disk); the file is synced before it takes the old one's place.
    ReplacingFile file(url.toLocalFile());
    if (!file.open(QIODevice::WriteOnly))
        return fail(file.errorString());
    QString why;
    if (!keyed_archive::write_archive(file, root.encode(), &why)) {
        file.discard();
        return fail(why);
    }
    if (!file.commit())
        return fail(file.errorString());
    log_line(QStringLiteral("保存结果 true"));
    return true;
}

namespace {

// The tasks that can still be read of a project that cannot be read as a
// whole (cut short, a block overwritten): each job is an archive of its own
// with its own checksum, and names its media file. What the list held beside
// the jobs (the task's state and bookmark) is lost with it.
void salvage_project(ProjectLoad& r, const QByteArray& bytes)
{
    const QList<KeyedUnarchiver> jobs = keyed_archive::salvage_scopes(bytes, My_video_subORC::kClassName);
    if (jobs.isEmpty())
        return;
    QList<Save_Run_task_obj_ptr> entries;
    for (const KeyedUnarchiver& coder : jobs) {
        const QUrl url = coder.decode_url("_url").value_or(QUrl::fromLocalFile(QString()));
        auto job = My_video_subORC::decode(coder);
        const EnumState state = job->status() == status_completed ? EnumState::carry_out() : EnumState::read();
        entries.append(std::make_shared<Save_Run_task_obj>(url, state, std::move(job), std::nullopt));
    }
    if (jobs.first().over_limits()) {
        log_line(QStringLiteral("读取失败 the file refers to more data than it holds"));
        return;
    }
    auto root = std::make_shared<Save_all_task_obj>(1.0f);
    root->Save_Run_task_list = entries;
    r.unreadable_parts = {tr_text("文件已损坏（%1），任务列表无法读取").arg(r.error),
                          tr_text("按各任务自己的校验和找回了 %1 个任务；其余任务，以及找回任务的状态和文件书签，无法读取")
                              .arg(entries.size())};
    r.damaged = true;
    r.error.clear();
    r.root = std::move(root);
    r.outcome = ProjectLoad::Outcome::loaded;
    log_line(QStringLiteral("工程文件已损坏 ") + r.unreadable_parts.join(QStringLiteral("; ")));
}

// The project of an archive that has been opened (or why not), into r.
void read_project(ProjectLoad& r, const std::optional<KeyedUnarchiver>& coder, const std::function<QByteArray()>& bytes)
{
    if (!coder) {
        log_line(QStringLiteral("读取失败 ") + r.error);
        salvage_project(r, bytes());
        return;
    }
    auto root = Save_all_task_obj::decode(*coder);
    if (coder->over_limits()) {
        // A crafted file that refers to far more than it holds: none of it is trusted.
        r.error = QStringLiteral("the file refers to more data than it holds");
        log_line(QStringLiteral("读取失败 ") + r.error);
        return;
    }
    r.unreadable_parts = unreadable_parts(*coder, *root);
    r.damaged = !r.unreadable_parts.isEmpty();
    if (r.damaged)
        log_line(QStringLiteral("工程文件已损坏 ") + r.unreadable_parts.join(QStringLiteral("; ")));
    r.root = std::move(root);
    r.outcome = ProjectLoad::Outcome::loaded;
    r.error.clear();
    log_line(QStringLiteral("读取： %1 %2").arg(r.root->version).arg(r.root->Save_Run_task_list.size()));
}

} // namespace

ProjectLoad load_project_file(const QUrl& url)
{
    ProjectLoad r;
    r.root = std::make_shared<Save_all_task_obj>();
    if (!local_file(url)) {
        r.error = QStringLiteral("not a local file: %1").arg(url.toString());
        return r;
    }
    const QString path = url.toLocalFile();
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile()) {
        r.error = QStringLiteral("no such file: %1").arg(path);
        return r;
    }
    if (info.size() == 0) {
        r.outcome = ProjectLoad::Outcome::empty;
        return r;
    }
    read_project(r, keyed_archive::unarchive_file(path, Save_all_task_obj::kClassName, &r.error), [&path] {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    });
    return r;
}

ProjectLoad load_project_data(const QByteArray& bytes)
{
    ProjectLoad r;
    r.root = std::make_shared<Save_all_task_obj>();
    if (bytes.isEmpty()) {
        r.outcome = ProjectLoad::Outcome::empty;
        return r;
    }
    read_project(r, keyed_archive::unarchive_object(bytes, Save_all_task_obj::kClassName, &r.error), [&bytes] { return bytes; });
    return r;
}

std::optional<QString> keep_damaged_original(const QUrl& url, QString* error)
{
    auto fail = [&](const QString& why) -> std::optional<QString> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    if (!local_file(url))
        return fail(QStringLiteral("not a local file: %1").arg(url.toString()));
    const QFileInfo info(url.toLocalFile());
    const QString suffix = info.suffix().isEmpty() ? QString() : "." + info.suffix();
    QByteArray bytes; // the original's, read when a copy is there to compare with
    for (int n = 1; n < 1000; ++n) {
        const QString name = info.completeBaseName() + (n == 1 ? QStringLiteral(" (damaged)") : QStringLiteral(" (damaged %1)").arg(n));
        const QString copy = info.dir().filePath(name + suffix);
        if (QFileInfo::exists(copy)) {
            // Opened again unchanged: the copy kept the first time serves.
            if (bytes.isNull()) {
                QFile original(info.filePath());
                if (!original.open(QIODevice::ReadOnly))
                    return fail(original.errorString());
                bytes = original.readAll();
            }
            if (QFileInfo(copy).size() == bytes.size()) {
                QFile kept(copy);
                if (kept.open(QIODevice::ReadOnly) && kept.readAll() == bytes)
                    return copy;
            }
            continue;
        }
        QFile original(info.filePath());
        if (!original.copy(copy))
            return fail(original.errorString());
        return copy;
    }
    return fail(QStringLiteral("no free name for a copy beside %1").arg(info.filePath()));
}

QList<Run_task_obj_ptr> restore_task_shells(const Save_all_task_obj& root)
{
    QList<Run_task_obj_ptr> tasks;
    tasks.reserve(root.Save_Run_task_list.size());
    for (const Save_Run_task_obj_ptr& s : root.Save_Run_task_list) {
        QUrl url = s->raw_url;
        if (s->bookmarkData) {
            QString why;
            if (const auto r = bookmark::resolve(*s->bookmarkData, &why))
                url = r->url;
            else
                log_line(QStringLiteral("Error resolving bookmark: ") + why);
        } else {
            log_line(QStringLiteral("读出bookmarkData：为空"));
        }
        const QString path = url.toLocalFile();
        const QFileInfo file(path);
        log_line(QStringLiteral("是不是可以读取 ") + (file.isReadable() ? QStringLiteral("true") : QStringLiteral("false")));

        Run_task_obj_ptr task = task_shell_for_url(url);
        task->out_Ex = s->out_subORC;
        if (s->job_unreadable) {
            // The stand-in job says why the task cannot run as it was, in
            // place of the media's "not supported".
            task->settings_lost = true;
            task->out_Ex->set_in_assset(nullptr); // given the task's file with the others' (TaskMedia)
            task->out_Ex->set_status(status_failed);
            task->out_Ex->set_out_info_str(tr_text("任务设置已损坏，无法读取"));
        }
        apply_task_state(*task, s->state);
        log_line(QStringLiteral("%1 %2 对象状态 %3").arg(task->out_Ex->status()).arg(s->state.debug_text(), task->state_obj.debug_text()));
        task->bookmarkData = s->bookmarkData;
        if (!file.exists()) {
            task->is_have_rawfile = false;
            log_line(QStringLiteral("文件丢失"));
        }
        tasks.append(std::move(task));
    }
    return tasks;
}

QList<Run_task_obj_ptr> restore_task_list(const Save_all_task_obj& root)
{
    QList<Run_task_obj_ptr> tasks = restore_task_shells(root);
    for (const Run_task_obj_ptr& task : tasks)
        apply_task_media(*task, probe_task_media(task->in_file_obj));
    return tasks;
}
