/*
 * Builds and drives the editing window's tool panel. The constructor lays out the controls and
 * connects each one to a single action method. Those actions change the engine object through
 * engine_, move the timeline's range handles, or pass the request on to my_vc_Delegate. engine_
 * starts on the panel's own engine object, and load_from_job points it at the job's, with
 * engine_owner_ keeping that alive, so from then on the pop-ups edit the job's settings directly.
 * The frame interval lives in three linked controls, the slider, the stepper and a read-only text,
 * and the slider's value is what interval() reports.
 */
#include "editor/OCRTooleViewController.h"

#include "editor/IntervalSpinBox.h"
#include "editor/My_OCRViewController.h"
#include "editor/My_tilmlinView.h"
#include "editor/ScaledImageView.h"
#include "editor/ViewController_Delegate.h"
#include "editor/editor_panels.h"
#include "recognition/My_video_subORC.h"
#include "recognition/srt_output.h"

#include <QClipboard>
#include <QComboBox>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

namespace {
// The slider runs from 1 to this; set_interval raises its maximum for a larger interval, so the
// slider can hold any value the stepper can.
constexpr int kSliderIntervals = 120; // the slider's usual span
} // namespace

// engine_ points at own_engine_ until load_from_job switches it to the job's engine object.
OCRTooleViewController::OCRTooleViewController(QWidget* parent)
    : QWidget(parent), own_engine_(std::make_unique<MyIdentification_engine>()), engine_(own_engine_.get())
{
    auto* box = new QVBoxLayout(this);
    auto* engines = new QHBoxLayout;
    mainType_pop = new QComboBox(this);
    // Wide enough for the longest engine name, whenever the list is filled:
    // the language pop-up beside it gives way first.
    mainType_pop->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    mainType_pop->setSizePolicy(QSizePolicy::Minimum, mainType_pop->sizePolicy().verticalPolicy());
    languagePopUpButton = new QComboBox(this);
    engines->addWidget(mainType_pop);
    // Stretch factor 1 gives the language pop-up all the spare width.
    engines->addWidget(languagePopUpButton, 1);
    box->addLayout(engines);

    auto* interval = new QHBoxLayout;
    interval->addWidget(new QLabel(editor_text("间隔帧"), this));
    zjgSlider = new QSlider(Qt::Horizontal, this);
    // Intervals from 1 to 120 frames, starting at 5.
    zjgSlider->setRange(1, kSliderIntervals);
    zjgSlider->setValue(5);
    // Any interval a job holds, up to what the control can show.
    auto* stepper = new IntervalSpinBox(this);
    zjgStepper = stepper;
    zjgStepper->setRange(1, std::numeric_limits<int>::max());
    zjgTextField = new QLineEdit(this);
    zjgTextField->setReadOnly(true);
    zjgTextField->setMaximumWidth(48);
    interval->addWidget(zjgSlider, 1);
    interval->addWidget(zjgStepper);
    interval->addWidget(zjgTextField);
    box->addLayout(interval);
    interval_warning = new QLabel(this);
    interval_warning->setObjectName(QStringLiteral("interval_warning"));
    interval_warning->setWordWrap(true);
    interval_warning->setStyleSheet(QStringLiteral("color: #d03030;"));
    interval_warning->hide();
    box->addWidget(interval_warning);
    // A typed value the stepper refuses leaves the interval as it was; the warning quotes the
    // typed text and the interval still in force, and the next slider or stepper change hides it.
    stepper->on_refused = [this](const QString& typed) {
        interval_warning->setText(editor_text("间隔帧至少是 1：“%1”不能用，仍是 %2").arg(typed).arg(this->interval()));
        interval_warning->show();
    };

    auto* times = new QHBoxLayout;
    in_time_TextField = new QLabel(this);
    now_time_TextField = new QLabel(this);
    out_time_TextField = new QLabel(this);
    times->addWidget(in_time_TextField);
    times->addStretch();
    times->addWidget(now_time_TextField);
    times->addStretch();
    times->addWidget(out_time_TextField);
    box->addLayout(times);

    mytimeview = new My_tilmlinView(this);
    mytimeview->setMinimumHeight(80);
    box->addWidget(mytimeview);

    auto* buttons = new QGridLayout;
    playButton = new QPushButton(editor_text("播放"), this);
    setIn_button = new QPushButton(editor_text("设置入点"), this);
    setOut_button = new QPushButton(editor_text("设置出点"), this);
    run_button = new QPushButton(editor_text("开始识别"), this);
    stop_button = new QPushButton(editor_text("停止"), this);
    preview_button = new QPushButton(editor_text("预览"), this);
    saveclose_button = new QPushButton(editor_text("保存并关闭"), this);
    buttons->addWidget(playButton, 0, 0);
    buttons->addWidget(setIn_button, 0, 1);
    buttons->addWidget(setOut_button, 0, 2);
    buttons->addWidget(run_button, 1, 0);
    buttons->addWidget(stop_button, 1, 1);
    buttons->addWidget(preview_button, 1, 2);
    buttons->addWidget(saveclose_button, 2, 0, 1, 3);
    box->addLayout(buttons);

    yl_NSProgressIndicator = new QProgressBar(this);
    yl_NSProgressIndicator->setRange(0, 0); // spinning
    yl_NSProgressIndicator->hide();
    box->addWidget(yl_NSProgressIndicator);
    testimage = new ScaledImageView(this);
    // Stretch 1 gives the picture the panel's spare height.
    box->addWidget(testimage, 1);
    test_sub_TextField = new QPlainTextEdit(this);
    test_sub_TextField->setReadOnly(true);
    test_sub_TextField->setMaximumHeight(80);
    // The text box has its own context menu with one copy entry, shown where it was asked for
    // after mapping the point to screen coordinates.
    test_sub_TextField->setContextMenuPolicy(Qt::CustomContextMenu);
    auto* copy_menu = new QMenu(this);
    QAction* copy = copy_menu->addAction(editor_text("拷贝"));
    QObject::connect(copy, &QAction::triggered, this, [this] { copytest_sub_TextField(); });
    QObject::connect(test_sub_TextField, &QWidget::customContextMenuRequested, this,
                     [this, copy_menu](const QPoint& pos) { copy_menu->popup(test_sub_TextField->mapToGlobal(pos)); });
    box->addWidget(test_sub_TextField);

    fill_popups();
    // The stepper and text start from the slider's value, 5; the stepper is set before its signal
    // is connected below, so stepper_Action does not run here.
    zjgTextField->setText(QString::number(zjgSlider->value()));
    zjgStepper->setValue(zjgSlider->value());
    now_time_TextField->setText(display_time_of(MediaTime::zero()));

    // activated is emitted only for the user's choice in a combo box, not for setCurrentIndex, so
    // code that selects an item itself calls the action afterwards, as load_from_job does.
    QObject::connect(mainType_pop, &QComboBox::activated, this, [this] { mainType_pop_action(); });
    QObject::connect(languagePopUpButton, &QComboBox::activated, this, [this] { languagePopUpButton_action(); });
    // Slider and stepper each drive the other; the signal blockers in zjg_action and set_interval
    // stop each action from re-entering the other.
    QObject::connect(zjgSlider, &QSlider::valueChanged, this, [this] { zjg_action(); });
    QObject::connect(zjgStepper, &QSpinBox::valueChanged, this, [this] { stepper_Action(); });
    QObject::connect(playButton, &QPushButton::clicked, this, [this] { play_Action(); });
    QObject::connect(setIn_button, &QPushButton::clicked, this, [this] { setInTime_action(); });
    QObject::connect(setOut_button, &QPushButton::clicked, this, [this] { setOutTime(); });
    QObject::connect(run_button, &QPushButton::clicked, this, [this] { run_action(); });
    QObject::connect(stop_button, &QPushButton::clicked, this, [this] { stop_action(); });
    QObject::connect(preview_button, &QPushButton::clicked, this, [this] { preview_action(); });
    QObject::connect(saveclose_button, &QPushButton::clicked, this, [this] { saveandclose(); });
}

OCRTooleViewController::~OCRTooleViewController() = default;

// A null job leaves the panel on its current engine object. engine_ is switched first, the pop-ups
// are refilled from it with the stored engine selected, and mainType_pop_action then reads that
// same engine back, rebuilds the languages and selects the stored language.
void OCRTooleViewController::load_from_job(const std::shared_ptr<My_video_subORC>& job)
{
    if (!job)
        return;
    engine_owner_ = job;
    engine_ = &job->engine_type_obj();
    fill_popups();
    mainType_pop->setCurrentIndex(mainType_pop->findData(raw_value(engine_->selected_engine)));
    mainType_pop_action();
    select_stored_language();
}

// Each engine row carries the engine type's raw value as item data; signals are blocked while the
// list is refilled and the stored engine selected.
void OCRTooleViewController::fill_popups()
{
    {
        const QSignalBlocker block(mainType_pop);
        mainType_pop->clear();
        for (const ShowEngineUI& row : engine_->engine_ui_list())
            mainType_pop->addItem(row.name, raw_value(row.type));
        mainType_pop->setCurrentIndex(mainType_pop->findData(raw_value(engine_->selected_engine)));
    }
    rebuild_languages();
}

// Each row's item data is its language index i, which languagePopUpButton_action hands back to
// recognitionLanguage_at. The loop stops at the first empty code or the marker string the check
// names, and at the latest after adding index 10001, so there are at most 10002 rows.
void OCRTooleViewController::rebuild_languages()
{
    const QSignalBlocker block(languagePopUpButton);
    languagePopUpButton->clear();
    for (int i = 0;; ++i) {
        const QString code = engine_->recognitionLanguage_at(i);
        if (code.isEmpty() || code == QStringLiteral("erorr"))
            break;
        languagePopUpButton->addItem(engine_->display_name_of_language(code), i);
        if (i > 10000)
            break;
    }
}

void OCRTooleViewController::select_stored_language()
{
    // findData looks up the engine's stored language index among the rows' data; the action then
    // writes the chosen language back to the engine.
    const int index = languagePopUpButton->findData(int(engine_->selected_language_index()));
    languagePopUpButton->setCurrentIndex(index);
    languagePopUpButton_action();
}

void OCRTooleViewController::mainType_pop_action()
{
    // Item data 1 selects whisperCPP and 4 selects pp_OCRCPP; any other value, including 0 when
    // the row has no data, selects apple_Vision. The languages are rebuilt for the new engine
    // before the stored language is looked up among them.
    const int tag = mainType_pop->currentData().isValid() ? mainType_pop->currentData().toInt() : 0;
    engine_->selected_engine = tag == 1   ? enumIdentification_engine::whisperCPP
                               : tag == 4 ? enumIdentification_engine::pp_OCRCPP
                                          : enumIdentification_engine::apple_Vision;
    rebuild_languages();
    select_stored_language();
    update_for_engine();
}

void OCRTooleViewController::languagePopUpButton_action()
{
    const QVariant tag = languagePopUpButton->currentData();
    // The row's data is an index, which recognitionLanguage_at turns back into the code that is
    // stored on the engine.
    engine_->set_recognitionLanguage(engine_->recognitionLanguage_at(tag.isValid() ? tag.toInt() : -1));
}

void OCRTooleViewController::update_for_engine()
{
    // whisperCPP disables the interval slider and the preview button; every other engine enables
    // both. When a delegate is set, it hears of each change.
    const bool text_engine = engine_->selected_engine != enumIdentification_engine::whisperCPP;
    zjgSlider->setEnabled(text_engine);
    preview_button->setEnabled(text_engine);
    if (my_vc_Delegate)
        my_vc_Delegate->engine_changed(engine_->selected_engine);
}

qint64 OCRTooleViewController::interval() const
{
    // set_interval raises the slider's maximum as needed, so this value holds every interval
    // shown, not only those up to 120.
    return zjgSlider->value();
}

void OCRTooleViewController::set_interval(qint64 n)
{
    // For example, n = 0 shows 1, and n = 300 raises the slider's maximum to 300 and shows 300.
    // Signals are blocked so that neither control's action runs back into this method.
    const int shown = int(std::clamp<qint64>(n, 1, zjgStepper->maximum()));
    {
        const QSignalBlocker block(zjgSlider);
        // The slider covers the usual intervals and stretches to a larger one.
        zjgSlider->setMaximum(std::max(kSliderIntervals, shown));
        zjgSlider->setValue(shown);
    }
    {
        const QSignalBlocker block(zjgStepper);
        zjgStepper->setValue(shown);
    }
    zjgTextField->setText(QString::number(zjgSlider->value()));
}

void OCRTooleViewController::zjg_action()
{
    interval_warning->hide();
    const QSignalBlocker block(zjgStepper);
    // The stepper follows the slider with its signal blocked; otherwise stepper_Action would run
    // and call set_interval again for the same value.
    zjgStepper->setValue(zjgSlider->value());
    zjgTextField->setText(QString::number(zjgSlider->value()));
}

void OCRTooleViewController::stepper_Action()
{
    interval_warning->hide();
    // set_interval also stretches the slider when the typed value is above its maximum.
    set_interval(zjgStepper->value());
}

// Moves the range's start to the player's time and keeps its end. Example: for a range from 10 s
// to 30 s (duration 20), a player at 15 s gives start 15 and duration 20 − 5 = 15, and a player at
// 5 s gives start 5 and duration 25. A time past the end changes nothing. The handles are placed
// before the range is reported.
void OCRTooleViewController::setInTime_action()
{
    if (!avpview || !avpview->player())
        return;
    const MediaTime now = avpview->player()->current_time();
    My_TimeRangeView* rv = mytimeview->timeRangeView;
    const MediaTimeRange old = rv->timeRange;
    if (now > old.start + old.duration)
        return;
    rv->timeRange = MediaTimeRange::make(now, old.duration - (now - old.start));
    rv->layout_range_handles();
    rv->commit_time_range();
}

// Keeps the start and makes the player's time the end: with start 10 s and the player at 25 s, the
// duration becomes 15 s. A time before the start changes nothing, and a time equal to it gives a
// zero duration.
void OCRTooleViewController::setOutTime()
{
    if (!avpview || !avpview->player())
        return;
    const MediaTime now = avpview->player()->current_time();
    My_TimeRangeView* rv = mytimeview->timeRangeView;
    const MediaTimeRange old = rv->timeRange;
    if (now < old.start)
        return;
    rv->timeRange = MediaTimeRange::make(old.start, now - old.start);
    rv->layout_range_handles();
    rv->commit_time_range();
}

void OCRTooleViewController::play_Action()
{
    if (my_vc_Delegate)
        my_vc_Delegate->toggle_play();
}

void OCRTooleViewController::run_action()
{
    if (!my_vc_Delegate)
        return;
    const auto job = my_vc_Delegate->job();
    // One run of a job at a time: a press while it runs (from here or the
    // batch) neither commits nor starts anything.
    if (job && job->is_run_in_flight())
        return;
    // A run replaces the items: the user's recognised and corrected text goes
    // only when they say so.
    if (job && !job->my_sub_ok_list().value_or(My_sub_ok_list_t()).isEmpty()
        && !editor_panels().confirm(window(), editor_text("开始新的识别将清空现有的字幕"),
                                    editor_text("这个任务已有字幕，包括您的修改。重新识别会用新的识别结果替换全部字幕，是否继续？"),
                                    editor_text("重新识别"), editor_text("取消")))
        return;
    // The settings are committed before start_run, and they are committed even when the delegate
    // has no job.
    my_vc_Delegate->commit_settings();
    if (job)
        job->start_run();
}

// Does nothing without a delegate or a job; for every engine other than whisperCPP, only the job's
// cancel flag is set.
void OCRTooleViewController::stop_action()
{
    if (!my_vc_Delegate)
        return;
    const auto job = my_vc_Delegate->job();
    if (!job)
        return;
    // The speech recogniser is stopped only for this job's own run, so the
    // stop never ends another job's transcription (a batch run).
    if (job->engine_type_obj().selected_engine == enumIdentification_engine::whisperCPP)
        job->cancel_run();
    else
        job->set_is_cancelled(true);
}

void OCRTooleViewController::preview_action()
{
    if (my_vc_Delegate)
        my_vc_Delegate->start_preview();
}

void OCRTooleViewController::saveandclose()
{
    if (my_vc_Delegate)
        my_vc_Delegate->save_and_close();
}

void OCRTooleViewController::copytest_sub_TextField()
{
    // The clipboard is cleared and then given the text box's whole text, so a copy always takes
    // everything, not just a selection.
    QGuiApplication::clipboard()->clear();
    QGuiApplication::clipboard()->setText(test_sub_TextField->toPlainText());
}
