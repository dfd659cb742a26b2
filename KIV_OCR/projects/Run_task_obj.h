// One task of a project: a media file with its name, paths, media information
// text, thumbnail, bookmark, run state and its recognition job. The task list
// owns its tasks; a task owns its job and its media information record.
#pragma once

#include "projects/EnumState.h"
#include "projects/get_obj_info.h"
#include "recognition/My_video_subORC.h"

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

// The standard status images a task's state stands for (the table draws them).
enum class StatusImage { none, partially_available, unavailable };

class Run_task_obj {
public:
    // The largest thumbnail kept: the table shows a small picture, so the
    // frame is scaled down to fit this box (aspect kept).
    static constexpr int kThumbnailWidth = 320;
    static constexpr int kThumbnailHeight = 180;

    Run_task_obj() = default;
    ~Run_task_obj();
    Run_task_obj(const Run_task_obj&) = delete;
    Run_task_obj& operator=(const Run_task_obj&) = delete;

    QString name;                       // file name without its extension
    QUrl in_file_obj;                   // the media file
    QString in_path;
    QString out_path;                   // the media file's path when the task was made
    std::optional<QUrl> out_url_obj;    // set by the batch walk when it skips an existing SRT file
    QString state = QStringLiteral("read");
    std::optional<StatusImage> state_icon;
    qint64 state_pr = 0;                // percentage of a conversion state
    EnumState state_obj = EnumState::read();
    QImage thumbnail;                   // upright middle frame, scaled down; null when none
    QString info;                       // media information text (the table later replaces it)
    QString mediaType;                  // last part of the type identifier, set on relink
    My_video_subORC_ptr out_Ex;         // the recognition job
    std::shared_ptr<get_obj_info> obj_info;
    std::optional<QByteArray> bookmarkData;
    bool is_have_rawfile = true;        // false when the media file was missing on opening
    // The media file has been probed (information, thumbnail, the job's
    // asset); a task restored from a project is probed after its row shows.
    bool media_known = false;
    // The job's settings and results could not be read from the project: its
    // job is a stand-in that says so.
    bool settings_lost = false;
};

using Run_task_obj_ptr = std::shared_ptr<Run_task_obj>;

// A new task for a media file: media information, job, thumbnail and bookmark
// made from one opening of the file. A file that is not media still gives a
// task (empty information, no thumbnail, a job that reports the file as not
// supported).
Run_task_obj_ptr task_from_url(const QUrl& url);
// The same without a job, for a task whose job comes from elsewhere (a project file).
Run_task_obj_ptr task_from_url_without_job(const QUrl& url);
// A task for a media file without reading the file: names and paths only, no
// job, no bookmark; its media is probed later (TaskMedia).
Run_task_obj_ptr task_shell_for_url(const QUrl& url);
// Points a task at another file, keeping its job's settings and results.
void task_reload_url(Run_task_obj& task, const QUrl& url);
// The upright frame at the middle of the media, scaled down; unchanged when
// the file is gone, null when it has no picture.
void make_task_thumbnail(Run_task_obj& task);
void make_task_thumbnail(Run_task_obj& task, const MediaAsset& asset);
// Stores the state and derives the state text, icon and percentage.
void apply_task_state(Run_task_obj& task, const EnumState& state);
