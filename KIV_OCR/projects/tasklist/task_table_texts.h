// Texts of the task table: the status text and dot of a job status, and the
// description of a task's recognition settings.
#pragma once

#include "projects/My_Image.h"
#include "projects/Run_task_obj.h"

#include <QImage>
#include <QString>

#include <optional>

struct StatusTextAndIcon {
    QString text;
    std::optional<QImage> icon;
};

// "就绪", "等待", "进行中 50.00 %", "完成", "失败(reason)", "取消"; another
// status gives an empty text and no icon. The reason is shown_failure_reason's.
QString shown_failure_reason(const QString& reason);
StatusTextAndIcon status_text_and_icon(const My_video_subORC& job, const My_Image& images);

// The description of the job's settings, stored as the task's info (nothing
// without a job): time range, languages (by name) and engine, and for the frame engines
// the frame interval and the crop rectangle.
void task_description_text(Run_task_obj& task);
QString task_description_of(const My_video_subORC& job);
