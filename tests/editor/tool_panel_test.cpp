// The tool panel and the timeline, on real widgets and real media.
#include "editor_fixtures.h"

#include <QComboBox>
#include <QLabel>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionComboBox>

#include "burnt_subtitles.h"
#include "editor/My_tilmlinView.h"
#include "editor/OCRTooleViewController.h"
#include "recognition/MyWhisperObj.h"
#include "recognition_runs.h"

#include <QClipboard>
#include <QAbstractButton>
#include <QComboBox>
#include <QMessageBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTimer>
#include <QWindow>

using namespace edtest;

namespace {

// Calls app() in its constructor. As a base of TimelineTest it is built before the fixture's
// members, so app() has run before the My_tilmlinView member is constructed.
struct AppFirst {
    AppFirst() { app(); }
};

// Records what the timeline asks of the pane.
struct PaneRecorder : ViewController_Delegate {
    // Each fraction handed to seek_to_fraction, in order; back() is the latest seek.
    std::vector<double> seeks;
    // Start and end fractions from each set_time_range_from_view call, in order, so a test can
    // check the last range a drag reported.
    std::vector<std::pair<double, double>> ranges;
    // The pane's other requests are ignored, and job() gives no job.
    void commit_settings() override {}
    void toggle_play() override {}
    void engine_changed(enumIdentification_engine) override {}
    void save_and_close() override {}
    void start_preview() override {}
    void set_time_range_from_view(double s, double e) override { ranges.emplace_back(s, e); }
    void seek_to_fraction(double f) override { seeks.push_back(f); }
    std::shared_ptr<My_video_subORC> job() const override { return nullptr; }
};

// AppFirst comes after ::testing::Test in the base list, and all bases are built before the
// members below.
class TimelineTest : public ::testing::Test, AppFirst {
protected:
    My_tilmlinView timeline;
    PaneRecorder pane;
    // Members initialise in declaration order, so timeline exists before rv takes its range view.
    // Moving rv above timeline would read an unbuilt object.
    My_TimeRangeView* rv = timeline.timeRangeView;

    // The pin layer and the range view report to one recorder, so seeks from either land in
    // pane.seeks.
    void SetUp() override
    {
        timeline.ZzRect->my_vc_Delegate = &pane;
        rv->my_vc_Delegate = &pane;
    }
    // Laid out as shown in a window.
    void size_to(int w, int h)
    {
        timeline.resize(w, h);
        timeline.show();
        QCoreApplication::processEvents();
    }
    // One move between press and release, so the view sees a single jump to `to`.
    void drag(QWidget* w, QPoint from, QPoint to)
    {
        QTest::mousePress(w, Qt::LeftButton, {}, from);
        QTest::mouseMove(w, to);
        QTest::mouseRelease(w, Qt::LeftButton, {}, to);
    }
};

TEST_F(TimelineTest, PlayheadFollowsTheTimeOnceTheDurationIsKnown)
{
    size_to(880, 80);
    // The pin's position before any time is known; the next checks compare against it.
    const double parked = timeline.ZzRect->pin_x();
    timeline.set_now_time(MediaTime::from_seconds(50, 600));
    timeline.all_time = MediaTime::from_seconds(100, 600); // known only after the time was set
    QCoreApplication::processEvents();
    // The time was set while the duration was still zero, so no placement was queued and the pin
    // has not moved.
    EXPECT_EQ(timeline.ZzRect->pin_x(), parked); // no duration yet: nothing was scheduled
    timeline.set_now_time(MediaTime::from_seconds(50, 600));
    // With a duration known, set_now_time queues the placement instead of moving the pin at once.
    EXPECT_EQ(timeline.ZzRect->pin_x(), parked); // placed on the main queue, not at once
    QCoreApplication::processEvents();
    EXPECT_EQ(timeline.ZzRect->Zz_h_Rect->size(), QSize(80, 80));
    // The bar spans the duration between the half-handle margins; the pin's line on the time.
    EXPECT_EQ(timeline.myRect->geometry(), QRect(15, 0, 850, 30));
    // 50 of 100 seconds puts the line at 15 + 0.5 × 850 = 440.
    EXPECT_DOUBLE_EQ(timeline.ZzRect->line_x(), 440);
}

TEST_F(TimelineTest, PlayheadBarAndHandlesShareOneGeometry)
{
    size_to(500, 80);
    // The timeline and its range view each keep their own duration, so both are set.
    timeline.all_time = rv->all_time = MediaTime::from_seconds(60, 600);
    const QRect bar = timeline.myRect->geometry();
    for (double t : {0.0, 15.0, 30.0, 59.0, 60.0}) {
        SCOPED_TRACE(t);
        timeline.set_now_time(MediaTime::from_seconds(t, 600));
        QCoreApplication::processEvents();
        // At 00:59 of 01:00 the line is at 59/60 of the bar.
        EXPECT_NEAR((timeline.ZzRect->line_x() - bar.x()) / bar.width(), t / 60, 0.5 / bar.width());
        // A range starting at that time puts the in handle's centre on the line.
        rv->timeRange = MediaTimeRange::make(MediaTime::from_seconds(t, 600), MediaTime::zero());
        rv->layout_range_handles();
        // The in handle's centre is its left edge plus half the handle width.
        EXPECT_NEAR(rv->L_Rect_x + rv->L_R_width / 2, timeline.ZzRect->line_x(), 1e-9);
    }
}

TEST_F(TimelineTest, ClickingTheBarSeeksAndDraggingScrubs)
{
    size_to(530, 80);
    // At width 530 the bar runs from x = 15 for 500 pixels.
    timeline.all_time = rv->all_time = MediaTime::from_seconds(100, 600);
    rv->timeRange = MediaTimeRange::make(MediaTime::from_seconds(10, 600), MediaTime::from_seconds(20, 600));
    rv->layout_range_handles();
    // Events sent to the window reach whichever child view is under the point, as a real pointer's
    // would.
    QWindow* mouse = timeline.windowHandle(); // as the mouse: to the view under the pointer
    // A quarter of the way along the bar (x = 15 + 0.25 × 500).
    QTest::mouseClick(mouse, Qt::LeftButton, {}, QPoint(140, 20));
    ASSERT_EQ(pane.seeks.size(), 1u);
    EXPECT_DOUBLE_EQ(pane.seeks.back(), 0.25);
    // A click on the bar seeks but reports no range.
    EXPECT_TRUE(pane.ranges.empty()); // the range stays
    // Press, drag and release below the band.
    QTest::mousePress(mouse, Qt::LeftButton, {}, QPoint(265, 60));
    QTest::mouseMove(mouse, QPoint(515, 60));
    QTest::mouseRelease(mouse, Qt::LeftButton, {}, QPoint(515, 60));
    EXPECT_DOUBLE_EQ(pane.seeks.back(), 1.0);
    EXPECT_TRUE(pane.ranges.empty());
    // SelectInt is still 0 after the scrub below the band.
    EXPECT_EQ(rv->SelectInt, 0);
}

TEST_F(TimelineTest, HandlesShowTheRange)
{
    size_to(530, 80);
    rv->all_time = MediaTime::from_seconds(100, 600);
    rv->timeRange = MediaTimeRange::make(MediaTime::from_seconds(10, 600), MediaTime::from_seconds(50, 600));
    rv->layout_range_handles();
    // The handles are placed across 500 of the view's 530 pixels: 10/100 × 500 = 50 for the in
    // handle and (10 + 50)/100 × 500 = 300 for the out handle.
    EXPECT_DOUBLE_EQ(rv->L_Rect_x, 50);
    EXPECT_DOUBLE_EQ(rv->R_Rect_x, 300);
    EXPECT_EQ(rv->ZzRect->geometry().x(), 50);
    // The band runs from the in handle's left edge to the out handle's right edge: 300 − 50 + 30 =
    // 280.
    EXPECT_EQ(rv->ZzRect->geometry().width(), 280);
}

TEST_F(TimelineTest, HandleDragsStopAtTheEdgesAndReportTheRange)
{
    size_to(530, 80);
    rv->all_time = MediaTime::from_seconds(100, 600);
    rv->timeRange = MediaTimeRange::make(MediaTime::from_seconds(10, 600), MediaTime::from_seconds(50, 600));
    rv->layout_range_handles();
    // Pressed inside the in handle (50 to 80) and dragged to 400, it stops at the out handle's x
    // of 300.
    drag(rv, {60, 10}, {400, 10}); // in handle past the out handle
    EXPECT_DOUBLE_EQ(rv->L_Rect_x, 300);
    ASSERT_FALSE(pane.seeks.empty());
    EXPECT_DOUBLE_EQ(pane.seeks.back(), 300.0 / 500);
    ASSERT_FALSE(pane.ranges.empty());
    // 300 / 500 = 0.6 for both ends, so the reported range is empty.
    EXPECT_DOUBLE_EQ(pane.ranges.back().first, 0.6);
    EXPECT_DOUBLE_EQ(pane.ranges.back().second, 0.6);
    EXPECT_EQ(rv->timeRange.duration, MediaTime::zero());

    // Both handles now sit at 300. A press at 310 takes the out handle, and 600 is clamped to 500.
    drag(rv, {310, 10}, {600, 10}); // overlapping handles: the out one, to the right end
    EXPECT_DOUBLE_EQ(rv->R_Rect_x, 500);
    EXPECT_DOUBLE_EQ(pane.ranges.back().second, 1.0);
    // A range ending at fraction 1.0 ends at 100 seconds, which is 60000 ticks at timescale 600.
    EXPECT_EQ(rv->timeRange.start + rv->timeRange.duration, MediaTime::make(60000, 600));

    // The in handle, still at 300, is pressed at 305 and clamped to 0 when dragged past the left
    // edge.
    drag(rv, {305, 10}, {-50, 10}); // the in handle, left of the view
    EXPECT_DOUBLE_EQ(rv->L_Rect_x, 0);
    // The out handle cannot pass the in handle, so it stops at 0 as well. The band is then one
    // handle wide, 30.
    drag(rv, {505, 10}, {-80, 10}); // the out handle, left of the in one
    EXPECT_DOUBLE_EQ(rv->R_Rect_x, 0);
    EXPECT_EQ(rv->band_width(), 30);

    // A press on neither handle drags nothing.
    const size_t reports = pane.ranges.size();
    // With both handles covering 0 to 30, a press at 250 hits neither handle.
    drag(rv, {250, 10}, {300, 10});
    EXPECT_EQ(pane.ranges.size(), reports);
}

TEST_F(TimelineTest, PinDragSeeksAndOnlyThePinTakesPresses)
{
    size_to(530, 80);
    timeline.all_time = rv->all_time = MediaTime::from_seconds(100, 600);
    My_zz_timeView* layer = timeline.ZzRect;
    // Presses away from the pin's dot and line reach the range selector below.
    EXPECT_EQ(timeline.childAt(QPoint(300, 10)), rv);
    EXPECT_EQ(timeline.childAt(QPoint(20, 20)), layer);
    EXPECT_EQ(timeline.childAt(QPoint(60, 20)), rv);
    // Dragged to 265, the pin seeks to (265 − 15) / 500 = 0.5.
    drag(layer, {20, 20}, {265, 20}); // the line follows the pointer
    EXPECT_DOUBLE_EQ(layer->line_x(), 265);
    ASSERT_FALSE(pane.seeks.empty());
    EXPECT_DOUBLE_EQ(pane.seeks.back(), 0.5);
    // Past the bar's right end the line is clamped to 515, fraction 1.0.
    drag(layer, {265, 20}, {900, 20});
    EXPECT_DOUBLE_EQ(layer->line_x(), 515);
    EXPECT_DOUBLE_EQ(pane.seeks.back(), 1.0);
    // Past the left end it is clamped to 15, fraction 0.
    drag(layer, {515, 20}, {-20, 20});
    EXPECT_DOUBLE_EQ(layer->line_x(), 15);
    EXPECT_DOUBLE_EQ(pane.seeks.back(), 0.0);
    // A press off the pin starts no drag.
    const size_t seeks = pane.seeks.size();
    // The pin is at 15, so a press at 300 misses it and nothing is seeked.
    drag(layer, {300, 20}, {320, 20});
    EXPECT_EQ(pane.seeks.size(), seeks);
}

// --- the panel in a window

class ToolPanelTest : public ::testing::Test {
protected:
    // Records the alerts, questions and save choices the editor shows, and supplies their answers.
    PanelRecorder panels;
    std::unique_ptr<My_split_VC_SRT> window;
    OCRTooleViewController* tools = nullptr;

    void SetUp() override { kivtest::use_scratch_settings(kivtest::scratch_dir(), KIV_BUILTIN_MODEL_DIR); }
    void TearDown() override
    {
        // The window is destroyed first, while the scratch settings still apply.
        window.reset();
        kivtest::restore_model_folders();
    }
    // A failed ASSERT here returns only from open, leaving tools null for the caller.
    void open(const std::shared_ptr<My_video_subORC>& job)
    {
        window = std::make_unique<My_split_VC_SRT>(job, nullptr);
        window->resize(1400, 900);
        window->show();
        ASSERT_TRUE(wait_ready(window->my_ocr_vc));
        tools = window->OCRToole_vc;
    }
    // Selects the entry whose item data is tag, then runs the pop-up's action. findData gives −1
    // for an unknown tag, which clears the selection.
    void choose_engine(int tag)
    {
        tools->mainType_pop->setCurrentIndex(tools->mainType_pop->findData(tag));
        tools->mainType_pop_action();
    }
};

TEST_F(ToolPanelTest, EngineChoiceUpdatesControlsAndTheJobsEngineObjectOnly)
{
    auto job = job_of(small_video());
    open(job);
    QList<int> tags;
    for (int i = 0; i < tools->mainType_pop->count(); ++i)
        tags.append(tools->mainType_pop->itemData(i).toInt());
    // Tags 0, 4 and 1 must each be offered; the entry count is printed if any is missing.
    EXPECT_TRUE(tags.contains(0) && tags.contains(4) && tags.contains(1)) << tags.size();
    EXPECT_EQ(tools->mainType_pop->currentData().toInt(), 0);
    EXPECT_EQ(job->engine_type_obj().selected_recognitionLanguages, "zh-Hans");
    // Languages by their Chinese names, not codes or their own names.
    EXPECT_EQ(tools->languagePopUpButton->currentText(), "中文（简体）");
    for (int i = 0; i < tools->languagePopUpButton->count(); ++i)
        if (job->engine_type_obj().recognitionLanguage_at(i) == "en-US") {
            EXPECT_EQ(tools->languagePopUpButton->itemText(i), "英语");
        }
    EXPECT_TRUE(tools->zjgSlider->isEnabled());

    choose_engine(1);
    EXPECT_EQ(job->engine_type_obj().selected_engine, enumIdentification_engine::whisperCPP);
    const QString first_speech = job->engine_type_obj().recognitionLanguage_at(0);
    // In the speech engine's list, index 7 holds the code "ja".
    EXPECT_EQ(tools->languagePopUpButton->itemText(7), "日语"); // "ja", whisper's 7
    EXPECT_EQ(job->engine_type_obj().selected_recognitionLanguages, first_speech);
    EXPECT_EQ(tools->languagePopUpButton->currentIndex(), 0);
    EXPECT_FALSE(tools->zjgSlider->isEnabled());
    EXPECT_FALSE(tools->preview_button->isEnabled());
    EXPECT_TRUE(tools->zjgStepper->isEnabled());
    EXPECT_FALSE(window->my_ocr_vc->myview->isVisible());
    // The job's own engine number and languages wait for a commit.
    EXPECT_EQ(job->Identification_engine(), 0);
    EXPECT_EQ(job->recognitionLanguages(), QStringList{"zh-Hans"});

    // The language pop-up stores its choice.
    tools->languagePopUpButton->setCurrentIndex(2);
    // setCurrentIndex alone stores nothing in the job here; the action is what stores the choice.
    tools->languagePopUpButton_action();
    EXPECT_EQ(job->engine_type_obj().selected_recognitionLanguages, job->engine_type_obj().recognitionLanguage_at(2));

    choose_engine(4);
    // The stored string is compared exactly as the panel sets it.
    EXPECT_EQ(job->engine_type_obj().selected_recognitionLanguages, "跟模型有关联");
    EXPECT_TRUE(tools->zjgSlider->isEnabled());
    EXPECT_TRUE(window->my_ocr_vc->myview->isVisible());
    EXPECT_TRUE(window->my_ocr_vc->ts_NSTextField->isVisible()); // shown again on a text engine
}

TEST_F(ToolPanelTest, SpeechJobOpensWithFrameControlsOff)
{
    auto job = job_of(small_video());
    job->engine_type_obj().selected_engine = enumIdentification_engine::whisperCPP;
    // Both the engine object and the job's engine number are set, so the window opens as a speech
    // job.
    job->set_Identification_engine(1);
    open(job);
    EXPECT_EQ(tools->mainType_pop->currentData().toInt(), 1);
    EXPECT_FALSE(tools->zjgSlider->isEnabled());
    EXPECT_FALSE(tools->preview_button->isEnabled());
    EXPECT_FALSE(window->my_ocr_vc->myview->isVisible());
}

TEST_F(ToolPanelTest, IntervalControlsFollowEachOther)
{
    auto job = job_of(small_video());
    job->set_frameNumber_orc(12);
    open(job);
    EXPECT_EQ(tools->zjgSlider->value(), 12);
    EXPECT_EQ(tools->zjgStepper->value(), 12);
    EXPECT_EQ(tools->zjgTextField->text(), "12");
    tools->zjgSlider->setValue(7);
    EXPECT_EQ(tools->zjgStepper->value(), 7);
    EXPECT_EQ(tools->zjgTextField->text(), "7");
    tools->zjgStepper->setValue(20);
    EXPECT_EQ(tools->zjgSlider->value(), 20);
    EXPECT_EQ(tools->zjgTextField->text(), "20");
    // Moving the controls leaves the job's interval at 12 until a run commits it.
    EXPECT_EQ(job->frameNumber_orc(), 12);
}

TEST_F(ToolPanelTest, AnIntervalBelowOneIsRefusedWhereItIsTyped)
{
    auto job = job_of(small_video());
    job->set_frameNumber_orc(7);
    open(job);
    QSpinBox* stepper = tools->zjgStepper;
    auto type = [stepper](const QString& text) {
        // Ctrl+A selects the spin box text, so the typed value replaces it instead of being
        // appended.
        QTest::keyClick(stepper, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(stepper, text);
        QTest::keyClick(stepper, Qt::Key_Return);
    };
    // The warning is found by its object name.
    auto* warning = tools->findChild<QLabel*>("interval_warning");
    ASSERT_TRUE(warning);
    EXPECT_FALSE(warning->isVisible());
    // Both a negative number and zero are refused without changing the interval.
    for (const QString& refused : {QString("-5"), QString("0")}) {
        SCOPED_TRACE(refused.toStdString());
        type(refused);
        // Not taken as another number: the interval stays, and the panel says why.
        EXPECT_EQ(tools->interval(), 7);
        EXPECT_EQ(stepper->value(), 7);
        EXPECT_TRUE(warning->isVisible());
        EXPECT_TRUE(warning->text().contains(refused)) << warning->text().toStdString();
    }
    // A valid value is taken and hides the warning again.
    type("9");
    EXPECT_EQ(tools->interval(), 9);
    EXPECT_FALSE(warning->isVisible());
}

TEST_F(ToolPanelTest, EnginePopupShowsWholeNamesAtTheWindowsFirstSize)
{
    window = std::make_unique<My_split_VC_SRT>(job_of(small_video()), nullptr);
    window->resize(1200, 800); // as the program opens it
    window->show();
    ASSERT_TRUE(wait_ready(window->my_ocr_vc));
    tools = window->OCRToole_vc;
    // Waits briefly so the shown window is laid out before its geometry is measured.
    QTest::qWait(50); // laid out as shown
    QComboBox* pop = tools->mainType_pop;
    ASSERT_GE(pop->count(), 2);
    for (int i = 0; i < pop->count(); ++i) {
        const QString name = pop->itemText(i);
        SCOPED_TRACE(name.toStdString());
        QStyleOptionComboBox option;
        option.initFrom(pop);
        option.currentText = name;
        // The edit field's rectangle is measured with this name as the current text, then compared
        // with the name's drawn width.
        const QRect field = pop->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, pop);
        EXPECT_GE(field.width(), pop->fontMetrics().horizontalAdvance(name));
    }
}

TEST_F(ToolPanelTest, SetInAndOutMoveOneEndOfTheRange)
{
    auto job = job_of(small_video());
    job->set_timeRange(MediaTimeRange::make(MediaTime::from_seconds(1, 600), MediaTime::from_seconds(2, 600)));
    open(job);
    My_OCRViewController* pane = window->my_ocr_vc;
    My_TimeRangeView* rv = tools->mytimeview->timeRangeView;
    // The range of 1 s starting at 1 s with 2 s duration ends at 3 s, so the fields show 00:01 and
    // 00:03.
    EXPECT_EQ(tools->in_time_TextField->text(), "00:01");
    EXPECT_EQ(tools->out_time_TextField->text(), "00:03");

    pane->player()->seek(MediaTime::from_seconds(3.5, 600)); // after the end
    // Set in is ignored when the playhead is past the range end.
    tools->setInTime_action();
    EXPECT_EQ(rv->timeRange.start, MediaTime::from_seconds(1, 600));
    pane->player()->seek(MediaTime::from_seconds(0.5, 600)); // before the start
    // Set out is ignored when the playhead is before the range start.
    tools->setOutTime();
    EXPECT_EQ(rv->timeRange.duration, MediaTime::from_seconds(2, 600));

    pane->player()->seek(MediaTime::from_seconds(2, 600));
    QTest::mouseClick(tools->setIn_button, Qt::LeftButton);
    // The tolerance is one tick at timescale 600. Moving the start to 2 s keeps the end at 3 s.
    EXPECT_NEAR(pane->timeRange.start.seconds(), 2.0, 1.0 / 600);
    EXPECT_NEAR((pane->timeRange.start + pane->timeRange.duration).seconds(), 3.0, 1.0 / 600);
    EXPECT_EQ(tools->in_time_TextField->text(), "00:02");
    pane->player()->seek(MediaTime::from_seconds(3, 600)); // exactly at the end: duration 0 after set in
    tools->setInTime_action();
    // A playhead exactly at the end is accepted and leaves a zero duration.
    EXPECT_NEAR(pane->timeRange.duration.seconds(), 0.0, 1.0 / 600);
    pane->player()->seek(MediaTime::from_seconds(3.5, 600));
    QTest::mouseClick(tools->setOut_button, Qt::LeftButton);
    EXPECT_NEAR((pane->timeRange.start + pane->timeRange.duration).seconds(), 3.5, 1.0 / 600);
    // The job keeps its range until a commit.
    EXPECT_EQ(job->timeRange()->start, MediaTime::from_seconds(1, 600));
}

TEST_F(ToolPanelTest, RunAndStopFromThePanel)
{
    auto job = job_of(long_video());
    kivtest::RunRecorder recorder;
    // The recorder is told its job so it can report the job's completions.
    recorder.job = job.get();
    job->set_delegate(&recorder);
    open(job);
    tools->zjgSlider->setValue(1);
    QTest::mouseClick(tools->run_button, Qt::LeftButton);
    EXPECT_TRUE(job->is_run_in_flight());
    // The run press commits the slider's interval of 1 to the job before starting.
    EXPECT_EQ(job->frameNumber_orc(), 1); // committed by the run
    ASSERT_TRUE(QTest::qWaitFor([&] { return job->sub_list().size() >= 2; }, 300000));
    // A second press while it runs neither commits nor starts anything.
    tools->zjgSlider->setValue(7);
    window->my_ocr_vc->set_time_range_from_view(0.5, 0.6);
    QTest::mouseClick(tools->run_button, Qt::LeftButton);
    EXPECT_EQ(job->frameNumber_orc(), 1);
    // The job's range still starts at 0; the press during the run did not commit the 0.5 to 0.6
    // view range.
    EXPECT_EQ(job->timeRange()->start, MediaTime::zero());
    EXPECT_GE(job->sub_list().size(), 2); // the running job's results are not trimmed
    EXPECT_TRUE(panels.questions.empty());
    QTest::mouseClick(tools->stop_button, Qt::LeftButton);
    // Waits for exactly one completion, from the stopped run.
    ASSERT_TRUE(recorder.wait_complete(1));
    job->queue().wait_idle();
    EXPECT_EQ(job->status(), status_cancelled);
    // Fewer than 500 items, which shows the stop ended the run early.
    EXPECT_LT(job->sub_list().size(), 500);
    {
        // completes is read under recorder.m, the recorder's mutex.
        std::lock_guard lock(recorder.m);
        EXPECT_EQ(recorder.completes, 1);
    }
    // Detached before the recorder goes out of scope, since the window still holds the job until
    // TearDown.
    job->set_delegate(nullptr);
}

TEST_F(ToolPanelTest, RunAsksBeforeReplacingTheJobsItems)
{
    const struct {
        const char* name;
        std::optional<My_sub_ok_list_t> items;
        bool asks;
    } rows[] = {
        {"no item list", std::nullopt, false},
        {"an empty list", My_sub_ok_list_t(), false},
        {"recognised and corrected items", My_sub_ok_list_t{item(0, 1, "corrected"), item(1, 2, "kept")}, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto job = job_of(small_video());
        job->set_my_sub_ok_list(row.items);
        kivtest::RunRecorder recorder;
        recorder.job = job.get();
        job->set_delegate(&recorder);
        open(job);
        tools->zjgSlider->setValue(40);
        panels.questions.clear();
        if (row.asks) {
            // Declined: nothing committed, nothing run, the items stay.
            panels.confirm_answer = false;
            QTest::mouseClick(tools->run_button, Qt::LeftButton);
            ASSERT_EQ(panels.questions.size(), 1u);
            EXPECT_FALSE(job->is_run_in_flight());
            // The declined run committed nothing, so the interval is still 5, not the slider's 40.
            EXPECT_EQ(job->frameNumber_orc(), 5);
            ASSERT_TRUE(job->my_sub_ok_list());
            EXPECT_EQ(job->my_sub_ok_list()->size(), 2);
            EXPECT_EQ(job->my_sub_ok_list()->first()->text, "corrected");
            panels.confirm_answer = true;
        }
        QTest::mouseClick(tools->run_button, Qt::LeftButton);
        // For the asking row, two questions in all: one declined, one accepted.
        EXPECT_EQ(panels.questions.size(), row.asks ? 2u : 0u);
        ASSERT_TRUE(recorder.wait_complete(1));
        job->queue().wait_idle();
        EXPECT_EQ(job->frameNumber_orc(), 40);
        EXPECT_EQ(job->status(), status_completed) << job->out_info_str().toStdString();
        job->set_delegate(nullptr);
        // Each row builds a fresh window for its own job.
        window.reset();
    }
}

TEST_F(ToolPanelTest, TheQuestionBeforeARunIsARealDialog)
{
    // Swaps the recorder's answer for the default confirm, so a real dialog appears.
    editor_panels().confirm = default_editor_panels().confirm;
    auto job = job_of(small_video());
    job->set_my_sub_ok_list(My_sub_ok_list_t{item(0, 1, "corrected")});
    kivtest::RunRecorder recorder;
    recorder.job = job.get();
    job->set_delegate(&recorder);
    open(job);
    // Answers the dialog as a person does, by clicking one of its buttons.
    auto answer_with = [](const QString& button) {
        // The timer fires 50 ms later, inside the dialog's modal loop that the click below starts,
        // and clicks the named button.
        QTimer::singleShot(50, [button] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            // A failed ASSERT here returns from the timer's lambda only.
            ASSERT_TRUE(box);
            EXPECT_EQ(box->text(), "开始新的识别将清空现有的字幕");
            for (QAbstractButton* b : box->buttons())
                if (b->text() == button)
                    QTest::mouseClick(b, Qt::LeftButton);
        });
    };
    answer_with("取消");
    QTest::mouseClick(tools->run_button, Qt::LeftButton);
    EXPECT_FALSE(job->is_run_in_flight());
    EXPECT_EQ(job->my_sub_ok_list()->first()->text, "corrected");
    // The second answer accepts, so this run goes on to completion.
    answer_with("重新识别");
    QTest::mouseClick(tools->run_button, Qt::LeftButton);
    ASSERT_TRUE(recorder.wait_complete(1));
    job->queue().wait_idle();
    EXPECT_EQ(job->status(), status_completed);
    job->set_delegate(nullptr);
}

TEST_F(ToolPanelTest, PPOCRPreviewDuringAPPOCRRunIsRefusedWithAnAlert)
{
    auto job = job_of(long_video());
    kivtest::RunRecorder recorder;
    recorder.job = job.get();
    job->set_delegate(&recorder);
    open(job);
    // Engine 4 is chosen for both the run and the preview.
    choose_engine(4);
    tools->zjgSlider->setValue(1);
    QTest::mouseClick(tools->run_button, Qt::LeftButton);
    ASSERT_TRUE(job->is_run_in_flight());
    QTest::mouseClick(tools->preview_button, Qt::LeftButton);
    // The preview's progress indicator hides once the refusal is done.
    ASSERT_TRUE(QTest::qWaitFor([&] { return tools->yl_NSProgressIndicator->isHidden(); }, 10000));
    EXPECT_TRUE(job->is_run_in_flight()); // refused while the run went on
    ASSERT_EQ(panels.alerts.size(), 1u);
    EXPECT_EQ(panels.alerts[0].message, "正在识别");
    // The refused preview leaves its text field empty.
    EXPECT_TRUE(tools->test_sub_TextField->toPlainText().isEmpty());
    QTest::mouseClick(tools->stop_button, Qt::LeftButton);
    ASSERT_TRUE(recorder.wait_complete(1));
    job->queue().wait_idle();
    job->set_delegate(nullptr);
}

TEST_F(ToolPanelTest, StopOnATextEngineLeavesTheSpeechRecogniserRunning)
{
    auto job = job_of(small_video());
    open(job);
    // The recogniser is shared, so it is attached only for this check and detached at the end.
    MyWhisperObj& whisper = shared_whisper_obj();
    job->set_whisperCPP_obj(&whisper);
    whisper.is_Cancel_ptr()->store(true);
    QTest::mouseClick(tools->stop_button, Qt::LeftButton);
    EXPECT_TRUE(job->is_cancelled());
    EXPECT_TRUE(whisper.is_Cancel_ptr()->load());
    job->set_whisperCPP_obj(nullptr);
}

TEST_F(ToolPanelTest, PreviewTextCopiesAsShown)
{
    auto job = job_of(small_video());
    open(job);
    // A leading newline and an inner one, both expected to reach the clipboard unchanged.
    tools->test_sub_TextField->setPlainText("\nab\ncd");
    tools->copytest_sub_TextField();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "\nab\ncd");
}

} // namespace
