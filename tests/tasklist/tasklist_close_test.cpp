// Closing a project window never loses work: its editing windows go with it
// under the one question about unsaved changes, the batch's auto-save waits
// while that question is up, and what counts as a change is told without
// writing the project anywhere. Real windows, keys and jobs.
#include "editor/My_split_VC_SRT.h"
#include "editor/My_srtedit_vc.h"
#include "editor/editing_window.h"
#include "platform/user_defaults.h"
#include "projects/project_file.h"
#include "projects/tasklist/project_window.h"
#include "tasklist_support.h"
#include "test_media.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QTest>

#include <functional>

namespace {

using tl::ControllerTest;

// The exact save question shown when closing the project file demo.kivocr. rec.count counts the
// alerts with this text.
const QString kQuestion = QStringLiteral("是否保存对项目“demo”的更改？");

class TaskListCloseWorkTest : public ControllerTest {
protected:
    QUrl project;
    void SetUp() override
    {
        ControllerTest::SetUp();
        // Each test gets its own project file in the scratch folder. open_saved writes that file
        // before opening it.
        project = QUrl::fromLocalFile(QDir(scratch).filePath("demo.kivocr"));
    }
    // A saved project of the tasks, opened in a project window.
    My_task_list_NSViewController* open_saved(const QList<Run_task_obj_ptr>& tasks)
    {
        // The project is written before the window opens. Closing then has a saved file to compare
        // with, and first_text_saved has something to read.
        Save_all_task_obj root(1.0f);
        EXPECT_TRUE(save_project_file(root, tasks, project));
        My_task_list_NSViewController* w = show_project_window(project, tasks);
        tl::spin(50);
        return w;
    }
    static QByteArray bytes_of(const QUrl& url)
    {
        QFile f(url.toLocalFile());
        // An unreadable or missing file reads as empty bytes. A comparison of contents then still
        // works.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    static My_split_VC_SRT* editor_on(const My_video_subORC_ptr& job)
    {
        // Only a visible editing window bound to this job counts. The job is compared through
        // ls_my_ocr. Returns nullptr when there is none.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* e = dynamic_cast<My_split_VC_SRT*>(w); e && e->ls_my_ocr == job && e->isVisible())
                return e;
        return nullptr;
    }
    // Clicks into the first row's text of an editing window and types.
    static void type_into_first_row(My_split_VC_SRT* editor, const QString& text)
    {
        // The window must be active before the click can move focus into the text view. A failed
        // ASSERT returns only from this helper.
        editor->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(editor));
        Text_NSTextView* view = editor->my_srtedit_vc->cell_at(0)->text_nstextView;
        // Clicks 4 pixels in from the top right of the viewport, so the click lands on the first
        // row's text. Focus is then asserted to be on that view.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(view->viewport()->width() - 4, 4));
        ASSERT_EQ(QApplication::focusWidget(), view);
        // Moving to the end appends the typed text, so "first" becomes "first fixed".
        view->moveCursor(QTextCursor::End);
        QTest::keyClicks(QApplication::focusWidget(), text);
    }
    static QString first_text_saved(const QUrl& url)
    {
        const ProjectLoad load = load_project_file(url);
        // Any load outcome other than loaded, an empty task list, or no items gives an empty
        // string. A failed save then shows as a mismatch with the expected text.
        if (load.outcome != ProjectLoad::Outcome::loaded || load.root->Save_Run_task_list.isEmpty())
            return {};
        const auto items = load.root->Save_Run_task_list[0]->out_subORC->my_sub_ok_list();
        return items && !items->isEmpty() ? items->at(0)->text : QString();
    }
};

struct EditorCloseCase {
    const char* name;
    bool typed;
    // The button label the recorder answers the question with. It is empty when no question is
    // expected.
    const char* press;
    bool asked;
    bool closed;            // the project window (its editing window closes in every case)
    const char* saved_text; // the first item's text in the file afterwards
};

class TaskListEditorCloseTest : public TaskListCloseWorkTest,
                                public ::testing::WithParamInterface<EditorCloseCase> {};

TEST_P(TaskListEditorCloseTest, AnEditingWindowClosesWithItsProjectWindowUnderOneQuestion)
{
    const EditorCloseCase& k = GetParam();
    auto task = task_from_url(QUrl::fromLocalFile(tl::sized_video(64, 48)));
    finish_with_items(task, {"first"});
    My_task_list_NSViewController* w = open_saved({task});
    QPointer<QWidget> window = w->window();
    // The editing window is opened with the controller as its owner. That ownership is what makes
    // it close along with the project window.
    open_editing_window(task->name, task->out_Ex, QPointer<QWidget>(w));
    QPointer<My_split_VC_SRT> editor = editor_on(task->out_Ex);
    ASSERT_TRUE(editor);
    if (k.typed)
        type_into_first_row(editor, " fixed");

    // rec.press is the button the recorder presses on the next alert.
    rec.press = QString::fromUtf8(k.press);
    window->close();
    tl::spin(50);
    EXPECT_EQ(rec.count(kQuestion), k.asked ? 1 : 0);
    EXPECT_EQ(window.isNull(), k.closed);
    EXPECT_TRUE(editor.isNull()) << "the editing window goes with its project window";
    EXPECT_EQ(first_text_saved(project), QString::fromUtf8(k.saved_text));
    // Only the cancel case keeps the window. It is closed again with 不保存 so the test leaves no
    // window behind.
    if (window) {
        rec.press = "不保存";
        window->close();
        tl::spin(50);
        EXPECT_TRUE(window.isNull());
    }
}

// Without typing there is no question. 保存 writes "first fixed", 不保存 leaves the file as saved, and
// 取消 keeps the window open and the file unchanged.
INSTANTIATE_TEST_SUITE_P(Cases, TaskListEditorCloseTest,
                         ::testing::Values(EditorCloseCase{"unchanged", false, "", false, true, "first"},
                                           EditorCloseCase{"save", true, "保存", true, true, "first fixed"},
                                           EditorCloseCase{"dont_save", true, "不保存", true, true, "first"},
                                           EditorCloseCase{"cancel", true, "取消", true, false, "first"}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

struct AutosaveCase {
    const char* name;
    const char* press;
    // Set for dont_save. For cancel the put-off auto-save must change the file.
    bool file_as_asked; // the file afterwards holds what it held when the question appeared
};

class TaskListAutosaveQuestionTest : public TaskListCloseWorkTest,
                                     public ::testing::WithParamInterface<AutosaveCase> {};

// A batch goes on while the close question is up; its auto-saves wait for the answer.
TEST_P(TaskListAutosaveQuestionTest, NothingIsAutoSavedWhileTheCloseQuestionIsUp)
{
    const AutosaveCase& k = GetParam();
    QList<Run_task_obj_ptr> tasks;
    for (const char* name : {"a.mp4", "b.mp4", "c.mp4"}) {
        // Three copies of the same text video, with different names, so the batch has several
        // tasks to work through.
        auto t = task_from_url(QUrl::fromLocalFile(copy_as(tl::text_video(25), name)));
        t->out_Ex->set_recognitionLanguages({"en-US"});
        tasks << t;
    }
    My_task_list_NSViewController* w = open_saved(tasks);
    w->set_output_folder(QUrl::fromLocalFile(out));
    QPointer<QWidget> window = w->window();
    // Starts the batch and waits until the first task is exporting. The close then happens while
    // work is still going on.
    w->run_stop_action();
    ASSERT_TRUE(tl::wait_until([&] { return tasks[0]->out_Ex->status() == status_exporting; }));

    QByteArray at_question;
    // Runs while the question is up, before the recorder answers. It snapshots the file, waits for
    // the second task to complete, and checks that the file did not change meanwhile.
    rec.on_alert = [&](QMessageBox& box) {
        if (box.text() != kQuestion)
            return;
        at_question = bytes_of(project);
        // Two tasks end while the user thinks.
        EXPECT_TRUE(tl::wait_until([&] { return tasks[1]->out_Ex->status() == status_completed; }));
        tl::spin(200);
        EXPECT_EQ(bytes_of(project), at_question) << "auto-saved while the question was up";
    };
    rec.press = QString::fromUtf8(k.press);
    window->close();
    tl::spin(50);
    ASSERT_EQ(rec.count(kQuestion), 1);
    if (k.file_as_asked) {
        EXPECT_TRUE(window.isNull());
        EXPECT_EQ(bytes_of(project), at_question);
    } else {
        // Kept open: the auto-save put off is made once the question is gone.
        ASSERT_FALSE(window.isNull());
        EXPECT_NE(bytes_of(project), at_question);
        const ProjectLoad load = load_project_file(project);
        ASSERT_EQ(load.outcome, ProjectLoad::Outcome::loaded);
        // The file now shows the second task completed, which proves the put-off auto-save was
        // made after cancelling.
        EXPECT_EQ(load.root->Save_Run_task_list[1]->out_subORC->status(), status_completed);
        // The batch must end before the final close. on_alert is cleared so its waiting check does
        // not run again.
        ASSERT_TRUE(tl::wait_until([&] { return !w->is_walking() && !w->is_run; }));
        rec.on_alert = nullptr;
        rec.press = "不保存";
        window->close();
        tl::spin(50);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, TaskListAutosaveQuestionTest,
                         ::testing::Values(AutosaveCase{"dont_save", "不保存", true},
                                           AutosaveCase{"cancel", "取消", false}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

struct ChangeCase {
    const char* name;
    // Applied between opening the saved project and closing it. asked tells whether closing must
    // then show the question.
    std::function<void(const Run_task_obj_ptr&, My_task_list_NSViewController&)> change;
    bool asked;
};

class TaskListChangeTest : public TaskListCloseWorkTest, public ::testing::WithParamInterface<ChangeCase> {};

// What makes closing ask: every change a save would store, and nothing else;
// told without writing the project anywhere (no temporary folder is needed).
TEST_P(TaskListChangeTest, ClosingAsksExactlyWhenTheProjectChanged)
{
    const ChangeCase& k = GetParam();
    auto task = task_from_url(QUrl::fromLocalFile(tl::sized_video(64, 48)));
    finish_with_items(task, {"first"});
    auto other = task_from_url(QUrl::fromLocalFile(tl::audio_file()));
    My_task_list_NSViewController* w = open_saved({task, other});
    QPointer<QWidget> window = w->window();
    // No temporary file can be made: the temporary folder is a plain file.
    const QByteArray tmp = qgetenv("TMPDIR");
    const QString not_a_folder = QDir(scratch).filePath("not-a-folder");
    // Opening the file for writing creates it. An empty plain file is enough to block the folder.
    QFile(not_a_folder).open(QIODevice::WriteOnly);
    qputenv("TMPDIR", not_a_folder.toUtf8());
    k.change(task, *w);
    rec.press = "不保存";
    window->close();
    tl::spin(50);
    qputenv("TMPDIR", tmp);
    EXPECT_EQ(rec.count(kQuestion), k.asked ? 1 : 0);
    EXPECT_TRUE(window.isNull());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TaskListChangeTest,
    ::testing::Values(
        ChangeCase{"nothing", [](const Run_task_obj_ptr&, My_task_list_NSViewController&) {}, false},
        ChangeCase{"editor_opened_and_closed",
                   [](const Run_task_obj_ptr& task, My_task_list_NSViewController& w) {
                       open_editing_window(task->name, task->out_Ex, QPointer<QWidget>(&w));
                       // The pause lets the editing window open before all of the controller's
                       // editing windows are closed again.
                       tl::spin(300);
                       for (QWidget* e : editing_windows_of(&w))
                           e->close();
                       tl::spin(50);
                   },
                   false},
        ChangeCase{"same_crop_again",
                   [](const Run_task_obj_ptr& task, My_task_list_NSViewController&) {
                       // Setting the crop box to the value it already has is no change.
                       task->out_Ex->set_cropRect(task->out_Ex->cropRect());
                   },
                   false},
        ChangeCase{"crop",
                   [](const Run_task_obj_ptr& task, My_task_list_NSViewController&) {
                       task->out_Ex->set_cropRect(QRectF(0, 30, 64, 18));
                   },
                   true},
        ChangeCase{"interval",
                   [](const Run_task_obj_ptr& task, My_task_list_NSViewController&) { task->out_Ex->set_frameNumber_orc(9); },
                   true},
        ChangeCase{"tag_colour",
                   [](const Run_task_obj_ptr& task, My_task_list_NSViewController&) {
                       task->out_Ex->set_tagColor(QColor(Qt::red));
                   },
                   true},
        ChangeCase{"status",
                   [](const Run_task_obj_ptr& task, My_task_list_NSViewController&) {
                       task->out_Ex->set_status(status_failed);
                   },
                   true},
        ChangeCase{"task_marked_finished",
                   [](const Run_task_obj_ptr&, My_task_list_NSViewController& w) {
                       // The table is reloaded and row 0 is both selected and clicked before the
                       // task is marked finished.
                       w.reload_table();
                       w.tableView->selectRow(0);
                       w.clicked_row = 0;
                       w.tableView_reset_state_ok();
                   },
                   true},
        ChangeCase{"task_relinked",
                   [](const Run_task_obj_ptr& task, My_task_list_NSViewController&) {
                       // Relinks the task to a different video (80x48 instead of 64x48).
                       task_reload_url(*task, QUrl::fromLocalFile(tl::sized_video(80, 48)));
                   },
                   true},
        ChangeCase{"order",
                   [](const Run_task_obj_ptr&, My_task_list_NSViewController& w) {
                       auto list = w.items();
                       // Swapping the first two tasks changes only their order, which a save
                       // stores.
                       std::swap(list[0], list[1]);
                       w.set_items(list);
                   },
                   true}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

} // namespace
