// Copying a task's settings and pasting them into other tasks.
#include "projects/tasklist/My_task_list_NSViewController.h"

#include "platform/stdout_log.h"
#include "projects/tasklist/MyClipDate.h"
#include "projects/tasklist/task_list_presenter.h"
#include "projects/tasklist/task_table_texts.h"

#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPushButton>

namespace {
// Looks text up in the "Localizable" translation context; with no translation loaded, Qt returns
// the text itself.
QString tr_l(const char* text)
{
    return QCoreApplication::translate("Localizable", text);
}

// The paste options, with the texts their check boxes are stored under.
const char* const kOptions[] = {"识别框", "识别帧间隔", "识别主语言(识别引擎)"};

// Formats a size as "(w, h)" with up to 15 significant digits and adds ".0" to whole numbers.
// QSizeF(1920, 1080) gives "(1920.0, 1080.0)", 12.5 stays "12.5", and exponent, infinity and NaN
// forms get no ".0".
QString size_pair(const QSizeF& s)
{
    auto number = [](double v) {
        QString t = QString::number(v, 'g', 15);
        if (!t.contains('.') && !t.contains('e') && !t.contains("inf") && !t.contains("nan"))
            t += ".0";
        return t;
    };
    return "(" + number(s.width()) + ", " + number(s.height()) + ")";
}

// Shows a non-blocking sheet that deletes itself when closed. With close_after set, a timer closes
// it; the QPointer makes that timer do nothing when the user already closed, and so deleted, the
// box.
void sheet_alert(QWidget* parent, const QString& message, const QString& informative,
                 std::optional<std::chrono::milliseconds> close_after = std::nullopt)
{
    auto* box = new QMessageBox(parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setIcon(QMessageBox::Information);
    box->setText(message);
    box->setInformativeText(informative);
    box->addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    task_list_presenter().show_sheet(*box);
    if (close_after) {
        QPointer<QMessageBox> guard(box);
        dispatch::main_after(*close_after, [guard] {
            if (guard)
                guard->close();
        });
    }
}
} // namespace

// Copies the clicked row's crop rectangle and picture size to the pasteboard, and for the property
// kind also the frame interval, engine and languages. An out-of-range row or a task without a job
// copies nothing and shows no alert.
void My_task_list_NSViewController::copy_settings(int kind)
{
    const auto list = items();
    if (clicked_row < 0 || clicked_row >= list.size())
        return;
    // The copy names the picture size its rectangle refers to.
    ensure_task_media(list[clicked_row]);
    const auto& job = list[clicked_row]->out_Ex;
    if (!job)
        return;
    MyClipDate clip;
    clip.type = MyClipDateType(kind);
    clip.cropRect = job->cropRect();
    // A size still unknown is stored as 0×0, which differs from any known size and so is reported
    // at paste time.
    clip.rawSize = job->video_natural_size().value_or(QSizeF(0, 0));
    if (clip.type == MyClipDateType::property) {
        clip.frameNumber_orc = job->frameNumber_orc();
        clip.Identification_engine = job->Identification_engine();
        clip.recognitionLanguages = job->recognitionLanguages();
    }
    write_clip_to_pasteboard(clip);
    sheet_alert(this, tr_l("拷贝完成"), QString(), std::chrono::milliseconds(1000));
}

void My_task_list_NSViewController::tableView_Paste_cropObj()
{
    // Copies only the crop rectangle and the picture size it refers to.
    copy_settings(int(MyClipDateType::cropRect));
}

void My_task_list_NSViewController::tableView_Paste_cropProperty()
{
    // Copies the crop rectangle together with the recognition properties.
    copy_settings(int(MyClipDateType::property));
}

// Sets rect on one row's job and returns a report line when that row's picture size is missing or
// differs exactly from raw_size, e.g. (1920.0, 1080.0) copied onto a 1280×720 video. The rectangle
// is set in that case too, so the line is only a warning; an out-of-range row returns an empty
// string and changes nothing.
QString My_task_list_NSViewController::paste_crop_into(int row, const QRectF& rect, const QSizeF& raw_size)
{
    const auto list = items();
    if (row < 0 || row >= list.size())
        return {};
    const auto& task = list[row];
    ensure_task_media(task); // its picture size is compared
    const auto& job = task->out_Ex;
    QString report;
    const auto size = job ? job->video_natural_size() : std::nullopt;
    if (!size) {
        report = QString::number(row) + " " + task->name + " " + tr_l("没有找到视频尺寸\n");
    } else if (size->width() != raw_size.width() || size->height() != raw_size.height()) {
        report = QString::number(row) + " " + task->name + " " + tr_l("拷贝大小:") + size_pair(raw_size) +
                 tr_l("原大小:") + size_pair(*size) + "\n";
    }
    if (job)
        job->set_cropRect(rect);
    return report;
}

void My_task_list_NSViewController::show_paste_result(const QString& report)
{
    // The informative text, a warning followed by every report line, appears only when some row
    // had a size problem.
    sheet_alert(this, tr_l("粘贴完成"), report.isEmpty() ? QString() : tr_l("尺寸不一致可能存在错误\n") + report);
    reload_table();
}

// Pastes the crop rectangle into every target row; either clip kind is accepted, since both carry
// a rectangle and its size.
void My_task_list_NSViewController::tableView_stickup_cropObj()
{
    if (clicked_row < 0)
        return;
    const auto clip = read_clip_from_pasteboard();
    if (!clip) {
        sheet_alert(this, tr_l("错误!"), tr_l("粘贴版没有识别框信息"));
        return;
    }
    QString report;
    for (int row : target_rows())
        report += paste_crop_into(row, clip->cropRect, clip->rawSize);
    show_paste_result(report);
}

// Opens the options window for pasting properties; nothing changes until its button calls
// confirmationButtonClicked. Only a property clip is accepted.
void My_task_list_NSViewController::tableView_stickup_cropProperty()
{
    if (clicked_row < 0)
        return;
    const auto clip = read_clip_from_pasteboard();
    if (!clip || clip->type != MyClipDateType::property) {
        sheet_alert(this, tr_l("错误!"), tr_l("粘贴版没有属性信息"));
        return;
    }
    QWidget* main = window();
    // One options window at a time: an earlier one is closed before the new one replaces it.
    if (paste_panel_)
        paste_panel_->close();
    auto* panel = new QDialog(main);
    paste_panel_ = panel;
    panel->setObjectName(QStringLiteral("paste_options"));
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setWindowTitle(tr_l("选择要粘贴设置属性"));
    panel->setFixedSize(300, 150);
    const QRect frame = main->frameGeometry();
    // Centred horizontally along the main window's top edge: a frame at x 100 that is 900 wide
    // puts the panel at x 400.
    panel->move(frame.x() + (frame.width() - 300) / 2, frame.y());
    // Three boxes, all checked by default, 30 pixels apart (y 10, 40, 70).
    for (int i = 0; i < 3; ++i) {
        auto* box = new QCheckBox(tr_l(kOptions[i]), panel);
        box->setChecked(true);
        box->setGeometry(20, 30 * i + 10, 200, 20);
        // Keys are "option_" plus the option text, the same strings apply_pasted_settings
        // compares; each opening replaces the earlier boxes under the same keys.
        switchesProperty[QStringLiteral("option_") + QString::fromUtf8(kOptions[i])] = box;
    }
    auto* ok = new QPushButton(tr_l("确定"), panel);
    ok->setGeometry(100, 100, 100, 30);
    connect(ok, &QPushButton::clicked, this, [this] { confirmationButtonClicked(); });
    panel->show();
    panel->raise();
    panel->activateWindow();
}

void My_task_list_NSViewController::confirmationButtonClicked()
{
    apply_pasted_settings();
}

// Applies the checked options to every target row, reading the pasteboard again now rather than
// when the window opened.
void My_task_list_NSViewController::apply_pasted_settings()
{
    const auto clip = read_clip_from_pasteboard();
    if (!clip)
        return;
    // The option window, whose button was just pressed.
    if (paste_panel_)
        paste_panel_->close();
    const QList<int> rows = target_rows();
    QStringList shown;
    for (int r : rows)
        shown << QString::number(r);
    log_line(QStringLiteral("选中的 ") + shown.join(','));
    QString report;
    for (int row : rows) {
        // Read again for each row; rows outside the current list are skipped.
        const auto list = items();
        if (row < 0 || row >= list.size())
            continue;
        const auto& job = list[row]->out_Ex;
        // Checked boxes are applied in the map's order; an unchecked or null box is only logged.
        for (const auto& [key, box] : switchesProperty) {
            if (!box || !box->isChecked()) {
                log_line(key + " 未被选中");
                continue;
            }
            if (key == QStringLiteral("option_识别框")) {
                log_line(QStringLiteral("选项1 被选中"));
                // Only this option adds to the report, so size warnings appear only when the crop
                // is pasted.
                report += paste_crop_into(row, clip->cropRect, clip->rawSize);
            } else if (key == QStringLiteral("option_识别帧间隔")) {
                log_line(QStringLiteral("选项2 被选中"));
                if (job) {
                    job->set_frameNumber_orc(clip->frameNumber_orc);
                    job->report_refresh_task_rows();
                }
            } else if (key == QStringLiteral("option_识别主语言(识别引擎)")) {
                log_line(QStringLiteral("选项3 被选中"));
                if (job) {
                    job->set_Identification_engine(clip->Identification_engine);
                    // An engine value that engine_from_raw does not recognise falls back to
                    // apple_Vision.
                    job->engine_type_obj().selected_engine =
                        engine_from_raw(clip->Identification_engine).value_or(enumIdentification_engine::apple_Vision);
                    // The last copied language becomes the selected one, or an empty string when
                    // none were copied. The job's language list is then replaced by that single
                    // selection.
                    job->engine_type_obj().set_recognitionLanguage(
                        clip->recognitionLanguages.isEmpty() ? QString() : clip->recognitionLanguages.last());
                    job->set_recognitionLanguages({job->engine_type_obj().selected_recognitionLanguages});
                    job->report_refresh_task_rows();
                }
            } else {
                log_line(QStringLiteral("未知选项"));
            }
        }
    }
    // Shown once for the whole paste; the table is reloaded even when no box was checked.
    show_paste_result(report);
}
