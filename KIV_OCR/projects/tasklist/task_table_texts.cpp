#include "projects/tasklist/task_table_texts.h"

#include "recognition/srt_output.h"

#include <QCoreApplication>

namespace {
QString tr_l(const char* text)
{
    return QCoreApplication::translate("Localizable", text);
}
} // namespace

StatusTextAndIcon status_text_and_icon(const My_video_subORC& job, const My_Image& images)
{
    switch (job.status()) {
    case status_unknown:
        return {tr_l("就绪"), images.gray_round};
    case status_waiting:
        return {tr_l("等待"), images.gray_round};
    case status_exporting: {
        const float percent = job.out_progress() * 100.0f;
        return {tr_l("进行中") + " " + QString::asprintf("%.2f", double(percent)) + " %", images.blue_round};
    }
    case status_completed:
        return {tr_l("完成"), images.green_round};
    case status_failed:
        return {tr_l("失败") + "(" + job.out_info_str() + ")", images.red_round};
    case status_cancelled:
        return {tr_l("取消"), images.orange_round};
    default:
        return {};
    }
}

QString task_description_of(const My_video_subORC& job)
{
    QString text;
    if (const auto range = job.timeRange()) {
        text += "TimeRange: " + display_time_of(range->start) + "<->" + display_time_of(range->start + range->duration) +
                "\n";
    }
    QStringList quoted;
    for (const QString& code : job.recognitionLanguages())
        quoted << "\"" + code + "\"";
    const qint64 engine = job.Identification_engine();
    text += "Languages:[" + quoted.join(", ") + "] type:" + QString::number(engine) + "\n";
    if (engine == 0 || engine == 4) {
        text += "Frame_interval:" + QString::number(job.frameNumber_orc()) + "\n";
        const QRectF r = job.cropRect();
        text += QString::asprintf("cropRect:%.0f,%.0f,%.0f,%.0f", r.x(), r.y(), r.width(), r.height());
    }
    return text;
}

void task_description_text(Run_task_obj& task)
{
    if (!task.out_Ex)
        return;
    task.info = task_description_of(*task.out_Ex);
}
