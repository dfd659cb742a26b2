// A project window and the jobs of its tasks may end in any order: deleting a
// running task and closing the window, closing while jobs report progress, an
// editing window left open on a deleted task that runs after the project
// window closed. Real jobs on ffmpeg-made videos; meant for the sanitizer build.
#include "editor/My_split_VC_SRT.h"
#include "editor/OCRTooleViewController.h"
#include "editor/editing_window.h"
#include "tasklist_support.h"

#include <QApplication>
#include <QPushButton>

namespace {

using tl::ControllerTest;

class TaskListLifetimeTest : public ControllerTest {
protected:
    Run_task_obj_ptr long_task(const QString& name)
    {
        Run_task_obj_ptr task = task_for(copy_as(tl::text_video(400), name));
        task->out_Ex->set_recognitionLanguages({"en-US"});
        task->out_Ex->set_frameNumber_orc(1);
        return task;
    }
    // Waits for the job's run to end, then lets queued reports run.
    static void settle(const My_video_subORC_ptr& job)
    {
        EXPECT_TRUE(tl::wait_until([&] { return !job->is_run_in_flight(); }));
        tl::spin(100);
    }
};

TEST_F(TaskListLifetimeTest, DeletingTheRunningTaskThenClosingTheWindow)
{
    auto a = long_task("long.mp4");
    c->set_items({a});
    c->run_stop_action();
    ASSERT_TRUE(tl::wait_until([&] { return a->out_Ex->out_progress() > 0.05f; }));
    select_rows({0});
    rec.press = "删除"; // asked, as a batch runs
    c->del_cl();
    EXPECT_TRUE(c->items().isEmpty());
    tl::spin(30);
    c.reset(); // the deleted task's job may still be ending and reporting
    EXPECT_EQ(a->out_Ex->delegate(), nullptr);
    settle(a->out_Ex);
}

TEST_F(TaskListLifetimeTest, ClosingWhileJobsReportProgress)
{
    // Closed at several moments of two runs, one from the batch and one
    // started elsewhere, so that reports are in flight on both queues.
    for (int delay : {0, 5, 40, 150}) {
        if (!c)
            c = std::make_unique<My_task_list_NSViewController>();
        auto a = long_task(QString("a%1.mp4").arg(delay));
        auto b = long_task(QString("b%1.mp4").arg(delay));
        apply_task_state(*b, EnumState::carry_out());
        c->set_items({a, b});
        c->run_stop_action();
        ASSERT_TRUE(b->out_Ex->start_run());
        ASSERT_TRUE(tl::wait_until([&] { return a->out_Ex->status() == status_exporting; }));
        tl::spin(delay);
        c.reset();
        b->out_Ex->cancel_run();
        settle(a->out_Ex);
        settle(b->out_Ex);
    }
}

TEST_F(TaskListLifetimeTest, AnEditingWindowOnADeletedTaskRunsAfterTheProjectWindowClosed)
{
    auto a = task_for(copy_as(tl::text_video(25), "edited.mp4"));
    a->out_Ex->set_recognitionLanguages({"en-US"});
    c->set_items({a});
    open_editing_window(a->name, a->out_Ex, QPointer<QWidget>(c.get()));
    My_split_VC_SRT* editor = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* e = dynamic_cast<My_split_VC_SRT*>(w); e && e->ls_my_ocr == a->out_Ex)
            editor = e;
    ASSERT_NE(editor, nullptr);
    QPointer<My_split_VC_SRT> guard(editor);

    select_rows({0});
    c->del_cl();
    c.reset();
    ASSERT_TRUE(guard);
    editor->OCRToole_vc->run_button->click();
    EXPECT_TRUE(a->out_Ex->is_run_in_flight() || a->out_Ex->status() != status_unknown);
    settle(a->out_Ex);
    EXPECT_EQ(a->out_Ex->status(), status_completed);
    editor->close();
    tl::spin(50);
    EXPECT_TRUE(guard.isNull());
}

} // namespace
