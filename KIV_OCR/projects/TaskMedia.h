// What a task learns from its media file: the opened asset, the media
// information and the thumbnail. Probing reads the file (tracks, a decoded
// frame) and may take a while, so it can run on any thread; the result is a
// value that the task takes on the thread that owns the task.
#pragma once

#include "platform/media_asset.h"
#include "projects/get_obj_info.h"

#include <QImage>
#include <QUrl>

#include <memory>
#include <optional>

class Run_task_obj;

struct TaskMedia {
    QUrl url; // the file probed
    std::shared_ptr<const MediaAsset> asset;
    std::shared_ptr<get_obj_info> info;
    // The upright middle frame, scaled down; null without a picture; none
    // when the file is gone (the task keeps what it shows).
    std::optional<QImage> thumbnail;
};

// Opens the file once for everything; safe on any thread.
TaskMedia probe_task_media(const QUrl& url);

// The task takes the probed media: information, thumbnail, and its job's
// asset and the engines that asset allows. Nothing when the task's media is
// known already or the task has been pointed at another file since the probe.
// Marks the task's media as known.
void apply_task_media(Run_task_obj& task, TaskMedia media);

// The thumbnail of a file as in TaskMedia.
std::optional<QImage> task_thumbnail(const QUrl& url, const MediaAsset& asset);
