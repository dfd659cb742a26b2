// Project window under a running batch: a project of 300 tasks whose first
// task is a frame run of a 1080p video (400 frames, a subtitle band as the
// crop, interval 5, platform engine) and whose second is a short clip. Measures
// the delay between the first job's completion and the batch starting the
// second task, and the main thread's longest stall while the first job runs
// and reports progress (a 5 ms timer on the main thread; a stall is the
// longest gap between two of its ticks).
#include "platform/user_defaults.h"
#include "projects/Run_task_obj.h"
#include "projects/tasklist/My_task_list_NSViewController.h"
#include "projects/tasklist/task_list_presenter.h"

#include "bench_support.h"
#include "stall_timer.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
using bench::ms_between;

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("OMP_THREAD_LIMIT", "1");
    QApplication app(argc, argv);
    const int rows = 300;

    const QString big = bench::make_once(
        "tasklist_1080p_400.mp4",
        {"-f", "lavfi", "-i", "color=black:size=1920x1080:rate=25", "-vf",
         "drawtext=fontfile=/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc:text='KIV subtitle %{eif\\:n/50\\:d}':"
         "fontcolor=white:fontsize=64:x=(w-tw)/2:y=h-120",
         "-frames:v", "400", "-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p"});
    const QString small = bench::make_once("tasklist_small.mp4", {"-f", "lavfi", "-i", "color=black:size=160x48:rate=25",
                                                                 "-frames:v", "10", "-c:v", "libx264", "-pix_fmt",
                                                                 "yuv420p"});
    if (big.isEmpty() || small.isEmpty()) {
        std::fprintf(stderr, "ffmpeg could not make the media\n");
        return 1;
    }
    const QString scratch = bench::folder() + "/tasklist_progress";
    QDir(scratch).removeRecursively();
    QDir().mkpath(scratch + "/out");
    qputenv("HOME", scratch.toUtf8());
    user_defaults::use_file(scratch + "/defaults.ini");
    // Nothing waits for a person.
    task_list_presenter().run_alert = [](QMessageBox&) -> QAbstractButton* { return nullptr; };
    task_list_presenter().show_sheet = [](QMessageBox&) {};

    auto* c = new My_task_list_NSViewController;
    c->set_output_folder(QUrl::fromLocalFile(scratch + "/out"));
    c->save_pr_url = QUrl::fromLocalFile(scratch + "/p.kivocr");
    QList<Run_task_obj_ptr> tasks;
    const Run_task_obj_ptr first = task_from_url(QUrl::fromLocalFile(big));
    first->out_Ex->set_recognitionLanguages({"en-US"});
    first->out_Ex->set_cropRect(QRectF(0, 940, 1920, 140));
    tasks << first;
    for (int i = 1; i < rows; ++i) {
        Run_task_obj_ptr t = task_from_url(QUrl::fromLocalFile(small));
        t->name = QString("clip%1").arg(i);
        t->out_Ex->set_recognitionLanguages({"en-US"});
        if (i > 1)
            apply_task_state(*t, EnumState::carry_out()); // only the second runs after the first
        tasks << t;
    }
    for (const auto& t : tasks)
        t->out_Ex->set_delegate(c);
    const Run_task_obj_ptr second = tasks[1];
    c->set_items(tasks);
    c->resize(900, 600);
    c->show();
    // Let the table be built before measuring.
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 500)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);

    // When the first job completes and the second starts, seen from a thread
    // that polls their status.
    std::atomic<bool> watching{true};
    Clock::time_point completed{};
    Clock::time_point next_started{};
    std::thread watch([&] {
        bool seen_complete = false;
        while (watching) {
            const auto now = Clock::now();
            if (!seen_complete && first->out_Ex->status() == status_completed) {
                completed = now;
                seen_complete = true;
            }
            if (seen_complete && second->out_Ex->status() == status_exporting) {
                next_started = now;
                return;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });

    bench::StallTimer stalls;
    const auto t0 = Clock::now();
    stalls.start();
    c->run_stop_action();
    QElapsedTimer limit;
    limit.start();
    while ((c->is_walking() || c->is_run) && limit.elapsed() < 600000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    stalls.stop();
    watching = false;
    watch.join();

    const bool ok = first->out_Ex->status() == status_completed && next_started != Clock::time_point{};
    const double run_s = ms_between(t0, completed) / 1000.0;
    const double lag_ms = ok ? ms_between(completed, next_started) : -1;
    std::printf("first task: %s, frame run %.2f s, %zu frame results\n", ok ? "completed" : "NOT completed", run_s,
                size_t(first->out_Ex->sub_list().size()));
    std::printf("completion to next start: %.1f ms\n", lag_ms);
    std::printf("longest main-thread stall: %.1f ms, ending %.1f ms after Run (completion at %.1f ms)\n",
                stalls.max_stall_ms(), ms_between(t0, stalls.stall_end()), ms_between(t0, completed));
    std::printf("longest main-thread work between two ticks (thread CPU time): %.1f ms\n", stalls.max_busy_ms());
    delete c;
    std::printf("tasklist_progress rows=%d lag_ms=%.1f max_stall_ms=%.1f\n", rows, lag_ms, stalls.max_stall_ms());
    return ok ? 0 : 1;
}
