// The welcome window and the recent-projects list on real widgets (offscreen):
// the panels are answered and the project window recorded through the
// window's replaceable function objects; projects are real files.
#include "platform/keyed_archive.h"
#include "platform/user_defaults.h"
#include "projects/project_file.h"
#include "projects/tasklist/CustomCell.h"
#include "projects/tasklist/My_task_list_NSViewController.h"
#include "projects/tasklist/task_list_presenter.h"
#include "projects/welcome/Histoy_list.h"
#include "projects/welcome/Histoy_list_CustomCell.h"
#include "projects/welcome/WelcomeViewController.h"
#include "projects/welcome/welcome_seams.h"
#include "projects/welcome/welcome_window.h"

#include "test_media.h"
#include "widget_tests.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMessageBox>
#include <QTableView>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

namespace {

QString video()
{
    // A 1 second 160x120 test clip at 25 frames per second, made with ffmpeg through make_media.
    return kivtest::make_media("welcome_video.mp4", {"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=1", "-c:v",
                                                     "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
}

QStringList names(const Histoy_list& list)
{
    // Entry names in list order, which is newest first.
    QStringList out;
    for (const auto& e : list.list_obj)
        out.append(e->name);
    return out;
}

Histoy_list stored_list()
{
    // A fresh list loaded from the defaults, i.e. what was stored, not what is held in memory.
    Histoy_list l;
    l.load_history();
    return l;
}

struct OpenedProject {
    QUrl url;
    QList<Run_task_obj_ptr> tasks;
};

struct Alert {
    QString message;
    QString informative;
};

class Welcome : public ::testing::Test {
protected:
    // Each test gets a scratch folder and its own defaults file there, so the recent list starts
    // from that file; the hooks record panels, opened projects and alerts, and every panel answers
    // with panel_answer, where nullopt means cancelled.
    void SetUp() override
    {
        dir_ = kivtest::scratch_dir();
        user_defaults::use_file(dir_ + "/defaults.ini");
        welcome::panel_presenter() = [this](QWidget*, welcome::PanelKind kind) {
            panels.append(kind);
            return panel_answer;
        };
        welcome::project_window_opener() = [this](const QUrl& url, const QList<Run_task_obj_ptr>& tasks) {
            opened.append({url, tasks});
        };
        welcome::alert_presenter() = [this](QWidget*, const QString& m, const QString& i) { alerts.append({m, i}); };
    }
    void TearDown() override
    {
        // Clears the hooks so no later test calls lambdas that capture this destroyed fixture.
        welcome::panel_presenter() = nullptr;
        welcome::project_window_opener() = nullptr;
        welcome::alert_presenter() = nullptr;
    }

    // An empty file in the scratch folder, as a new project leaves it.
    QUrl empty_project(const QString& name) const
    {
        const QString path = dir_ + "/" + name + ".kivocr";
        // WriteOnly creates the file or truncates it to zero bytes.
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        return QUrl::fromLocalFile(path);
    }

    // A recent list of the given project names (all existing files), oldest added first.
    void remember(const QStringList& projects) const
    {
        // add_url stores each change at once, so this local list can be dropped and the stored one
        // remains.
        Histoy_list l;
        for (const QString& p : projects)
            l.add_url(empty_project(p));
    }

    static QString cell_path(const WelcomeViewController& w, int row)
    {
        // Reports "<no cell>" when a row has no cell widget, so a missing cell shows up as a
        // readable mismatch rather than a null dereference.
        auto* cell = qobject_cast<Histoy_list_CustomCell*>(w.list_NSTableView->cellWidget(row, 0));
        return cell ? cell->urlText->text() : QStringLiteral("<no cell>");
    }
    static QString cell_name(const WelcomeViewController& w, int row)
    {
        auto* cell = qobject_cast<Histoy_list_CustomCell*>(w.list_NSTableView->cellWidget(row, 0));
        return cell ? cell->nameText->text() : QStringLiteral("<no cell>");
    }

    QString dir_;
    std::optional<QUrl> panel_answer;
    QList<welcome::PanelKind> panels;
    QList<OpenedProject> opened;
    QList<Alert> alerts;
};

} // namespace

// The limit is eleven: twelve additions drop p1, the oldest; adding a name again moves it to the
// top, and at the limit that move drops nothing else.
TEST_F(Welcome, RecentListKeepsElevenNewestFirstWithOneEntryPerPath)
{
    struct Row {
        const char* what;
        QStringList added; // in order; the same name is the same file
        QStringList expected;
    } rows[] = {
        {"one", {"a"}, {"a"}},
        {"twelve drop the oldest",
         {"p1", "p2", "p3", "p4", "p5", "p6", "p7", "p8", "p9", "p10", "p11", "p12"},
         {"p12", "p11", "p10", "p9", "p8", "p7", "p6", "p5", "p4", "p3", "p2"}},
        {"again moves to the top", {"a", "b", "c", "a"}, {"a", "c", "b"}},
        {"again at the limit keeps the others",
         {"p1", "p2", "p3", "p4", "p5", "p6", "p7", "p8", "p9", "p10", "p11", "p1"},
         {"p1", "p11", "p10", "p9", "p8", "p7", "p6", "p5", "p4", "p3", "p2"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Removing the key before each row makes every row start from an empty stored list.
        user_defaults::remove(Histoy_list::kDefaultsKey);
        Histoy_list list;
        for (const QString& n : row.added)
            list.add_url(empty_project(n));
        EXPECT_EQ(names(list), row.expected);
        // Every change is stored at once.
        EXPECT_EQ(names(stored_list()), row.expected);
    }

    // Another spelling of the same path is the same project.
    user_defaults::remove(Histoy_list::kDefaultsKey);
    Histoy_list list;
    list.add_url(empty_project("same"));
    list.add_url(empty_project("other"));
    // The folder "sub" does not exist, yet the path cleans up to same.kivocr, so this counts as a
    // repeat of "same" and, like other repeats, moves it to the top.
    list.add_url(QUrl::fromLocalFile(dir_ + "/./sub/../same.kivocr"));
    EXPECT_EQ(names(list), (QStringList{"same", "other"}));
}

TEST_F(Welcome, RecentEntriesRoundTripAndFollowTheirMovedFile)
{
    Histoy_list list;
    const QUrl kept = empty_project("kept");
    const QUrl renamed = empty_project("before");
    list.add_url(kept);
    list.add_url(renamed);
    // add_url gives an existing file bookmark data; the renamed file below is found again through
    // it.
    ASSERT_TRUE(list.list_obj.front()->bookmarkData);
    // An entry without a file: no URL, no bookmark.
    list.list_obj.append(std::make_shared<Histoy_list_obj>("lost", std::nullopt, std::nullopt));
    list.save_history();

    // After the rename the stored entry keeps its name "before", but its URL resolves to
    // after.kivocr.
    ASSERT_TRUE(QFile::rename(renamed.toLocalFile(), dir_ + "/after.kivocr"));
    const Histoy_list back = stored_list();
    // Order is newest first (before, then kept), followed by the appended entry with no file.
    ASSERT_EQ(names(back), (QStringList{"before", "kept", "lost"}));
    EXPECT_EQ(back.list_obj[0]->url, QUrl::fromLocalFile(dir_ + "/after.kivocr"));
    EXPECT_EQ(back.list_obj[1]->url, kept);
    EXPECT_EQ(back.list_obj[1]->bookmarkData, list.list_obj[1]->bookmarkData);
    EXPECT_FALSE(back.list_obj[2]->url);
    EXPECT_FALSE(back.list_obj[2]->bookmarkData);

    // The table shows a single space as the path of an entry without URL.
    WelcomeViewController w;
    ASSERT_EQ(w.list_NSTableView->rowCount(), 3);
    EXPECT_EQ(cell_name(w, 0), "before");
    EXPECT_EQ(cell_path(w, 0), dir_ + "/after.kivocr");
    EXPECT_EQ(cell_path(w, 2), " ");
    EXPECT_FALSE(w.v_line->isHidden());
}

TEST_F(Welcome, ForeignDataUnderTheKeyGivesAnEmptyList)
{
    // Archives of the wrong classes, at entry level and at the top, each of which must load as an
    // empty list.
    KeyedArchiver wrong_entries(Histoy_list::kArrayClassName);
    wrong_entries.encode_objects("NS.objects", {KeyedArchiver("KIV_OCR.Save_Run_task_obj")});
    KeyedArchiver wrong_root("KIV_OCR.Save_all_task_obj");
    wrong_root.encode_objects("NS.objects", {Histoy_list_obj("x", std::nullopt, std::nullopt).encode()});
    // An entry of the right class whose keys hold values of the wrong types; each key falls back
    // on its own, so one entry still loads, with no URL.
    KeyedArchiver entry_with_wrong_values(Histoy_list_obj::kClassName);
    entry_with_wrong_values.encode_int("name", 5);
    entry_with_wrong_values.encode_string("url", "file:///x.kivocr");
    entry_with_wrong_values.encode_string("bookmarkData", "no");
    KeyedArchiver odd_entry(Histoy_list::kArrayClassName);
    odd_entry.encode_objects("NS.objects", {entry_with_wrong_values});
    KeyedArchiver web_entry(Histoy_list::kArrayClassName);
    // An entry whose URL is not a local file loads without a URL, so the table shows the single
    // space.
    web_entry.encode_objects("NS.objects",
                             {Histoy_list_obj("web", QUrl("https://example.invalid/p.kivocr"), std::nullopt).encode()});

    struct Row {
        const char* what;
        QVariant stored;
        qsizetype entries;
        QString path; // of the one entry, when there is one
    } rows[] = {
        {"nothing", QVariant(), 0, {}},
        {"random bytes", QByteArray("\x01\x02garbage\xff", 11), 0, {}},
        {"a text", QStringLiteral("myHistoyList"), 0, {}},
        {"entries of another class", keyed_archive::archived_data(wrong_entries), 0, {}},
        {"another top class", keyed_archive::archived_data(wrong_root), 0, {}},
        {"an entry with wrong values falls back per key", keyed_archive::archived_data(odd_entry), 1, " "},
        {"an entry not on this machine has no URL", keyed_archive::archived_data(web_entry), 1, " "},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // An invalid QVariant stands for no stored value, so the key is removed instead of set.
        if (row.stored.isValid())
            user_defaults::set_value(Histoy_list::kDefaultsKey, row.stored);
        else
            user_defaults::remove(Histoy_list::kDefaultsKey);
        WelcomeViewController w;
        EXPECT_EQ(w.histoy_list.list_obj.size(), row.entries);
        EXPECT_EQ(w.list_NSTableView->rowCount(), row.entries);
        // The dividing line is hidden exactly when there are no entries.
        EXPECT_EQ(w.v_line->isHidden(), row.entries == 0);
        if (row.entries == 1) {
            EXPECT_EQ(cell_path(w, 0), row.path);
        }
    }
}

TEST_F(Welcome, NewProjectWritesAnEmptyFileAndOpensAnEmptyProject)
{
    remember({"older"});
    WelcomeViewController w;
    w.show();

    // Cancelling the panel does nothing.
    panel_answer.reset();
    // With the panel cancelled, the button asks once for a new-project panel, opens nothing and
    // keeps the window visible.
    w.new_project_button->click();
    EXPECT_EQ(panels, QList<welcome::PanelKind>{welcome::PanelKind::new_project});
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_TRUE(w.isVisible());

    // The extension is added unless the typed name already ends in it: "notes.txt" becomes
    // notes.txt.kivocr.
    struct Row {
        const char* typed;
        const char* file;
    } rows[] = {
        {"demo", "demo.kivocr"},
        {"demo2.kivocr", "demo2.kivocr"},
        {"notes.txt", "notes.txt.kivocr"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.typed);
        opened.clear();
        const QString path = dir_ + "/" + row.file;
        // A file chosen again is replaced by an empty project.
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old content");
        old.close();

        WelcomeViewController page;
        page.show();
        panel_answer = QUrl::fromLocalFile(dir_ + "/" + row.typed);
        // A successful new project hides the welcome page and puts its file at the top of the
        // stored list.
        page.create_new_pr();
        ASSERT_TRUE(QFileInfo::exists(path));
        EXPECT_EQ(QFileInfo(path).size(), 0);
        ASSERT_EQ(opened.size(), 1);
        EXPECT_EQ(opened[0].url, QUrl::fromLocalFile(path));
        EXPECT_TRUE(opened[0].tasks.isEmpty());
        EXPECT_FALSE(page.isVisible());
        EXPECT_EQ(stored_list().list_obj.front()->url, QUrl::fromLocalFile(path));
    }
    // Newest first: the name shown drops only the final extension, so notes.txt.kivocr is listed
    // as "notes.txt", and the earlier "older" comes last.
    EXPECT_EQ(names(stored_list()), (QStringList{"notes.txt", "demo2", "demo", "older"}));
}

TEST_F(Welcome, OpenProjectRestoresItsTasksForTheProjectWindow)
{
    // A saved project with one task whose job has its own settings.
    const QString media = dir_ + "/clip.mp4";
    ASSERT_TRUE(QFile::copy(video(), media));
    auto task = task_from_url(QUrl::fromLocalFile(media));
    task->out_Ex->set_frameNumber_orc(7);
    task->out_Ex->set_cropRect(QRectF(10, 80, 140, 30));
    apply_task_state(*task, EnumState::carry_out());
    Save_all_task_obj root;
    const QUrl saved = QUrl::fromLocalFile(dir_ + "/saved.kivocr");
    ASSERT_TRUE(save_project_file(root, {task}, saved));

    const QUrl empty = empty_project("fresh");
    const QString foreign_path = dir_ + "/foreign.kivocr";
    {
        QFile f(foreign_path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("this is not a project");
    }
    const QUrl foreign = QUrl::fromLocalFile(foreign_path);

    struct Row {
        const char* what;
        QUrl chosen;
        bool opens;
        int tasks;
    } rows[] = {
        {"a saved project", saved, true, 1},
        {"a new project's empty file", empty, true, 0},
        {"a file that is not a project", foreign, false, 0},
        {"a file that is gone", QUrl::fromLocalFile(dir_ + "/gone.kivocr"), false, 0},
    };
    // Each row starts with no stored list and empty records, so the recent list afterwards shows
    // what this open alone added.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        user_defaults::remove(Histoy_list::kDefaultsKey);
        opened.clear();
        alerts.clear();
        panels.clear();
        WelcomeViewController w;
        w.show();
        panel_answer = row.chosen;
        w.open_project_button->click();
        EXPECT_EQ(panels, QList<welcome::PanelKind>{welcome::PanelKind::open_project});
        if (!row.opens) {
            EXPECT_TRUE(opened.isEmpty());
            ASSERT_EQ(alerts.size(), 1);
            // The file, and why it cannot be opened.
            EXPECT_EQ(alerts[0].informative, row.chosen.toLocalFile() + "\n\n" + load_project_file(row.chosen).error);
            EXPECT_FALSE(load_project_file(row.chosen).error.isEmpty());
            EXPECT_TRUE(w.isVisible());
            EXPECT_TRUE(stored_list().list_obj.isEmpty());
            // The file is left as it was.
            if (QFileInfo::exists(row.chosen.toLocalFile())) {
                // 21 is the length of the text written into the foreign file; the gone file is
                // skipped by the existence check.
                EXPECT_EQ(QFileInfo(row.chosen.toLocalFile()).size(), 21);
            }
            continue;
        }
        EXPECT_TRUE(alerts.isEmpty());
        ASSERT_EQ(opened.size(), 1);
        EXPECT_EQ(opened[0].url, row.chosen);
        ASSERT_EQ(opened[0].tasks.size(), row.tasks);
        EXPECT_FALSE(w.isVisible());
        // A successful open stores exactly one entry, named by the chosen file's base name.
        EXPECT_EQ(names(stored_list()), QStringList{QFileInfo(row.chosen.toLocalFile()).completeBaseName()});
    }

    // The restored task is the saved one: its media file, job settings and state.
    WelcomeViewController w;
    panel_answer = saved;
    opened.clear();
    // open_pr is called directly with the saved project as the panel answer, to look at the
    // restored task in detail.
    w.open_pr();
    ASSERT_EQ(opened.size(), 1);
    ASSERT_EQ(opened[0].tasks.size(), 1);
    const Run_task_obj_ptr& back = opened[0].tasks[0];
    EXPECT_EQ(back->in_file_obj, QUrl::fromLocalFile(media));
    EXPECT_TRUE(back->is_have_rawfile);
    EXPECT_EQ(back->state_obj, EnumState::carry_out());
    ASSERT_TRUE(back->out_Ex);
    EXPECT_EQ(back->out_Ex->frameNumber_orc(), 7);
    EXPECT_EQ(back->out_Ex->cropRect(), QRectF(10, 80, 140, 30));
}

TEST_F(Welcome, ADamagedProjectOpensWithWhatWasLostAndItsOriginalKeptBeside)
{
    const QString media = dir_ + "/clip.mp4";
    ASSERT_TRUE(QFile::copy(video(), media));
    QList<Run_task_obj_ptr> tasks;
    for (int i = 0; i < 2; ++i) {
        tasks.append(task_from_url(QUrl::fromLocalFile(media)));
        tasks[i]->out_Ex->set_out_info_str(QString("marker of job %1").arg(i));
    }
    Save_all_task_obj root;
    const QUrl url = QUrl::fromLocalFile(dir_ + "/hurt.kivocr");
    ASSERT_TRUE(save_project_file(root, tasks, url));
    QFile f(url.toLocalFile());
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    QByteArray bytes = f.readAll();
    const qsizetype at = bytes.indexOf("marker of job 1");
    ASSERT_GT(at, 0);
    // Flipping one bit in the first byte of the marker text damages the job 1 record only.
    bytes[at] = char(bytes[at] ^ 0x04);
    f.seek(0);
    f.write(bytes);
    f.close();

    WelcomeViewController w;
    w.show();
    panel_answer = url;
    w.open_project_button->click();
    // Told what was lost and where the original is; the project opens.
    ASSERT_EQ(alerts.size(), 1);
    // The untouched original is kept beside the project under the same name with " (damaged)"
    // added.
    const QString copy = dir_ + "/hurt (damaged).kivocr";
    EXPECT_TRUE(alerts[0].informative.contains("clip.mp4")) << alerts[0].informative.toStdString();
    EXPECT_TRUE(alerts[0].informative.contains(copy)) << alerts[0].informative.toStdString();
    ASSERT_EQ(opened.size(), 1);
    ASSERT_EQ(opened[0].tasks.size(), 2);
    EXPECT_EQ(opened[0].tasks[0]->out_Ex->out_info_str(), "marker of job 0");
    // Job 0 is read whole; job 1 comes back without its stored info text.
    EXPECT_FALSE(opened[0].tasks[1]->out_Ex->out_info_str().contains("arker")) << "the damaged job is not read";

    // The project window's next save writes the file whole; the original stays beside.
    ASSERT_TRUE(save_project_file(root, opened[0].tasks, url));
    QFile kept(copy);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    // A later save leaves the kept copy as the damaged bytes.
    EXPECT_EQ(kept.readAll(), bytes);

    // Where no copy can be made, nothing opens and the file is left alone.
    alerts.clear();
    opened.clear();
    ASSERT_TRUE(QFile::remove(url.toLocalFile()));
    ASSERT_TRUE(QFile::copy(copy, url.toLocalFile()));
    ASSERT_TRUE(QFile::remove(copy));
    // The folder is made read-only so the copy cannot be written; the probe checks that writing
    // really fails, since some users may write anyway.
    QFile::setPermissions(dir_, QFile::ReadOwner | QFile::ExeOwner);
    if (QFile probe(dir_ + "/probe"); !probe.open(QIODevice::WriteOnly)) { // not when run as a user who may write anyway
        WelcomeViewController again;
        again.show();
        again.open_project_button->click();
        EXPECT_TRUE(opened.isEmpty());
        ASSERT_EQ(alerts.size(), 1);
        EXPECT_TRUE(again.isVisible());
    }
    // Write permission comes back before the file is read and before the scratch folder is cleaned
    // up.
    QFile::setPermissions(dir_, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QFile same(url.toLocalFile());
    ASSERT_TRUE(same.open(QIODevice::ReadOnly));
    EXPECT_EQ(same.readAll(), bytes);
}

TEST_F(Welcome, AProjectCutShortOpensTheTasksThatCanBeReadAndKeepsItsOriginal)
{
    const QString media = dir_ + "/clip.mp4";
    ASSERT_TRUE(QFile::copy(video(), media));
    QList<Run_task_obj_ptr> tasks;
    for (int i = 0; i < 10; ++i) {
        tasks.append(task_from_url(QUrl::fromLocalFile(media)));
        // 600 characters of padding per job spread ten jobs over the file, so a cut at 60% lands
        // among them.
        tasks[i]->out_Ex->set_out_info_str(QString("marker of job %1 ").arg(i) + QString(600, QChar('x')));
    }
    Save_all_task_obj root;
    const QUrl url = QUrl::fromLocalFile(dir_ + "/cut.kivocr");
    ASSERT_TRUE(save_project_file(root, tasks, url));
    QFile f(url.toLocalFile());
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    // Keeps the first six tenths of the bytes: a 10000 byte file is cut to 6000.
    const QByteArray cut = f.readAll().left(f.size() * 6 / 10);
    ASSERT_TRUE(f.resize(cut.size()));
    f.close();

    WelcomeViewController w;
    w.show();
    panel_answer = url;
    w.open_project_button->click();
    // Told why and what was lost, and where the original is; what could be read opens.
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts[0].message, QString::fromUtf8("这个工程文件已损坏，以下内容无法读取"));
    const QString copy = dir_ + "/cut (damaged).kivocr";
    EXPECT_TRUE(alerts[0].informative.contains(copy)) << alerts[0].informative.toStdString();
    EXPECT_TRUE(alerts[0].informative.contains("damaged")) << alerts[0].informative.toStdString();
    ASSERT_EQ(opened.size(), 1);
    // At least four and fewer than ten tasks come back, in saved order, each with its own marker
    // and its raw file present.
    EXPECT_GE(opened[0].tasks.size(), 4);
    EXPECT_LT(opened[0].tasks.size(), 10);
    for (qsizetype i = 0; i < opened[0].tasks.size(); ++i) {
        EXPECT_TRUE(opened[0].tasks[i]->out_Ex->out_info_str().startsWith(QString("marker of job %1 ").arg(i)));
        EXPECT_TRUE(opened[0].tasks[i]->is_have_rawfile);
    }
    QFile kept(copy);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), cut);
}

TEST_F(Welcome, OpeningTheSameDamagedProjectAgainKeepsOneCopyOfTheOriginal)
{
    const QString media = dir_ + "/clip.mp4";
    ASSERT_TRUE(QFile::copy(video(), media));
    auto task = task_from_url(QUrl::fromLocalFile(media));
    task->out_Ex->set_out_info_str("marker");
    Save_all_task_obj root;
    const QUrl url = QUrl::fromLocalFile(dir_ + "/hurt.kivocr");
    ASSERT_TRUE(save_project_file(root, {task}, url));
    QByteArray saved;
    {
        QFile f(url.toLocalFile());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        saved = f.readAll();
    }
    // Each call rewrites the project from the saved bytes with one bit flipped in the marker,
    // truncating what was there.
    auto damage = [&](char flip) {
        QByteArray bytes = saved;
        const qsizetype at = bytes.indexOf("arker");
        ASSERT_GT(at, 0);
        bytes[at] = char(bytes[at] ^ flip);
        QFile f(url.toLocalFile());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    };
    damage(0x04);
    auto open_it = [&] {
        // alerts is cleared on each opening, so the count afterwards is the alert of the last
        // opening alone.
        alerts.clear();
        WelcomeViewController w;
        w.show();
        panel_answer = url;
        w.open_project_button->click();
    };
    auto copies = [&] {
        // Matches the first copy and any numbered ones; entryList sorts by name.
        return QDir(dir_).entryList({"hurt (damaged*).kivocr"}, QDir::Files);
    };
    open_it();
    open_it();
    open_it();
    // Opened three times: one copy, named in every alert.
    EXPECT_EQ(copies(), QStringList{"hurt (damaged).kivocr"});
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_TRUE(alerts[0].informative.contains(dir_ + "/hurt (damaged).kivocr"));
    // Damaged another way: another copy.
    damage(0x10);
    open_it();
    // A different damage gives a second copy, " (damaged 2)", which sorts before " (damaged)"
    // because a space sorts before ")".
    EXPECT_EQ(copies(), (QStringList{"hurt (damaged 2).kivocr", "hurt (damaged).kivocr"}));
}

TEST_F(Welcome, AProjectWindowShowsItsRowsFirstAndReadsTheMediaBehindThem)
{
    // With the opener cleared the real project window is built; HOME is redirected and the
    // presenter answers every alert and sheet silently.
    welcome::project_window_opener() = nullptr; // the real project window
    const QByteArray home = qgetenv("HOME");
    qputenv("HOME", dir_.toUtf8()); // its default output folder goes there
    task_list_presenter().run_alert = [](QMessageBox&) -> QAbstractButton* { return nullptr; };
    task_list_presenter().show_sheet = [](QMessageBox&) {};
    const QString sound = kivtest::make_media("welcome_sound.m4a", {"-f", "lavfi", "-i", "sine=frequency=440:duration=1",
                                                                    "-c:a", "aac"});
    QList<Run_task_obj_ptr> saved;
    for (int i = 0; i < 12; ++i) {
        // Every fourth task (3, 7 and 11) is the sound file; the rest are clips.
        const bool voice = i % 4 == 3;
        const QString path = QString("%1/%2%3.%4").arg(dir_, voice ? "voice" : "clip").arg(i).arg(voice ? "m4a" : "mp4");
        ASSERT_TRUE(QFile::copy(voice ? sound : video(), path));
        saved << task_from_url(QUrl::fromLocalFile(path));
    }
    // The settings of one task could not be read back: its row says so, in Chinese.
    saved[1]->out_Ex->set_out_info_str("marker");
    Save_all_task_obj root;
    const QUrl url = QUrl::fromLocalFile(dir_ + "/big.kivocr");
    ASSERT_TRUE(save_project_file(root, saved, url));
    {
        QFile f(url.toLocalFile());
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        QByteArray bytes = f.readAll();
        const qsizetype at = bytes.indexOf("marker");
        ASSERT_GT(at, 0);
        // The bit is flipped in the second byte of task 1's marker, so only that task's settings
        // fail to read.
        bytes[at + 1] = char(bytes[at + 1] ^ 0x04);
        f.seek(0);
        f.write(bytes);
    }
    Histoy_list recent;
    recent.add_url(url);

    WelcomeViewController w;
    w.show();
    QWidget* viewport = w.list_NSTableView->viewport();
    const QRect r = w.list_NSTableView->visualRect(w.list_NSTableView->model()->index(0, 0));
    // A click selects row 0 first, then the double-click opens its project.
    QTest::mouseClick(viewport, Qt::LeftButton, {}, r.center());
    QTest::mouseDClick(viewport, Qt::LeftButton, {}, r.center());

    // Back from the double-click: the project window is there with its tasks,
    // none of whose files has been read on the way.
    My_task_list_NSViewController* c = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* found = top->findChild<My_task_list_NSViewController*>(); found && top->isVisible())
            c = found;
    ASSERT_TRUE(c);
    // The unique_ptr deletes the project window when the test ends.
    std::unique_ptr<QWidget> project_window(c->window());
    const QList<Run_task_obj_ptr> tasks = c->items();
    ASSERT_EQ(tasks.size(), 12);
    // Right after the double-click no thumbnail or asset exists yet: the media is read only after
    // the rows are shown.
    for (const auto& t : tasks) {
        EXPECT_TRUE(t->thumbnail.isNull()) << t->name.toStdString();
        EXPECT_FALSE(t->out_Ex->in_assset()) << t->name.toStdString();
    }
    EXPECT_FALSE(w.isVisible());

    // The rows come with the next turn of the event loop, then the media.
    ASSERT_TRUE(QTest::qWaitFor([c] { return c->tableView->model()->rowCount() == 12 && c->cell_at(11); }, 5000));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (const auto& t : tasks)
                if (!t->out_Ex->in_assset() || (t->name.startsWith("clip") && t->thumbnail.isNull()))
                    return false;
            return true;
        },
        30000));
    // A short extra wait lets the cells take the thumbnails that have just arrived.
    QTest::qWait(50);
    for (int i = 0; i < tasks.size(); ++i) {
        const auto& t = tasks[i];
        SCOPED_TRACE(t->name.toStdString());
        const bool voice = t->name.startsWith("voice");
        EXPECT_FALSE(t->obj_info->infoText.isEmpty());
        EXPECT_EQ(t->out_Ex->in_assset()->local_path(), t->in_path);
        EXPECT_EQ(t->thumbnail.isNull(), voice);
        // The engines the file allows are offered: the two text engines for a
        // picture without sound, speech for sound.
        const auto engines = t->out_Ex->engine_type_obj().engine_ui_list();
        // A sound file offers one engine, a clip two.
        EXPECT_EQ(engines.size(), voice ? 1 : 2);
        CustomCell* cell = c->cell_at(i);
        ASSERT_TRUE(cell);
        EXPECT_FALSE(cell->t_Imageview->pixmap().isNull());
        if (i == 1) {
            // Row 1 shows the failure text for unreadable settings, yet its duration still comes
            // from the media read behind it.
            EXPECT_EQ(cell->zt_textfield->text(), "失败(任务设置已损坏，无法读取)");
            EXPECT_EQ(cell->duration_info_textfield->text(), "00:01");
        } else {
            EXPECT_EQ(t->out_Ex->out_info_str(), QString());
        }
    }
    // Restores the presenter and HOME so later tests see defaults.
    reset_task_list_presenter();
    project_window.reset();
    qputenv("HOME", home);
}

TEST_F(Welcome, AProjectWhoseMediaWasReadBehindItsRowsHoldsNoUnsavedChange)
{
    welcome::project_window_opener() = nullptr; // the real project window
    const QByteArray home = qgetenv("HOME");
    qputenv("HOME", dir_.toUtf8());
    int questions = 0;
    task_list_presenter().run_alert = [&questions](QMessageBox&) -> QAbstractButton* {
        ++questions;
        return nullptr;
    };
    task_list_presenter().show_sheet = [](QMessageBox&) {};
    QList<Run_task_obj_ptr> saved;
    for (int i = 0; i < 3; ++i) {
        const QString path = QString("%1/clip%2.mp4").arg(dir_).arg(i);
        ASSERT_TRUE(QFile::copy(video(), path));
        saved << task_from_url(QUrl::fromLocalFile(path));
    }
    Save_all_task_obj root;
    const QUrl url = QUrl::fromLocalFile(dir_ + "/read_later.kivocr");
    ASSERT_TRUE(save_project_file(root, saved, url));
    QFile f(url.toLocalFile());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    f.close();

    WelcomeViewController w;
    w.show();
    panel_answer = url;
    w.open_project_button->click();
    My_task_list_NSViewController* c = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* found = top->findChild<My_task_list_NSViewController*>(); found && top->isVisible())
            c = found;
    ASSERT_TRUE(c);
    const QList<Run_task_obj_ptr> tasks = c->items();
    ASSERT_EQ(tasks.size(), 3);
    // Waits until every task's media is known, i.e. the reading behind the rows has finished.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return std::all_of(tasks.begin(), tasks.end(), [](const auto& t) { return t->media_known; }); },
        30000));
    // Reading the files changed nothing the project file holds: closing asks
    // nothing and leaves the file as it was.
    EXPECT_FALSE(c->has_unsaved_changes());
    EXPECT_TRUE(c->window()->close());
    EXPECT_EQ(questions, 0);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), bytes);
    reset_task_list_presenter();
    qputenv("HOME", home);
}

TEST_F(Welcome, DoubleClickReopensAnEntryOrDropsOneWhoseFileIsGone)
{
    // Each addition goes on top, so the list shows third, second, first; second's file is then
    // removed.
    remember({"first", "second", "third"}); // shown: third, second, first
    ASSERT_TRUE(QFile::remove(dir_ + "/second.kivocr"));

    WelcomeViewController w;
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    QWidget* viewport = w.list_NSTableView->viewport();
    // A single click selects the row before the double-click handler reads the selection.
    auto double_click_row = [&](int row) {
        const QRect r = w.list_NSTableView->visualRect(w.list_NSTableView->model()->index(row, 0));
        QTest::mouseClick(viewport, Qt::LeftButton, {}, r.center());
        QTest::mouseDClick(viewport, Qt::LeftButton, {}, r.center());
    };

    // The gone file's entry goes, and nothing opens.
    double_click_row(1);
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(names(w.histoy_list), (QStringList{"third", "first"}));
    EXPECT_EQ(names(stored_list()), (QStringList{"third", "first"}));
    EXPECT_EQ(w.list_NSTableView->rowCount(), 2);

    // An existing one moves to the top and opens.
    double_click_row(1);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0].url, QUrl::fromLocalFile(dir_ + "/first.kivocr"));
    EXPECT_TRUE(opened[0].tasks.isEmpty());
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(names(stored_list()), (QStringList{"first", "third"}));
}

TEST_F(Welcome, DoubleClickWithoutSelectionOrUrlOpensNothing)
{
    Histoy_list l;
    l.list_obj.append(std::make_shared<Histoy_list_obj>("nowhere", std::nullopt, std::nullopt));
    l.save_history();
    WelcomeViewController w;
    w.show();
    // The first call has no selection; the second has a selected entry without a URL. Neither
    // opens anything or drops the entry.
    w.tableViewDoubleClick();
    w.list_NSTableView->selectRow(0);
    w.tableViewDoubleClick();
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_EQ(names(stored_list()), QStringList{"nowhere"});
    EXPECT_TRUE(w.isVisible());
}

TEST_F(Welcome, DeleteKeyRemovesTheSelectedEntries)
{
    // Added e5 to e1, so the list shows e1 to e5.
    remember({"e5", "e4", "e3", "e2", "e1"}); // shown: e1 ... e5
    struct Row {
        Qt::Key key;
        QList<int> selected;
        QStringList left;
    } rows[] = {
        {Qt::Key_Delete, {1, 3}, {"e1", "e3", "e5"}},
        {Qt::Key_Backspace, {0}, {"e3", "e5"}},
        {Qt::Key_A, {0}, {"e3", "e5"}},
        {Qt::Key_Delete, {}, {"e3", "e5"}},
    };
    WelcomeViewController w;
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    for (const Row& row : rows) {
        w.list_NSTableView->clearSelection();
        for (int r : row.selected)
            w.list_NSTableView->selectionModel()->select(w.list_NSTableView->model()->index(r, 0),
                                                         QItemSelectionModel::Select | QItemSelectionModel::Rows);
        w.list_NSTableView->setFocus();
        QTest::keyClick(w.list_NSTableView, row.key);
        EXPECT_EQ(names(w.histoy_list), row.left);
        EXPECT_EQ(names(stored_list()), row.left);
        EXPECT_EQ(w.list_NSTableView->rowCount(), row.left.size());
    }
}

TEST_F(Welcome, ShowWelcomeWindowShowsTheWindowWithTheStoredList)
{
    remember({"kept"});
    // show_welcome_window builds its own top-level window; the visible one is found among the
    // top-level widgets.
    show_welcome_window();
    WelcomeViewController* shown = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* w = qobject_cast<WelcomeViewController*>(top); w && w->isVisible())
            shown = w;
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->list_NSTableView->rowCount(), 1);
    EXPECT_EQ(cell_name(*shown, 0), "kept");
    EXPECT_TRUE(shown->v_line->isVisible());

    // Entering a project closes the window and lets it go.
    QPointer<WelcomeViewController> guard(shown);
    panel_answer = QUrl::fromLocalFile(dir_ + "/next");
    shown->create_new_pr();
    ASSERT_EQ(opened.size(), 1);
    // The window deletes itself after a project is entered; sending pending deferred deletes makes
    // that happen now, so the guard becomes null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(guard.isNull());
}

int main(int argc, char** argv) { return kivtest::run_widget_tests(argc, argv, false); }
