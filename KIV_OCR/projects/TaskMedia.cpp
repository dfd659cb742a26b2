#include "projects/TaskMedia.h"

#include "platform/image_generator.h"
#include "platform/stdout_log.h"
#include "projects/Run_task_obj.h"

#include <QFileInfo>

TaskMedia probe_task_media(const QUrl& url)
{
    TaskMedia media;
    media.url = url;
    media.asset = MediaAsset::open(url);
    media.info = std::make_shared<get_obj_info>(*media.asset);
    media.thumbnail = task_thumbnail(url, *media.asset);
    return media;
}

void apply_task_media(Run_task_obj& task, TaskMedia media)
{
    // Probed already (a relink, or a probe asked for before this one came),
    // or pointed at another file since.
    if (task.media_known || media.url != task.in_file_obj)
        return;
    task.obj_info = std::move(media.info);
    task.info = task.obj_info ? task.obj_info->infoText : QString();
    if (media.thumbnail)
        task.thumbnail = std::move(*media.thumbnail);
    if (task.out_Ex && task.settings_lost) {
        // A stand-in job: it takes what the file says (duration, range, engines).
        task.out_Ex->load_asset(media.url);
    } else if (task.out_Ex) {
        task.out_Ex->set_in_assset(std::move(media.asset));
        task.out_Ex->add_available_engines();
    }
    task.media_known = true;
}

std::optional<QImage> task_thumbnail(const QUrl& url, const MediaAsset& asset)
{
    if (asset.first_track_of(MediaType::Video)) {
        const MediaTime middle = MediaTime::from_seconds(asset.duration().seconds() * 0.5, 600);
        const GeneratedImage g = copy_image_at(asset, middle.is_numeric() ? middle : MediaTime::zero(), std::nullopt,
                                               ImageTimeTolerance::KeyFrameBefore);
        if (g.ok()) {
            QImage image = g.image;
            if (image.width() > Run_task_obj::kThumbnailWidth || image.height() > Run_task_obj::kThumbnailHeight)
                image = image.scaled(Run_task_obj::kThumbnailWidth, Run_task_obj::kThumbnailHeight, Qt::KeepAspectRatio,
                                     Qt::SmoothTransformation);
            return image;
        }
    }
    // No picture: the table shows the file's icon in its place.
    if (!QFileInfo::exists(url.toLocalFile())) {
        log_line(QStringLiteral("Error reading file attributes"));
        return std::nullopt;
    }
    return QImage();
}
