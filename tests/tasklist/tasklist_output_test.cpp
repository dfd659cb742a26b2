// The output folder (default, picked, remembered), saving the project and
// exporting finished tasks.
#include "platform/user_defaults.h"
#include "projects/project_file.h"
#include "projects/tasklist/general_settings_keys.h"
#include "projects/tasklist/project_window.h"
#include "tasklist_support.h"
#include "test_media.h"

#include <QApplication>
#include <QCoreApplication>
#include <QTableView>
#include <QTest>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>

#include <cerrno>
#include <cstring>

namespace {

using tl::ControllerTest;

// Fixture for the output tests, adding helpers that build named tasks and read or seed files in
// the scratch folder.
class TaskListOutputTest : public ControllerTest {
protected:
    // Builds a task from the cached one-frame 64x48 video and renames it. With finished true it is
    // completed with one item per text through finish_with_items. With finished false it keeps the
    // state task_for gave it, and the export tests report that as not yet recognised.
    Run_task_obj_ptr named(const QString& name, const QStringList& items = {}, bool finished = true)
    {
        auto t = task_for(tl::sized_video(64, 48));
        t->name = name;
        if (finished)
            finish_with_items(t, items);
        return t;
    }
    // A file that cannot be opened reads as an empty string, so tests that need a file to be
    // absent check QFileInfo::exists instead.
    static QString read_all(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    // The content "keep" lets a later check prove that an export chose another name instead of
    // overwriting this file.
    void touch(const QString& path)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("keep");
    }
};

// The controller here is built without set_output_folder. SetUp pointed HOME at scratch, so the
// default must be scratch/Movies/<application name>. It must be created on disk, shown in
// out_path_obj, and not written to the settings.
TEST_F(TaskListOutputTest, DefaultFolderIsMadeInMoviesAndNothingIsStored)
{
    My_task_list_NSViewController fresh;
    const QString expected = QDir(scratch).filePath("Movies/" + QCoreApplication::applicationName());
    EXPECT_EQ(fresh.output_folder(), QUrl::fromLocalFile(expected));
    EXPECT_TRUE(QFileInfo(expected).isDir());
    EXPECT_EQ(fresh.out_path_obj->text(), expected);
    EXPECT_FALSE(user_defaults::contains(general_settings_keys::output_folder_bookmark));

    // Stored data that is no folder bookmark: the default again.
    user_defaults::set_value(general_settings_keys::output_folder_bookmark, QByteArray("junk"));
    // A window created after bytes that are no bookmark were stored still falls back to the
    // default folder.
    My_task_list_NSViewController junk;
    EXPECT_EQ(junk.output_folder(), QUrl::fromLocalFile(expected));
}

TEST_F(TaskListOutputTest, APickedFolderIsRememberedForLaterWindowsUntilItGoes)
{
    const QString picked = QDir(scratch).filePath("picked");
    QDir().mkpath(picked);
    // Only one answer is queued. The first out_path_ac takes the root folder, which is refused.
    // The second finds the queue empty, so the open panel returns an empty list, which is treated
    // as a cancel. Both leave the SetUp folder scratch/out in place.
    rec.open_answers.push_back({QUrl::fromLocalFile("/")});
    c->out_path_ac(); // the root folder is ignored
    EXPECT_EQ(c->output_folder(), QUrl::fromLocalFile(out));
    c->out_path_ac(); // cancelled
    EXPECT_EQ(c->output_folder(), QUrl::fromLocalFile(out));
    EXPECT_FALSE(user_defaults::contains(general_settings_keys::output_folder_bookmark));

    rec.open_answers.push_back({QUrl::fromLocalFile(picked)});
    c->out_path_ac();
    // An accepted pick changes both the current folder and userSelectedFolderURL, and the request
    // asked for folders, not files.
    EXPECT_EQ(c->output_folder(), QUrl::fromLocalFile(picked));
    EXPECT_EQ(c->userSelectedFolderURL, QUrl::fromLocalFile(picked));
    ASSERT_FALSE(rec.open_requests.back().files);
    EXPECT_TRUE(rec.open_requests.back().folders);
    {
        // This window is scoped so it reads the stored bookmark and is destroyed before the folder
        // is removed below.
        My_task_list_NSViewController later;
        EXPECT_EQ(later.output_folder(), QUrl::fromLocalFile(picked));
    }
    // The folder is gone: its bookmark is stale and the default is used.
    ASSERT_TRUE(QDir(picked).removeRecursively());
    My_task_list_NSViewController after;
    EXPECT_EQ(after.output_folder(),
              QUrl::fromLocalFile(QDir(scratch).filePath("Movies/" + QCoreApplication::applicationName())));
}

TEST_F(TaskListOutputTest, SaveWritesTheProjectAndReportsOnTheWindow)
{
    c->set_items({named("a"), named("b", {}, false)});
    // save_pr_url is still unset here, so saving produces neither a sheet nor an alert.
    c->save_test(); // no project file: nothing
    EXPECT_TRUE(rec.sheets.empty());
    EXPECT_TRUE(rec.alerts.empty());

    const QString project = QDir(scratch).filePath("p.kivocr");
    c->save_pr_url = QUrl::fromLocalFile(project);
    // The editing window reaches it through the host interface.
    TaskListHost* host = dynamic_cast<TaskListHost*>(static_cast<QWidget*>(c.get()));
    ASSERT_NE(host, nullptr);
    host->save_project(c.get());
    // A successful save is shown as a sheet carrying the path and an auto-close note, not as a
    // modal alert.
    ASSERT_EQ(rec.sheets.size(), 1u);
    EXPECT_EQ(rec.sheets[0].message, "保存成功");
    EXPECT_EQ(rec.sheets[0].informative, project + "\n\n 2秒后自动关闭提示窗口");
    // Reloading the written file checks that both tasks really reached it.
    const ProjectLoad load = load_project_file(QUrl::fromLocalFile(project));
    ASSERT_EQ(load.outcome, ProjectLoad::Outcome::loaded);
    EXPECT_EQ(load.root->Save_Run_task_list.size(), 2);

    // The parent folders do not exist, so the write fails, and the failure comes as a modal alert
    // rather than a sheet.
    c->save_pr_url = QUrl::fromLocalFile(QDir(scratch).filePath("missing/dir/p.kivocr"));
    c->save_test();
    ASSERT_EQ(rec.alerts.size(), 1u);
    EXPECT_EQ(rec.alerts[0].message, "保存失败");
    // Where, and why (the system's own words).
    EXPECT_EQ(rec.alerts[0].informative, c->save_pr_url->toLocalFile() + "\n\n" + QString::fromLocal8Bit(std::strerror(ENOENT)));
}

TEST_F(TaskListOutputTest, SaveAsWritesACopyAndKeepsTheProjectFile)
{
    const QUrl project = QUrl::fromLocalFile(QDir(scratch).filePath("p.kivocr"));
    c->save_pr_url = project;
    c->set_items({named("a")});
    const QString copy = QDir(scratch).filePath("copy"); // the extension is added
    rec.save_answers.push_back(QUrl::fromLocalFile(copy));
    // The answer has no extension. The save request asks for kivocr, and the copy appears as
    // copy.kivocr.
    c->save_pr_as();
    EXPECT_EQ(rec.save_requests.back().extension, "kivocr");
    EXPECT_TRUE(QFileInfo(copy + ".kivocr").size() > 0);
    // Save As leaves the window's own project URL unchanged, and here success is reported as an
    // alert.
    EXPECT_EQ(c->save_pr_url, project);
    ASSERT_EQ(rec.alerts.size(), 1u);
    EXPECT_EQ(rec.alerts[0].message, "保存成功");
    // save_answers is now empty, so the panel returns nullopt and no further alert is added.
    c->save_pr_as(); // cancelled
    EXPECT_EQ(rec.alerts.size(), 1u);
}

struct CloseCase {
    const char* name;
    bool change;       // delete a task before closing
    const char* press; // the button the save question is answered with
    // Whether the save question is expected to appear at all.
    bool asked;
    // Whether the window is expected to be destroyed after the close.
    bool closed;
    int saved_tasks; // tasks in the project file afterwards
};

class TaskListCloseTest : public ControllerTest, public ::testing::WithParamInterface<CloseCase> {};

// Closing a project window, or quitting (which closes every window), with
// unsaved changes asks first.
TEST_P(TaskListCloseTest, UnsavedChangesAreSavedOrDroppedOnlyAsTheUserSays)
{
    const CloseCase& k = GetParam();
    auto a = task_from_url(QUrl::fromLocalFile(tl::sized_video(64, 48)));
    auto b = task_from_url(QUrl::fromLocalFile(tl::audio_file()));
    const QUrl project = QUrl::fromLocalFile(QDir(scratch).filePath("demo.kivocr"));
    Save_all_task_obj root(1.0f);
    // The project file is written with both tasks first, so the unchanged case starts from a file
    // that matches the window.
    ASSERT_TRUE(save_project_file(root, {a, b}, project));
    My_task_list_NSViewController* w = show_project_window(project, {a, b});
    // A QPointer becomes null when the window is deleted, which is how the closed outcome is read.
    QPointer<QWidget> window = w->window();
    tl::spin(50);
    // The task is deleted through the keyboard path: focus, a fresh table, row 0 selected, then
    // Delete, leaving one task.
    if (k.change) {
        w->tableView->setFocus();
        w->reload_table();
        w->tableView->selectRow(0);
        QTest::keyClick(w->tableView, Qt::Key_Delete);
        ASSERT_EQ(w->items().size(), 1);
    }
    // With the empty press of the unchanged case, run_alert answers any alert with nullptr.
    rec.press = QString::fromUtf8(k.press);
    // closeAllWindows stands in for quitting the application.
    QApplication::closeAllWindows();
    tl::spin(50);
    // The question is matched by its exact text, which names the project demo after its file.
    EXPECT_EQ(rec.count("是否保存对项目“demo”的更改？"), k.asked ? 1 : 0);
    EXPECT_EQ(window.isNull(), k.closed);
    const ProjectLoad load = load_project_file(project);
    ASSERT_EQ(load.outcome, ProjectLoad::Outcome::loaded);
    EXPECT_EQ(load.root->Save_Run_task_list.size(), k.saved_tasks);
    // In the cancel case the window is still open, so it is closed again with the don't-save
    // answer so that nothing outlives the test.
    if (window) {
        rec.press = "不保存";
        window->close();
        tl::spin(50);
        EXPECT_TRUE(window.isNull());
    }
}

// The name generator turns each case's name into the test name suffix. For example, the save row
// deletes a task, answers 保存, and expects the question once, a closed window and one saved task.
INSTANTIATE_TEST_SUITE_P(Cases, TaskListCloseTest,
                         ::testing::Values(CloseCase{"unchanged", false, "", false, true, 2},
                                           CloseCase{"save", true, "保存", true, true, 1},
                                           CloseCase{"dont_save", true, "不保存", true, true, 2},
                                           CloseCase{"cancel", true, "取消", true, false, 2}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// A plain TEST, not the fixture, so it creates the application and scratch folder itself.
TEST(TaskListExportNames, TheFirstFreeName)
{
    tl::ensure_app();
    const QString dir = kivtest::scratch_dir();
    auto touch = [&](const QString& n) {
        QFile f(QDir(dir).filePath(n));
        // Opening WriteOnly creates an empty file. An ASSERT failure here only returns from the
        // lambda.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    };
    EXPECT_EQ(My_task_list_NSViewController::free_export_name(dir, "clip", "srt"), "clip.srt");
    touch("clip.srt");
    EXPECT_EQ(My_task_list_NSViewController::free_export_name(dir, "clip", "srt"), "clip_1.srt");
    EXPECT_EQ(My_task_list_NSViewController::free_export_name(dir, "clip", "txt"), "clip.txt");
    touch("clip_1.srt");
    touch("clip_3.srt");
    // With clip.srt, clip_1.srt and clip_3.srt present the answer is clip_2.srt: the first unused
    // number, not one past the highest.
    EXPECT_EQ(My_task_list_NSViewController::free_export_name(dir, "clip", "srt"), "clip_2.srt");
}

TEST_F(TaskListOutputTest, ExportAllWritesFreeNamesAndReportsEachTask)
{
    const QString folder = QDir(scratch).filePath("export");
    QDir().mkpath(folder);
    // clip.srt and clip_1.srt are taken, so the clip task must be written as clip_2.srt.
    touch(folder + "/clip.srt");
    touch(folder + "/clip_1.srt");
    auto clip = named("clip", {"hello", "world"});
    // A finished task with no items is reported as a failure for having no subtitle content, and
    // no file is written for it.
    auto empty = named("empty", {});
    c->set_items({clip, empty});
    rec.open_answers.push_back({QUrl::fromLocalFile(folder)});
    rec.press = "打开输出文件夹";
    c->to_srt_file();

    EXPECT_EQ(rec.open_requests.back().title, "确定导出目录");
    EXPECT_TRUE(read_all(folder + "/clip_2.srt").contains("hello"));
    EXPECT_EQ(read_all(folder + "/clip.srt"), "keep");
    EXPECT_FALSE(QFileInfo::exists(folder + "/empty.srt"));
    ASSERT_EQ(rec.alerts.size(), 1u);
    EXPECT_EQ(rec.alerts[0].message, "导出完成");
    // The report lists failures first, then a separator line and blank lines, then successes.
    EXPECT_EQ(rec.alerts[0].report, "❌empty.srt导出失败: " + folder + "/empty.srt (没有字幕内容)\n________\n\n\n✅clip_2.srt导出成功");
    EXPECT_EQ(rec.alerts[0].buttons.size(), 2);
    EXPECT_EQ(rec.opened, (QList<QUrl>{QUrl::fromLocalFile(folder)}));

    // Plain text of the same task.
    rec.open_answers.push_back({QUrl::fromLocalFile(folder)});
    rec.press.clear();
    c->set_items({clip});
    c->to_txt_file();
    // Plain text is one line per item, each ending in a newline.
    EXPECT_EQ(read_all(folder + "/clip.txt"), "hello\nworld\n");
    EXPECT_EQ(rec.opened.size(), 1);
}

TEST_F(TaskListOutputTest, ExportAllWritesEveryFinishedTaskAndReportsTheRestOnce)
{
    const QString folder = QDir(scratch).filePath("export");
    QDir().mkpath(folder);
    // A folder where "locked.srt" should go: the write fails.
    QDir().mkpath(folder + "/locked.srt");
    QDir().mkpath(folder + "/locked_1.srt");
    // b and e are unfinished, while a and d have items and are written under their own names.
    c->set_items({named("a", {"one"}), named("b", {}, false), named("d", {"three"}), named("e", {}, false)});
    rec.open_answers.push_back({QUrl::fromLocalFile(folder)});
    c->to_srt_file();
    EXPECT_TRUE(QFileInfo::exists(folder + "/a.srt"));
    EXPECT_TRUE(QFileInfo::exists(folder + "/d.srt")); // after an unfinished task
    ASSERT_EQ(rec.alerts.size(), 1u);
    // Each unfinished task gets one warning line, in task order, ahead of the successes.
    EXPECT_EQ(rec.alerts[0].report, "⚠️b导出失败:未完成识别分析\n⚠️e导出失败:未完成识别分析\n________\n\n\n"
                                    "✅a.srt导出成功\n✅d.srt导出成功");
}

TEST_F(TaskListOutputTest, ExportIsRefusedWhileABatchJobRuns)
{
    c->set_items({named("a", {"one"})});
    // While is_run is true the export is refused with an alert before any folder panel is shown.
    c->is_run = true;
    c->to_srt_file();
    c->is_run = false;
    ASSERT_EQ(rec.alerts.size(), 1u);
    EXPECT_EQ(rec.alerts[0].message, "正在识别运行，不能继续!请等待识别完成");
    EXPECT_TRUE(rec.open_requests.empty());
}

TEST_F(TaskListOutputTest, ExportOfChosenTasksAsksForEachInOrder)
{
    QList<Run_task_obj_ptr> tasks;
    for (int i = 0; i < 4; ++i)
        tasks << named(QString("t%1").arg(i), {QString("text %1").arg(i)});
    c->set_items(tasks);
    // With rows 1 and 3 selected and clicked_row 0, the asks come as t1, t3, then t0: the selected
    // rows in order, then the clicked row.
    select_rows({1, 3});
    c->clicked_row = 0;
    const QString first = QDir(scratch).filePath("first.txt");
    const QString third = QDir(scratch).filePath("third.txt");
    // The nullopt answer cancels t3, which writes nothing and is not reported.
    rec.save_answers = {QUrl::fromLocalFile(first), std::nullopt, QUrl::fromLocalFile(third)};
    c->tableView_export_txt_ItemClicked();
    ASSERT_EQ(rec.save_requests.size(), 3u);
    EXPECT_EQ(rec.save_requests[0].default_name, "t1");
    EXPECT_EQ(rec.save_requests[1].default_name, "t3");
    EXPECT_EQ(rec.save_requests[2].default_name, "t0");
    EXPECT_EQ(rec.save_requests[0].extension, "txt");
    EXPECT_EQ(read_all(first), "text 1\n");
    EXPECT_EQ(read_all(third), "text 0\n");

    EXPECT_TRUE(rec.alerts.empty()); // all written: nothing to report

    // An unfinished task is left out without a panel, the others are still
    // asked for; a failed write is reported with its path and reason, once.
    tasks[3]->out_Ex->set_status(status_failed);
    rec.save_requests.clear();
    const QString blocked = QDir(scratch).filePath("blocked.srt");
    // blocked.srt is made a folder, so writing t1 there fails with the reason that a folder of
    // that name exists.
    QDir().mkpath(blocked);
    rec.save_answers = {QUrl::fromLocalFile(blocked), QUrl::fromLocalFile(QDir(scratch).filePath("zero.srt"))};
    c->tableView_export_srt_ItemClicked();
    ASSERT_EQ(rec.save_requests.size(), 2u); // t1 and t0
    EXPECT_EQ(rec.save_requests[1].default_name, "t0");
    EXPECT_TRUE(read_all(QDir(scratch).filePath("zero.srt")).contains("text 0"));
    ASSERT_EQ(rec.alerts.size(), 1u);
    EXPECT_EQ(rec.alerts[0].message, "导出完成");
    // Expected order: the failed write, then the unfinished warning, the separator, and the
    // success.
    EXPECT_EQ(rec.alerts[0].report, "❌blocked.srt导出失败: " + blocked +
                                        " (同名的文件夹已存在)\n⚠️t3导出失败:未完成识别分析\n________\n\n\n✅zero.srt导出成功");
}

TEST_F(TaskListOutputTest, AFailedExportSaysWhyAndTheReportDrawsItsMarks)
{
    const QString locked = QDir(scratch).filePath("locked");
    QDir().mkpath(locked);
    QFile::setPermissions(locked, QFile::ReadOwner | QFile::ExeOwner);
    const bool may_write_anyway = QFile(locked + "/probe").open(QIODevice::WriteOnly); // as root
    const QString taken = QDir(scratch).filePath("taken.srt");
    QDir().mkpath(taken);
    struct Row {
        QString path;
        QString reason;
    };
    QList<Row> rows = {
        {QDir(scratch).filePath("gone/away.srt"), "保存的文件夹不存在"},
        {taken, "同名的文件夹已存在"},
    };
    // The permission row is checked only when the probe write failed.
    if (!may_write_anyway)
        rows.append({locked + "/t.srt", "没有写入这个文件夹的权限"});
    QList<Run_task_obj_ptr> tasks;
    for (int i = 0; i < rows.size(); ++i)
        tasks << named(QString("t%1").arg(i), {"text"});
    // Tasks t0 onward pair with the rows, followed by one finished task and one unfinished task.
    tasks << named("fine", {"text"}) << named("unfinished", {}, false);
    c->set_items(tasks);
    QList<int> all;
    // Save answers are queued for the rows and for fine only, because the unfinished task gets no
    // panel.
    for (int i = 0; i < tasks.size(); ++i) {
        all << i;
        if (i < rows.size())
            rec.save_answers.push_back(QUrl::fromLocalFile(rows[i].path));
    }
    rec.save_answers.push_back(QUrl::fromLocalFile(QDir(scratch).filePath("fine.srt")));
    select_rows(all);
    c->clicked_row = 0;
    c->tableView_export_srt_ItemClicked();
    // Write permission is restored so the scratch folder can be removed later.
    QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    ASSERT_EQ(rec.alerts.size(), 1u);
    const tl::Recorder::Alert& report = rec.alerts[0];
    for (const Row& row : rows) {
        // Each failure line has the form: mark, file name, 导出失败:, full path, and the reason in
        // parentheses.
        const QString line = "❌" + QFileInfo(row.path).fileName() + "导出失败: " + row.path + " (" + row.reason + ")";
        EXPECT_TRUE(report.report.contains(line)) << report.report.toStdString();
    }
    EXPECT_TRUE(report.report.contains("⚠️unfinished导出失败:未完成识别分析"));
    EXPECT_TRUE(report.report.contains("✅fine.srt导出成功"));
    // The marks are pictures: no character of the report needs a font that has those symbols.
    for (const QChar mark : {QChar(0x26A0), QChar(0x2705), QChar(0x274C), QChar(0xFE0F)})
        EXPECT_FALSE(report.report_text.contains(mark)) << report.report_text.toStdString();
    // Every mark picture must resolve to a real image in the report document.
    EXPECT_EQ(report.report_missing_pictures, 0);
}

} // namespace
