// Adding media files as tasks (panel, folders, drops) and removing tasks.
#include "projects/tasklist/CustomCell.h"
#include "tasklist_support.h"
#include "test_media.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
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
        // Waits until the controller stops adding, then spins so the table, labels and alerts
        // catch up.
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
    // Creates the missing parent folders and writes the bytes ("x" by default). Returns the full
    // path inside the scratch folder.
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

TEST(TaskListSuffixFilter, OnlySuffixesOfOtherKindsAreNotOpened)
{
    struct Case {
        // Only suffixes of other known kinds are refused. Capitals, unknown suffixes and files
        // without a suffix pass through to the content check.
        const char* path;
        bool may_be_media;
    } cases[] = {
        {"/a/clip.mp4", true},   {"/a/X.MP4", true},       {"/a/rec.ts", true},     {"/a/rec.m2ts", true},
        {"/a/film.mkv", true},   {"/a/film.webm", true},   {"/a/film.mov", true},   {"/a/song.m4a", true},
        {"/a/song.mp3", true},   {"/a/song.WAV", true},    {"/a/noextension", true}, {"/a/data.zzqx", true},
        {"/a/notes.txt", false}, {"/a/picture.png", false}, {"/a/subs.srt", false}, {"/a/paper.pdf", false},
    };
    for (const Case& k : cases)
        EXPECT_EQ(My_task_list_NSViewController::suffix_may_be_media(k.path), k.may_be_media) << k.path;
}

struct ContentCase {
    const char* name;
    const char* file;      // the name the file is added under
    QStringList ffmpeg;    // arguments making its content; empty: the text "not media"
    const char* made_as;   // the name ffmpeg writes it under (its suffix picks the container)
    bool added;
};

class TaskListContentTest : public ControllerTest, public ::testing::WithParamInterface<ContentCase> {};

// Media is what opens with a video or audio track, whatever the suffix says.
TEST_P(TaskListContentTest, MediaIsDecidedByContent)
{
    const ContentCase& k = GetParam();
    QString source;
    // An empty ffmpeg list stands for a text file of 400 lines, named text_content.
    if (k.ffmpeg.isEmpty()) {
        source = QDir(scratch).filePath("text_content");
        QFile f(source);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray("not media\n").repeated(400));
    } else {
        // An empty result means ffmpeg could not make the file, so the case stops here.
        source = kivtest::make_media(QString::fromUtf8(k.made_as), k.ffmpeg);
        ASSERT_FALSE(source.isEmpty()) << k.made_as;
    }
    // Copying renames the file, so the suffix under test can differ from the container. For
    // example, wrong_suffix is made as an mp4 and added as video.mp3.
    const QString path = copy_as(source, QString::fromUtf8(k.file));
    c->add_file_urls({QUrl::fromLocalFile(path)});
    ASSERT_TRUE(tl::wait_until([&] { return !c->is_adding(); }));
    tl::spin(30);
    // An added file is ready (status_unknown, cell 就绪) and raises no alert. It has a thumbnail
    // exactly when its asset has a video track.
    if (k.added) {
        ASSERT_EQ(c->items().size(), 1);
        EXPECT_EQ(c->items()[0]->out_Ex->status(), status_unknown);
        EXPECT_EQ(cell_status(0), "就绪");
        // A video shows a picture of itself.
        const bool video = c->items()[0]->out_Ex->in_assset()->first_track_of(MediaType::Video).has_value();
        EXPECT_EQ(!c->items()[0]->thumbnail.isNull(), video);
        EXPECT_TRUE(rec.alerts.empty());
    } else {
        EXPECT_TRUE(c->items().isEmpty());
        ASSERT_EQ(rec.count("以下文件导入失败"), 1);
        // A refused file gets one failure alert whose text is its path followed by a newline.
        EXPECT_EQ(rec.alerts.back().informative, path + "\n");
    }
}

// Five black 64x48 frames at 25 per second, and half a second of a 440 Hz sine. Each case adds its
// own codec.
const QStringList kVideo = {"-f", "lavfi", "-i", "color=black:size=64x48:rate=25", "-frames:v", "5"};
const QStringList kAudio = {"-f", "lavfi", "-i", "sine=frequency=440:duration=0.5"};

INSTANTIATE_TEST_SUITE_P(
    Cases, TaskListContentTest,
    ::testing::Values(ContentCase{"ts", "rec.ts", kVideo + QStringList{"-c:v", "libx264"}, "c_rec.ts", true},
                      ContentCase{"m2ts", "rec.m2ts", kVideo + QStringList{"-c:v", "libx264"}, "c_rec.m2ts", true},
                      ContentCase{"mkv", "film.mkv", kVideo + QStringList{"-c:v", "libx264"}, "c_film.mkv", true},
                      ContentCase{"webm", "film.webm", kVideo + QStringList{"-c:v", "libvpx"}, "c_film.webm", true},
                      ContentCase{"mov", "film.mov", kVideo + QStringList{"-c:v", "libx264"}, "c_film.mov", true},
                      ContentCase{"m4a", "song.m4a", kAudio + QStringList{"-c:a", "aac"}, "c_song.m4a", true},
                      ContentCase{"mp3", "song.mp3", kAudio + QStringList{"-c:a", "libmp3lame"}, "c_song.mp3", true},
                      ContentCase{"wav", "song.wav", kAudio + QStringList{"-c:a", "pcm_s16le"}, "c_song.wav", true},
                      ContentCase{"wrong_suffix", "video.mp3", kVideo + QStringList{"-c:v", "libx264"},
                                  "c_wrong.mp4", true},
                      ContentCase{"unknown_suffix", "video.zzqx", kVideo + QStringList{"-c:v", "libx264"},
                                  "c_unknown.mkv", true},
                      ContentCase{"text_named_mp4", "notes.mp4", {}, "", false},
                      ContentCase{"text_without_suffix", "notes", {}, "", false}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(TaskListFilesTest, AFolderAddsItsMediaRecursivelyAndListsTheRest)
{
    const QString folder = QDir(scratch).filePath("in");
    QDir().mkpath(folder);
    // The folder holds a video, a text file, a hidden text file and a subfolder with an audio
    // file.
    ASSERT_TRUE(QFile::copy(tl::sized_video(64, 48), folder + "/a.mp4"));
    const QString txt = write("in/b.txt");
    const QString hidden = write("in/.notes.txt");
    QDir().mkpath(folder + "/sub");
    ASSERT_TRUE(QFile::copy(tl::audio_file(), folder + "/sub/c.m4a"));

    // open_answers is what the recorded open panel returns to add_cl. Here that is the folder and
    // a path that does not exist.
    rec.open_answers.push_back({QUrl::fromLocalFile(folder), QUrl::fromLocalFile(folder + "/gone.mp4")});
    c->add_cl();
    wait_added();

    // The subfolder is searched too. Names drop their suffix, and the folder's files come in the
    // order shown.
    EXPECT_EQ(names(), (QStringList{"a", "c"}));
    ASSERT_EQ(rec.count("以下文件导入失败"), 1);
    const QString listed = rec.alerts.back().informative;
    EXPECT_TRUE(listed.contains(txt + "\n"));
    // Hidden files are looked at too and listed as failures. They are not skipped.
    EXPECT_TRUE(listed.contains(hidden + "\n"));
    EXPECT_FALSE(listed.contains("gone.mp4")); // missing paths are dropped silently
    for (const auto& t : c->items()) {
        // Every added task has the controller as delegate and starts in the read state.
        EXPECT_EQ(t->out_Ex->delegate(), c.get());
        EXPECT_EQ(t->state_obj.kind(), EnumState::Case::read);
    }
    EXPECT_EQ(c->info_out_textfield->text(), "1/2");
    EXPECT_TRUE(c->wj_load->isHidden());
    EXPECT_EQ(c->tableView->model()->rowCount(), 2);
}

// A folder of many files that are not media: the alert names the first ones
// and stays small enough for its button to be on the screen; the whole list
// is behind its details.
TEST_F(TaskListFilesTest, AManyFileFailureListKeepsItsAlertOnTheScreen)
{
    QStringList paths;
    // Zero-padded names make the folder's order match the creation order, which the comparison
    // with the first 20 paths relies on.
    for (int i = 0; i < 300; ++i)
        paths << write(QString("many/notes_%1.txt").arg(i, 3, 10, QChar('0')));
    rec.open_answers.push_back({QUrl::fromLocalFile(QDir(scratch).filePath("many"))});
    c->add_cl();
    wait_added();

    ASSERT_EQ(rec.count("以下文件导入失败"), 1);
    const tl::Recorder::Alert& a = rec.alerts.back();
    EXPECT_TRUE(a.fits_screen);
    const QStringList shown = a.informative.split('\n', Qt::SkipEmptyParts);
    // 20 paths plus one summary line. 300 files minus the 20 shown leaves the 280 in the last
    // line, while the details hold all 300.
    ASSERT_EQ(shown.size(), 21);
    EXPECT_EQ(shown.mid(0, 20), paths.mid(0, 20));
    EXPECT_EQ(shown.last(), "……另有 280 个文件");
    EXPECT_EQ(a.detailed, paths.join('\n') + '\n');
}

// The add button with the program's own panel (not a recorder): a folder and
// a file chosen together, as a person does by typing both names and pressing
// the Open button.
TEST_F(TaskListFilesTest, TheAddButtonsRealPanelChoosesFoldersAndFilesTogether)
{
    const QString pick = QDir(scratch).filePath("pick");
    QDir().mkpath(pick + "/in");
    ASSERT_TRUE(QFile::copy(tl::sized_video(64, 48), pick + "/in/a.mp4"));
    ASSERT_TRUE(QFile::copy(tl::audio_file(), pick + "/in/c.m4a"));
    ASSERT_TRUE(QFile::copy(tl::sized_video(64, 48), pick + "/b.mp4"));
    const auto recorded_alert = task_list_presenter().run_alert;
    // The presenter is reset so the real file panel is used. Alerts are still recorded, because
    // run_alert is put back.
    reset_task_list_presenter();
    task_list_presenter().run_alert = recorded_alert;

    bool seen = false;
    bool configured = false;
    bool pressed = false;
    int ticks = 0;
    int ticks_after_press = 0;
    // The panel runs modally inside the click, so a 20 ms timer drives it. The first tick checks
    // the panel's options and sets its folder. Later ticks wait for the listing, type the names
    // and press Open.
    QTimer driver;
    driver.setInterval(20);
    QObject::connect(&driver, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        // A panel that only entered the folder is still up: give up on it.
        if ((pressed && ++ticks_after_press > 50) || ++ticks > 500) {
            dialog->reject();
            return;
        }
        if (pressed)
            return;
        if (!seen) {
            seen = true;
            configured = dialog->fileMode() == QFileDialog::ExistingFiles &&
                         dialog->testOption(QFileDialog::DontUseNativeDialog);
            dialog->setDirectory(pick);
            return;
        }
        // Once the panel lists the folder, as a person waits to see it.
        auto* files = dialog->findChild<QFileSystemModel*>();
        // Waits until the model lists at least the two entries of the folder: the subfolder and
        // b.mp4.
        if (!files || files->rowCount(files->index(pick)) < 2)
            return;
        auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
        auto* buttons = dialog->findChild<QDialogButtonBox*>("buttonBox");
        if (!name || !buttons)
            return;
        name->clear();
        // Quoted names separated by a space choose several entries at once.
        QTest::keyClicks(name, "\"in\" \"b.mp4\"");
        QPushButton* open = buttons->button(QDialogButtonBox::Open);
        if (!open || !open->isEnabled())
            return;
        pressed = true;
        QTest::mouseClick(open, Qt::LeftButton);
    });
    driver.start();
    c->add_button->click();
    driver.stop();
    wait_added();

    EXPECT_TRUE(configured);
    EXPECT_TRUE(pressed);
    // The folder's media come first, then the file, in the order the names were typed.
    EXPECT_EQ(names(), (QStringList{"a", "c", "b"}));
    EXPECT_TRUE(rec.alerts.empty());
}

TEST_F(TaskListFilesTest, CancelledPanelAddsNothing)
{
    // With no open answer queued, the recorded panel acts as cancelled.
    c->add_cl();
    wait_added();
    EXPECT_TRUE(c->items().isEmpty());
    EXPECT_TRUE(rec.alerts.empty());
}

TEST_F(TaskListFilesTest, DropsAddFilesInOrderAndIgnoreDropsWithANonFileItem)
{
    const QString one = copy_as(tl::sized_video(64, 48), "one.mp4");
    const QString two = copy_as(tl::audio_file(), "two.m4a");
    QMimeData mixed;
    // One URL that is not a local file makes the whole drop be ignored. A null or empty drop adds
    // nothing either.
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
    // The drop is sent straight to the drop strip's event handler. The order of the URLs is kept:
    // two before one.
    static_cast<QObject*>(c->draggableview)->event(&drop);
    wait_added();
    EXPECT_EQ(names(), (QStringList{"two", "one"}));
}

// Delivers a drag and drop at a point of the window as the application does:
// to the widget under the point, or the nearest of its parents that takes drops.
bool drop_at(QWidget* window, QPoint pos, const QList<QUrl>& urls)
{
    // Takes the widget under the point, or the window itself if there is none. It then climbs to
    // the nearest parent that accepts drops. Returns false if none does, or if the drag enter is
    // refused.
    QWidget* target = window->childAt(pos);
    if (!target)
        target = window;
    while (target && !target->acceptDrops())
        target = target->parentWidget();
    if (!target)
        return false;
    QMimeData data;
    data.setUrls(urls);
    // Events need coordinates local to the target, so the window point is mapped.
    const QPointF local = target->mapFrom(window, pos);
    QDragEnterEvent enter(local.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    if (!enter.isAccepted())
        return false;
    QDropEvent drop(local, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    return drop.isAccepted();
}

TEST_F(TaskListFilesTest, DropsAreTakenAnywhereOnTheTaskArea)
{
    const QString video = tl::sized_video(64, 48);
    c->set_items({task_for(video), task_for(video)});
    c->resize(900, 600);
    c->show();
    c->reload_table();
    tl::spin(50);
    // Four points: on the rows, just below them, on the run button, and on the drop strip. Each
    // must accept a drop.
    const QPoint on_rows = c->tableView->viewport()->mapTo(c.get(), c->tableView->viewport()->rect().center());
    const QPoint below_rows = c->tableView->viewport()->mapTo(c.get(), QPoint(20, c->tableView->viewport()->height() - 5));
    const QPoint on_buttons = c->run_button->mapTo(c.get(), c->run_button->rect().center());
    const QPoint on_strip = c->draggableview->mapTo(c.get(), QPoint(3, 3));
    int expected = 2;
    for (const QPoint& p : {on_rows, below_rows, on_buttons, on_strip}) {
        // File names use the running count, so each dropped file is distinct. The count goes from
        // 2 up to 6.
        const QString file = copy_as(video, QString("dropped%1.mp4").arg(expected));
        EXPECT_TRUE(drop_at(c.get(), p, {QUrl::fromLocalFile(file)})) << p.x() << "," << p.y();
        wait_added();
        EXPECT_EQ(c->items().size(), ++expected) << p.x() << "," << p.y();
    }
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
    // Deleting with no selection removes no task, but it still clears the running task.
    c->del_cl();
    EXPECT_EQ(c->items().size(), 4);
    EXPECT_EQ(c->run_task_obj(), nullptr);

    select_rows({0, 2});
    // Rows 0 and 2 go, leaving t1 and t3.
    c->del_cl();
    EXPECT_EQ(names(), (QStringList{"t1", "t3"}));

    // The Delete key in the table does the same; other keys do nothing.
    select_rows({1});
    QTest::keyClick(c->tableView, Qt::Key_A);
    EXPECT_EQ(c->items().size(), 2);
    // The Delete key removes the selected row 1 (t3). The A key removes nothing.
    QTest::keyClick(c->tableView, Qt::Key_Delete);
    EXPECT_EQ(names(), (QStringList{"t1"}));
    tl::spin(30);
    EXPECT_EQ(c->info_out_textfield->text(), "1/1");
}

} // namespace
