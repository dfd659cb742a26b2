// Saving and opening a large project: 200 tasks, each job with the frame
// results of a two-hour video read at interval 5 (40,000 frames) and 2,000
// subtitle items of about 20 frames each, the items holding the job's own
// frame objects. Prints file size, save and load times and the peak memory.
#include "projects/project_file.h"

#include "bench_support.h"

#include <QDir>
#include <QFileInfo>
#include <QCoreApplication>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>

namespace {

constexpr int kDefaultTasks = 200;
constexpr int kItems = 2000;
constexpr int kFramesPerItem = 20;

// One task with a finished job. The texts are made anew for every frame, as
// a recogniser returns them; one frame in ten reads slightly differently.
Run_task_obj_ptr make_task(int n, const QString& dir)
{
    auto task = std::make_shared<Run_task_obj>();
    task->in_file_obj = QUrl::fromLocalFile(QStringLiteral("%1/video %2.mp4").arg(dir).arg(n));
    task->name = QStringLiteral("video %1").arg(n);
    task->in_path = task->in_file_obj.toLocalFile();
    task->out_path = task->in_path;
    apply_task_state(*task, n % 3 ? EnumState::carry_out() : EnumState::read());
    task->out_Ex = My_video_subORC::init_path(task->in_path);
    my_sub_list_t frames;
    frames.reserve(kItems * kFramesPerItem);
    My_sub_ok_list_t items;
    items.reserve(kItems);
    for (int i = 0; i < kItems; ++i) {
        my_sub_list_t own;
        own.reserve(kFramesPerItem);
        for (int k = 0; k < kFramesPerItem; ++k) {
            const qint64 index = qint64(i) * kFramesPerItem + k;
            QString line = QStringLiteral("第%1句：这是一行烧录在画面里的字幕文字").arg(i);
            if (k % 10 == 9)
                line += QStringLiteral("。");
            own.append(std::make_shared<const my_sub>(MediaTime::make(index * 5 * 512, 12800), QStringList{line}));
        }
        frames += own;
        items.append(std::make_shared<My_sub_ok>(own.first()->time, own.last()->time + MediaTime::make(5 * 512, 12800),
                                                 QStringLiteral("第%1句：这是一行烧录在画面里的字幕文字\n").arg(i),
                                                 std::move(own)));
    }
    task->out_Ex->set_sub_list(std::move(frames));
    task->out_Ex->set_my_sub_ok_list(std::move(items));
    task->out_Ex->set_cropRect(QRectF(0, 900, 1920, 160));
    task->out_Ex->set_status(status_completed);
    return task;
}

double seconds_since(std::chrono::steady_clock::time_point t)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // A smaller project for profiling: project_file <tasks>.
    const int kTasks = argc > 1 ? qMax(1, QString::fromLocal8Bit(argv[1]).toInt()) : kDefaultTasks;
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    const QUrl url = QUrl::fromLocalFile(dir.filePath(QStringLiteral("bench.kivocr")));

    QList<Run_task_obj_ptr> tasks;
    for (int n = 0; n < kTasks; ++n)
        tasks.append(make_task(n, dir.path()));
    const double before_save = bench::current_rss_mb();
    std::printf("project: %d tasks, %d frames and %d items each (%lld frame results), in memory %.0f MB\n", kTasks,
                kItems * kFramesPerItem, kItems, qint64(kTasks) * kItems * kFramesPerItem, before_save);

    auto t = std::chrono::steady_clock::now();
    Save_all_task_obj root;
    QString error;
    if (!save_project_file(root, tasks, url, &error)) {
        std::printf("save failed: %s\n", qPrintable(error));
        return 1;
    }
    const double save_s = seconds_since(t);
    const double size_mb = double(QFileInfo(url.toLocalFile()).size()) / (1024.0 * 1024.0);
    std::printf("save: %.2f s, file %.1f MB, memory during save +%.0f MB\n", save_s, size_mb, bench::current_rss_mb() - before_save);

    const double before_load = bench::current_rss_mb();
    t = std::chrono::steady_clock::now();
    ProjectLoad load = load_project_file(url);
    const double load_s = seconds_since(t);
    if (load.outcome != ProjectLoad::Outcome::loaded || load.root->Save_Run_task_list.size() != kTasks) {
        std::printf("load failed: %s\n", qPrintable(load.error));
        return 1;
    }
    std::printf("load: %.2f s, memory of the loaded project %.0f MB (before the load %.0f MB, peak so far %.0f MB)\n", load_s,
                bench::current_rss_mb() - before_load, before_load, bench::peak_rss_mb());

    // Check a sample: items hold the job's own frames again.
    const auto& job = *load.root->Save_Run_task_list.at(kTasks / 2)->out_subORC;
    const my_sub_list_t frames = job.sub_list();
    const auto items = job.my_sub_ok_list();
    if (frames.size() != kItems * kFramesPerItem || !items || items->size() != kItems
        || items->at(kItems / 2)->my_sub_list.at(3) != frames.at(kItems / 2 * kFramesPerItem + 3)) {
        std::printf("the loaded project differs\n");
        return 1;
    }
    // The same again into memory the process has used before (the saved
    // project and the first load let go): the decoding alone, without the
    // cost of memory new to the process.
    tasks.clear();
    root.Save_Run_task_list.clear();
    load.root.reset();
    t = std::chrono::steady_clock::now();
    const ProjectLoad again = load_project_file(url);
    std::printf("load into reused memory: %.2f s (%lld tasks)\n", seconds_since(t),
                qint64(again.root->Save_Run_task_list.size()));

    std::printf("project_file size_mb=%.1f save_s=%.2f load_s=%.2f rss_mb=%.0f\n", size_mb, save_s, load_s, bench::peak_rss_mb());
    return 0;
}
