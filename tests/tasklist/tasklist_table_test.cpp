// The task table and its rows: position text, status and description texts,
// cells, the context menu and its row actions, the editor and colour actions,
// relinking, and opening a project window.
#include "projects/tasklist/CustomCell.h"
#include "projects/tasklist/project_window.h"
#include "projects/tasklist/task_table_texts.h"
#include "recognition/srt_output.h"
#include "tasklist_support.h"

#include <QAction>
#include <QApplication>
#include <QStyle>
#include <QColorDialog>
#include <QDir>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>

namespace {

using tl::ControllerTest;
using TaskListTableTest = ControllerTest;

TEST_F(TaskListTableTest, PositionTextAndDropHintFollowTheList)
{
    // An empty list still counts the position from 1, so the field reads "1/0"; spin lets the
    // queued table update land before the field is read.
    c->set_items({});
    tl::spin(30);
    EXPECT_EQ(c->info_out_textfield->text(), "1/0");
    EXPECT_FALSE(c->drag_imagebutton->isHidden());
    // One appended task turns the position into "1/1" and hides the drop hint, which is shown only
    // while the list is empty.
    c->append_item(task_for(tl::sized_video(64, 48)));
    tl::spin(30);
    EXPECT_EQ(c->info_out_textfield->text(), "1/1");
    EXPECT_TRUE(c->drag_imagebutton->isHidden());
}

// One row of the status table: the job's status code and progress fraction, the row text expected
// for them, and the key of the expected dot in the map below, where an empty key means no dot at
// all.
struct StatusCase {
    qint64 status;
    float progress;
    const char* text;
    const char* icon; // which of the five dots
};

// Runs without the controller fixture, since status_text_and_icon needs only a job and the image
// set; ensure_app supplies the application the images need.
TEST(TaskListStatusTexts, TextAndDotPerJobStatus)
{
    tl::ensure_app();
    const My_Image images;
    // The job records "File is not supported"; the row says it in Chinese.
    const StatusCase cases[] = {
        {0, 0, "就绪", "gray"},      {1, 0, "等待", "gray"},  {2, 0.5f, "进行中 50.00 %", "blue"},
        {2, 0, "进行中 0.00 %", "blue"}, {3, 1, "完成", "green"}, {4, 0, "失败(不支持本文件)", "red"},
        {5, 0.3f, "取消", "orange"},  {9, 0, "", ""},
    };
    // A fresh job per case keeps one case's status and progress from leaking into the next;
    // progress 0.5 shows as 50.00, i.e. times 100 with two decimals, and status 9 gets empty text
    // and no dot.
    for (const StatusCase& k : cases) {
        auto job = My_video_subORC::init_path(QString());
        job->set_status(k.status);
        job->set_out_progress(k.progress);
        job->set_out_info_str("File is not supported");
        const StatusTextAndIcon s = status_text_and_icon(*job, images);
        EXPECT_EQ(s.text, QString::fromUtf8(k.text)) << k.status;
        // Maps each icon key to the expected image, with the empty key mapped to nullopt; dots.at
        // throws for a key not listed, so a mistyped case stops the test.
        const std::map<std::string, std::optional<QImage>> dots = {
            {"gray", images.gray_round}, {"blue", images.blue_round},     {"green", images.green_round},
            {"red", images.red_round},   {"orange", images.orange_round}, {"", std::nullopt}};
        const auto& want = dots.at(k.icon);
        // ASSERT rather than EXPECT, so the dereference below never runs when one side has no
        // icon.
        ASSERT_EQ(s.icon.has_value(), want.has_value()) << k.status;
        if (want) {
            EXPECT_EQ(*s.icon, *want) << k.status;
        }
    }
}

TEST_F(TaskListTableTest, DescriptionTextOfVideoAndSpeechTasks)
{
    auto video = task_for(tl::sized_video(160, 48));
    // task_description_text rewrites task->info; with no time range the TimeRange line is left out
    // entirely.
    video->out_Ex->set_timeRange(std::nullopt);
    task_description_text(*video);
    // Languages by their names, not their codes.
    EXPECT_EQ(video->info, "Languages:[中文（简体）] type:0\nFrame_interval:5\ncropRect:0,0,160,48");

    // A start of 2 s with a length of 3 s shows as 00:02<->00:05, so the second value is added to
    // the first.
    video->out_Ex->set_timeRange(MediaTimeRange::make(MediaTime::from_seconds(2, 600), MediaTime::from_seconds(3, 600)));
    video->out_Ex->set_recognitionLanguages({"en-US", "zh-Hans"});
    video->out_Ex->set_Identification_engine(4);
    task_description_text(*video);
    EXPECT_EQ(video->info, "TimeRange: 00:02<->00:05\nLanguages:[英语, 中文（简体）] type:4\n"
                           "Frame_interval:5\ncropRect:0,0,160,48");

    auto speech = task_for(tl::audio_file());
    speech->out_Ex->set_timeRange(std::nullopt);
    speech->out_Ex->set_recognitionLanguages({"en"});
    task_description_text(*speech);
    // Describing an audio file leaves engine type 1 on its job, and its text has no Frame_interval
    // or cropRect lines.
    EXPECT_EQ(speech->out_Ex->Identification_engine(), 1);
    EXPECT_EQ(speech->info, "Languages:[英语] type:1\n");
    // A code without a known name (PP-OCR's one entry) shows as it is.
    speech->out_Ex->set_recognitionLanguages({"跟模型有关联", "xx-YY"});
    task_description_text(*speech);
    EXPECT_EQ(speech->info, "Languages:[跟模型有关联, xx-YY] type:1\n");
}

TEST_F(TaskListTableTest, CellsShowTheTaskAndItsJob)
{
    auto a = task_for(tl::sized_video(160, 48));
    auto b = task_for(tl::audio_file());
    b->is_have_rawfile = false;
    b->out_Ex->set_tagColor(QColor(Qt::red));
    c->set_items({a, b});
    tl::spin(30);
    // The job is changed after the cells exist, so only reload_table carries the new status and
    // the refreshed description into the cells.
    a->out_Ex->set_status(status_exporting);
    a->out_Ex->set_out_progress(0.25f);
    b->out_Ex->set_status(status_cancelled);
    c->reload_table();
    CustomCell* ca = c->cell_at(0);
    CustomCell* cb = c->cell_at(1);
    ASSERT_TRUE(ca && cb);
    EXPECT_EQ(ca->name_textfield->text(), a->name);
    EXPECT_EQ(ca->duration_info_textfield->text(), display_time_of(a->out_Ex->raw_duration()));
    EXPECT_EQ(ca->raw_info_textfield->text(), a->info);
    EXPECT_TRUE(ca->raw_info_textfield->text().contains("Languages:")); // refreshed description
    EXPECT_EQ(ca->zt_textfield->text(), "进行中 25.00 %");
    EXPECT_EQ(ca->zt_textfield->toolTip(), "进行中 25.00 %");
    EXPECT_FALSE(ca->zt_progress->isHidden());
    // Progress 0.25 drives both the text (25.00) and the bar value 25.
    EXPECT_EQ(ca->zt_progress->value(), 25);
    // The relink button shows only on the row whose raw file is gone (b); a has its file and hides
    // it.
    EXPECT_TRUE(ca->link_file_button->isHidden());
    EXPECT_EQ(cb->zt_textfield->text(), "取消");
    EXPECT_FALSE(cb->zt_progress->isHidden());
    EXPECT_FALSE(cb->link_file_button->isHidden());
    EXPECT_EQ(cb->cocleView->palette().color(QPalette::Window), QColor(Qt::red));
    // An untagged row paints its colour view fully transparent, (0,0,0,0); the tagged one paints
    // its tag colour.
    EXPECT_EQ(ca->cocleView->palette().color(QPalette::Window), QColor(0, 0, 0, 0));
    // The video shows its picture, the audio file an icon.
    EXPECT_FALSE(ca->t_Imageview->pixmap().isNull());
    EXPECT_TRUE(b->thumbnail.isNull());
    const QImage icon = cb->t_Imageview->pixmap().toImage();
    bool drawn = false;
    // Looks for any pixel that is not fully transparent, and stops at the first one found.
    for (int y = 0; y < icon.height() && !drawn; ++y)
        for (int x = 0; x < icon.width() && !drawn; ++x)
            drawn = qAlpha(icon.pixel(x, y)) > 0;
    EXPECT_TRUE(drawn);
    // A sound file shows a sound icon, not the blank page of a file without a kind.
    const auto centre = [&icon](const QImage& like) {
        // Cuts from the middle of the icon a region the size of the style image, so the two can be
        // compared pixel for pixel; both sides are converted to premultiplied ARGB so a format
        // difference alone does not break equality.
        return icon.copy((icon.width() - like.width()) / 2, (icon.height() - like.height()) / 2, like.width(), like.height())
            .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    };
    // The smaller side of the row icon, so the style pixmap asked for fits inside it.
    const int side = std::min(icon.width(), icon.height());
    const auto picture = [side](QStyle::StandardPixmap which) {
        return QApplication::style()->standardIcon(which).pixmap(side, side).toImage().convertToFormat(
            QImage::Format_ARGB32_Premultiplied);
    };
    const QImage page = picture(QStyle::SP_FileIcon);
    const QImage sound = picture(QStyle::SP_MediaVolume);
    EXPECT_NE(centre(page), page);
    EXPECT_TRUE(centre(sound) == sound) << icon.width() << "x" << icon.height() << " " << sound.width() << "x"
                                        << sound.height();

    // The row buttons act on their own row.
    cb->open_editor_button->click();
    // Each recorded editor opening is a pair whose second member is the job; the row button passes
    // b's job, not a's.
    ASSERT_EQ(rec.editors.size(), 1u);
    EXPECT_EQ(rec.editors[0].second, b->out_Ex);
    // The open panel's answer is queued before the click; relinking takes it as b's new input file
    // and marks its raw file present.
    rec.open_answers.push_back({QUrl::fromLocalFile(tl::sized_video(64, 48))});
    cb->link_file_button->click();
    EXPECT_TRUE(b->is_have_rawfile);
    EXPECT_EQ(b->in_file_obj, QUrl::fromLocalFile(tl::sized_video(64, 48)));
}

TEST_F(TaskListTableTest, ContextMenuHasItsEntriesOnlyOverARow)
{
    c->set_items({task_for(tl::sized_video(64, 48))});
    // The window is sized and shown so the single row has real geometry: a press at y 10 lands on
    // it, one at y 500 lands below it.
    c->resize(800, 600);
    c->show();
    c->reload_table();
    tl::spin(30);
    // Below the rows no menu is built, and clicked_row stays -1.
    EXPECT_EQ(c->build_task_context_menu(QPoint(10, 500)), nullptr);
    EXPECT_EQ(c->clicked_row, -1);
    QMenu* menu = c->build_task_context_menu(QPoint(10, 10));
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(c->clicked_row, 0);
    QStringList titles;
    for (QAction* a : menu->actions())
        titles << (a->isSeparator() ? QString("-") : a->text());
    EXPECT_EQ(titles, (QStringList{"在文件管理器中显示源文件", "在文件管理器中显示输出文件", "-", "打开编辑器", "设置标签颜色", "-",
                                   "拷贝设置属性", "粘贴设置属性", "-", "重置", "仅重置状态", "状态设置完成", "-",
                                   "导出srt字幕", "导出txt文本"}));
    // A press below the rows keeps the last menu and row.
    EXPECT_EQ(c->build_task_context_menu(QPoint(10, 500)), nullptr);
    EXPECT_EQ(c->clicked_row, 0);
}

class TaskListRowActionTest : public ControllerTest {
protected:
    // Four tasks t0 to t3, each failed, cancelled, in conversion state, with log time 1 s and one
    // subtitle item, so each reset shows exactly which of these it clears.
    void SetUp() override
    {
        ControllerTest::SetUp();
        for (int i = 0; i < 4; ++i) {
            auto t = task_for(tl::sized_video(64, 48));
            t->name = QString("t%1").arg(i);
            apply_task_state(*t, EnumState::conversion(0));
            t->out_Ex->set_status(status_failed);
            t->out_Ex->set_is_cancelled(true);
            t->out_Ex->set_log_nowtime(MediaTime::from_seconds(1, 600));
            t->out_Ex->set_sub_list({std::make_shared<my_sub>(MediaTime::zero(), QStringList{"x"})});
            tasks << t;
        }
        c->set_items(tasks);
        tl::spin(30);
    }
    QList<Run_task_obj_ptr> tasks;
};

TEST_F(TaskListRowActionTest, ResetsAndFinishActOnSelectedRowsAndTheClickedRow)
{
    // Rows 0 and 2 are selected and row 1 is clicked; the state-only reset acts on all three, and
    // row 3 keeps everything.
    select_rows({0, 2});
    c->clicked_row = 1;
    c->tableView_only_reset_state_ItemClicked();
    for (int i : {0, 1, 2}) {
        EXPECT_EQ(tasks[i]->out_Ex->status(), status_unknown) << i;
        EXPECT_FALSE(tasks[i]->out_Ex->is_cancelled());
        EXPECT_EQ(tasks[i]->state_obj.kind(), EnumState::Case::read);
        EXPECT_EQ(tasks[i]->out_Ex->log_nowtime(), MediaTime::zero());
        EXPECT_EQ(tasks[i]->out_Ex->sub_list().size(), 1); // results stay
    }
    EXPECT_EQ(tasks[3]->out_Ex->status(), status_failed);
    EXPECT_EQ(tasks[3]->state_obj.kind(), EnumState::Case::conversion);

    c->clicked_row = 3;
    // With nothing selected, only the clicked row 3 is reset; the full reset also empties its
    // subtitle list, which the state-only reset left.
    select_rows({});
    c->tableView_reset_state_ItemClicked();
    EXPECT_EQ(tasks[3]->state_obj.kind(), EnumState::Case::read);
    EXPECT_EQ(tasks[3]->out_Ex->status(), status_unknown);
    EXPECT_TRUE(tasks[3]->out_Ex->sub_list().isEmpty());

    select_rows({1});
    c->clicked_row = 1;
    // Marking row 1 finished sets both the state kind and its text form, and its cell shows the
    // completed text; row 0 stays in the read state the first step left.
    c->tableView_reset_state_ok();
    EXPECT_EQ(tasks[1]->state_obj.kind(), EnumState::Case::carry_out);
    EXPECT_EQ(tasks[1]->state, "carry_out");
    EXPECT_EQ(cell_status(1), "完成");
    EXPECT_EQ(tasks[0]->state_obj.kind(), EnumState::Case::read);
}

TEST_F(TaskListRowActionTest, DeleteEditorColourAndReveal)
{
    c->clicked_row = 2;
    c->tableView_open_editor_ItemClicked();
    // Two openings on the same row hand the editor the same job both times, under the task's name
    // t2.
    c->tableView_open_editor_ItemClicked();
    ASSERT_EQ(rec.editors.size(), 2u);
    EXPECT_EQ(rec.editors[0].second, rec.editors[1].second);
    EXPECT_EQ(rec.editors[0].first, "t2");
    // Row 7 is beyond the four rows, so no editor opens.
    c->click(7); // outside the list
    EXPECT_EQ(rec.editors.size(), 2u);

    c->tableViewShowSrtItemClicked();
    c->tableViewShowXmlItemClicked(); // no output file yet
    // After both calls only the source file has been revealed; once an output URL is set, the
    // output action reveals that file.
    EXPECT_EQ(rec.reveals, (QList<QUrl>{tasks[2]->in_file_obj}));
    tasks[2]->out_Ex->set_out_url_obj(QUrl::fromLocalFile("/out/t2.srt"));
    c->tableViewShowXmlItemClicked();
    EXPECT_EQ(rec.reveals.last(), QUrl::fromLocalFile("/out/t2.srt"));

    c->tableView_setTagC_ItemClicked();
    // The colour dialog is a child of the controller; setting its current colour applies at once
    // to the clicked row's job.
    auto* panel = c->findChild<QColorDialog*>();
    ASSERT_NE(panel, nullptr);
    panel->setCurrentColor(QColor(10, 200, 30));
    EXPECT_EQ(tasks[2]->out_Ex->tagColor(), QColor(10, 200, 30));

    // The tagged row is deleted (the tasks hold results: asked first): a
    // later colour changes no job.
    c->clicked_row = 3;
    c->tableView_setTagC_ItemClicked();
    rec.press = "删除";
    c->tableViewDeleteItemClicked();
    EXPECT_EQ(rec.count("确定要删除所选的 1 个任务吗？"), 1);
    EXPECT_EQ(c->items().size(), 3);
    // The dialog still exists, but a colour set now reaches neither the remaining jobs nor the
    // deleted task.
    panel->setCurrentColor(QColor(1, 2, 3));
    for (const auto& t : c->items())
        EXPECT_NE(t->out_Ex->tagColor(), QColor(1, 2, 3));
    EXPECT_NE(tasks[3]->out_Ex->tagColor(), QColor(1, 2, 3));

    // Three deletes of row 0 empty the list; rec.press is still set, so any confirmation gets the
    // same answer.
    for (int i = 0; i < 3; ++i) {
        c->clicked_row = 0;
        c->tableViewDeleteItemClicked();
    }
    EXPECT_TRUE(c->items().isEmpty());
    c->reload_table();
    EXPECT_EQ(c->tableView->model()->rowCount(), 0);
}

TEST_F(TaskListTableTest, SettingsButtonOpensTheSpeechModelTab)
{
    c->settings_button->click();
    // The settings button asks for tab index 0 and nothing else.
    EXPECT_EQ(rec.settings_tabs, std::vector<int>{0});
}

TEST_F(TaskListTableTest, ProjectWindowShowsTheTasksWithTheControllerAsDelegate)
{
    auto a = task_from_url(QUrl::fromLocalFile(tl::sized_video(64, 48)));
    auto b = task_from_url(QUrl::fromLocalFile(tl::audio_file()));
    const QUrl project = QUrl::fromLocalFile(QDir(scratch).filePath("demo.kivocr"));
    // The controller shown is the one returned; its window is tracked through a QPointer so its
    // deletion after close can be seen.
    My_task_list_NSViewController* w = show_project_window(project, {a, b});
    ASSERT_NE(w, nullptr);
    QPointer<QWidget> window = w->window();
    EXPECT_EQ(w->save_pr_url, project);
    EXPECT_EQ(w->items(), (QList<Run_task_obj_ptr>{a, b}));
    EXPECT_EQ(a->out_Ex->delegate(), w);
    EXPECT_EQ(b->out_Ex->delegate(), w);
    // The title is the project file's name without its extension: demo.kivocr gives "demo".
    EXPECT_EQ(window->windowTitle(), "demo");
    EXPECT_TRUE(window->isVisible());
    tl::spin(50);
    EXPECT_EQ(w->info_out_textfield->text(), "1/2");
    // Closing deletes the window, as the null QPointer shows, and clears the delegate on each of
    // its jobs.
    window->close();
    tl::spin(50);
    EXPECT_TRUE(window.isNull());
    EXPECT_EQ(a->out_Ex->delegate(), nullptr); // a closed window lets go of its jobs
}

} // namespace
