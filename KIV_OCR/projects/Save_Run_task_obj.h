// One saved task of a project file: the media file, the run state, the job
// (the task's own object, not a copy) and the bookmark.
#pragma once

#include "projects/EnumState.h"
#include "recognition/My_video_subORC.h"

#include <QByteArray>
#include <QUrl>

#include <memory>
#include <optional>

class KeyedArchiver;
class KeyedUnarchiver;

class Save_Run_task_obj {
public:
    static constexpr const char* kClassName = "KIV_OCR.Save_Run_task_obj";

    Save_Run_task_obj(QUrl raw_url, EnumState state, My_video_subORC_ptr out_subORC, std::optional<QByteArray> bookmarkData)
        : raw_url(std::move(raw_url)), state(std::move(state)), out_subORC(std::move(out_subORC)),
          bookmarkData(std::move(bookmarkData))
    {
    }

    KeyedArchiver encode() const;
    // Each key falls back on its own: a file URL with an empty path, a new job
    // without media, `read`, no bookmark. Only local file URLs are taken.
    static std::shared_ptr<Save_Run_task_obj> decode(const KeyedUnarchiver& coder);

    const QUrl raw_url;
    EnumState state;
    const My_video_subORC_ptr out_subORC;
    std::optional<QByteArray> bookmarkData;
    // Not archived: the entry held a job that could not be read (damaged, or
    // not a job), so out_subORC is a new one.
    bool job_unreadable = false;
};

using Save_Run_task_obj_ptr = std::shared_ptr<Save_Run_task_obj>;
