/*
 * Builds tasks from media URLs at three depths: a bare shell with names and paths, a shell plus
 * one probe of the file with or without a job, and a full relink of an existing task. The file
 * also covers thumbnails and turns a run state into the table's text, icon and percentage. A fresh
 * shell has `media_known` false, so `apply_task_media` always takes its probe. A relink sets the
 * flag, so a probe that comes later is dropped.
 */
#include "projects/Run_task_obj.h"

#include "platform/bookmark.h"
#include "platform/stdout_log.h"
#include "projects/TaskMedia.h"

#include <QFileInfo>
#include <QMimeDatabase>

#include <cmath>

namespace {

QString base_name(const QUrl& url)
{
    // Only the last extension is removed: "clip.part.mp4" gives "clip.part".
    return QFileInfo(url.fileName()).completeBaseName();
}

// The bookmark of the task's file; on failure the log line and `fallback`.
std::optional<QByteArray> make_bookmark(const QUrl& url, std::optional<QByteArray> fallback)
{
    QString error;
    const QByteArray data = bookmark::create(url, &error);
    // An empty result counts as a failure, whatever the error text says.
    if (data.isEmpty()) {
        log_line(QStringLiteral("Error 获取安全书签失败 ") + error);
        return fallback;
    }
    return data;
}

Run_task_obj_ptr make_shell(const QUrl& url)
{
    auto task = std::make_shared<Run_task_obj>();
    task->in_file_obj = url;
    task->name = base_name(url);
    task->in_path = url.toLocalFile();
    // The output path starts as the source path; the output folder is chosen elsewhere.
    task->out_path = task->in_path;
    task->state_obj = EnumState::read();
    task->state = QStringLiteral("read");
    return task;
}

Run_task_obj_ptr make_task(const QUrl& url, bool with_job)
{
    auto task = make_shell(url);
    // One opening of the file serves the information, the job and the thumbnail.
    TaskMedia media = probe_task_media(url);
    // The job is made before the media is applied, so `apply_task_media` can hand it the probed
    // asset and its engines. Without a job, that step is skipped.
    if (with_job)
        task->out_Ex = My_video_subORC::init_url(media.asset);
    apply_task_media(*task, std::move(media));
    task->bookmarkData = make_bookmark(url, std::nullopt);
    return task;
}

} // namespace

Run_task_obj::~Run_task_obj() { log_line(name + QStringLiteral(" ,虚构函数")); }

Run_task_obj_ptr task_from_url(const QUrl& url) { return make_task(url, true); }

Run_task_obj_ptr task_from_url_without_job(const QUrl& url) { return make_task(url, false); }

Run_task_obj_ptr task_shell_for_url(const QUrl& url) { return make_shell(url); }

void task_reload_url(Run_task_obj& task, const QUrl& url)
{
    task.in_file_obj = url;
    task.name = base_name(url);
    task.in_path = url.toLocalFile();
    // A relink opens the file itself rather than through a probe. It marks the media known below,
    // so any probe still in flight for the task is ignored.
    const std::shared_ptr<const MediaAsset> asset = MediaAsset::open(url);
    task.obj_info = std::make_shared<get_obj_info>(*asset);
    task.info = task.obj_info->infoText;
    // The existing job reloads from the new file and keeps its settings and results.
    if (task.out_Ex)
        task.out_Ex->load_asset(url);
    task.is_have_rawfile = true;
    task.media_known = true;
    const QFileInfo file(task.in_path);
    if (!file.exists()) {
        log_line(QStringLiteral("Error reading file attributes"));
    } else {
        // The type's last part: "video/mp4" gives "mp4".
        const QStringList parts = QMimeDatabase().mimeTypeForFile(file).name().split(QLatin1Char('/'), Qt::SkipEmptyParts);
        if (!parts.isEmpty())
            task.mediaType = parts.last();
    }
    make_task_thumbnail(task, *asset);
    // The task's old bookmark is kept when a new one cannot be made.
    task.bookmarkData = make_bookmark(url, task.bookmarkData);
}

// Opens the file again just to take the thumbnail.
void make_task_thumbnail(Run_task_obj& task) { make_task_thumbnail(task, *MediaAsset::open(task.in_file_obj)); }

void make_task_thumbnail(Run_task_obj& task, const MediaAsset& asset)
{
    // When the file is gone the current thumbnail stays. A null image, meaning no picture,
    // replaces it.
    if (auto image = task_thumbnail(task.in_file_obj, asset))
        task.thumbnail = std::move(*image);
}

void apply_task_state(Run_task_obj& task, const EnumState& state)
{
    // Only the fields each case names are written. Conversion and write keep the previous state
    // text, read and carry_out keep the previous percentage, and carry_out also keeps the previous
    // icon.
    task.state_obj = state;
    switch (state.kind()) {
    case EnumState::Case::read:
        task.state = QStringLiteral("read");
        task.state_icon = StatusImage::none;
        break;
    case EnumState::Case::parsing:
        task.state = QStringLiteral("parsing");
        task.state_icon = StatusImage::partially_available;
        break;
    case EnumState::Case::conversion:
        task.state_icon = StatusImage::partially_available;
        // A fraction of 0.125 gives 12.5, which rounds to 13.
        task.state_pr = qint64(std::round(state.fraction() * 100)); // halves away from zero
        break;
    case EnumState::Case::write:
        task.state_icon = StatusImage::partially_available;
        break;
    case EnumState::Case::carry_out:
        task.state = QStringLiteral("carry_out");
        break;
    case EnumState::Case::error:
        task.state = QStringLiteral("error") + state.error_text();
        task.state_icon = StatusImage::unavailable;
        log_line(state.error_text() + QStringLiteral(" 0000"));
        break;
    }
}
