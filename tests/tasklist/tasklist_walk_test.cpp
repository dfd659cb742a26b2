// What the batch walk does with tasks that change under it: deleted tasks
// (asked first, their runs stopped, left out of the walk), items that arrive
// between the walk's look at a task and its start, and tasks of one name from
// different folders. Real jobs on ffmpeg-made videos, keys to the real table.
#include "platform/user_defaults.h"
#include "projects/project_file.h"
#include "settings/settings_keys.h"
#include "tasklist_support.h"
#include "test_media.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProgressBar>
#include <QTableView>
#include <QElapsedTimer>
#include <QTest>
#include <QThread>

namespace {

using tl::ControllerTest;

const QString kDeleteQuestion2 = QStringLiteral("确定要删除所选的 2 个任务吗？");

class TaskListWalkTest : public ControllerTest {
protected:
    Run_task_obj_ptr ready_task(const QString& path, qint64 interval = 5)
    {
        Run_task_obj_ptr task = task_for(path);
        task->out_Ex->set_recognitionLanguages({"en-US"});
        task->out_Ex->set_frameNumber_orc(interval);
        return task;
    }
    QString srt(const QString& name) const { return QDir(out).filePath(name + ".srt"); }
    static QString read_all(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    // Selects rows and presses Delete in the table, as a person does.
    void delete_rows(const QList<int>& rows)
    {
        select_rows(rows);
        c->tableView->setFocus();
        QTest::keyClick(c->tableView, Qt::Key_Delete);
    }
    bool walk_ended() { return tl::wait_until([&] { return !c->is_walking() && !c->is_run; }); }
};

TEST_F(TaskListWalkTest, DeletingDuringABatchAsksThenStopsTheRunAndLeavesTheTasksOutOfTheWalk)
{
    auto running = ready_task(copy_as(tl::text_video(400), "running.mp4"), 1);
    auto waiting = ready_task(copy_as(tl::text_video(25), "waiting.mp4"));
    auto kept = ready_task(copy_as(tl::text_video(25), "kept.mp4"));
    c->set_items({running, waiting, kept});
    c->run_stop_action();
    ASSERT_TRUE(tl::wait_until([&] { return running->out_Ex->out_progress() > 0.05f; }));

    // Kept when the user says no.
    rec.press = "取消";
    delete_rows({0, 1});
    EXPECT_EQ(rec.count(kDeleteQuestion2), 1);
    EXPECT_EQ(c->items().size(), 3);
    EXPECT_TRUE(running->out_Ex->is_run_in_flight());

    rec.press = "删除";
    delete_rows({0, 1});
    EXPECT_EQ(rec.count(kDeleteQuestion2), 2);
    EXPECT_EQ(c->items(), (QList<Run_task_obj_ptr>{kept}));
    ASSERT_TRUE(walk_ended());
    tl::spin(50);
    EXPECT_EQ(running->out_Ex->status(), status_cancelled);
    EXPECT_EQ(waiting->out_Ex->status(), status_unknown) << "a deleted task is not started";
    EXPECT_EQ(kept->out_Ex->status(), status_completed);
    EXPECT_FALSE(QFileInfo::exists(srt("running")));
    EXPECT_FALSE(QFileInfo::exists(srt("waiting")));
    EXPECT_TRUE(read_all(srt("kept")).contains("-->"));
    EXPECT_TRUE(c->wj_load->isHidden());
    EXPECT_EQ(c->info_out_textfield->text(), "1/1");
}

struct DeleteCase {
    const char* name;
    bool items;         // the job holds subtitle items
    bool frame_results; // the job holds frame results only
    const char* press;
    bool asked;
    bool removed;
};

class TaskListDeleteTest : public TaskListWalkTest, public ::testing::WithParamInterface<DeleteCase> {};

// Outside a batch: only tasks holding results are asked about.
TEST_P(TaskListDeleteTest, TasksHoldingResultsAreDeletedOnlyWhenTheUserSaysSo)
{
    const DeleteCase& k = GetParam();
    auto plain = task_for(tl::sized_video(64, 48));
    auto other = task_for(tl::sized_video(64, 48));
    if (k.items)
        finish_with_items(other, {"one"});
    if (k.frame_results)
        other->out_Ex->append_sub(std::make_shared<my_sub>(MediaTime::from_seconds(1, 600), QStringList{"one"}));
    c->set_items({plain, other, task_for(tl::sized_video(64, 48))});
    rec.press = QString::fromUtf8(k.press);
    delete_rows({0, 1});
    EXPECT_EQ(rec.count(kDeleteQuestion2), k.asked ? 1 : 0);
    EXPECT_EQ(c->items().size(), k.removed ? 1 : 3);
    // The context menu's delete asks the same.
    if (!k.removed) {
        c->clicked_row = 1;
        c->tableViewDeleteItemClicked();
        EXPECT_EQ(c->items().size(), 3);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, TaskListDeleteTest,
                         ::testing::Values(DeleteCase{"no_results", false, false, "", false, true},
                                           DeleteCase{"items_kept", true, false, "取消", true, false},
                                           DeleteCase{"items_deleted", true, false, "删除", true, true},
                                           DeleteCase{"frames_kept", false, true, "取消", true, false}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(TaskListWalkTest, ItemsThatArriveBetweenTheWalksLookAndTheStartAreKept)
{
    auto task = ready_task(copy_as(tl::text_video(25), "imported.mp4"));
    c->set_items({task});
    c->run_stop_action();
    // The walk has looked at the task (no items) and asked the main thread to
    // start it; the main thread has not got to it yet when an import ends.
    QElapsedTimer t;
    t.start();
    while (!c->is_run && t.elapsed() < 60000)
        QThread::msleep(1);
    ASSERT_TRUE(c->is_run);
    const auto imported = std::make_shared<My_sub_ok>(MediaTime::from_seconds(0, 600), MediaTime::from_seconds(1, 600),
                                                      "imported line", my_sub_list_t{});
    task->out_Ex->set_my_sub_ok_list(My_sub_ok_list_t{imported});

    ASSERT_TRUE(walk_ended());
    const auto items = task->out_Ex->my_sub_ok_list();
    ASSERT_TRUE(items);
    ASSERT_EQ(items->size(), 1);
    EXPECT_EQ(items->at(0)->text, "imported line");
    EXPECT_EQ(task->state_obj.kind(), EnumState::Case::carry_out);
    EXPECT_FALSE(QFileInfo::exists(srt("imported")));
}

// Two files called clip.mp4 in two folders: each task writes its own file,
// also with overwriting off, and a rerun finds each its own.
TEST_F(TaskListWalkTest, TasksOfOneNameFromTwoFoldersEachWriteTheirOwnFile)
{
    user_defaults::set_value(settings_keys::coverOutSrt, false);
    QDir(scratch).mkpath("one");
    QDir(scratch).mkpath("two");
    auto first = ready_task(copy_as(tl::text_video(25), "one/clip.mp4"));
    auto second = ready_task(copy_as(tl::text_video(50), "two/clip.mp4"));
    c->set_items({first, second});
    c->run_stop_action();
    ASSERT_TRUE(walk_ended());
    tl::spin(50);
    EXPECT_EQ(first->out_Ex->status(), status_completed) << first->out_Ex->out_info_str().toStdString();
    EXPECT_EQ(second->out_Ex->status(), status_completed) << second->out_Ex->out_info_str().toStdString();
    EXPECT_EQ(first->out_Ex->out_url_obj(), QUrl::fromLocalFile(srt("clip")));
    EXPECT_EQ(second->out_Ex->out_url_obj(), QUrl::fromLocalFile(srt("clip_1")));
    // Each file holds its own task's items (1 s and 2 s of text).
    EXPECT_TRUE(read_all(srt("clip")).contains("-->"));
    EXPECT_TRUE(read_all(srt("clip_1")).contains("-->"));
    EXPECT_NE(read_all(srt("clip")), read_all(srt("clip_1")));
}

} // namespace
