// Opening a big project from the welcome window: a project of 200 tasks of
// real short media (180 videos with sound, 20 sound files; copies of two clips
// made once with ffmpeg and kept in the build folder) is reopened by a
// double-click on its recent entry. Measures the time from the double-click
// until the project window's table holds every row, the time until every
// task's media is read (information, thumbnail), and the main thread's longest
// stall over all of it (a 5 ms timer on the main thread; a stall is the
// longest gap between two of its ticks).
#include "platform/user_defaults.h"
#include "projects/Save_all_task_obj.h"
#include "projects/project_file.h"
#include "projects/tasklist/My_task_list_NSViewController.h"
#include "projects/tasklist/task_list_presenter.h"
#include "projects/welcome/WelcomeViewController.h"

#include "bench_support.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <cstdio>

#include <time.h>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kTasks = 200;
constexpr int kSoundOnly = 20; // every tenth task

double ms_between(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double, std::milli>(b - a).count();
}

double thread_cpu_ms()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1000.0 + double(ts.tv_nsec) / 1e6;
}

// The 200 media files, copies of the two clips (made when missing).
QStringList media_files(const QString& video, const QString& sound)
{
    const QString dir = bench::folder() + "/project_open_media";
    QDir().mkpath(dir);
    QStringList files;
    for (int i = 0; i < kTasks; ++i) {
        const bool sound_only = i % (kTasks / kSoundOnly) == kTasks / kSoundOnly - 1;
        const QString path = QString("%1/%2_%3.%4").arg(dir, sound_only ? "voice" : "clip").arg(i, 3, 10, QChar('0')).arg(sound_only ? "m4a" : "mp4");
        if (!QFileInfo::exists(path))
            QFile::copy(sound_only ? sound : video, path);
        files << path;
    }
    return files;
}

// The project file of the 200 tasks, each job with a few subtitle items
// (made when missing; it refers to the media by their paths).
QString project_of(const QStringList& files)
{
    const QString path = bench::folder() + "/project_open_200.kivocr";
    if (QFileInfo::exists(path))
        return path;
    QList<Run_task_obj_ptr> tasks;
    for (const QString& file : files) {
        Run_task_obj_ptr t = task_from_url(QUrl::fromLocalFile(file));
        My_sub_ok_list_t items;
        for (int i = 0; i < 8; ++i)
            items << std::make_shared<My_sub_ok>(MediaTime::from_seconds(i * 0.3, 600),
                                                 MediaTime::from_seconds(i * 0.3 + 0.25, 600),
                                                 QString("第%1句字幕 line %1").arg(i + 1), my_sub_list_t{});
        t->out_Ex->set_my_sub_ok_list(items);
        t->out_Ex->set_status(status_completed);
        tasks << t;
    }
    Save_all_task_obj root(1.0f);
    const QString partial = path + ".part";
    if (!save_project_file(root, tasks, QUrl::fromLocalFile(partial)) || !QFile::rename(partial, path))
        return {};
    return path;
}

My_task_list_NSViewController* project_controller()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* c = w->findChild<My_task_list_NSViewController*>(); c && w->isVisible())
            return c;
    return nullptr;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    const QString video = bench::make_once(
        "project_open_clip.mp4", {"-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=25", "-f", "lavfi", "-i",
                                  "sine=frequency=440:sample_rate=44100", "-t", "4", "-c:v", "libx264", "-preset",
                                  "veryfast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest"});
    const QString sound = bench::make_once("project_open_voice.m4a", {"-f", "lavfi", "-i",
                                                                       "sine=frequency=300:sample_rate=44100", "-t", "4",
                                                                       "-c:a", "aac"});
    if (video.isEmpty() || sound.isEmpty()) {
        std::fprintf(stderr, "ffmpeg could not make the media\n");
        return 1;
    }
    const QString scratch = bench::folder() + "/project_open";
    QDir(scratch).removeRecursively();
    QDir().mkpath(scratch);
    qputenv("HOME", scratch.toUtf8());
    user_defaults::use_file(scratch + "/defaults.ini");
    task_list_presenter().run_alert = [](QMessageBox&) -> QAbstractButton* { return nullptr; };
    task_list_presenter().show_sheet = [](QMessageBox&) {};

    const QString project = project_of(media_files(video, sound));
    if (project.isEmpty()) {
        std::fprintf(stderr, "the project file could not be made\n");
        return 1;
    }
    std::printf("project: %d tasks, %lld bytes\n", kTasks, QFileInfo(project).size());

    {
        Histoy_list recent;
        recent.add_url(QUrl::fromLocalFile(project));
    }
    auto* welcome = new WelcomeViewController;
    welcome->show();
    if (!QTest::qWaitForWindowExposed(welcome))
        return 1;

    double max_stall_ms = 0;
    double max_busy_ms = 0;
    Clock::time_point stall_end{};
    auto last_tick = Clock::now();
    double last_cpu = thread_cpu_ms();
    QTimer ticker;
    ticker.setInterval(5);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const auto now = Clock::now();
        const double cpu = thread_cpu_ms();
        max_busy_ms = std::max(max_busy_ms, cpu - last_cpu);
        last_cpu = cpu;
        if (ms_between(last_tick, now) > max_stall_ms) {
            max_stall_ms = ms_between(last_tick, now);
            stall_end = now;
        }
        last_tick = now;
    });
    ticker.start();
    QTest::qWait(100);

    // A person's double-click on the entry.
    QWidget* viewport = welcome->list_NSTableView->viewport();
    const QRect r = welcome->list_NSTableView->visualRect(welcome->list_NSTableView->model()->index(0, 0));
    QTest::mouseClick(viewport, Qt::LeftButton, {}, r.center());
    const auto t0 = Clock::now();
    QTest::mouseDClick(viewport, Qt::LeftButton, {}, r.center());
    const auto returned = Clock::now();

    My_task_list_NSViewController* c = nullptr;
    Clock::time_point rows_at{};
    Clock::time_point media_at{};
    const auto limit = t0 + std::chrono::minutes(5);
    while (Clock::now() < limit) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (!c)
            c = project_controller();
        if (!c)
            continue;
        if (rows_at == Clock::time_point{} && c->tableView->model()->rowCount() == kTasks && c->cell_at(0) &&
            c->cell_at(kTasks - 1))
            rows_at = Clock::now();
        if (rows_at != Clock::time_point{} && !c->is_loading_media()) {
            media_at = Clock::now();
            break;
        }
    }
    // A little longer, so that a stall right after the last result is seen too.
    QTest::qWait(300);
    ticker.stop();

    int thumbnails = 0;
    if (c)
        for (const auto& t : c->items())
            thumbnails += t->media_known && (!t->thumbnail.isNull() || t->name.startsWith("voice")) ? 1 : 0;
    const bool ok = c && rows_at != Clock::time_point{} && media_at != Clock::time_point{} && thumbnails == kTasks;
    const double first_rows_ms = ok ? ms_between(t0, rows_at) : -1;
    std::printf("double-click handled in %.1f ms\n", ms_between(t0, returned));
    std::printf("all %d rows in the table after %.1f ms\n", kTasks, first_rows_ms);
    std::printf("every task's media read after %.1f ms (%d of %d with their picture or icon)\n",
                ok ? ms_between(t0, media_at) : -1.0, thumbnails, kTasks);
    std::printf("longest main-thread stall: %.1f ms, ending %.1f ms after the double-click\n", max_stall_ms,
                ms_between(t0, stall_end));
    std::printf("longest main-thread work between two ticks (thread CPU time): %.1f ms\n", max_busy_ms);
    std::printf("project_open tasks=%d first_rows_ms=%.0f max_stall_ms=%.0f\n", kTasks, first_rows_ms, max_stall_ms);
    return ok ? 0 : 1;
}
