// The subtitle editor with the job's items changing under it: runs, other
// windows and saves on other threads; the wheel and the steppers; saving and
// exporting when something goes wrong. Keys go to whatever has the focus,
// wheel notches through the window at a point, as a person's would.
#include "editor_fixtures.h"

#include "burnt_subtitles.h"
#include "editor/My_srtedit_vc.h"
#include "editor/OCRTooleViewController.h"
#include "editor/editing_window.h"
#include "platform/keyed_archive.h"
#include "projects/Run_task_obj.h"
#include "projects/tasklist/My_task_list_NSViewController.h"
#include "projects/tasklist/project_window.h"
#include "projects/tasklist/task_list_presenter.h"
#include "recognition_runs.h"

#include <QComboBox>
#include <QFile>
#include <QMessageBox>
#include <QScrollBar>
#include <QSpontaneKeyEvent>
#include <QSlider>
#include <QWheelEvent>
#include <QWindow>

#include <atomic>
#include <thread>

using namespace edtest;

namespace {

My_sub_ok_list_t numbered_items(int n)
{
    My_sub_ok_list_t list;
    for (int i = 0; i < n; ++i)
        list.append(item(2.0 * i, 2.0 * i + 1, QStringLiteral("item %1").arg(i)));
    return list;
}

// A wheel event at a point of a widget, handed to its window as the platform
// hands it (spontaneous, so that a widget that ignores it passes it on to its
// parent): the window finds the widget under the point.
void wheel_at(QWidget* widget, QPoint local, int notches)
{
    QWidget* top = widget->window();
    const QPointF pos = widget->mapTo(top, local);
    QWheelEvent event(pos, widget->mapToGlobal(QPointF(local)), QPoint(), QPoint(0, 120 * notches), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QSpontaneKeyEvent::setSpontaneous(&event);
    QCoreApplication::instance()->notify(top->windowHandle(), &event); // as QTest delivers its mouse events
}

// Closes the project window's "saved" notice, which is window-modal on the editing window.
void close_notices(QWidget* window)
{
    for (QMessageBox* box : window->findChildren<QMessageBox*>())
        box->close();
    QCoreApplication::processEvents();
}

class SubtitleEditorTest : public ::testing::Test {
protected:
    PanelRecorder panels;
    std::shared_ptr<My_video_subORC> job = job_of(small_video());

    void SetUp() override { kivtest::use_scratch_settings(kivtest::scratch_dir(), KIV_BUILTIN_MODEL_DIR); }
    void TearDown() override { kivtest::restore_model_folders(); }

    std::unique_ptr<My_split_VC_SRT> open(const std::shared_ptr<My_video_subORC>& on, QPointer<QWidget> task_list = nullptr)
    {
        auto w = std::make_unique<My_split_VC_SRT>(on, task_list);
        w->resize(1000, 700);
        w->show();
        EXPECT_TRUE(activate(w.get()));
        return w;
    }
    My_sub_ok_list_t items() const { return job->my_sub_ok_list().value_or(My_sub_ok_list_t()); }
    // Puts the keyboard focus into a row's text, at its end, with a click.
    static void click_into_text(My_srtedit_vc* ed, int row)
    {
        Text_NSTextView* view = ed->cell_at(row)->text_nstextView;
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(view->viewport()->width() - 4, 4));
        ASSERT_EQ(QApplication::focusWidget(), view);
        view->moveCursor(QTextCursor::End);
    }
    static void type(const QString& text) { QTest::keyClicks(QApplication::focusWidget(), text); }
    // The shown editing window of the job, if there is one.
    My_split_VC_SRT* shown_window() const
    {
        My_split_VC_SRT* w = nullptr;
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* s = dynamic_cast<My_split_VC_SRT*>(top); s && s->isVisible() && s->ls_my_ocr == job)
                w = s;
        return w;
    }
    // A project window for `project` (not written yet) holding one task,
    // "lesson", whose job holds two items; HOME is a folder of the test's own.
    My_task_list_NSViewController* lesson_in_project(const QString& project)
    {
        const QString home = kivtest::scratch_dir() + "/home";
        QDir().mkpath(home);
        qputenv("HOME", home.toLocal8Bit());
        QFile::remove(project);
        auto task = std::make_shared<Run_task_obj>();
        task->name = "lesson";
        task->in_path = small_video();
        task->in_file_obj = QUrl::fromLocalFile(task->in_path);
        task->out_Ex = job;
        job->set_my_sub_ok_list(numbered_items(2));
        return show_project_window(QUrl::fromLocalFile(project), {task});
    }
};

TEST_F(SubtitleEditorTest, RowsFollowTheJobsItemsAndAnEditReachesOnlyTheItemShown)
{
    job->set_my_sub_ok_list(My_sub_ok_list_t{item(0, 1, "old first"), item(1, 2, "old second")});
    auto w = open(job);
    My_srtedit_vc* ed = w->my_srtedit_vc;
    click_into_text(ed, 0);

    // A run on the job's queue replaces the items.
    std::thread([this] {
        job->set_my_sub_ok_list(My_sub_ok_list_t{item(0, 1, "new first"), item(1, 2, "new second"), item(2, 3, "new third")});
    }).join();
    ASSERT_TRUE(QTest::qWaitFor([ed] { return ed->row_count() == 3; }, 2000));
    EXPECT_EQ(ed->cell_at(0)->text_nstextView->toPlainText(), "new first");
    EXPECT_EQ(ed->cell_at(2)->text_nstextView->toPlainText(), "new third");

    // Typing goes into the item the row shows now.
    click_into_text(ed, 0);
    type("!");
    ASSERT_EQ(items().size(), 3);
    EXPECT_EQ(items()[0]->text, "new first!");
    EXPECT_EQ(items()[1]->text, "new second");

    // Replaced again, and a key arrives before the rows were shown anew: the
    // key must not land in the item that took the row's place.
    const My_sub_ok_ptr other = item(0, 1, "other");
    job->set_my_sub_ok_list(My_sub_ok_list_t{other});
    type("?");
    ASSERT_EQ(items().size(), 1);
    EXPECT_EQ(items()[0]->text, "other");
    ASSERT_TRUE(QTest::qWaitFor([ed] { return ed->row_count() == 1; }, 2000));
    EXPECT_EQ(ed->cell_at(0)->text_nstextView->toPlainText(), "other");
}

TEST_F(SubtitleEditorTest, AnEditInOneWindowShowsInTheOther)
{
    job->set_my_sub_ok_list(numbered_items(3));
    auto first = open(job);
    auto second = open(job);
    ASSERT_TRUE(activate(first.get()));
    click_into_text(first->my_srtedit_vc, 1);
    type(" changed");
    EXPECT_EQ(items()[1]->text, "item 1 changed");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return second->my_srtedit_vc->cell_at(1)->text_nstextView->toPlainText() == "item 1 changed"; }, 2000));

    // The second window's row now edits the changed item, keeping the first window's change.
    ASSERT_TRUE(activate(second.get()));
    click_into_text(second->my_srtedit_vc, 1);
    type("!");
    EXPECT_EQ(items()[1]->text, "item 1 changed!");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return first->my_srtedit_vc->cell_at(1)->text_nstextView->toPlainText() == "item 1 changed!"; }, 2000));
}

TEST_F(SubtitleEditorTest, TypingStaysWithItsItemWhenAnotherWindowMovesTheRows)
{
    // One window types into an item, the other removes or adds rows; the
    // next keys of the first window reach the item they began in, or none.
    struct Case {
        const char* what;
        int typed_row;                                // the row typed into in the first window
        std::function<void(My_srtedit_vc*)> in_other; // what the second window does, by its buttons
        QStringList texts;                            // the items afterwards
    };
    const auto click = [](QPushButton* (*button)(CustomCell_srtedit*), int row) {
        return [button, row](My_srtedit_vc* ed) { QTest::mouseClick(button(ed->cell_at(row)), Qt::LeftButton); };
    };
    const auto delete_button = [](CustomCell_srtedit* c) { return c->delete_NSButton; };
    const auto add_button = [](CustomCell_srtedit* c) { return c->add_NSButton; };
    const Case cases[] = {
        {"its row deleted", 1, click(delete_button, 1), {"item 0", "item 2"}},
        {"a row above deleted", 2, click(delete_button, 0), {"item 1", "item 2ab"}},
        {"a row added above", 1, click(add_button, 0), {"item 0", "", "item 1ab", "item 2"}},
        {"a row below deleted", 0, click(delete_button, 2), {"item 0ab", "item 1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        job->set_my_sub_ok_list(numbered_items(3));
        auto first = open(job);
        auto second = open(job);
        // Once its media is ready a window puts the focus on its list; type after that.
        for (My_split_VC_SRT* w : {first.get(), second.get()})
            ASSERT_TRUE(QTest::qWaitFor([w] { return w->OCRToole_vc->mainType_pop->count() > 0; }, 10000));
        ASSERT_TRUE(activate(first.get()));
        click_into_text(first->my_srtedit_vc, c.typed_row);
        QTest::keyClick(first->windowHandle(), Qt::Key_A);

        ASSERT_TRUE(activate(second.get()));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return second->my_srtedit_vc->cell_at(c.typed_row)->text_nstextView->toPlainText().endsWith('a'); },
            2000));
        c.in_other(second->my_srtedit_vc);
        const int rows = int(items().size());
        ASSERT_TRUE(QTest::qWaitFor([&] { return first->my_srtedit_vc->row_count() == rows; }, 2000));

        ASSERT_TRUE(activate(first.get()));
        QTest::keyClick(first->windowHandle(), Qt::Key_B);
        QStringList texts;
        for (const My_sub_ok_ptr& i : items())
            texts << i->text;
        EXPECT_EQ(texts, c.texts);
    }
}

TEST_F(SubtitleEditorTest, ASaveUnderWayKeepsTheItemsAsTheyWereAndEditsRaceNoSave)
{
    job->set_my_sub_ok_list(numbered_items(50));
    auto w = open(job);
    My_srtedit_vc* ed = w->my_srtedit_vc;

    // A save takes the job's state, then writes it out while the user types.
    const KeyedArchiver started = job->encode();
    click_into_text(ed, 0);
    type("x");
    const QByteArray bytes = keyed_archive::archived_data(started);
    const auto coder = keyed_archive::unarchive_object(bytes, My_video_subORC::kClassName);
    ASSERT_TRUE(coder);
    const auto saved = My_video_subORC::decode(*coder)->my_sub_ok_list();
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->at(0)->text, "item 0");
    EXPECT_EQ(items()[0]->text, "item 0x");

    // Saves on another thread, one after the other, while keys change a text
    // and a time (run it under the sanitizers).
    std::atomic<bool> done{false};
    std::atomic<int> saves{0};
    std::thread saver([&] {
        while (!done.load()) {
            const QByteArray b = keyed_archive::archived_data(job->encode());
            if (!b.isEmpty())
                ++saves;
        }
    });
    QString typed;
    for (int i = 0; i < 150; ++i) {
        const QString c(QChar(u'a' + i % 26));
        type(c);
        typed += c;
    }
    Time_NSStepper* stepper = ed->cell_at(1)->out_timeNSStepper;
    QTest::mouseClick(stepper, Qt::LeftButton, {}, QPoint(stepper->width() / 3, stepper->height() / 2));
    ASSERT_TRUE(stepper->hasFocus());
    for (int i = 0; i < 150; ++i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
    // On a loaded machine the saver may not have run yet: it saves at least once.
    while (saves.load() == 0)
        std::this_thread::yield();
    done = true;
    saver.join();
    EXPECT_GT(saves.load(), 0);
    EXPECT_EQ(items()[0]->text, "item 0x" + typed);
    EXPECT_NEAR(items()[1]->out_time.seconds(), 3 + 15.0, 1e-9);
}

TEST_F(SubtitleEditorTest, TheWheelOverAStepperScrollsTheListAndChangesNoTime)
{
    job->set_my_sub_ok_list(numbered_items(20));
    auto w = open(job);
    My_srtedit_vc* ed = w->my_srtedit_vc;
    QScrollBar* bar = ed->srt_edit_TableView->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    ASSERT_EQ(bar->value(), 0);
    Time_NSStepper* in = ed->cell_at(0)->in_timeNSStepper;
    const MediaTime before = items()[0]->in_time;

    wheel_at(in, QPoint(in->width() / 2, in->height() / 2), -3);
    EXPECT_GT(bar->value(), 0) << "the list scrolls";
    EXPECT_EQ(items()[0]->in_time, before);
    EXPECT_DOUBLE_EQ(in->value(), 0.0);

    // Over a row's text and its out-time stepper as well.
    const int at = bar->value();
    const int row = ed->srt_edit_TableView->rowAt(ed->srt_edit_TableView->viewport()->height() / 2);
    ASSERT_GE(row, 0);
    Time_NSStepper* out = ed->cell_at(row)->out_timeNSStepper;
    const double out_before = out->value();
    wheel_at(out, QPoint(out->width() / 2, out->height() / 2), -2);
    EXPECT_GT(bar->value(), at);
    EXPECT_DOUBLE_EQ(out->value(), out_before);
    EXPECT_DOUBLE_EQ(items()[row]->out_time.seconds(), out_before);

    // A stepper the user has put the focus in takes the wheel.
    const int shown_row = ed->srt_edit_TableView->rowAt(ed->srt_edit_TableView->viewport()->height() / 2);
    ASSERT_GE(shown_row, 0);
    Time_NSStepper* focused = ed->cell_at(shown_row)->in_timeNSStepper;
    const QRect shown = focused->rect();
    QTest::mouseClick(focused, Qt::LeftButton, {}, QPoint(shown.width() / 3, shown.height() / 2));
    ASSERT_TRUE(focused->hasFocus());
    const int scrolled = bar->value();
    wheel_at(focused, QPoint(shown.width() / 3, shown.height() / 2), 1);
    EXPECT_EQ(bar->value(), scrolled);
    EXPECT_NEAR(items()[shown_row]->in_time.seconds(), 2.0 * shown_row + 0.1, 1e-9);
}

TEST_F(SubtitleEditorTest, ALongListHasCellsOnlyForTheRowsInView)
{
    job->set_my_sub_ok_list(numbered_items(3000));
    auto w = open(job);
    My_srtedit_vc* ed = w->my_srtedit_vc;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(ed->row_count(), 3000);
    const auto cells = [ed] {
        int n = 0;
        for (QWidget* child : ed->srt_edit_TableView->findChildren<QWidget*>())
            n += dynamic_cast<CustomCell_srtedit*>(child) != nullptr;
        return n;
    };
    EXPECT_LT(cells(), 30);
    EXPECT_EQ(ed->cell_at(2999), nullptr);

    // Scrolled to the end, the rows there have their cells, the first ones none.
    wheel_at(ed->srt_edit_TableView->viewport(), QPoint(10, 10), -3);
    ed->scroll_to_row(2999);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_LT(cells(), 30);
    EXPECT_EQ(ed->cell_at(0), nullptr);
    ASSERT_TRUE(ed->cell_at(2999));
    EXPECT_EQ(ed->cell_at(2999)->index_text->text(), "3000");
    EXPECT_EQ(ed->cell_at(2998)->text_nstextView->toPlainText(), "item 2998");
    click_into_text(ed, 2998);
    type("!");
    EXPECT_EQ(items()[2998]->text, "item 2998!");
    EXPECT_EQ(items()[2999]->text, "item 2999");
}

TEST_F(SubtitleEditorTest, StepperShowsTheTimeTakenFromThePlayhead)
{
    job->set_my_sub_ok_list(My_sub_ok_list_t{item(0, 0, "a")});
    auto w = open(job);
    ASSERT_TRUE(wait_ready(w->my_ocr_vc));
    My_srtedit_vc* ed = w->my_srtedit_vc;
    w->my_ocr_vc->player()->seek(MediaTime::from_seconds(2, 600));
    ASSERT_TRUE(QTest::qWaitFor([&] { return std::abs(w->my_ocr_vc->nowtime.seconds() - 2) < 1e-6; }, 5000));

    QTest::mouseClick(ed->cell_at(0)->out_time_button, Qt::LeftButton);
    CustomCell_srtedit* cell = ed->cell_at(0);
    EXPECT_EQ(cell->out_timeNSTextField->text(), "00:00:02,000");
    EXPECT_DOUBLE_EQ(cell->out_timeNSStepper->value(), 2.0);
    QTest::mouseClick(cell->in_time_button, Qt::LeftButton);
    EXPECT_DOUBLE_EQ(ed->cell_at(0)->in_timeNSStepper->value(), 2.0);

    // One click on the out stepper's upper arrow: a tenth of a second later.
    Time_NSStepper* stepper = ed->cell_at(0)->out_timeNSStepper;
    QTest::mouseClick(stepper, Qt::LeftButton, {}, QPoint(stepper->width() - 4, 3));
    EXPECT_NEAR(items()[0]->out_time.seconds(), 2.1, 1e-9);
    EXPECT_NEAR(items()[0]->in_time.seconds(), 2.0, 1e-9);
    EXPECT_EQ(ed->cell_at(0)->out_timeNSTextField->text(), "00:00:02,100");
}

TEST_F(SubtitleEditorTest, ARunFromTheToolPanelShowsItsProgressAndThenItsItems)
{
    auto text_job = job_of(text_video(2));
    ASSERT_FALSE(text_job->my_sub_ok_list());
    auto w = open(text_job);
    ASSERT_TRUE(wait_ready(w->my_ocr_vc));
    EXPECT_TRUE(w->is_editor_collapsed());
    OCRTooleViewController* tools = w->OCRToole_vc;
    tools->zjgSlider->setValue(1); // every frame: a run long enough to watch
    QTest::mouseClick(tools->run_button, Qt::LeftButton);
    My_srtedit_vc* ed = w->my_srtedit_vc;
    ASSERT_TRUE(QTest::qWaitFor([&] { return ed->run_progress->isVisible() || !text_job->is_run_in_flight(); }, 5000));
    EXPECT_TRUE(ed->run_progress->isVisible()) << "the window shows the run";
    EXPECT_TRUE(ed->run_label->isVisible());
    EXPECT_FALSE(w->is_editor_collapsed());

    ASSERT_TRUE(QTest::qWaitFor([&] { return !text_job->is_run_in_flight(); }, 120000));
    ASSERT_EQ(text_job->status(), status_completed) << text_job->out_info_str().toStdString();
    const auto found = text_job->my_sub_ok_list();
    ASSERT_TRUE(found && !found->isEmpty());
    // The items may reach the rows a moment before the run has let go of the job.
    ASSERT_TRUE(QTest::qWaitFor([&] { return ed->row_count() == found->size() && !ed->run_progress->isVisible(); },
                                2000));
    EXPECT_FALSE(w->is_editor_collapsed());
    EXPECT_EQ(kivtest::without_space(ed->cell_at(0)->text_nstextView->toPlainText()), "KIV42");
    EXPECT_FALSE(ed->run_label->isVisible());
    EXPECT_TRUE(ed->cell_at(0)->isEnabled());
}

TEST_F(SubtitleEditorTest, DuringARunEditsAreRefusedVisiblyAndTheRunsItemsStay)
{
    auto long_job = job_of(long_video());
    long_job->set_my_sub_ok_list(numbered_items(2));
    auto w = open(long_job);
    ASSERT_TRUE(wait_ready(w->my_ocr_vc));
    My_srtedit_vc* ed = w->my_srtedit_vc;
    w->OCRToole_vc->zjgSlider->setValue(1);
    panels.confirm_answer = true; // the job has items: the run asks before replacing them
    QTest::mouseClick(w->OCRToole_vc->run_button, Qt::LeftButton);
    EXPECT_EQ(panels.questions.size(), 1u);
    ASSERT_TRUE(long_job->is_run_in_flight());
    ASSERT_TRUE(QTest::qWaitFor([&] { return ed->run_label->isVisible(); }, 2000));
    EXPECT_EQ(ed->row_count(), 0); // the run started from no items
    EXPECT_FALSE(ed->import_button->isEnabled());
    ASSERT_EQ(ed->contextMenu->actions().size(), 1);
    EXPECT_FALSE(ed->contextMenu->actions()[0]->isEnabled());

    // Were it reached anyway, the job refuses it and the user is told.
    ed->add_click_fromMenu();
    EXPECT_TRUE(long_job->my_sub_ok_list()->isEmpty());
    ASSERT_EQ(panels.alerts.size(), 1u);
    EXPECT_EQ(panels.alerts[0].informative, "正在识别，识别完成后可以编辑字幕");
    EXPECT_FALSE(long_job->edit_my_sub_ok_list([](std::optional<My_sub_ok_list_t>& l) {
        l->append(item(0, 1, "typed"));
        return true;
    }));

    ASSERT_TRUE(QTest::qWaitFor([&] { return long_job->sub_list().size() >= 2; }, 300000));
    QTest::mouseClick(w->OCRToole_vc->stop_button, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !long_job->is_run_in_flight(); }, 60000));
    long_job->queue().wait_idle();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !ed->run_label->isVisible(); }, 2000));
    EXPECT_TRUE(ed->import_button->isEnabled());
    EXPECT_TRUE(ed->contextMenu->actions()[0]->isEnabled());
    ed->add_click_fromMenu();
    EXPECT_EQ(long_job->my_sub_ok_list()->size(), 1);
}

TEST_F(SubtitleEditorTest, SavingWithoutTheProjectWindowTellsTheUser)
{
    const QString project = kivtest::scratch_dir() + "/editor_save.kivocr";
    My_task_list_NSViewController* controller = lesson_in_project(project);
    QPointer<QWidget> project_window = controller->window();
    open_editing_window("lesson", job, controller);
    My_split_VC_SRT* w = shown_window();
    ASSERT_TRUE(w);
    ASSERT_TRUE(activate(w));

    // With the project window open, Ctrl+S from a row's text saves the project.
    click_into_text(w->my_srtedit_vc, 0);
    type(" seen");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(QFile::exists(project));
    close_notices(w);
    QFile::remove(project);

    // Closing the project window takes its editing window with it.
    QPointer<My_split_VC_SRT> editor(w);
    project_window->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_FALSE(project_window);
    EXPECT_FALSE(editor);

    // A window without a project window cannot save the project, and says so.
    open_editing_window("lesson", job, nullptr);
    w = shown_window();
    ASSERT_TRUE(w);
    ASSERT_TRUE(activate(w));
    click_into_text(w->my_srtedit_vc, 1);
    type(" later");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::ControlModifier);
    ASSERT_EQ(panels.alerts.size(), 1u) << "Ctrl+S";
    EXPECT_EQ(panels.alerts[0].message, "无法保存项目");
    QTest::mouseClick(w->my_srtedit_vc->save_button, Qt::LeftButton);
    EXPECT_EQ(panels.alerts.size(), 2u) << "the save button";
    EXPECT_FALSE(QFile::exists(project));
    // The window keeps the changes.
    EXPECT_EQ(items()[1]->text, "item 1 later");
    EXPECT_EQ(w->my_srtedit_vc->cell_at(1)->text_nstextView->toPlainText(), "item 1 later");
    w->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(SubtitleEditorTest, SavingATaskNoLongerInTheProjectSaysSoAndOffersExport)
{
    const QString project = kivtest::scratch_dir() + "/editor_deleted_task.kivocr";
    My_task_list_NSViewController* controller = lesson_in_project(project);
    open_editing_window("lesson", job, controller);
    My_split_VC_SRT* w = shown_window();
    ASSERT_TRUE(w);

    // The project window's own questions are answered: the task holding items
    // is deleted ("删除"), and closing with unsaved changes is "不保存".
    const TaskListPresenter presenter = task_list_presenter();
    task_list_presenter().run_alert = [](QMessageBox& box) -> QAbstractButton* {
        for (QAbstractButton* b : box.buttons())
            if (b->text() == "不保存" || b->text() == "删除")
                return b;
        return box.buttons().value(0);
    };

    // The task is deleted from the project; its editing window stays open.
    controller->clicked_row = 0;
    controller->tableViewDeleteItemClicked();
    ASSERT_TRUE(controller->items().isEmpty());
    ASSERT_TRUE(activate(w));
    click_into_text(w->my_srtedit_vc, 1);
    type(" kept");

    struct Case {
        const char* how;
        std::function<void()> save;
        bool export_it;
    };
    const QString srt = kivtest::scratch_dir() + "/lesson deleted.srt";
    QFile::remove(srt);
    const Case cases[] = {
        {"Ctrl+S", [] { QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::ControlModifier); }, false},
        {"the save button", [w] { QTest::mouseClick(w->my_srtedit_vc->save_button, Qt::LeftButton); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        panels.questions.clear();
        panels.save_names.clear();
        panels.confirm_answer = c.export_it;
        panels.save_answer = QUrl::fromLocalFile(srt);
        c.save();
        ASSERT_EQ(panels.questions, std::vector<QString>{"这个任务已经不在项目里"});
        EXPECT_FALSE(QFile::exists(project)) << "the project is not saved";
        EXPECT_TRUE(w->findChildren<QMessageBox*>().isEmpty()) << "no 保存成功";
        EXPECT_EQ(panels.save_names, c.export_it ? std::vector<QString>{"lesson"} : std::vector<QString>{});
        EXPECT_EQ(QFile::exists(srt), c.export_it);
    }
    QFile f(srt);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(f.readAll()).contains("item 1 kept"));
    controller->window()->close();
    w->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    task_list_presenter() = presenter;
}

TEST_F(SubtitleEditorTest, ExportOffersTheTasksNameAndReportsAFailedWrite)
{
    job->set_my_sub_ok_list(numbered_items(2));
    open_editing_window("lesson 3", job, nullptr);
    My_split_VC_SRT* w = shown_window();
    ASSERT_TRUE(w);
    My_srtedit_vc* ed = w->my_srtedit_vc;
    QTest::mouseClick(ed->export_button, Qt::LeftButton);
    const QList<QAction*> entries = ed->contextMenu_ex->actions();
    ASSERT_EQ(entries.size(), 4);

    const QString unwritable = kivtest::scratch_dir() + "/no such folder/lesson 3.srt";
    panels.save_answer = QUrl::fromLocalFile(unwritable);
    entries[0]->trigger(); // 导出srt字幕
    ASSERT_EQ(panels.save_extensions, std::vector<QString>{"srt"});
    EXPECT_EQ(panels.save_names, std::vector<QString>{"lesson 3"});
    ASSERT_EQ(panels.alerts.size(), 1u);
    EXPECT_EQ(panels.alerts[0].message, "导出失败");
    EXPECT_TRUE(panels.alerts[0].informative.startsWith(unwritable)) << panels.alerts[0].informative.toStdString();
    EXPECT_GT(panels.alerts[0].informative.size(), unwritable.size() + 1) << "with the reason";

    entries[1]->trigger(); // 导出txt文本
    EXPECT_EQ(panels.save_extensions.back(), "txt");
    EXPECT_EQ(panels.save_names.back(), "lesson 3");
    ASSERT_EQ(panels.alerts.size(), 2u);
    EXPECT_EQ(panels.alerts[1].message, "导出失败");

    // A write that works says nothing.
    const QString fine = kivtest::scratch_dir() + "/lesson 3.srt";
    panels.save_answer = QUrl::fromLocalFile(fine);
    entries[0]->trigger();
    EXPECT_TRUE(QFile::exists(fine));
    EXPECT_EQ(panels.alerts.size(), 2u);
    w->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(SubtitleEditorTest, ImportReadsAwayFromTheWindowAndKeepsTheItemsInTimeOrder)
{
    job->set_my_sub_ok_list(My_sub_ok_list_t{item(0, 1, "first"), item(10, 11, "last")});
    auto w = open(job);
    My_srtedit_vc* ed = w->my_srtedit_vc;
    const QString path = kivtest::write_file("editor_unordered.srt", "1\n00:00:05,000 --> 00:00:06,000\nfive\n\n"
                                                                     "2\n00:00:02,000 --> 00:00:03,000\ntwo\n");
    panels.open_answer = QUrl::fromLocalFile(path);
    QTest::mouseClick(ed->import_button, Qt::LeftButton);
    // The click returns before the file is read: the window goes on answering.
    EXPECT_EQ(items().size(), 2);
    EXPECT_TRUE(ed->is_importing());
    EXPECT_FALSE(ed->import_button->isEnabled());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !ed->is_importing(); }, 10000));
    QStringList texts;
    for (const My_sub_ok_ptr& i : items())
        texts << i->text;
    EXPECT_EQ(texts, (QStringList{"first", "two", "five", "last"}));
    ASSERT_EQ(ed->row_count(), 4);
    EXPECT_EQ(ed->cell_at(1)->text_nstextView->toPlainText(), "two");
    EXPECT_TRUE(ed->import_button->isEnabled());
    EXPECT_TRUE(panels.alerts.empty());
}

} // namespace
