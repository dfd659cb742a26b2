// Adding media files as tasks (panel, folders, drops) and removing tasks.
#include "projects/tasklist/CustomCell.h"
#include "tasklist_support.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMimeData>
#include <QProgressBar>
#include <QTableView>
#include <QTest>

namespace {

using tl::ControllerTest;

class TaskListFilesTest : public ControllerTest {
protected:
    void wait_added()
    {
        ASSERT_TRUE(tl::wait_until([&] { return !c->is_adding(); }));
        tl::spin(30);
    }
    QStringList names() const
    {
        QStringList out;
        for (const auto& t : c->items())
            out << t->name;
        return out;
    }
    QString write(const QString& relative, const QByteArray& bytes = "x")
    {
        const QString path = QDir(scratch).filePath(relative);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
};

TEST(TaskListMimeTypes, AcceptedByTheExtensionsType)
{
    struct Case {
        const char* path;
        const char* first_part;
    } cases[] = {
        {"/a/clip.mp4", "video"}, {"/a/X.MP4", "video"},   {"/a/song.m4a", "audio"},
        {"/a/song.WAV", "audio"}, {"/a/film.mkv", "video"}, {"/a/notes.txt", "text"},
        {"/a/noextension", "application"}, {"/a/.hidden", "application"},
    };
    for (const Case& k : cases) {
        const QString type = My_task_list_NSViewController::mime_type_for_path(k.path);
        EXPECT_EQ(type.split('/').first(), k.first_part) << k.path << " " << type.toStdString();
    }
    EXPECT_EQ(My_task_list_NSViewController::mime_type_for_path("/a/noextension"), "application/octet-stream");
}

TEST_F(TaskListFilesTest, AFolderAddsItsMediaRecursivelyAndListsTheRest)
{
    const QString folder = QDir(scratch).filePath("in");
    QDir().mkpath(folder);
    ASSERT_TRUE(QFile::copy(tl::sized_video(64, 48), folder + "/a.mp4"));
    const QString txt = write("in/b.txt");
    const QString hidden = write("in/.notes.txt");
    QDir().mkpath(folder + "/sub");
    ASSERT_TRUE(QFile::copy(tl::audio_file(), folder + "/sub/c.m4a"));

    rec.open_answers.push_back({QUrl::fromLocalFile(folder), QUrl::fromLocalFile(folder + "/gone.mp4")});
    c->add_cl();
    wait_added();

    EXPECT_EQ(names(), (QStringList{"a", "c"}));
    ASSERT_EQ(rec.count("以下文件导入失败"), 1);
    const QString listed = rec.alerts.back().informative;
    EXPECT_TRUE(listed.contains(txt + "\n"));
    EXPECT_TRUE(listed.contains(hidden + "\n"));
    EXPECT_FALSE(listed.contains("gone.mp4")); // missing paths are dropped silently
    for (const auto& t : c->items()) {
        EXPECT_EQ(t->out_Ex->delegate(), c.get());
        EXPECT_EQ(t->state_obj.kind(), EnumState::Case::read);
    }
    EXPECT_EQ(c->info_out_textfield->text(), "1/2");
    EXPECT_TRUE(c->wj_load->isHidden());
    EXPECT_EQ(c->tableView->model()->rowCount(), 2);
}

TEST_F(TaskListFilesTest, CancelledPanelAddsNothing)
{
    c->add_cl();
    wait_added();
    EXPECT_TRUE(c->items().isEmpty());
    EXPECT_TRUE(rec.alerts.empty());
}

TEST_F(TaskListFilesTest, UnreadableMediaBecomesAFailedTaskThatRunSkips)
{
    const QString bad = write("bad.mp4", QByteArray(4096, 'z'));
    c->add_file_urls({QUrl::fromLocalFile(bad)});
    wait_added();
    ASSERT_EQ(c->items().size(), 1);
    const auto task = c->items().first();
    EXPECT_EQ(task->state_obj.kind(), EnumState::Case::conversion);
    EXPECT_EQ(task->out_Ex->status(), status_failed);
    EXPECT_EQ(cell_status(0), "失败(不支持本文件)");
    EXPECT_TRUE(rec.alerts.empty());

    c->run_stop_action();
    ASSERT_TRUE(tl::wait_until([&] { return !c->is_walking(); }));
    EXPECT_EQ(c->run_task_obj(), nullptr);
    EXPECT_EQ(task->out_Ex->status(), status_failed);
}

TEST_F(TaskListFilesTest, DropsAddFilesInOrderAndIgnoreDropsWithANonFileItem)
{
    const QString one = copy_as(tl::sized_video(64, 48), "one.mp4");
    const QString two = copy_as(tl::audio_file(), "two.m4a");
    QMimeData mixed;
    mixed.setUrls({QUrl::fromLocalFile(one), QUrl("https://example.com/x.mp4")});
    c->add_dropped_files(&mixed);
    c->add_dropped_files(nullptr);
    QMimeData empty;
    c->add_dropped_files(&empty);
    wait_added();
    EXPECT_TRUE(c->items().isEmpty());

    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(two), QUrl::fromLocalFile(one)});
    // Through the drop target, as a drop from the file manager arrives.
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    static_cast<QObject*>(c->draggableview)->event(&drop);
    wait_added();
    EXPECT_EQ(names(), (QStringList{"two", "one"}));
}

TEST_F(TaskListFilesTest, DeleteRemovesTheSelectedRowsAndClearsTheRunningTask)
{
    QList<Run_task_obj_ptr> tasks;
    for (int i = 0; i < 4; ++i) {
        auto t = task_for(tl::sized_video(64, 48));
        t->name = QString("t%1").arg(i);
        tasks << t;
    }
    c->set_items(tasks);
    c->set_run_task_obj(tasks[1]);
    select_rows({});
    c->del_cl();
    EXPECT_EQ(c->items().size(), 4);
    EXPECT_EQ(c->run_task_obj(), nullptr);

    select_rows({0, 2});
    c->del_cl();
    EXPECT_EQ(names(), (QStringList{"t1", "t3"}));

    // The Delete key in the table does the same; other keys do nothing.
    select_rows({1});
    QTest::keyClick(c->tableView, Qt::Key_A);
    EXPECT_EQ(c->items().size(), 2);
    QTest::keyClick(c->tableView, Qt::Key_Delete);
    EXPECT_EQ(names(), (QStringList{"t1"}));
    tl::spin(30);
    EXPECT_EQ(c->info_out_textfield->text(), "1/1");
}

} // namespace
