// The batch run of the project window with real jobs on real ffmpeg-made
// videos (platform text recognition): order, skipping, SRT files, existing
// output files, stop, auto-save, completions of jobs the walk did not start,
// the failure summary and the review request count.
#include "platform/user_defaults.h"
#include "projects/project_file.h"
#include "projects/tasklist/general_settings_keys.h"
#include "settings/settings_keys.h"
#include "projects/tasklist/CustomCell.h"
#include "recognition/MyWhisperObj.h"
#include "recognition/speech_alerts.h"
#include "tasklist_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>

namespace {

using tl::ControllerTest;
using TaskListReviewTest = ControllerTest;

// The message text of the alert that lists failed sources. The tests count alerts by this text and
// compare their informative text, which holds each failed source's local path followed by a
// newline, in row order.
const QString kFailedSummary = QStringLiteral("以下文件转换失败，发生错误");

// Builds on ControllerTest, which supplies the controller `c`, the alert recorder `rec`, the `out`
// and `scratch` folders, task_for and copy_as; the first two helpers match BatchFixture's.
class TaskListBatchTest : public ControllerTest {
protected:
    // A task reading English text on every `interval`-th frame.
    Run_task_obj_ptr ready_task(const QString& path, qint64 interval = 5)
    {
        // task_for builds the task for the copied video; the job is then set to English and to
        // read one frame in every `interval`.
        Run_task_obj_ptr task = task_for(path);
        task->out_Ex->set_recognitionLanguages({"en-US"});
        task->out_Ex->set_frameNumber_orc(interval);
        return task;
    }
    // For example "alpha" gives "<out>/alpha.srt", the file the batch writes for the task named
    // alpha.
    QString srt(const QString& name) const { return QDir(out).filePath(name + ".srt"); }
    // The status text a row shows now, as the window last filled it.
    QString cell_status_no_reload(int row) const
    {
        // cell_at can return null when the row has no cell; the empty string then makes a status
        // comparison fail instead of crashing.
        CustomCell* cell = c->cell_at(row);
        return cell ? cell->zt_textfield->text() : QString();
    }
    static QString read_all(const QString& path)
    {
        QFile f(path);
        // A missing or unreadable file reads as empty, so checks such as contains("-->") or ==
        // "old" fail rather than throw.
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    // Runs the batch and waits for its end, checking that never more than one
    // job of `tasks` runs at a time; gives the tasks in the order they started.
    QList<Run_task_obj_ptr> run_batch(const QList<Run_task_obj_ptr>& tasks, bool keep_pressing_run = false,
                                      const std::function<void(const Run_task_obj_ptr&)>& on_start = {})
    {
        // Holds each task once per run of polls in which it is current, so a task seen on many
        // polls in a row counts once.
        QList<Run_task_obj_ptr> order;
        int most_running = 0;
        // One press starts the walk; the polling below then watches it until both the walk and
        // is_run are over.
        c->run_stop_action();
        const bool ended = tl::wait_until([&] {
            if (keep_pressing_run)
                c->run_stop_action(); // also in the gaps between two tasks
            int running = 0;
            // Each poll counts how many of `tasks` are exporting at that moment; the peak must
            // stay at 1.
            for (const auto& t : tasks)
                running += t->out_Ex->status() == status_exporting;
            most_running = std::max(most_running, running);
            // run_task_obj is only sampled at each poll, so `order` lists the tasks seen as
            // current, not a full log of starts.
            const auto current = c->run_task_obj();
            if (current && (order.isEmpty() || order.last() != current)) {
                order << current;
                if (on_start)
                    on_start(current);
            }
            return !c->is_walking() && !c->is_run;
        });
        // wait_until gave up before the walk and is_run both ended.
        EXPECT_TRUE(ended) << "the walk did not end";
        EXPECT_LE(most_running, 1);
        // A short tl::spin after the end, before callers check statuses, files and alerts.
        tl::spin(50);
        return order;
    }
};

// Four tasks, the third set to carry_out, so the walk must run a, b and d in that order. Each
// start checks the project file for the task before it: the start of b checks a and the start of d
// checks b, while `done` never starts, so exactly two checks run.
TEST_F(TaskListBatchTest, RunsReadyTasksOneAfterAnotherWritesSrtFilesAndSavesTheProject)
{
    const QString video = tl::text_video(25);
    ASSERT_FALSE(video.isEmpty());
    auto a = ready_task(copy_as(video, "alpha.mp4"));
    auto b = ready_task(copy_as(video, "bravo.mp4"));
    auto done = ready_task(copy_as(video, "done.mp4"));
    auto d = ready_task(copy_as(video, "delta.mp4"));
    apply_task_state(*done, EnumState::carry_out()); // skipped: not in read
    c->set_items({a, b, done, d});
    // Setting save_pr_url gives the controller a project file to auto-save into.
    const QString project = QDir(scratch).filePath("p.kivocr");
    c->save_pr_url = QUrl::fromLocalFile(project);

    // Auto-saved after each task: when a task starts, the file already holds
    // the one before it as run.
    const QList<Run_task_obj_ptr> all{a, b, done, d};
    Run_task_obj_ptr previous;
    int checked = 0;
    // The callback runs from inside run_batch's polling, each time a new current task is seen.
    const auto order = run_batch(all, false, [&](const Run_task_obj_ptr& started) {
        if (previous) {
            const ProjectLoad saved = load_project_file(QUrl::fromLocalFile(project));
            EXPECT_EQ(saved.outcome, ProjectLoad::Outcome::loaded);
            // The size guard keeps the index below valid; the saved list is taken to be in the
            // same order as the items.
            if (saved.root && saved.root->Save_Run_task_list.size() == 4) {
                const auto& entry = saved.root->Save_Run_task_list[all.indexOf(previous)];
                EXPECT_EQ(entry->out_subORC->status(), status_completed) << previous->name.toStdString();
                EXPECT_EQ(entry->state.kind(), EnumState::Case::conversion);
                ++checked;
            }
        }
        previous = started;
    });
    // 2 = a checked at b's start and b checked at d's start; the first start has no previous task.
    EXPECT_EQ(checked, 2);

    // `done` is absent: the walk starts only tasks whose state is read.
    EXPECT_EQ(order, (QList<Run_task_obj_ptr>{a, b, d}));
    for (const auto& t : {a, b, d}) {
        EXPECT_EQ(t->out_Ex->status(), status_completed) << t->name.toStdString();
        EXPECT_EQ(t->state_obj.kind(), EnumState::Case::conversion);
        EXPECT_TRUE(read_all(srt(t->name)).contains("-->"))
            << t->name.toStdString() << " " << t->out_Ex->out_info_str().toStdString() << " frames "
            << t->out_Ex->sub_list().size();
        EXPECT_EQ(t->out_Ex->out_url_obj(), QUrl::fromLocalFile(srt(t->name)));
    }
    // Its job never ran, so it keeps the unknown status and no SRT file was written for it.
    EXPECT_EQ(done->out_Ex->status(), status_unknown);
    EXPECT_FALSE(QFileInfo::exists(srt("done")));
    // The carry_out task's job is idle: no failure summary.
    EXPECT_EQ(rec.count(kFailedSummary), 0);

    // Auto-saved after each task: the file holds all four tasks with their states.
    const ProjectLoad load = load_project_file(QUrl::fromLocalFile(project));
    ASSERT_EQ(load.outcome, ProjectLoad::Outcome::loaded);
    // All four rows are saved, the skipped one included.
    ASSERT_EQ(load.root->Save_Run_task_list.size(), 4);
    EXPECT_EQ(load.root->Save_Run_task_list[0]->state.kind(), EnumState::Case::conversion);
    // Row 0 (alpha) moved to conversion; row 2 (done) keeps carry_out.
    EXPECT_EQ(load.root->Save_Run_task_list[2]->state.kind(), EnumState::Case::carry_out);

    // Run again: every task has left `read`, nothing starts.
    const QDateTime written = QFileInfo(srt("alpha")).lastModified();
    // No task is in read any more, so this walk starts no job.
    const auto again = run_batch({a, b, done, d});
    EXPECT_EQ(again.size(), 1); // run_task_obj still names the last started task
    EXPECT_EQ(QFileInfo(srt("alpha")).lastModified(), written);
    // The info label reads 4/4 after the empty run.
    EXPECT_EQ(c->info_out_textfield->text(), "4/4");
}

// With coverOutSrt off and clip.srt already holding "old", task a fails with "文件已经存在" and leaves
// the file alone, while the walk goes on to b.
TEST_F(TaskListBatchTest, ExistingOutputFailsTheTaskWhenOverwritingIsOff)
{
    const QString video = tl::text_video(25);
    auto a = ready_task(copy_as(video, "clip.mp4"));
    auto b = ready_task(copy_as(video, "next.mp4"));
    c->set_items({a, b});
    // The switch is written to the user defaults before the run, so the batch sees it.
    user_defaults::set_value(settings_keys::coverOutSrt, false);
    {
        QFile f(srt("clip"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("old");
    }
    const auto order = run_batch({a, b});
    // a never shows as the running task; only b does.
    EXPECT_EQ(order, (QList<Run_task_obj_ptr>{b}));
    EXPECT_EQ(a->out_Ex->status(), status_failed);
    EXPECT_EQ(a->out_Ex->out_info_str(), "文件已经存在");
    // The task still records the path it would have written, though its job never got it.
    ASSERT_TRUE(a->out_url_obj.has_value());
    EXPECT_EQ(*a->out_url_obj, QUrl::fromLocalFile(srt("clip")));
    EXPECT_EQ(read_all(srt("clip")), "old");
    EXPECT_FALSE(a->out_Ex->out_url_obj().has_value()); // the job was never given the file
    EXPECT_EQ(b->out_Ex->status(), status_completed);
    // The row shows the failure with its reason in brackets.
    EXPECT_EQ(cell_status(0), "失败(文件已经存在)");
    // After the last job no job is idle: the summary lists the failed source once.
    ASSERT_EQ(rec.count(kFailedSummary), 1);
    for (const auto& alert : rec.alerts) {
        if (alert.message == kFailedSummary) {
            EXPECT_EQ(alert.informative, a->in_file_obj.toLocalFile() + "\n");
        }
    }

    // Later runs from the editing windows write over neither the user's file
    // nor the file the batch wrote and the user has since changed.
    {
        // The user changes the file the batch wrote for b.
        QFile f(srt("next"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("mine");
    }
    // start_run on the job itself stands for a run from an editing window; each one must finish as
    // completed.
    for (const auto& t : {a, b}) {
        ASSERT_TRUE(t->out_Ex->start_run());
        ASSERT_TRUE(tl::wait_until([&] { return !t->out_Ex->is_run_in_flight(); }));
        EXPECT_EQ(t->out_Ex->status(), status_completed) << t->name.toStdString();
    }
    tl::spin(50);
    // Both files keep their contents: the completed runs did not write over "old" or "mine".
    EXPECT_EQ(read_all(srt("clip")), "old");
    EXPECT_EQ(read_all(srt("next")), "mine");
}

// coverOutSrt is not set here, and the existing "old" clip.srt is replaced by a file holding cues.
TEST_F(TaskListBatchTest, ExistingOutputIsOverwrittenWhenTheSwitchIsAbsent)
{
    auto a = ready_task(copy_as(tl::text_video(25), "clip.mp4"));
    c->set_items({a});
    {
        QFile f(srt("clip"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("old");
    }
    run_batch({a});
    EXPECT_EQ(a->out_Ex->status(), status_completed);
    EXPECT_TRUE(read_all(srt("clip")).contains("-->"));
}

// With AutoSaveOutSrt off the job still completes and holds its cues in my_sub_ok_list, but no SRT
// file appears.
TEST_F(TaskListBatchTest, NoSrtFileWhenWritingIsSwitchedOff)
{
    auto a = ready_task(copy_as(tl::text_video(25), "quiet.mp4"));
    c->set_items({a});
    user_defaults::set_value(settings_keys::AutoSaveOutSrt, false);
    run_batch({a});
    EXPECT_EQ(a->out_Ex->status(), status_completed);
    EXPECT_TRUE(a->out_Ex->my_sub_ok_list().has_value() && !a->out_Ex->my_sub_ok_list()->isEmpty());
    EXPECT_FALSE(QFileInfo::exists(srt("quiet")));
}

// b reads 400 frames one by one, so it is still exporting when Stop is pressed. The alert handler
// blocks in box.exec, and during it the test notes whether the controller is still running and
// holds this very box as its cancel alert.
TEST_F(TaskListBatchTest, StopDuringTheSecondTaskKeepsTheAlertUpUntilItsJobEndsAndStartsNoMore)
{
    auto a = ready_task(copy_as(tl::text_video(25), "one.mp4"));
    auto b = ready_task(copy_as(tl::text_video(400), "two.mp4"), 1);
    auto d = ready_task(copy_as(tl::text_video(25), "three.mp4"));
    c->set_items({a, b, d});
    const QString project = QDir(scratch).filePath("stop.kivocr");
    c->save_pr_url = QUrl::fromLocalFile(project);

    bool running_while_alert_up = false;
    // rec.on_alert gets each alert box shown; only the "正在停止" box is handled here.
    rec.on_alert = [&](QMessageBox& box) {
        if (box.text() != "正在停止")
            return;
        running_while_alert_up = c->is_run && c->cancelExport_NSAlert == &box;
        box.exec(); // closed by the stopped job's completion
    };
    c->run_stop_action();
    // Waits until b is the current task and exporting, then gives its job 100 ms of work before
    // stopping.
    ASSERT_TRUE(tl::wait_until([&] { return c->run_task_obj() == b && b->out_Ex->status() == status_exporting; }));
    tl::spin(100);
    // The checks right after stop_action expect the stop alert to have come and gone by the time
    // it returns.
    c->stop_action();

    EXPECT_TRUE(running_while_alert_up);
    // Exactly one stop alert for the one stopped job.
    EXPECT_EQ(rec.count("正在停止"), 1);
    EXPECT_FALSE(c->is_run);
    EXPECT_EQ(b->out_Ex->status(), status_cancelled);
    ASSERT_TRUE(tl::wait_until([&] { return !c->is_walking(); }));
    // d was never started: its status is unknown and its state still read, so a later Run can pick
    // it up.
    EXPECT_EQ(d->out_Ex->status(), status_unknown);
    EXPECT_EQ(d->state_obj.kind(), EnumState::Case::read);
    // The stopped task is still auto-saved.
    const ProjectLoad load = load_project_file(QUrl::fromLocalFile(project));
    ASSERT_EQ(load.outcome, ProjectLoad::Outcome::loaded);
    EXPECT_EQ(load.root->Save_Run_task_list.size(), 3);
    // Row 1 (b) is saved in conversion even though its job was cancelled.
    EXPECT_EQ(load.root->Save_Run_task_list[1]->state.kind(), EnumState::Case::conversion);

    // The next Run clears the stop and starts the third task.
    const auto order = run_batch({a, b, d});
    // The cancel flag set by the stop is cleared by the new Run, and d then runs to completion.
    EXPECT_FALSE(c->is_cancelExport);
    EXPECT_EQ(d->out_Ex->status(), status_completed);
}

// keep_pressing_run presses Run on every poll; the order must still be a, b, d with each task
// once, and run_batch still checks that at most one job runs at a time.
TEST_F(TaskListBatchTest, RunPressesDuringAWalkStartNoSecondWalk)
{
    const QString video = tl::text_video(25);
    auto a = ready_task(copy_as(video, "x1.mp4"));
    auto b = ready_task(copy_as(video, "x2.mp4"));
    auto d = ready_task(copy_as(video, "x3.mp4"));
    c->set_items({a, b, d});
    const auto order = run_batch({a, b, d}, true);
    EXPECT_EQ(order, (QList<Run_task_obj_ptr>{a, b, d}));
    for (const auto& t : {a, b, d})
        EXPECT_EQ(t->out_Ex->status(), status_completed);
}

// With no job running, stop shows no alert and sets no cancel flag.
TEST_F(TaskListBatchTest, StopWithoutARunningJobDoesNothing)
{
    c->stop_action();
    EXPECT_TRUE(rec.alerts.empty());
    EXPECT_FALSE(c->is_cancelExport);
}

// The walked task reads all 400 frames with reuse off, so it runs long, while the edited task is
// carry_out and skipped by the walk. The edited task's own run completes in the middle of the walk
// and must not end it.
TEST_F(TaskListBatchTest, ACompletionOfAnotherJobDoesNotReleaseTheWalk)
{
    auto walked = ready_task(copy_as(tl::text_video(400), "long.mp4"), 1);
    walked->out_Ex->set_reuse_unchanged_frames(false); // every frame read: the walk lasts
    auto edited = ready_task(copy_as(tl::text_video(25), "edited.mp4"));
    apply_task_state(*edited, EnumState::carry_out());
    c->set_items({walked, edited});
    rec.on_alert = [&](QMessageBox& box) {
        if (box.text() == "正在停止")
            box.exec();
    };
    c->run_stop_action();
    ASSERT_TRUE(tl::wait_until([&] { return walked->out_Ex->status() == status_exporting; }));
    // review_count before the extra press, to show that a press during a walk is not counted.
    const qint64 presses = user_defaults::integer_for(general_settings_keys::review_count).value_or(0);

    // A run started in an editing window reports to the same controller.
    ASSERT_TRUE(edited->out_Ex->start_run());
    ASSERT_TRUE(tl::wait_until([&] { return edited->out_Ex->status() == status_completed; }));
    // Gives the completion 200 ms to reach the controller before checking that the walk is still
    // going.
    tl::spin(200);
    EXPECT_TRUE(c->is_run);
    EXPECT_TRUE(c->is_walking());
    EXPECT_EQ(walked->out_Ex->status(), status_exporting);
    // Row 1 shows 完成 from the edited task's own run.
    EXPECT_EQ(cell_status(1), "完成");

    // Run while the walk is in progress starts nothing and is not counted.
    c->run_stop_action();
    EXPECT_EQ(user_defaults::integer_for(general_settings_keys::review_count).value_or(0), presses);

    // Stop ends the walk by cancelling the walked job, with one stop alert.
    c->stop_action();
    EXPECT_EQ(rec.count("正在停止"), 1);
    ASSERT_TRUE(tl::wait_until([&] { return !c->is_walking(); }));
    EXPECT_EQ(walked->out_Ex->status(), status_cancelled);
}

// Only the task that never ran may start: the edited task ran from its window and was corrected by
// hand, and the imported task holds items without a run. The walk must leave both sets of items as
// they are and the auto-save must keep them.
TEST_F(TaskListBatchTest, TheBatchNeverRunsOverItemsAndTheTaskFollowsItsJob)
{
    const QString video = tl::text_video(25);
    auto edited = ready_task(copy_as(video, "edited.mp4"));
    auto imported = ready_task(copy_as(video, "imported.mp4"));
    auto fresh = ready_task(copy_as(video, "fresh.mp4"));
    c->set_items({edited, imported, fresh});
    const QString project = QDir(scratch).filePath("hand.kivocr");
    c->save_pr_url = QUrl::fromLocalFile(project);

    // Run from an editing window, then corrected by hand.
    ASSERT_TRUE(edited->out_Ex->start_run());
    ASSERT_TRUE(tl::wait_until([&] { return edited->out_Ex->status() == status_completed; }));
    tl::spin(100);
    EXPECT_EQ(edited->state_obj.kind(), EnumState::Case::conversion); // the row says 完成, the task is not `read`
    EXPECT_EQ(cell_status(0), "完成");
    ASSERT_TRUE(edited->out_Ex->my_sub_ok_list() && !edited->out_Ex->my_sub_ok_list()->isEmpty());
    auto corrected = *edited->out_Ex->my_sub_ok_list();
    // Only cue 0's text changes; its in and out times and my_sub_list are kept.
    corrected[0] = std::make_shared<My_sub_ok>(corrected[0]->in_time, corrected[0]->out_time, "hand fixed",
                                               corrected[0]->my_sub_list);
    edited->out_Ex->set_my_sub_ok_list(corrected);
    // Items imported into a task that never ran.
    finish_with_items(imported, {"one", "two"});
    // After the import the status is set back to unknown, as if the job never ran; the walk must
    // still pass it by, its state being carry_out as checked below.
    imported->out_Ex->set_status(status_unknown);

    const auto order = run_batch({edited, imported, fresh});

    // Only fresh starts, since neither of the other two is in read.
    EXPECT_EQ(order, (QList<Run_task_obj_ptr>{fresh}));
    ASSERT_TRUE(edited->out_Ex->my_sub_ok_list());
    EXPECT_EQ(edited->out_Ex->my_sub_ok_list()->at(0)->text, "hand fixed");
    ASSERT_TRUE(imported->out_Ex->my_sub_ok_list());
    EXPECT_EQ(imported->out_Ex->my_sub_ok_list()->size(), 2);
    EXPECT_EQ(imported->state_obj.kind(), EnumState::Case::carry_out);
    EXPECT_EQ(cell_status(1), "完成");
    EXPECT_EQ(fresh->out_Ex->status(), status_completed);
    // The auto-save keeps the corrections.
    const ProjectLoad load = load_project_file(QUrl::fromLocalFile(project));
    ASSERT_EQ(load.outcome, ProjectLoad::Outcome::loaded);
    ASSERT_EQ(load.root->Save_Run_task_list.size(), 3);
    // Row 0 of the saved project still has "hand fixed". For row 1, value_or turns a missing list
    // into an empty one, so the size check fails with 0 instead of crashing.
    const auto saved = load.root->Save_Run_task_list[0]->out_subORC->my_sub_ok_list();
    ASSERT_TRUE(saved && !saved->isEmpty());
    EXPECT_EQ(saved->at(0)->text, "hand fixed");
    EXPECT_EQ(load.root->Save_Run_task_list[1]->out_subORC->my_sub_ok_list().value_or(My_sub_ok_list_t{}).size(), 2);
}

// Three rows: one whose crop lies outside the picture, one whose picture has nothing to read, and
// one good. Each failure shows its reason on its row, no SRT file is written for either, and one
// summary lists both failed paths in row order.
TEST_F(TaskListBatchTest, ARunThatWritesNoSrtFileIsReportedOnItsRow)
{
    // A crop pasted from a larger video lies below this one's picture.
    auto outside = ready_task(copy_as(tl::text_video(25), "outside.mp4"));
    outside->out_Ex->set_cropRect(QRectF(0, 200, 160, 48));
    // Nothing to read in a black picture.
    auto blank = ready_task(copy_as(tl::sized_video(64, 48), "blank.mp4"));
    auto good = ready_task(copy_as(tl::text_video(25), "good.mp4"));
    c->set_items({outside, blank, good});

    run_batch({outside, blank, good});

    EXPECT_EQ(cell_status(0), "失败(识别区域在画面之外)");
    EXPECT_EQ(cell_status(1), "失败(没有识别到字幕，未写入SRT文件)");
    EXPECT_EQ(cell_status(2), "完成");
    EXPECT_FALSE(QFileInfo::exists(srt("outside")));
    EXPECT_FALSE(QFileInfo::exists(srt("blank")));
    EXPECT_TRUE(QFileInfo::exists(srt("good")));
    ASSERT_EQ(rec.count(kFailedSummary), 1);
    for (const auto& alert : rec.alerts) {
        if (alert.message == kFailedSummary) {
            EXPECT_EQ(alert.informative,
                      outside->in_file_obj.toLocalFile() + "\n" + blank->in_file_obj.toLocalFile() + "\n");
        }
    }
}

// The running task reads 400 frames one by one while the other row is carry_out. The test keeps
// row 1's cell pointer and the cacheKey of its picture, and records each change of row 0's status
// text while the walk runs.
TEST_F(TaskListBatchTest, ProgressRefillsOnlyTheRowOfTheRunningJob)
{
    auto running = ready_task(copy_as(tl::text_video(400), "running.mp4"), 1);
    auto other = ready_task(copy_as(tl::text_video(25), "other.mp4"));
    apply_task_state(*other, EnumState::carry_out());
    c->set_items({running, other});
    c->reload_table();
    tl::spin(50);
    CustomCell* still = c->cell_at(1);
    ASSERT_NE(still, nullptr);
    // cacheKey changes when the pixmap is replaced, so an equal key after the run shows row 1's
    // picture was never set again.
    const qint64 picture = still->t_Imageview->pixmap().cacheKey();
    QStringList seen;
    c->run_stop_action();
    ASSERT_TRUE(tl::wait_until([&] {
        const QString now = cell_status_no_reload(0);
        // Only changes are added, so equal texts in a row collapse into one entry.
        if (seen.isEmpty() || seen.last() != now)
            seen << now;
        return !c->is_walking() && !c->is_run;
    }));
    EXPECT_EQ(running->out_Ex->status(), status_completed);
    // The same cell object: row 1 was not rebuilt.
    EXPECT_EQ(c->cell_at(1), still);
    EXPECT_EQ(still->t_Imageview->pixmap().cacheKey(), picture); // never filled again
    // The running row followed the run.
    EXPECT_GT(seen.filter("进行中").size(), 1);
    EXPECT_EQ(seen.last(), "完成");
}

// An earlier failed task sits in the list while another task runs from its editing window; that
// run shows no failure summary, the earlier failure included.
TEST_F(TaskListBatchTest, ARunFromAnEditingWindowShowsNoFailureList)
{
    auto failed = ready_task(copy_as(tl::text_video(25), "failed.mp4"));
    failed->out_Ex->set_status(status_failed);
    apply_task_state(*failed, EnumState::conversion(0));
    auto edited = ready_task(copy_as(tl::text_video(25), "edited.mp4"));
    c->set_items({failed, edited});
    ASSERT_TRUE(edited->out_Ex->start_run());
    ASSERT_TRUE(tl::wait_until([&] { return !edited->out_Ex->is_run_in_flight(); }));
    tl::spin(200);
    EXPECT_EQ(edited->out_Ex->status(), status_completed);
    EXPECT_EQ(rec.count(kFailedSummary), 0);
}

// Three batches in a row: one with nothing to run, one whose new task completes, and one whose new
// task fails. Only the last shows a summary, and it names only its own failure, not the task that
// failed earlier.
TEST_F(TaskListBatchTest, ARunPressShowsOnlyTheFailuresOfItsOwnBatch)
{
    // Failed in an earlier batch, and finished.
    auto old = ready_task(copy_as(tl::text_video(25), "old.mp4"));
    old->out_Ex->set_status(status_failed);
    old->out_Ex->set_out_info_str("earlier");
    apply_task_state(*old, EnumState::conversion(0));
    auto done = ready_task(copy_as(tl::text_video(25), "done.mp4"));
    done->out_Ex->set_status(status_completed);
    apply_task_state(*done, EnumState::carry_out());
    c->set_items({old, done});
    // Nothing to run: nothing to say.
    run_batch({old, done});
    EXPECT_EQ(rec.count(kFailedSummary), 0);

    // A batch whose task runs well says nothing of the earlier failure either.
    auto fresh = ready_task(copy_as(tl::text_video(25), "fresh.mp4"));
    c->set_items({old, done, fresh});
    run_batch({old, done, fresh});
    EXPECT_EQ(fresh->out_Ex->status(), status_completed);
    EXPECT_EQ(rec.count(kFailedSummary), 0);

    // One that fails lists that one only.
    user_defaults::set_value(settings_keys::coverOutSrt, false);
    // Same name as the task of the previous stage, whose SRT file exists; with coverOutSrt off
    // this task fails with that file already there.
    auto again = ready_task(copy_as(tl::text_video(25), "fresh.mp4")); // its SRT file is there now
    c->set_items({old, done, again});
    run_batch({old, done, again});
    ASSERT_EQ(rec.count(kFailedSummary), 1);
    for (const auto& alert : rec.alerts)
        if (alert.message == kFailedSummary) {
            EXPECT_EQ(alert.informative, again->in_file_obj.toLocalFile() + "\n");
        }
}

TEST_F(TaskListBatchTest, SpeechTasksWithoutAModelAreToldOnceForTheBatch)
{
    // Counts missing_model calls and ignores download failures.
    struct CountingAlerts : SpeechAlerts {
        std::atomic<int> missing{0};
        void missing_model() override { ++missing; }
        void download_failed(const QString&, const QString&) override {}
    };
    auto alerts = std::make_shared<CountingAlerts>();
    set_speech_alerts(alerts);
    // Unloading the shared model makes every speech task fail for want of a model.
    shared_whisper_obj().unload_model();
    QList<Run_task_obj_ptr> tasks;
    for (int i = 0; i < 3; ++i)
        tasks << task_for(copy_as(tl::audio_file(), QString("voice%1.m4a").arg(i)));
    c->set_items(tasks);
    run_batch(tasks);
    tl::spin(100);
    for (const auto& t : tasks) {
        EXPECT_EQ(t->out_Ex->status(), status_failed);
        EXPECT_EQ(t->out_Ex->out_info_str(), no_speech_model_text());
    }
    // Three failed tasks but a single missing-model notice for the batch.
    EXPECT_EQ(alerts->missing.load(), 1);
    // The batch's failure list names all three.
    ASSERT_EQ(rec.count(kFailedSummary), 1);

    // A run from an editing window still says it at once.
    ASSERT_TRUE(tasks[0]->out_Ex->start_run());
    ASSERT_TRUE(tl::wait_until([&] { return !tasks[0]->out_Ex->is_run_in_flight(); }));
    tl::spin(100);
    // The counting object is removed before the check so it gets no alerts afterwards.
    set_speech_alerts(nullptr);
    // The editing-window run added one more notice: 1 + 1 = 2.
    EXPECT_EQ(alerts->missing.load(), 2);
}

// After a run the task's description has four lines; with the window shown, the row must be at
// least as tall as its cell asks for, and the description label at least its own size hint.
TEST_F(TaskListBatchTest, RowsGrowToShowTheirWholeDescription)
{
    auto a = ready_task(copy_as(tl::text_video(25), "rows.mp4"));
    c->set_items({a});
    c->resize(900, 600);
    c->show();
    run_batch({a});
    // The table is filled again after the run so the cell holds the final description.
    c->reload_table();
    tl::spin(50);
    CustomCell* cell = c->cell_at(0);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(a->info.count('\n'), 3); // time range, languages, interval, crop
    EXPECT_GE(c->tableView->rowHeight(0), cell->sizeHint().height());
    EXPECT_GE(cell->raw_info_textfield->height(), cell->raw_info_textfield->sizeHint().height());
}

// One parameter set: raw status codes per row, set straight on each job, and the rows whose paths
// the summary lists.
struct SummaryCase {
    const char* name;
    std::vector<qint64> statuses;
    std::vector<int> listed; // rows whose paths the summary lists; empty: no summary
};

class TaskListFailureSummaryTest : public ControllerTest, public ::testing::WithParamInterface<SummaryCase> {};

TEST_P(TaskListFailureSummaryTest, ListsTheFailedTasksOfTheBatch)
{
    const SummaryCase& k = GetParam();
    QList<Run_task_obj_ptr> tasks;
    for (size_t i = 0; i < k.statuses.size(); ++i) {
        // Tasks are built by hand with a job of empty path that never runs; show_failed_tasks only
        // reads their statuses.
        auto t = std::make_shared<Run_task_obj>();
        t->name = QString("t%1").arg(i);
        t->in_file_obj = QUrl::fromLocalFile(QString("/media/t%1.mp4").arg(i));
        t->out_Ex = My_video_subORC::init_path(QString());
        t->out_Ex->set_status(k.statuses[i]);
        tasks << t;
    }
    c->set_items(tasks);
    // Called directly, with no walk, on the given task list.
    c->show_failed_tasks(tasks);
    if (k.listed.empty()) {
        EXPECT_EQ(rec.count(kFailedSummary), 0);
        return;
    }
    ASSERT_EQ(rec.count(kFailedSummary), 1);
    QString expected;
    // For example all_done lists rows {1, 5} and expects "/media/t1.mp4\n/media/t5.mp4\n".
    for (int row : k.listed)
        expected += QString("/media/t%1.mp4\n").arg(row);
    // The summary must be the last alert recorded.
    EXPECT_EQ(rec.alerts.back().informative, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TaskListFailureSummaryTest,
    ::testing::Values(SummaryCase{"failed_then_idle", {4, 0}, {0}}, SummaryCase{"idle_first", {0, 4}, {1}},
                      SummaryCase{"all_done", {3, 4, 5, 2, 1, 4}, {1, 5}}, SummaryCase{"none_failed", {3, 5}, {}},
                      SummaryCase{"empty", {}, {}}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// With no items each Run press ends its walk at once. Five presses raise review_count to 5, and
// after a 2.3 s wait exactly one review request is recorded and review_version is set. A sixth
// press and another wait add no second request.
TEST_F(TaskListReviewTest, TheFifthRunPressAsksForAReviewOncePerVersion)
{
    for (int i = 0; i < 5; ++i) {
        c->run_stop_action();
        ASSERT_TRUE(tl::wait_until([&] { return !c->is_walking(); }));
        tl::spin(5);
    }
    EXPECT_EQ(user_defaults::integer_for(general_settings_keys::review_count), 5);
    tl::spin(2300);
    EXPECT_EQ(rec.reviews, 1);
    EXPECT_TRUE(user_defaults::string_for(general_settings_keys::review_version).has_value());
    c->run_stop_action();
    ASSERT_TRUE(tl::wait_until([&] { return !c->is_walking(); }));
    tl::spin(2300);
    EXPECT_EQ(rec.reviews, 1);
}

} // namespace
