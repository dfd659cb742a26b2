// Copying a task's settings through the clipboard and pasting them into
// other tasks, with the paste option window's switches.
#include "platform/keyed_archive.h"
#include "projects/tasklist/MyClipDate.h"
#include "tasklist_support.h"

#include "projects/tasklist/project_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QClipboard>
#include <QDialog>
#include <QGuiApplication>
#include <QPushButton>

namespace {

using tl::ControllerTest;

class TaskListClipTest : public ControllerTest {
protected:
    void SetUp() override
    {
        ControllerTest::SetUp();
        big = task_for(tl::sized_video(1920, 1080));
        big->name = "big";
        small = task_for(tl::sized_video(1280, 720));
        small->name = "small";
        sound = task_for(tl::audio_file());
        sound->name = "sound";
        other = task_for(tl::sized_video(1280, 720));
        other->name = "other";
        c->set_items({big, small, sound, other});
        tl::spin(20);
    }
    // Clears the selection so that only the clicked row is the source. With all set, the whole
    // settings copy (tableView_Paste_cropProperty) goes on the clipboard; otherwise only the crop
    // box (tableView_Paste_cropObj), as the tests below check.
    void copy_from(int row, bool all)
    {
        select_rows({});
        c->clicked_row = row;
        if (all)
            c->tableView_Paste_cropProperty();
        else
            c->tableView_Paste_cropObj();
    }
    // Rows 0 to 3 of the controller's list, in that order: a 1920x1080 video, a 1280x720 video, an
    // audio file and another 1280x720 video. The tests change settings through these pointers and
    // read the results back through them.
    Run_task_obj_ptr big, small, sound, other;
};

TEST(TaskListClipArchive, RoundTripAndRefusals)
{
    tl::ensure_app();
    MyClipDate clip;
    clip.type = MyClipDateType::property;
    clip.cropRect = QRectF(1, 2, 300, 40);
    // The negative height checks that the sign of a size survives the archive.
    clip.rawSize = QSizeF(1920, -1080);
    clip.frameNumber_orc = 7;
    clip.Identification_engine = 4;
    clip.recognitionLanguages = {"en-US", "zh-Hans"};
    const auto back = MyClipDate::from_payload_text(clip.payload_text());
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->type, MyClipDateType::property);
    EXPECT_EQ(back->cropRect, clip.cropRect);
    EXPECT_EQ(back->rawSize, clip.rawSize);
    EXPECT_EQ(back->frameNumber_orc, 7);
    EXPECT_EQ(back->Identification_engine, 4);
    EXPECT_EQ(back->recognitionLanguages, clip.recognitionLanguages);

    // A type value of 3 is refused. Type 1 with no other keys is accepted and gets defaults:
    // languages {"zh-Hans"} and interval 0.
    KeyedArchiver bad(MyClipDate::kClassName);
    bad.encode_int("type", 3);
    const QString bad_text = QString::fromLatin1(keyed_archive::archived_data(bad).toBase64());
    EXPECT_FALSE(MyClipDate::from_payload_text(bad_text).has_value());
    KeyedArchiver bare(MyClipDate::kClassName);
    bare.encode_int("type", 1);
    const auto defaults = MyClipDate::from_payload_text(QString::fromLatin1(keyed_archive::archived_data(bare).toBase64()));
    ASSERT_TRUE(defaults.has_value());
    EXPECT_EQ(defaults->recognitionLanguages, QStringList{"zh-Hans"});
    EXPECT_EQ(defaults->frameNumber_orc, 0);
    // Empty text, text that is not Base64, and short valid Base64 that is no archive of this class
    // all give no value.
    for (const char* text : {"", "hello world", "!!!!", "aGVsbG8="})
        EXPECT_FALSE(MyClipDate::from_payload_text(text).has_value()) << text;
}

TEST_F(TaskListClipTest, CropBoxPastesUnchangedAndReportsSizeDifferences)
{
    // The source crop box is on the 1920x1080 task. Here it is copied as a crop box only.
    big->out_Ex->set_cropRect(QRectF(100, 900, 1700, 150));
    copy_from(0, false);
    // Each copy or paste records one sheet, so the sheet count tells how many actions reported.
    ASSERT_EQ(rec.sheets.size(), 1u);
    EXPECT_EQ(rec.sheets[0].message, "拷贝完成");
    EXPECT_FALSE(QGuiApplication::clipboard()->text().isEmpty());

    // Rows 1 and 2 selected, row 3 clicked: all three get the rectangle.
    select_rows({1, 2});
    c->clicked_row = 3;
    // The selected rows and the clicked row are the paste targets together.
    c->tableView_stickup_cropObj();
    for (const auto& t : {small, sound, other})
        EXPECT_EQ(t->out_Ex->cropRect(), QRectF(100, 900, 1700, 150)) << t->name.toStdString();
    // The report has one line per target, each with its row and name. Both 1280x720 videos are
    // listed with the copied 1920x1080 size against their own size. The audio row is listed
    // because it has no video size.
    ASSERT_EQ(rec.sheets.size(), 2u);
    EXPECT_EQ(rec.sheets[1].message, "粘贴完成");
    EXPECT_EQ(rec.sheets[1].informative, "尺寸不一致可能存在错误\n"
                                         "1 small 拷贝大小:(1920.0, 1080.0)原大小:(1280.0, 720.0)\n"
                                         "2 sound 没有找到视频尺寸\n"
                                         "3 other 拷贝大小:(1920.0, 1080.0)原大小:(1280.0, 720.0)\n");
}

TEST_F(TaskListClipTest, PasteOptionsApplyOnlyTheSwitchedOnSettings)
{
    big->out_Ex->set_frameNumber_orc(9);
    big->out_Ex->set_cropRect(QRectF(0, 0, 10, 10));
    // Engine and language differ from the target's, so applying them would show.
    MyIdentification_engine pp = big->out_Ex->engine_type_obj();
    // Choosing pp_OCRCPP with an empty language gives Identification_engine 4, which differs from
    // the target's 0.
    pp.selected_engine = enumIdentification_engine::pp_OCRCPP;
    pp.set_recognitionLanguage(QString());
    big->out_Ex->apply_engine_settings(pp);
    ASSERT_EQ(big->out_Ex->Identification_engine(), 4);
    ASSERT_NE(big->out_Ex->recognitionLanguages(), small->out_Ex->recognitionLanguages());
    const QStringList languages = small->out_Ex->recognitionLanguages();
    copy_from(0, true);
    const QRectF before = small->out_Ex->cropRect();
    select_rows({});
    c->clicked_row = 1;
    // The controller is shown before the paste. The option window is then found as its child named
    // paste_options.
    c->show();
    c->tableView_stickup_cropProperty();
    auto* panel = c->findChild<QDialog*>("paste_options");
    ASSERT_NE(panel, nullptr);
    // switchesProperty is keyed by the option labels and holds three switches. Two are turned off,
    // so only the interval may reach the target.
    ASSERT_EQ(c->switchesProperty.size(), 3u);
    c->switchesProperty.at("option_识别框")->setChecked(false);
    c->switchesProperty.at("option_识别主语言(识别引擎)")->setChecked(false);
    // The panel's first push button confirms and applies only the switched-on settings.
    panel->findChild<QPushButton*>()->click();
    EXPECT_EQ(small->out_Ex->frameNumber_orc(), 9);
    EXPECT_EQ(small->out_Ex->cropRect(), before);
    EXPECT_EQ(small->out_Ex->Identification_engine(), 0);
    EXPECT_EQ(small->out_Ex->engine_type_obj().selected_engine, enumIdentification_engine::apple_Vision);
    EXPECT_EQ(small->out_Ex->recognitionLanguages(), languages);
    EXPECT_EQ(rec.sheets.back().message, "粘贴完成");
    // With the crop box switched off, the size report is empty even though the two sizes differ.
    EXPECT_EQ(rec.sheets.back().informative, "");
    tl::spin(20);
    // After the events run, the panel is gone as a child, not merely hidden.
    EXPECT_EQ(c->findChild<QDialog*>("paste_options"), nullptr);
}

// In a project window the option window belongs to the window, not to the
// task list inside it; its button still closes it.
TEST_F(TaskListClipTest, TheOptionWindowOfAProjectWindowClosesOnItsButton)
{
    // Interval 3 is the mark that shows the paste reached row 1.
    big->out_Ex->set_frameNumber_orc(3);
    const QUrl project = QUrl::fromLocalFile(QDir(scratch).filePath("clip.kivocr"));
    My_task_list_NSViewController* w = show_project_window(project, {big, small});
    QPointer<QWidget> window = w->window();
    tl::spin(30);
    w->clicked_row = 0;
    w->tableView_Paste_cropProperty();
    w->clicked_row = 1;
    w->tableView_stickup_cropProperty();
    // Counts visible top-level windows named paste_options. In a project window the panel is
    // top-level, so a findChild on the controller would not find it.
    auto open_panels = [] {
        int n = 0;
        for (QWidget* top : QApplication::topLevelWidgets())
            n += top->objectName() == "paste_options" && top->isVisible();
        return n;
    };
    ASSERT_EQ(open_panels(), 1);
    QDialog* panel = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->objectName() == "paste_options" && top->isVisible())
            panel = qobject_cast<QDialog*>(top);
    ASSERT_NE(panel, nullptr);
    // Clicking the button both applies the settings (interval 3 on small) and closes the panel.
    panel->findChild<QPushButton*>()->click();
    tl::spin(30);
    EXPECT_EQ(small->out_Ex->frameNumber_orc(), 3);
    EXPECT_EQ(open_panels(), 0);
    // close_not_saving closes the window without leaving a save question open for later tests.
    close_not_saving(window);
}

TEST_F(TaskListClipTest, PastedEngineIsTakenWhateverTheMedia)
{
    sound->out_Ex->set_recognitionLanguages({"ja"});
    copy_from(2, true); // the speech task: engine 1
    select_rows({});
    c->clicked_row = 3;
    c->tableView_stickup_cropProperty();
    // This confirms without touching the switches, so their defaults apply. Engine, language and
    // crop box are all taken, as the size-report line shows. The source has no video size, so it
    // reports as (0.0, 0.0).
    c->confirmationButtonClicked();
    EXPECT_EQ(other->out_Ex->Identification_engine(), 1);
    EXPECT_EQ(other->out_Ex->engine_type_obj().selected_engine, enumIdentification_engine::whisperCPP);
    EXPECT_EQ(other->out_Ex->recognitionLanguages(), QStringList{"ja"});
    EXPECT_TRUE(rec.sheets.back().informative.contains("3 other 拷贝大小:(0.0, 0.0)原大小:(1280.0, 720.0)"));
}

TEST_F(TaskListClipTest, WrongClipboardContentsGiveErrorAlerts)
{
    QGuiApplication::clipboard()->setText("just some text");
    c->clicked_row = 1;
    c->tableView_stickup_cropObj();
    c->tableView_stickup_cropProperty();
    // Each failed paste shows one error sheet. The first has the title "错误!".
    ASSERT_EQ(rec.sheets.size(), 2u);
    EXPECT_EQ(rec.sheets[0].message, "错误!");
    EXPECT_EQ(rec.sheets[0].informative, "粘贴版没有识别框信息");
    EXPECT_EQ(rec.sheets[1].informative, "粘贴版没有属性信息");
    c->confirmationButtonClicked(); // nothing to apply
    EXPECT_EQ(rec.sheets.size(), 2u);

    // A crop-box copy is no settings copy, but settings carry a crop box.
    copy_from(0, false);
    c->clicked_row = 1;
    c->tableView_stickup_cropProperty();
    EXPECT_EQ(rec.sheets.back().informative, "粘贴版没有属性信息");
    // A settings copy carries the crop box, so a crop-box paste accepts it and applies only the
    // rectangle.
    big->out_Ex->set_cropRect(QRectF(5, 5, 50, 50));
    copy_from(0, true);
    c->clicked_row = 1;
    c->tableView_stickup_cropObj();
    EXPECT_EQ(small->out_Ex->cropRect(), QRectF(5, 5, 50, 50));

    // No clicked row: nothing at all.
    const size_t sheets = rec.sheets.size();
    // clicked_row -1 stands for no row. Neither copying nor pasting then shows any sheet.
    c->clicked_row = -1;
    c->tableView_stickup_cropObj();
    c->tableView_Paste_cropObj();
    EXPECT_EQ(rec.sheets.size(), sheets);
}

} // namespace
