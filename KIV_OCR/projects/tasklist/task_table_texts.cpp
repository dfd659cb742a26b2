/*
 * Turns a job's state into the texts the task table shows. status_text_and_icon maps each status
 * to a translated word and a coloured dot from My_Image, adding the export percentage or the
 * failure reason. task_description_of writes the settings summary that task_description_text
 * stores as the task's info.
 */
#include "projects/tasklist/task_table_texts.h"

#include "recognition/language_names.h"
#include "recognition/srt_output.h"

#include <QCoreApplication>

namespace {
QString tr_l(const char* text)
{
    // Lookups use the "Localizable" context with the Chinese source text as the key; text without
    // a translation comes back unchanged.
    return QCoreApplication::translate("Localizable", text);
}
} // namespace

QString shown_failure_reason(const QString& reason)
{
    // The reasons a job records in English, fixed in the program.
    static const struct {
        const char* recorded;
        const char* shown;
    } kReasons[] = {
        {"File is not supported", "不支持本文件"},
        {"data is empty", "没有读到音频数据"},
        {"no assset obj", "没有可读的媒体文件"},
        {"recognition failed", "识别失败"},
    };
    // The match is exact and case-sensitive; an unknown reason is returned just as it was
    // recorded, untranslated.
    for (const auto& r : kReasons)
        if (reason == QLatin1String(r.recorded))
            return tr_l(r.shown);
    return reason;
}

StatusTextAndIcon status_text_and_icon(const My_video_subORC& job, const My_Image& images)
{
    switch (job.status()) {
    case status_unknown:
        return {tr_l("就绪"), images.gray_round};
    case status_waiting:
        return {tr_l("等待"), images.gray_round};
    case status_exporting: {
        // out_progress is a fraction: 0.5 becomes "进行中 50.00 %".
        const float percent = job.out_progress() * 100.0f;
        return {tr_l("进行中") + " " + QString::asprintf("%.2f", double(percent)) + " %", images.blue_round};
    }
    case status_completed:
        return {tr_l("完成"), images.green_round};
    case status_failed:
        return {tr_l("失败") + "(" + shown_failure_reason(job.out_info_str()) + ")", images.red_round};
    case status_cancelled:
        return {tr_l("取消"), images.orange_round};
    default:
        // A status not listed gives an empty text and no icon.
        return {};
    }
}

QString task_description_of(const My_video_subORC& job)
{
    QString text;
    if (const auto range = job.timeRange()) {
        // The end shown is start plus duration, both formatted with display_time_of.
        text += "TimeRange: " + display_time_of(range->start) + "<->" + display_time_of(range->start + range->duration) +
                "\n";
    }
    QStringList names;
    for (const QString& code : job.recognitionLanguages()) {
        const QString name = chinese_language_name(code);
        // A code with no Chinese name is listed as the code itself.
        names << (name.isEmpty() ? code : name);
    }
    const qint64 engine = job.Identification_engine();
    text += "Languages:[" + names.join(", ") + "] type:" + QString::number(engine) + "\n";
    // Only engines 0 and 4 add the frame interval and the crop rectangle. %.0f rounds the crop
    // values, so a rectangle of 10.4, 20.6, 300, 50 prints "cropRect:10,21,300,50".
    if (engine == 0 || engine == 4) {
        text += "Frame_interval:" + QString::number(job.frameNumber_orc()) + "\n";
        const QRectF r = job.cropRect();
        text += QString::asprintf("cropRect:%.0f,%.0f,%.0f,%.0f", r.x(), r.y(), r.width(), r.height());
    }
    return text;
}

void task_description_text(Run_task_obj& task)
{
    // Without a job, the task's info is left as it was.
    if (!task.out_Ex)
        return;
    task.info = task_description_of(*task.out_Ex);
}
