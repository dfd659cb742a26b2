/*
 * Supplies the test harness for the project-window tests. Recorder::install swaps the presenter's
 * alert, sheet, panel, editor and other hooks for lambdas that record each request and answer it
 * from queued answers or the press text. alert_of turns a message box into a record and rebuilds
 * the export report's picture marks as symbols. ControllerTest::SetUp points HOME and the settings
 * file into a scratch folder, installs the recorder and makes a controller. TearDown waits for the
 * controller's background work, destroys it, pumps events and resets the presenter. The media
 * helpers build small ffmpeg files through kivtest::make_media.
 */
#include "tasklist_support.h"

#include "platform/user_defaults.h"
#include "test_media.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMessageBox>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTableView>
#include <QThread>

#include "projects/tasklist/CustomCell.h"

namespace tl {

void ensure_app()
{
    if (QApplication::instance())
        return;
    // QApplication keeps references to argc and argv, so they are statics that outlive it. The
    // object is never deleted, so it lasts until the program exits.
    static int argc = 1;
    static char name[] = "tasklist_test";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
}

// The condition is checked before any events are processed, so a condition that already holds
// returns true at once. Each pass processes events for up to 20 ms and then sleeps 2 ms.
bool wait_until(const std::function<bool()>& done, int timeout_ms)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > timeout_ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

// spin(0) processes no events at all, since the elapsed time is never below zero.
void spin(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
}

namespace {
Recorder::Alert alert_of(QMessageBox& box)
{
    Recorder::Alert a;
    a.message = box.text();
    a.informative = box.informativeText();
    // Only boxes that contain a QTextEdit named export_report yield report fields.
    if (auto* report = box.findChild<QTextEdit*>(QStringLiteral("export_report"))) {
        // The marks are drawn as pictures (no font here has those symbols):
        // each is read back as the symbol it stands for.
        const QTextDocument* doc = report->document();
        a.report_text = doc->toPlainText();
        // A newline is added before every block but the first, so the rebuilt report has no
        // trailing newline.
        for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
            if (block != doc->begin())
                a.report += '\n';
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                const QTextFragment f = it.fragment();
                if (!f.charFormat().isImageFormat()) {
                    a.report += f.text();
                    continue;
                }
                const QString name = f.charFormat().toImageFormat().name();
                const QVariant picture = doc->resource(QTextDocument::ImageResource, QUrl(name));
                if (picture.value<QImage>().isNull())
                    ++a.report_missing_pictures;
                // The three known picture names become their symbols. Any other name is kept as
                // <name> so a test sees it.
                a.report += name == "mark:warning" ? QStringLiteral("⚠️")
                            : name == "mark:done"  ? QStringLiteral("✅")
                            : name == "mark:failed" ? QStringLiteral("❌")
                                                    : "<" + name + ">";
            }
        }
    }
    for (QAbstractButton* b : box.buttons())
        a.buttons << b->text();
    return a;
}
} // namespace

void Recorder::install()
{
    TaskListPresenter& p = task_list_presenter();
    // on_alert runs before the alert is recorded. The first button whose text equals press is
    // returned, and an empty press or no match returns nullptr.
    p.run_alert = [this](QMessageBox& box) -> QAbstractButton* {
        if (on_alert)
            on_alert(box);
        alerts.push_back(alert_of(box));
        for (QAbstractButton* b : box.buttons())
            if (!press.isEmpty() && b->text() == press)
                return b;
        return nullptr;
    };
    p.show_sheet = [this](QMessageBox& box) { sheets.push_back(alert_of(box)); };
    // An empty queue returns an empty list, which the tests use as a cancelled panel.
    p.open_panel = [this](QWidget*, const OpenPanelRequest& r) -> QList<QUrl> {
        open_requests.push_back(r);
        if (open_answers.empty())
            return {};
        QList<QUrl> a = open_answers.front();
        open_answers.pop_front();
        return a;
    };
    // An empty queue returns nullopt, the cancelled save.
    p.save_panel = [this](QWidget*, const SavePanelRequest& r) -> std::optional<QUrl> {
        save_requests.push_back(r);
        if (save_answers.empty())
            return std::nullopt;
        auto a = save_answers.front();
        save_answers.pop_front();
        return a;
    };
    p.reveal = [this](const QUrl& u) { reveals << u; };
    p.open_url = [this](const QUrl& u) { opened << u; };
    // Only the title and job are recorded; no editing window is created here.
    p.open_editor = [this](const QString& title, const My_video_subORC_ptr& job, QPointer<QWidget>) {
        editors.emplace_back(title, job);
    };
    p.show_settings = [this](int tab) { settings_tabs.push_back(tab); };
    p.request_review = [this] { ++reviews; };
}

std::vector<QString> Recorder::messages() const
{
    std::vector<QString> out;
    for (const auto& a : alerts)
        out.push_back(a.message);
    return out;
}

// Only exact message matches are counted.
int Recorder::count(const QString& message) const
{
    int n = 0;
    for (const auto& a : alerts)
        n += a.message == message;
    return n;
}

void ControllerTest::SetUp()
{
    ensure_app();
    scratch = kivtest::scratch_dir();
    qputenv("HOME", scratch.toUtf8());
    // Stored settings, such as the folder bookmark, go to a file in the scratch folder.
    user_defaults::use_file(scratch + "/defaults.ini");
    rec.install();
    c = std::make_unique<My_task_list_NSViewController>();
    out = scratch + "/out";
    QDir().mkpath(out);
    // scratch/out is the folder that the out member names and that the tests compare against.
    c->set_output_folder(QUrl::fromLocalFile(out));
}

void ControllerTest::TearDown()
{
    if (c) {
        // Background work is awaited before the controller is destroyed. Tests that already reset
        // c skip this step.
        c->wait_for_background_work();
        c.reset();
    }
    // Events left queued by the destroyed controller are processed while the recorder's hooks are
    // still installed.
    spin(20);
    reset_task_list_presenter();
}

Run_task_obj_ptr ControllerTest::task_for(const QString& path)
{
    Run_task_obj_ptr task = task_from_url(QUrl::fromLocalFile(path));
    // The delegate is set only when the task has a job, and it points at the current controller.
    apply_task_state(*task, EnumState::read());
    if (task->out_Ex)
        task->out_Ex->set_delegate(c.get());
    return task;
}

QString ControllerTest::copy_as(const QString& from, const QString& name)
{
    const QString to = QDir(scratch).filePath(name);
    // QFile::copy does not overwrite an existing file, so any earlier copy is removed first.
    QFile::remove(to);
    EXPECT_TRUE(QFile::copy(from, to)) << from.toStdString();
    return to;
}

void ControllerTest::finish_with_items(const Run_task_obj_ptr& task, const QStringList& texts)
{
    My_sub_ok_list_t items;
    for (int i = 0; i < texts.size(); ++i)
        items << std::make_shared<My_sub_ok>(MediaTime::from_seconds(i, 600), MediaTime::from_seconds(i + 1, 600),
                                             texts[i], my_sub_list_t{});
    task->out_Ex->set_my_sub_ok_list(items);
    task->out_Ex->set_status(status_completed);
}

void ControllerTest::select_rows(const QList<int>& rows)
{
    // Reloading first makes the model's rows match the current items before they are selected.
    c->reload_table();
    QItemSelectionModel* s = c->tableView->selectionModel();
    s->clearSelection();
    for (int r : rows)
        s->select(c->tableView->model()->index(r, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

QString ControllerTest::cell_status(int row)
{
    c->reload_table();
    CustomCell* cell = c->cell_at(row);
    // A row without a cell yields "<no cell>" instead of a null dereference.
    return cell ? cell->zt_textfield->text() : QString("<no cell>");
}

QString text_video(int frames)
{
    // The cache file name carries the frame count, so each length is made once.
    return kivtest::make_media(
        QString("tl_text_%1.mp4").arg(frames),
        {"-f", "lavfi", "-i", "color=black:size=160x48:rate=25", "-vf",
         "drawtext=fontfile=/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc:text='KIV 42':fontcolor=white:"
         "fontsize=28:x=(w-tw)/2:y=(h-th)/2",
         "-frames:v", QString::number(frames), "-c:v", "libx264", "-pix_fmt", "yuv420p"});
}

QString sized_video(int w, int h)
{
    return kivtest::make_media(QString("tl_size_%1x%2.mp4").arg(w).arg(h),
                               {"-f", "lavfi", "-i", QString("color=black:size=%1x%2:rate=25").arg(w).arg(h),
                                "-frames:v", "1", "-c:v", "libx264", "-pix_fmt", "yuv420p"});
}

QString audio_file()
{
    return kivtest::make_media("tl_audio.m4a", {"-f", "lavfi", "-i", "sine=frequency=440:duration=1", "-c:a", "aac"});
}

} // namespace tl
