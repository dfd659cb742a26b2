/*
 * Tests that save projects to disk and read them back, through save_project_file,
 * load_project_file and restore_task_list. A load yields a ProjectLoad with an outcome, a root, a
 * damaged flag and a list of unreadable parts; restore_task_list then turns that root into tasks
 * that have their media. The helpers build fixture jobs with fill_job and hand-built CBOR archives
 * made to reference far more than they hold, and they read /proc to measure memory and threads.
 * Other tests cover flipped bits, cut files, full disks, processor affinity and media that was
 * moved, with the fixture sending user defaults to a scratch file.
 */
#include "platform/bookmark.h"
#include "platform/keyed_archive.h"
#include "platform/processors.h"
#include "platform/user_defaults.h"
#include "projects/project_file.h"
#include "recognition/WhisperContext.h"

#include "test_media.h"

#include <gtest/gtest.h>

#include <QCborArray>
#include <QCborMap>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <malloc.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <cstring>
#include <thread>

namespace {

QString video()
{
    // This is the clip the media-backed tests copy from: 2 s of a 320x240 test picture at 25
    // frames a second.
    return kivtest::make_media("project_video.mp4", {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=2", "-c:v",
                                                     "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
}

// A copy of the test video in the scratch folder, which the test may move or delete.
QString own_video(const QString& name)
{
    // The old copy is removed first because QFile::copy does not overwrite an existing file.
    // Without that, a second run would keep a file the test had moved or changed.
    const QString path = kivtest::scratch_dir() + "/" + name;
    QFile::remove(path);
    EXPECT_TRUE(QFile::copy(video(), path));
    return path;
}

// Every test saves to this one path in the scratch folder, so each save replaces the file the
// previous test left there.
QUrl project_url() { return QUrl::fromLocalFile(kivtest::scratch_dir() + "/p.kivocr"); }

QByteArray file_bytes(const QString& path)
{
    QFile f(path);
    // An unreadable or missing file gives empty bytes. Comparisons against saved bytes then fail
    // instead of throwing.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}


QList<Run_task_obj_ptr> reopen(const QUrl& url)
{
    // The EXPECT lets the test go on when the load fails. restore_task_list still gets a root,
    // because load.root is set for every outcome, as CraftedArchives and
    // MissingFileIsUnreadableNotEmpty check.
    const ProjectLoad load = load_project_file(url);
    EXPECT_EQ(load.outcome, ProjectLoad::Outcome::loaded) << load.error.toStdString();
    return restore_task_list(*load.root);
}

// A job with frame results and items made from them, as a finished run leaves it.
void fill_job(My_video_subORC& job, int items, int frames_per_item)
{
    // frames collects every frame of every item in order and becomes the job's frame list. list
    // gets one item per group of frames.
    my_sub_list_t frames;
    My_sub_ok_list_t list;
    for (int i = 0; i < items; ++i) {
        my_sub_list_t own;
        for (int k = 0; k < frames_per_item; ++k) {
            // n is the frame's running index, and its time is n * 2560 / 12800 s. For example, n =
            // 1 gives 0.2 s, so frames lie 0.2 s apart.
            const int n = i * frames_per_item + k;
            // Each frame reads the item's line and then a second line. That second line is
            // "second" when k % 3 is nonzero and empty when it is zero, so with frames_per_item
            // above 1 the frame at k = 1 reads "second".
            own.append(std::make_shared<const my_sub>(MediaTime::make(n * 5 * 512, 12800),
                                                      QStringList{QString("第%1句").arg(i), k % 3 ? "second" : ""}));
        }
        frames += own;
        // The item spans its first to its last frame and holds the same frame pointers as frames.
        // Later tests rely on this when they expect an item's frames to be the job's frames after
        // reloading.
        list.append(std::make_shared<My_sub_ok>(own.first()->time, own.last()->time, QString("第%1句\n").arg(i), own));
    }
    // A last item with no frames at 9 s follows the others. Every job therefore has items + 1
    // items, and checks over the frames stop one short.
    list.append(std::make_shared<My_sub_ok>(MediaTime::make(9, 1), MediaTime::make(9, 1), "", my_sub_list_t{}));
    job.set_sub_list(frames);
    job.set_my_sub_ok_list(list);
}

// Bytes of a project whose only entry is given; the root as the writer makes it.
QByteArray project_with_entry(const KeyedArchiver& entry)
{
    // The root is written with the same class name, version and list key that the tests expect the
    // writer to use, so only the entry differs from a normal project.
    KeyedArchiver root(Save_all_task_obj::kClassName);
    root.encode_float("version", 1);
    root.encode_objects("Save_Run_task_list", {entry});
    return keyed_archive::archived_data(root);
}

// The project of the committed file saved before files carried checksums: three
// tasks of media that no longer exist, one with frames, items, a time range,
// a colour and a bookmark.
QList<Run_task_obj_ptr> older_project_tasks()
{
    // These tasks must rebuild the committed older file field for field. The media paths point
    // where no file exists, so nothing can be found on restore.
    QList<Run_task_obj_ptr> tasks;
    for (int n = 0; n < 3; ++n) {
        auto task = std::make_shared<Run_task_obj>();
        task->in_file_obj = QUrl::fromLocalFile(QString("/nonexistent/kiv older/video %1.mp4").arg(n));
        task->in_path = task->in_file_obj.toLocalFile();
        // Task 1 is finished; the others are only read. Their frame intervals become 3, 4 and 5.
        apply_task_state(*task, n == 1 ? EnumState::carry_out() : EnumState::read());
        task->out_Ex = My_video_subORC::init_path(task->in_path);
        task->out_Ex->set_frameNumber_orc(3 + n);
        if (n == 1) {
            // Task 1 gets 12 items of 3 frames, so item k starts at frame 3k, which the comparison
            // further down relies on.
            fill_job(*task->out_Ex, 12, 3);
            task->out_Ex->set_cropRect(QRectF(4, 180, 300.5, 40));
            task->out_Ex->set_timeRange(MediaTimeRange::make(MediaTime::make(1, 2), MediaTime::make(1001, 1000)));
            task->out_Ex->set_tagColor(QColor::fromRgbF(0.25f, 0.5f, 1.0f, 1.0f));
            task->out_Ex->set_status(status_completed);
            task->out_Ex->set_out_info_str("已完成");
            task->bookmarkData = QByteArray("saved bookmark");
        }
        tasks.append(task);
    }
    return tasks;
}

// KIV_SOURCE_DIR comes from the build, so the committed file is read from the source tree and not
// from a copy.
QString older_project_file() { return QStringLiteral(KIV_SOURCE_DIR "/tests/projects/data/older.kivocr"); }

// A crafted project whose one job is listed `entries` times, the job's frame
// list naming its 1,000 frames a thousand times over in runs: a few kilobytes
// that stand for a million frame references each time the job is read.
QByteArray amplifying_project(int entries)
{
    // The lambda builds one archive from its object table, key names, class names and a tagged
    // reference to the top object, and returns it as CBOR bytes.
    auto archive = [](const QCborArray& objects, const QStringList& keys, const QStringList& classes, qint64 top) {
        QCborMap m;
        m.insert(QStringLiteral("$archiver"), QStringLiteral("KIV_OCR.keyed"));
        m.insert(QStringLiteral("$version"), 2);
        m.insert(QStringLiteral("$objects"), objects);
        m.insert(QStringLiteral("$keys"), QCborArray::fromStringList(keys));
        m.insert(QStringLiteral("$classes"), QCborArray::fromStringList(classes));
        m.insert(QStringLiteral("$top"), QCborValue(QCborTag(40104), top));
        return m.toCborValue().toCbor();
    };
    constexpr int kFrames = 1000;
    QCborArray frames;
    // As the builders here lay objects out, each object array starts with an index into $classes.
    // So [0] is a bare my_sub with no fields.
    for (int i = 0; i < kFrames; ++i)
        frames.append(QCborArray{0});
    QCborArray runs;
    // Each of the 1000 pairs is (0, 1000): one run over all frames. One thousand runs therefore
    // name a million frame references.
    for (int i = 0; i < 1000; ++i) {
        runs.append(0);
        runs.append(kFrames);
    }
    frames.append(QCborArray{1, 0, QCborValue(QCborTag(40110), runs)});
    // The job is object 1000, straight after the frames at 0 to 999, and $top points at it.
    const QByteArray job = archive(frames, {"sub_list"}, {my_sub::kClassName, My_video_subORC::kClassName}, kFrames);
    QCborArray list;
    for (int i = 0; i < entries; ++i)
        list.append(0);
    // Object 0 is an entry holding the job's own archive bytes under out_subORC. Object 1 is the
    // root, which lists entry 0 `entries` times, so reading it would resolve the same job once per
    // listing.
    return archive(QCborArray{QCborArray{0, 0, QCborValue(QCborTag(40111), job)}, QCborArray{1, 1, QCborValue(QCborTag(40106), list)}},
                   {"out_subORC", "Save_Run_task_list"}, {Save_Run_task_obj::kClassName, Save_all_task_obj::kClassName}, 1);
}

// A crafted project of the older, unchecked form, about `bytes` long: millions
// of subtitle items of two bytes each (class only), and `jobs` entries whose
// jobs each name every item in one run. Each job makes its own copy of every
// item, so a few bytes per item stand for hundreds of bytes of memory.
QByteArray item_copying_project(qint64 bytes, int jobs)
{
    // Each bare item [0] takes two bytes. For example, 8 MB gives 4,194,304 items.
    const qint64 frames = bytes / 2;
    QCborArray objects;
    for (qint64 i = 0; i < frames; ++i)
        objects.append(QCborArray{0});
    QCborArray entries;
    for (int j = 0; j < jobs; ++j) {
        // For job j, object frames + 2j names all items in one run under my_sub_ok_list. Object
        // frames + 2j + 1 is the entry that refers to that job under out_subORC.
        objects.append(QCborArray{1, 0, QCborValue(QCborTag(40110), QCborArray{0, frames})});
        objects.append(QCborArray{2, 1, QCborValue(QCborTag(40104), frames + 2 * j)});
        entries.append(frames + 2 * j + 1);
    }
    // The root comes last, at frames + 2 * jobs. With 4 jobs that is frames + 8, the index $top
    // names.
    objects.append(QCborArray{3, 2, QCborValue(QCborTag(40106), entries)});
    QCborMap m;
    m.insert(QStringLiteral("$archiver"), QStringLiteral("KIV_OCR.keyed"));
    m.insert(QStringLiteral("$version"), 2);
    m.insert(QStringLiteral("$objects"), objects);
    m.insert(QStringLiteral("$keys"), QCborArray{"my_sub_ok_list", "out_subORC", "Save_Run_task_list"});
    m.insert(QStringLiteral("$classes"), QCborArray{My_sub_ok::kClassName, My_video_subORC::kClassName, Save_Run_task_obj::kClassName,
                                                    Save_all_task_obj::kClassName});
    m.insert(QStringLiteral("$top"), QCborValue(QCborTag(40104), frames + 2 * jobs));
    return m.toCborValue().toCbor();
}

// A crafted project of the older form, about `bytes` long, whose one job is
// named by every entry, and names one frame tens of thousands of times: room
// for all those frames is set aside each time the job is read, while one
// frame is made in it.
QByteArray room_reserving_project(qint64 bytes)
{
    constexpr int kFrames = 30000;
    QCborArray objects;
    for (int i = 0; i < kFrames; ++i)
        objects.append(QCborArray{0});
    QCborArray runs;
    // Every run is (0, 1): frame 0 once. The job thus names one frame 30,000 times.
    for (int i = 0; i < kFrames; ++i) {
        runs.append(0);
        runs.append(1);
    }
    objects.append(QCborArray{1, 0, QCborValue(QCborTag(40110), runs)});
    // Object 30000 is the job and object 30001 its entry. The root comes at 30002, which $top
    // names.
    objects.append(QCborArray{2, 1, QCborValue(QCborTag(40104), kFrames)});
    QCborArray entries;
    // The frames and runs take about 4 bytes per frame: 2 for each bare frame and 2 for each run
    // pair of small integers. Each entry is 30001, which needs 3 bytes as a CBOR integer. For 8 MB
    // this gives (8,388,608 - 120,000) / 3 = 2,756,202 entries.
    const qint64 n = (bytes - 4 * kFrames) / 3;
    for (qint64 i = 0; i < n; ++i)
        entries.append(kFrames + 1);
    objects.append(QCborArray{3, 2, QCborValue(QCborTag(40106), entries)});
    QCborMap m;
    m.insert(QStringLiteral("$archiver"), QStringLiteral("KIV_OCR.keyed"));
    m.insert(QStringLiteral("$version"), 2);
    m.insert(QStringLiteral("$objects"), objects);
    m.insert(QStringLiteral("$keys"), QCborArray{"sub_list", "out_subORC", "Save_Run_task_list"});
    m.insert(QStringLiteral("$classes"), QCborArray{my_sub::kClassName, My_video_subORC::kClassName, Save_Run_task_obj::kClassName,
                                                    Save_all_task_obj::kClassName});
    m.insert(QStringLiteral("$top"), QCborValue(QCborTag(40104), kFrames + 2));
    return m.toCborValue().toCbor();
}

// The most memory the process has held since the last reset_peak_memory, in bytes.
qint64 peak_memory()
{
    // Reads the VmHWM line, given in kB, and turns it into bytes. For example, "VmHWM:   1024 kB"
    // gives 1,048,576. It returns -1 where the file or the line is missing.
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong() * 1024;
    return -1;
}
// Reads the VmRSS line, the memory resident right now, in the same way as peak_memory.
qint64 resident_memory()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong() * 1024;
    return -1;
}
bool reset_peak_memory()
{
    malloc_trim(0); // memory freed earlier is given back, so that what the next step takes shows
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    // Writing 5 to clear_refs makes Linux reset VmHWM to the current resident size. It returns
    // false where that write is refused, and the memory test then skips.
    return f.open(QIODevice::WriteOnly) && f.write("5") == 1;
}

// The project fuzzer's seed folder in the source tree; the tests read it and also check it.
QString seed_dir() { return QStringLiteral(KIV_SOURCE_DIR "/fuzz/corpus/fuzz_project_file"); }

class ProjectFile : public ::testing::Test {
protected:
    // Every test points the user defaults at a scratch file, so settings read or written during
    // the tests stay in the scratch folder.
    void SetUp() override { user_defaults::use_file(kivtest::scratch_dir() + "/defaults.ini"); }
};

} // namespace

TEST_F(ProjectFile, EveryStateRoundTrips)
{
    const QString path = own_video("states.mp4");
    struct Row {
        EnumState saved;
        const char* stored;
        EnumState reopened;
    } rows[] = {
        {EnumState::read(), "1", EnumState::read()},
        {EnumState::parsing(), "2", EnumState::parsing()},
        {EnumState::conversion(0.7), "3", EnumState::conversion(0)},
        {EnumState::write(), "4", EnumState::write()},
        {EnumState::carry_out(), "5", EnumState::carry_out()},
        {EnumState::error("boom"), "6", EnumState::read()},
    };
    QList<Run_task_obj_ptr> tasks;
    for (const Row& row : rows) {
        // Each state is stored as one digit from 1 to 6. On reopening, a conversion comes back
        // with its progress at 0 and an error comes back as read.
        EXPECT_EQ(row.saved.stored_text(), row.stored);
        auto task = task_from_url(QUrl::fromLocalFile(path));
        apply_task_state(*task, row.saved);
        tasks.append(task);
    }
    Save_all_task_obj root;
    ASSERT_TRUE(save_project_file(root, tasks, project_url()));
    EXPECT_EQ(root.Save_Run_task_list.size(), 6);
    // The saved root shares the task's job object, so later changes to the job are changes to what
    // the root holds.
    EXPECT_EQ(root.Save_Run_task_list[0]->out_subORC, tasks[0]->out_Ex) << "the job itself, not a copy";
    const auto back = reopen(project_url());
    ASSERT_EQ(back.size(), 6);
    for (qsizetype i = 0; i < back.size(); ++i) {
        EXPECT_EQ(back[i]->state_obj, rows[i].reopened) << rows[i].stored;
        EXPECT_EQ(back[i]->in_path, path);
        EXPECT_TRUE(back[i]->is_have_rawfile);
    }
    // The conversion task's progress counter is 0 after reopening, matching the progress that is
    // not kept.
    EXPECT_EQ(back[2]->state_pr, 0);
}

TEST_F(ProjectFile, JobsWithFramesAndItemsRoundTrip)
{
    auto task = task_from_url(QUrl::fromLocalFile(own_video("job.mp4")));
    My_video_subORC& job = *task->out_Ex;
    // 50 items of 7 frames give 350 frames and, with the empty last item, 51 items.
    fill_job(job, 50, 7);
    job.set_cropRect(QRectF(4, 180, 300.5, 40));
    job.set_frameNumber_orc(3);
    job.set_recognitionLanguages({"en-US", "zh-Hans"});
    job.set_timeRange(MediaTimeRange::make(MediaTime::make(1, 2), MediaTime::make(1001, 1000)));
    job.set_log_nowtime(MediaTime::make(7447, 600));
    job.set_status(status_completed);
    job.set_out_progress(0.75f);
    job.set_out_info_str("已完成");
    job.set_tagColor(QColor::fromRgbF(0.25f, 0.5f, 1.0f, 1.0f));
    job.set_out_url_obj(QUrl::fromLocalFile("/tmp/out.srt"));
    job.set_isRun_Completed_to_saveSRT(true);
    Save_all_task_obj root;
    ASSERT_TRUE(save_project_file(root, {task}, project_url()));

    const auto back = reopen(project_url());
    ASSERT_EQ(back.size(), 1);
    const My_video_subORC& j = *back[0]->out_Ex;
    EXPECT_EQ(j.cropRect(), QRectF(4, 180, 300.5, 40));
    EXPECT_EQ(j.frameNumber_orc(), 3);
    EXPECT_EQ(j.recognitionLanguages(), QStringList({"en-US", "zh-Hans"}));
    ASSERT_TRUE(j.timeRange());
    EXPECT_TRUE(j.timeRange()->start.same_as(MediaTime::make(1, 2)));
    EXPECT_TRUE(j.timeRange()->duration.same_as(MediaTime::make(1001, 1000)));
    EXPECT_TRUE(j.log_nowtime().same_as(MediaTime::make(7447, 600)));
    EXPECT_EQ(j.status(), status_completed);
    EXPECT_EQ(j.out_progress(), 0.75f);
    EXPECT_EQ(j.out_info_str(), "已完成");
    ASSERT_TRUE(j.tagColor());
    EXPECT_EQ(j.tagColor()->rgba(), QColor::fromRgbF(0.25f, 0.5f, 1.0f, 1.0f).rgba());
    // These two fields are not written to the file, so they come back unset and false however they
    // were saved.
    EXPECT_FALSE(j.out_url_obj()) << "not archived";
    EXPECT_FALSE(j.isRun_Completed_to_saveSRT()) << "not archived";
    ASSERT_TRUE(j.in_assset());
    // The job's asset is opened again from the task's own media path.
    EXPECT_EQ(j.in_assset()->local_path(), back[0]->in_path);

    const my_sub_list_t frames = j.sub_list();
    const my_sub_list_t old_frames = job.sub_list();
    ASSERT_EQ(frames.size(), old_frames.size());
    for (qsizetype i = 0; i < frames.size(); ++i) {
        EXPECT_TRUE(frames[i]->time.same_as(old_frames[i]->time));
        EXPECT_EQ(frames[i]->text_list, old_frames[i]->text_list);
    }
    const auto items = j.my_sub_ok_list();
    ASSERT_TRUE(items);
    ASSERT_EQ(items->size(), 51);
    for (qsizetype i = 0; i < 50; ++i) {
        const My_sub_ok& item = *(*items)[i];
        EXPECT_EQ(item.text, QString("第%1句\n").arg(i));
        ASSERT_EQ(item.my_sub_list.size(), 7);
        for (qsizetype k = 0; k < 7; ++k)
            EXPECT_EQ(item.my_sub_list[k], frames[i * 7 + k]) << "an item's frames are the job's frames";
    }
    EXPECT_TRUE(items->last()->my_sub_list.isEmpty());
    EXPECT_TRUE(items->last()->in_time.same_as(MediaTime::make(9, 1)));
}

TEST_F(ProjectFile, ManyJobsReadInParallelKeepOrderAndSharing)
{
    // More tasks than cores, each job with its own frames and items.
    const QString path = own_video("many.mp4");
    QList<Run_task_obj_ptr> tasks;
    // There are 23 tasks, more than the cores, and job t has 10 + t items of 1 + t % 4 frames.
    // Every job differs in size, so a mix-up between jobs would show.
    for (int t = 0; t < 23; ++t) {
        auto task = task_from_url(QUrl::fromLocalFile(path));
        fill_job(*task->out_Ex, 10 + t, 1 + t % 4);
        task->out_Ex->set_out_info_str(QString("任务%1").arg(t));
        tasks.append(task);
    }
    Save_all_task_obj root;
    ASSERT_TRUE(save_project_file(root, tasks, project_url()));

    my_sub_ptr kept;
    {
        const auto back = reopen(project_url());
        ASSERT_EQ(back.size(), tasks.size());
        for (qsizetype t = 0; t < back.size(); ++t) {
            const My_video_subORC& job = *back[t]->out_Ex;
            const My_video_subORC& old = *tasks[t]->out_Ex;
            // The markers come back in saved order even though jobs are read in parallel.
            EXPECT_EQ(job.out_info_str(), QString("任务%1").arg(t)) << "in order";
            const my_sub_list_t frames = job.sub_list(), old_frames = old.sub_list();
            ASSERT_EQ(frames.size(), old_frames.size());
            for (qsizetype i = 0; i < frames.size(); ++i) {
                EXPECT_TRUE(frames[i]->time.same_as(old_frames[i]->time));
                EXPECT_EQ(frames[i]->text_list, old_frames[i]->text_list);
            }
            const auto items = job.my_sub_ok_list();
            ASSERT_TRUE(items);
            ASSERT_EQ(items->size(), old.my_sub_ok_list()->size());
            const int per_item = 1 + int(t) % 4;
            // The `i + 1 <` bound leaves out the frameless last item.
            for (qsizetype i = 0; i + 1 < items->size(); ++i)
                for (int k = 0; k < per_item; ++k)
                    ASSERT_EQ((*items)[i]->my_sub_list[k], frames[i * per_item + k]) << "the job's own frames";
            // Equal texts read back as one shared list, not one copy per frame.
            if (per_item > 1) {
                // Frames of two items that both read the line "second".
                const auto& a = frames[1]->text_list;
                // frames[1] is item 0's frame at k = 1, and item 1's frame 1 is also at k = 1.
                // Both read "second", so the same QString data should back both.
                const auto& b = (*items)[1]->my_sub_list[1]->text_list;
                EXPECT_EQ(a.size(), 2);
                EXPECT_EQ(b.size(), 2);
                EXPECT_EQ(a.at(1), "second");
                // Equal data pointers show that the reader shares one string for equal texts
                // across different frames.
                EXPECT_EQ(a.at(1).constData(), b.at(1).constData()) << "one shared text";
            }
        }
        // The last job has t = 22, so 3 frames per item. Item 3's frame at k = 2 reads "第3句" and
        // "second". Clearing the job's lists and leaving the block drops every other owner of that
        // frame.
        kept = (*back.last()->out_Ex->my_sub_ok_list())[3]->my_sub_list.at(2);
        back.last()->out_Ex->set_sub_list({});
        back.last()->out_Ex->set_my_sub_ok_list({});
    }
    // The job and its lists are gone; a frame an editor kept is still whole.
    EXPECT_EQ(kept->text_list, QStringList({"第3句", "second"}));
}

TEST_F(ProjectFile, CraftedArchives)
{
    const QString media = own_video("crafted.mp4");
    const QByteArray mark = bookmark::create(QUrl::fromLocalFile(media));
    KeyedArchiver job = My_video_subORC::init_path(media)->encode();

    struct Expect {
        ProjectLoad::Outcome outcome;
        // Counts only the tasks that restore_task_list gives back, not the entries in the file.
        int tasks;             // tasks restored, when loaded
        QString path;          // of the first task
        EnumState state;       // of the first task
        // A saved job has interval 9; a job made anew reports 5, which is how the loop tells the
        // two apart.
        bool job_from_archive; // the saved job (its interval 9) rather than a new one
    };
    KeyedArchiver good(Save_Run_task_obj::kClassName);
    // Builds one entry with the given changes applied and wraps it in a full project. Each row
    // then differs from a normal project only in that entry.
    auto entry = [&](auto&& change) {
        KeyedArchiver e(Save_Run_task_obj::kClassName);
        change(e);
        return project_with_entry(e);
    };
    auto saved_job = [&] {
        // The interval of 9 marks a job that really came from the archive.
        auto j = My_video_subORC::init_path(media);
        j->set_frameNumber_orc(9);
        return j->encode();
    };
    QCborMap foreign_top;
    foreign_top.insert(QStringLiteral("$archiver"), QStringLiteral("KIV_OCR.keyed"));
    // Here $top is an inline map naming an unknown class instead of a reference into $objects. It
    // must be refused like an unknown root class.
    foreign_top.insert(QStringLiteral("$top"), QCborMap{{QStringLiteral("$class"), QStringLiteral("KIV_OCR.Evil")}});

    struct Row {
        const char* what;
        QByteArray bytes;
        Expect expect;
    } rows[] = {
        {"a good entry",
         entry([&](KeyedArchiver& e) {
             // A local media URL, a saved job and state 5 make the one complete entry, which
             // restores as a finished task with its saved job.
             e.encode_url("raw_url", QUrl::fromLocalFile(media));
             e.encode_object("out_subORC", saved_job());
             e.encode_string("state_int", "5");
         }),
         {ProjectLoad::Outcome::loaded, 1, media, EnumState::carry_out(), true}},
        {"unknown root class", keyed_archive::archived_data(KeyedArchiver("KIV_OCR.Evil")),
         {ProjectLoad::Outcome::unreadable, 0, {}, EnumState::read(), false}},
        {"unknown root class in place", foreign_top.toCborValue().toCbor(),
         {ProjectLoad::Outcome::unreadable, 0, {}, EnumState::read(), false}},
        {"entry of an unknown class",
         [&] {
             // An entry of a class the reader does not know is dropped. The project still loads,
             // with no tasks.
             KeyedArchiver e("KIV_OCR.Evil");
             e.encode_url("raw_url", QUrl::fromLocalFile(media));
             return project_with_entry(e);
         }(),
         {ProjectLoad::Outcome::loaded, 0, {}, EnumState::read(), false}},
        {"job of an unknown class",
         entry([&](KeyedArchiver& e) {
             // A job of an unknown class is not read. The task keeps its media and state but gets
             // a job made anew.
             e.encode_url("raw_url", QUrl::fromLocalFile(media));
             KeyedArchiver evil("KIV_OCR.Evil");
             evil.encode_string("frameNumber_orc", "9");
             e.encode_object("out_subORC", evil);
             e.encode_string("state_int", "2");
         }),
         {ProjectLoad::Outcome::loaded, 1, media, EnumState::parsing(), false}},
        {"wrong kinds",
         entry([&](KeyedArchiver& e) {
             // Every key holds a value of the wrong kind. Each one is treated as missing: no path,
             // read state, a new job and no bookmark.
             e.encode_string("raw_url", "file://" + media);
             e.encode_data("out_subORC", "job");
             e.encode_int("state_int", 5);
             e.encode_string("bookmarkData", "x");
         }),
         {ProjectLoad::Outcome::loaded, 1, "", EnumState::read(), false}},
        {"missing keys", entry([](KeyedArchiver&) {}), {ProjectLoad::Outcome::loaded, 1, "", EnumState::read(), false}},
        {"state 7", entry([&](KeyedArchiver& e) { e.encode_string("state_int", "7"); }),
         {ProjectLoad::Outcome::loaded, 1, "", EnumState::read(), false}},
        {"web URL",
         entry([&](KeyedArchiver& e) {
             // A media URL that is not local gives no path, while the saved job is still used.
             e.encode_url("raw_url", QUrl("https://example.com/a.mp4"));
             e.encode_object("out_subORC", saved_job());
         }),
         {ProjectLoad::Outcome::loaded, 1, "", EnumState::read(), true}},
        {"file URL of another host",
         entry([&](KeyedArchiver& e) {
             // A file URL on another host is treated like a web URL: no local path is taken from
             // it.
             e.encode_url("raw_url", QUrl("file://server/share/a.mp4"));
             e.encode_object("out_subORC", saved_job());
         }),
         {ProjectLoad::Outcome::loaded, 1, "", EnumState::read(), true}},
        {"list that is no list",
         [&] {
             // A list of strings in place of entries loads as a project with no tasks.
             KeyedArchiver root(Save_all_task_obj::kClassName);
             root.encode_strings("Save_Run_task_list", {"a"});
             return keyed_archive::archived_data(root);
         }(),
         {ProjectLoad::Outcome::loaded, 0, {}, EnumState::read(), false}},
        {"garbage", QByteArray("\x9f\x01\x02 definitely not a project", 28),
         {ProjectLoad::Outcome::unreadable, 0, {}, EnumState::read(), false}},
        {"text", QByteArray("<?xml version=\"1.0\"?><plist/>"), {ProjectLoad::Outcome::unreadable, 0, {}, EnumState::read(), false}},
        {"truncated", project_with_entry(good).chopped(5), {ProjectLoad::Outcome::unreadable, 0, {}, EnumState::read(), false}},
        {"0 bytes", QByteArray(), {ProjectLoad::Outcome::empty, 0, {}, EnumState::read(), false}},
    };
    (void)job;
    (void)mark;
    for (const Row& row : rows) {
        const QString path = kivtest::write_file("crafted.kivocr", row.bytes);
        const ProjectLoad load = load_project_file(QUrl::fromLocalFile(path));
        EXPECT_EQ(load.outcome, row.expect.outcome) << row.what << ": " << load.error.toStdString();
        // A root is expected for every outcome, the unreadable ones included, so later code can
        // always read its list.
        ASSERT_TRUE(load.root) << row.what;
        // Error text is expected exactly when the outcome is unreadable; empty and loaded results
        // carry none.
        EXPECT_EQ(load.error.isEmpty(), load.outcome != ProjectLoad::Outcome::unreadable) << row.what;
        const auto tasks = restore_task_list(*load.root);
        ASSERT_EQ(tasks.size(), row.expect.tasks) << row.what;
        if (tasks.isEmpty())
            continue;
        EXPECT_EQ(tasks[0]->in_path, row.expect.path) << row.what;
        EXPECT_EQ(tasks[0]->state_obj, row.expect.state) << row.what;
        EXPECT_EQ(tasks[0]->out_Ex->frameNumber_orc(), row.expect.job_from_archive ? 9 : 5) << row.what;
        // No row stores a valid bookmark. The "wrong kinds" row stores a string there, which must
        // not be taken as bookmark data.
        EXPECT_FALSE(tasks[0]->bookmarkData) << row.what;
        // A task counts as having its media exactly when a local path was found for it.
        EXPECT_EQ(tasks[0]->is_have_rawfile, !row.expect.path.isEmpty()) << row.what;
    }
}

TEST_F(ProjectFile, FilesSavedBeforeChecksumsStillOpen)
{
    const ProjectLoad load = load_project_file(QUrl::fromLocalFile(older_project_file()));
    ASSERT_EQ(load.outcome, ProjectLoad::Outcome::loaded) << load.error.toStdString();
    // The committed older file must load whole, not flagged as damaged.
    EXPECT_FALSE(load.damaged) << load.unreadable_parts.join("; ").toStdString();

    // Saved today, the same project has the same bytes but for the version
    // and the checksums (the whole file's and each job's).
    Save_all_task_obj today;
    ASSERT_TRUE(save_project_file(today, older_project_tasks(), project_url()));
    QFile older(older_project_file()), now(project_url().toLocalFile());
    ASSERT_TRUE(older.open(QIODevice::ReadOnly) && now.open(QIODevice::ReadOnly));
    auto without_checks = [](QByteArray b) {
        // Removes each $check key and the integer after it. The head byte decides how many bytes
        // the value takes: below 0x18 the value is in the head itself, 0x18 adds one byte, 0x19
        // two, and anything else is taken as 0x1a with four. For example, head 0x19 gives size 3,
        // so 7 + 3 = 10 bytes go.
        for (qsizetype at; (at = b.indexOf("\x66$check")) >= 0;) {
            const qsizetype value = at + 7; // an unsigned integer of 5 bytes, or fewer
            const int head = uchar(b[value]);
            const int size = head < 0x18 ? 1 : head == 0x18 ? 2 : head == 0x19 ? 3 : 5;
            b.remove(at, 7 + size);
        }
        // Turns the version mark that is written now into the older one, so that the remaining
        // bytes can match the older file.
        return b.replace("\x68$version\x03", "\x68$version\x02");
    };
    // Each archive as a value, the archives inside it (a job's, a colour's) in their place.
    std::function<QCborValue(const QByteArray&)> tree = [&](const QByteArray& bytes) {
        QCborMap m = QCborValue::fromCbor(bytes).toMap();
        m.remove(QStringLiteral("$check"));
        m.insert(QStringLiteral("$version"), 2);
        QCborArray objects = m.value(QStringLiteral("$objects")).toArray();
        for (qsizetype i = 0; i < objects.size(); ++i) {
            QCborArray o = objects.at(i).toArray();
            for (qsizetype k = 0; k < o.size(); ++k)
                if (o.at(k).isTag() && o.at(k).tag() == QCborTag(40111))
                    o[k] = tree(o.at(k).taggedValue().toByteArray());
                else if (o.at(k).isByteArray() && o.at(k).toByteArray().startsWith("\xbf\x69$archiver"))
                    o[k] = tree(o.at(k).toByteArray()); // the tag colour's numbers
            objects[i] = o;
        }
        m.insert(QStringLiteral("$objects"), objects);
        return QCborValue(m);
    };
    const QByteArray was = older.readAll(), is = now.readAll();
    // Once the checksums are gone, the new file has exactly the older file's size.
    EXPECT_EQ(without_checks(is).size(), was.size());
    // Compared as trees, the two files match at every depth.
    EXPECT_EQ(tree(is).toCbor(), tree(was).toCbor());
    const QList<Run_task_obj_ptr> want = older_project_tasks();
    const auto& got = load.root->Save_Run_task_list;
    ASSERT_EQ(got.size(), want.size());
    for (qsizetype i = 0; i < got.size(); ++i) {
        const My_video_subORC& a = *got[i]->out_subORC;
        const My_video_subORC& b = *want[i]->out_Ex;
        // Every saved field must equal what older_project_tasks builds, so reading the older file
        // gives exactly that project.
        EXPECT_EQ(got[i]->raw_url, want[i]->in_file_obj);
        EXPECT_EQ(got[i]->state, want[i]->state_obj);
        EXPECT_EQ(got[i]->bookmarkData, want[i]->bookmarkData);
        EXPECT_EQ(a.frameNumber_orc(), b.frameNumber_orc());
        EXPECT_EQ(a.cropRect(), b.cropRect());
        EXPECT_EQ(a.status(), b.status());
        EXPECT_EQ(a.out_info_str(), b.out_info_str());
        EXPECT_EQ(a.timeRange().has_value(), b.timeRange().has_value());
        EXPECT_EQ(a.tagColor().has_value(), b.tagColor().has_value());
        const my_sub_list_t fa = a.sub_list(), fb = b.sub_list();
        ASSERT_EQ(fa.size(), fb.size());
        for (qsizetype k = 0; k < fa.size(); ++k) {
            EXPECT_TRUE(fa[k]->time.same_as(fb[k]->time));
            EXPECT_EQ(fa[k]->text_list, fb[k]->text_list);
        }
        const auto ia = a.my_sub_ok_list(), ib = b.my_sub_ok_list();
        ASSERT_EQ(ia.has_value(), ib.has_value());
        if (!ia)
            continue;
        ASSERT_EQ(ia->size(), ib->size());
        for (qsizetype k = 0; k < ia->size(); ++k) {
            EXPECT_EQ((*ia)[k]->text, (*ib)[k]->text);
            ASSERT_EQ((*ia)[k]->my_sub_list.size(), (*ib)[k]->my_sub_list.size());
            if (!(*ia)[k]->my_sub_list.isEmpty()) {
                // An item's first frame must be the same object as the job frame at 3k.
                EXPECT_EQ((*ia)[k]->my_sub_list.first(), fa[k * 3]) << "an item's frames are the job's frames";
            }
        }
    }
}

TEST_F(ProjectFile, DamageIsFoundAndListed)
{
    QList<Run_task_obj_ptr> tasks = older_project_tasks();
    for (int t = 0; t < 3; ++t) {
        // fill_job replaces each job's results, so every job holds 4 items of 2 frames, 8 frames
        // in all, and carries its own marker text.
        fill_job(*tasks[t]->out_Ex, 4, 2);
        tasks[t]->out_Ex->set_out_info_str(QString("marker of job %1").arg(t));
    }
    Save_all_task_obj root;
    ASSERT_TRUE(save_project_file(root, tasks, project_url()));
    QFile f(project_url().toLocalFile());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray saved = f.readAll();
    f.close();
    {
        // The unflipped file must load whole, so each damaged row below tests only its one flipped
        // bit.
        const ProjectLoad load = load_project_file(project_url());
        ASSERT_EQ(load.outcome, ProjectLoad::Outcome::loaded);
        EXPECT_FALSE(load.damaged) << load.unreadable_parts.join("; ").toStdString();
    }
    // Flips the lowest bit of the second byte of the first place where the text occurs, which
    // changes that text without moving anything else in the file.
    auto flipped = [&](const QByteArray& text) {
        const qsizetype at = saved.indexOf(text);
        EXPECT_GE(at, 0) << text.toStdString();
        QByteArray b = saved;
        b[at + 1] = char(b[at + 1] ^ 0x01);
        return b;
    };
    struct Row {
        const char* what;
        QByteArray bytes;
        int tasks;             // read back
        int lines;             // of what could not be read
        int unreadable_job;    // the task (from 1) whose job could not be read, 0 for none
    } rows[] = {
        // Read without checksums, this gave an empty project.
        {"a bit of the task list's key", flipped("Save_Run_task_list"), 0, 2, 0},
        {"a bit in the second job", flipped("marker of job 1"), 3, 2, 2},
        {"a bit of a media path", flipped("video%202.mp4"), 3, 2, 0},
    };
    for (const Row& row : rows) {
        const QString path = kivtest::write_file("damaged.kivocr", row.bytes);
        const ProjectLoad load = load_project_file(QUrl::fromLocalFile(path));
        ASSERT_EQ(load.outcome, ProjectLoad::Outcome::loaded) << row.what;
        EXPECT_TRUE(load.damaged) << row.what;
        EXPECT_EQ(load.root->Save_Run_task_list.size(), row.tasks) << row.what;
        EXPECT_EQ(load.unreadable_parts.size(), row.lines) << row.what << ": " << load.unreadable_parts.join("; ").toStdString();
        for (qsizetype t = 0; t < load.root->Save_Run_task_list.size(); ++t) {
            // unreadable_job counts from 1 while t counts from 0, so task t is the lost one when t
            // + 1 equals it.
            const bool lost = t + 1 == row.unreadable_job;
            EXPECT_EQ(load.root->Save_Run_task_list[t]->job_unreadable, lost) << row.what << " task " << t + 1;
            // Intact jobs keep their 8 frames; the lost job comes back with none.
            EXPECT_EQ(load.root->Save_Run_task_list[t]->out_subORC->sub_list().size(), lost ? 0 : 8) << row.what;
        }
        if (row.unreadable_job) {
            // The report names the lost job's media, which is task 1's "video 1.mp4".
            EXPECT_TRUE(load.unreadable_parts.join('\n').contains("video 1.mp4")) << row.what;
        }
    }
    // Whatever single bit is flipped, the file is never read as whole (one
    // task: read without threads).
    ASSERT_TRUE(save_project_file(root, {tasks[1]}, project_url()));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray one = f.readAll();
    f.close();
    for (qsizetype at = 0; at < one.size(); ++at) {
        QByteArray b = one;
        // Each byte gets one bit flipped, chosen by its offset. For example, byte 10 gets bit 2.
        // Every bit position is thus tried across the file.
        b[at] = char(b[at] ^ (1 << (at % 8)));
        const QString path = kivtest::write_file("flipped.kivocr", b);
        const ProjectLoad load = load_project_file(QUrl::fromLocalFile(path));
        // Each flip must end either unreadable or flagged as damaged; none may be read as whole.
        ASSERT_TRUE(load.outcome == ProjectLoad::Outcome::unreadable || load.damaged) << "bit " << at % 8 << " of byte " << at;
    }
}

TEST_F(ProjectFile, CutOrOverwrittenProjectsOpenTheTasksThatCanBeRead)
{
    // Twelve tasks whose jobs each hold their own checksum.
    const QString path = own_video("clip.mp4");
    QList<Run_task_obj_ptr> tasks;
    for (int t = 0; t < 12; ++t) {
        auto task = task_from_url(QUrl::fromLocalFile(path));
        // Each job gets 60 items of 4 frames, 240 frames in all, and its own marker.
        fill_job(*task->out_Ex, 60, 4);
        task->out_Ex->set_out_info_str(QString("marker of job %1").arg(t));
        tasks.append(task);
    }
    Save_all_task_obj root;
    ASSERT_TRUE(save_project_file(root, tasks, project_url()));
    const QByteArray saved = file_bytes(project_url().toLocalFile());
    const qsizetype n = saved.size();
    const auto zeroed = [&](qsizetype at) {
        QByteArray b = saved;
        // Overwrites 4096 bytes with zeros from `at` onwards. At n - 6000 the block still ends
        // inside the file.
        b.replace(at, 4096, QByteArray(4096, '\0'));
        return b;
    };
    const struct Row {
        const char* what;
        QByteArray bytes;
        int at_least; // tasks read back
    } rows[] = {
        {"cut to 60 %", saved.left(n * 6 / 10), 5},
        {"a 4 KB block zeroed at a quarter", zeroed(n / 4), 10},
        {"a 4 KB block zeroed in the middle", zeroed(n / 2), 10},
        {"a 4 KB block zeroed near the end", zeroed(n - 6000), 10},
        {"the last byte gone", saved.left(n - 1), 12},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const QString damaged = kivtest::write_file("damaged.kivocr", row.bytes);
        const ProjectLoad load = load_project_file(QUrl::fromLocalFile(damaged));
        ASSERT_EQ(load.outcome, ProjectLoad::Outcome::loaded) << load.error.toStdString();
        EXPECT_TRUE(load.damaged);
        EXPECT_FALSE(load.unreadable_parts.isEmpty());
        const auto& list = load.root->Save_Run_task_list;
        EXPECT_GE(list.size(), row.at_least);
        int last = -1;
        int whole = 0;
        for (const Save_Run_task_obj_ptr& e : list) {
            if (e->job_unreadable)
                continue;
            ++whole;
            const QString marker = e->out_subORC->out_info_str();
            ASSERT_TRUE(marker.startsWith("marker of job ")) << marker.toStdString();
            // "marker of job " is 14 characters long, so mid(14) is the job's number.
            const int t = marker.mid(14).toInt();
            // The readable jobs must come back in increasing order, with none repeated or swapped.
            EXPECT_GT(t, last) << "in the saved order";
            last = t;
            EXPECT_EQ(e->out_subORC->sub_list().size(), 240);
            EXPECT_EQ(e->raw_url, QUrl::fromLocalFile(path));
        }
        EXPECT_GE(whole, row.at_least);
        // The tasks open with their media.
        const auto restored = restore_task_list(*load.root);
        ASSERT_FALSE(restored.isEmpty());
        // The first restored task must find its media again at the saved path.
        EXPECT_EQ(restored.first()->in_path, path);
        EXPECT_TRUE(restored.first()->is_have_rawfile);
    }
    // Bytes that never were a project still open nothing.
    EXPECT_EQ(load_project_data(QByteArray(4096, 'x')).outcome, ProjectLoad::Outcome::unreadable);
    EXPECT_EQ(load_project_data(saved.left(40)).outcome, ProjectLoad::Outcome::unreadable);
}

TEST_F(ProjectFile, DamagedOriginalIsKeptBeside)
{
    const QString dir = kivtest::scratch_dir();
    const QString path = kivtest::write_file("my project.kivocr", "damaged bytes");
    const QUrl url = QUrl::fromLocalFile(path);
    // Kept once however often the same bytes are opened; other bytes get a copy of their own.
    const struct {
        QByteArray bytes;
        const char* copy;
    } rows[] = {
        {"damaged bytes", "my project (damaged).kivocr"},
        {"damaged bytes", "my project (damaged).kivocr"},
        {"damaged other bytes", "my project (damaged 2).kivocr"},
        {"damaged bytes", "my project (damaged).kivocr"},
        {"damaged", "my project (damaged 3).kivocr"},
    };
    for (const auto& row : rows) {
        kivtest::write_file("my project.kivocr", row.bytes);
        const auto copy = keep_damaged_original(url);
        ASSERT_TRUE(copy);
        EXPECT_EQ(QFileInfo(*copy).fileName(), row.copy);
        QFile c(*copy);
        ASSERT_TRUE(c.open(QIODevice::ReadOnly));
        // Each copy holds exactly the bytes that were on disk when it was made.
        EXPECT_EQ(c.readAll(), row.bytes);
    }
    EXPECT_EQ(QDir(dir).entryList({"my project (damaged*"}).size(), 3);
    QString why;
    // A missing original gives no copy and fills in the reason.
    EXPECT_FALSE(keep_damaged_original(QUrl::fromLocalFile(dir + "/gone.kivocr"), &why));
    EXPECT_FALSE(why.isEmpty());
}

TEST_F(ProjectFile, FilesReferringToFarMoreThanTheyHoldAreRefused)
{
    for (const int entries : {1, 24}) {
        const QByteArray bytes = amplifying_project(entries);
        const QString path = kivtest::write_file("amplifying.kivocr", bytes);
        const ProjectLoad load = load_project_file(QUrl::fromLocalFile(path));
        // Both the single-listing file and the one listing its job 24 times are refused, with an
        // error and no tasks.
        EXPECT_EQ(load.outcome, ProjectLoad::Outcome::unreadable) << entries << " entries, " << bytes.size() << " bytes";
        EXPECT_FALSE(load.error.isEmpty());
        EXPECT_TRUE(load.root->Save_Run_task_list.isEmpty());
    }
    // The file of 180 entries (6.5 KB) is kept as a seed of the project fuzzer.
    const QByteArray kept = amplifying_project(180);
    QFile seed(seed_dir() + "/amplifying_runs.kivocr");
    // When the seed is missing, the failure message writes the expected bytes to the scratch
    // folder and says where they belong.
    ASSERT_TRUE(seed.open(QIODevice::ReadOnly)) << "write " << kivtest::write_file("amplifying_runs.kivocr", kept).toStdString()
                                                << " to " << seed.fileName().toStdString();
    // The seed must stay identical to what the builder makes now.
    EXPECT_EQ(seed.readAll(), kept);
    const ProjectLoad load = load_project_file(QUrl::fromLocalFile(seed.fileName()));
    EXPECT_EQ(load.outcome, ProjectLoad::Outcome::unreadable);
}

TEST_F(ProjectFile, NoFileLoadsToMoreThanTwentyTimesItsSize)
{
    // An 8 MB crafted file of the older form; and, for comparison, a real
    // project of about the same size.
    const QByteArray crafted = item_copying_project(8 << 20, 4);
    const QString crafted_path = kivtest::write_file("item_copying.kivocr", crafted);
    const QByteArray reserving = room_reserving_project(8 << 20);
    const QString reserving_path = kivtest::write_file("room_reserving.kivocr", reserving);
    auto task = task_from_url(QUrl::fromLocalFile(own_video("real.mp4")));
    // 16,000 items of 25 frames give 400,000 frames, a real project of more than 4 MB to compare
    // the crafted ones against.
    fill_job(*task->out_Ex, 16000, 25);
    Save_all_task_obj root;
    ASSERT_TRUE(save_project_file(root, {task}, project_url()));
    // The task and the root's list are released, so their memory does not count against the loads
    // measured below.
    task.reset();
    root.Save_Run_task_list.clear();
    const qint64 real_size = QFileInfo(project_url().toLocalFile()).size();
    ASSERT_GT(real_size, 4 << 20);

    const struct Row {
        const char* name;
        QString path;
        qint64 size;
        bool must_load;
    } rows[] = {
        {"real project", project_url().toLocalFile(), real_size, true},
        {"crafted: items made anew in every job", crafted_path, crafted.size(), false},
        {"crafted: room set aside in every job", reserving_path, reserving.size(), false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        if (!reset_peak_memory())
            GTEST_SKIP() << "the peak memory cannot be measured here";
        const qint64 before = resident_memory();
        const ProjectLoad load = load_project_file(QUrl::fromLocalFile(r.path));
        // taken is the peak above what was resident before the load, that is, the most the load
        // held at once.
        const qint64 taken = peak_memory() - before;
        std::printf("%s: %lld bytes loaded to %lld bytes (%.1f times), %s\n", r.name, (long long)r.size, (long long)taken,
                    double(taken) / double(r.size), load.ok() ? "loaded" : "refused");
        // Every file, crafted or real, must stay within twenty times its size. The crafted ones
        // may be refused, but the real one must load whole.
        EXPECT_LE(taken, 20 * r.size);
        if (r.must_load) {
            EXPECT_EQ(load.outcome, ProjectLoad::Outcome::loaded) << load.error.toStdString();
            EXPECT_FALSE(load.damaged);
        }
    }
}

namespace {

int thread_count()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // Reads the "Threads:" line of /proc/self/status, and gives -1 where it cannot be read.
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("Threads:"))
            return line.mid(8).trimmed().toInt();
    return -1;
}

// The most threads the process runs at once while `work` runs.
int most_threads_during(const std::function<void()>& work)
{
    std::atomic<bool> done{false};
    std::atomic<int> most{0};
    // The sampler polls about every 200 µs, so very short-lived threads can go unseen. Its own
    // thread is among those counted. Only the sampler writes `most`, so reading and then storing
    // the maximum cannot lose an update.
    std::thread sampler([&] {
        while (!done.load()) {
            most.store(std::max(most.load(), thread_count()));
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    work();
    // done is set only after work returns, so the sampler covers the whole of it before join.
    done.store(true);
    sampler.join();
    return most.load();
}

} // namespace

TEST_F(ProjectFile, SavingAndLoadingUseOnlyTheProcessorsTheProcessMayUse)
{
    // As under "taskset -c 0,1": two processors of the machine's.
    cpu_set_t all;
    CPU_ZERO(&all);
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    // With fewer than three processors, limiting the process to two would not differ from the
    // machine.
    if (CPU_COUNT(&all) < 3)
        GTEST_SKIP() << "needs a machine of three processors or more";
    cpu_set_t two;
    CPU_ZERO(&two);
    // Takes the first two processors the process may use, in ascending order.
    for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < 2; ++cpu)
        if (CPU_ISSET(cpu, &all)) {
            CPU_SET(cpu, &two);
            ++taken;
        }
    ASSERT_EQ(sched_setaffinity(0, sizeof two, &two), 0);
    // The guard gives the process its full set of processors back when the test ends, even after a
    // failed ASSERT.
    const auto restore = qScopeGuard([&] { sched_setaffinity(0, sizeof all, &all); });

    const QString path = own_video("many.mp4");
    QList<Run_task_obj_ptr> tasks;
    for (int t = 0; t < 24; ++t) {
        auto task = task_from_url(QUrl::fromLocalFile(path));
        fill_job(*task->out_Ex, 200, 4);
        tasks.append(task);
    }
    // Adds one for the sampler thread, which runs during each measurement.
    const int before = thread_count() + 1; // and the sampler
    Save_all_task_obj root;
    const int saving = most_threads_during([&] { ASSERT_TRUE(save_project_file(root, tasks, project_url())); });
    // Saving may start at most two threads beyond those already running, matching the two
    // processors allowed.
    EXPECT_LE(saving - before, 2) << "threads encoding ahead";
    const int loading = most_threads_during([&] { EXPECT_EQ(load_project_file(project_url()).root->Save_Run_task_list.size(), 24); });
    EXPECT_LE(loading - before, 2) << "threads reading jobs";
    EXPECT_EQ(usable_processors(), 2);
    // The processor count follows the affinity mask, not the machine, and two processors give the
    // recognizer one thread.
    EXPECT_EQ(WhisperContext::thread_count(usable_processors()), 1);
}

TEST_F(ProjectFile, FuzzSeedsReadAsTheirNamesSay)
{
    // Saved projects, damaged ones and crafted ones.
    const QStringList seeds = QDir(seed_dir()).entryList({"*.kivocr"}, QDir::Files);
    // The test expects at least five seeds: saved projects, damaged ones and crafted ones.
    ASSERT_GE(seeds.size(), 5);
    for (const QString& name : seeds) {
        const ProjectLoad load = load_project_file(QUrl::fromLocalFile(seed_dir() + "/" + name));
        if (name.startsWith("amplifying")) {
            EXPECT_EQ(load.outcome, ProjectLoad::Outcome::unreadable) << name.toStdString();
            continue;
        }
        EXPECT_EQ(load.outcome, ProjectLoad::Outcome::loaded) << name.toStdString();
        // A seed is expected to be damaged exactly when its name starts with "damaged". Every
        // loaded seed must have tasks.
        EXPECT_EQ(load.damaged, name.startsWith("damaged")) << name.toStdString();
        EXPECT_FALSE(load.root->Save_Run_task_list.isEmpty()) << name.toStdString();
    }
}

TEST_F(ProjectFile, MissingFileIsUnreadableNotEmpty)
{
    const ProjectLoad load = load_project_file(QUrl::fromLocalFile(kivtest::scratch_dir() + "/none.kivocr"));
    // A missing file is unreadable and not empty, yet its root is still present with no tasks.
    EXPECT_EQ(load.outcome, ProjectLoad::Outcome::unreadable);
    EXPECT_FALSE(load.ok());
    EXPECT_TRUE(load.root && load.root->Save_Run_task_list.isEmpty());
    // A URL that is not a local file is unreadable too.
    EXPECT_EQ(load_project_file(QUrl("https://example.com/p.kivocr")).outcome, ProjectLoad::Outcome::unreadable);
}

TEST_F(ProjectFile, NoTasksSavesAnEmptyProject)
{
    auto task = task_from_url(QUrl::fromLocalFile(own_video("deleted.mp4")));
    Save_all_task_obj root;
    ASSERT_TRUE(save_project_file(root, {task}, project_url()));
    ASSERT_EQ(reopen(project_url()).size(), 1);
    // The last task deleted: the file must not bring it back.
    ASSERT_TRUE(save_project_file(root, {}, project_url()));
    // The save also empties the root's own list.
    EXPECT_TRUE(root.Save_Run_task_list.isEmpty());
    EXPECT_TRUE(reopen(project_url()).isEmpty());
}

namespace {

// Writes of more than `bytes` bytes to any one file fail (EFBIG, "File too
// large") while it lives, as a full disk makes them fail; the signal such a
// write raises is ignored meanwhile.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        // The signal is ignored before the limit is lowered, since SIGXFSZ by default ends the
        // process. With it ignored, a write past the limit fails with EFBIG instead.
        getrlimit(RLIMIT_FSIZE, &old_);
        old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lower = old_;
        // Only the soft limit is lowered and the hard limit is kept, so the destructor can raise
        // it back without privileges.
        lower.rlim_cur = bytes;
        ok_ = setrlimit(RLIMIT_FSIZE, &lower) == 0;
    }
    ~FileSizeLimit()
    {
        // Restores the limit first and the signal action after it, so no write between them can
        // end the process.
        setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, old_handler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    bool ok() const { return ok_; }

private:
    rlimit old_{};
    void (*old_handler_)(int) = nullptr;
    bool ok_ = false;
};

// A small memory file system mounted over a folder while it lives (root only).
class SmallDisk {
public:
    SmallDisk(const QString& dir, int kilobytes) : dir_(dir)
    {
        QDir().mkpath(dir);
        const QByteArray options = QByteArray("size=") + QByteArray::number(kilobytes) + "k";
        // Mounting tmpfs needs privileges. When it fails, mounted_ stays false and the destructor
        // leaves the folder alone.
        mounted_ = ::mount("tmpfs", QFile::encodeName(dir).constData(), "tmpfs", 0, options.constData()) == 0;
    }
    ~SmallDisk()
    {
        // MNT_DETACH detaches the mount even if a file in it is still open.
        if (mounted_)
            ::umount2(QFile::encodeName(dir_).constData(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    bool mounted() const { return mounted_; }
    qint64 free_bytes() const
    {
        struct statvfs s {};
        // Gives the bytes that a process without privileges can still write, f_bavail blocks of
        // f_frsize each, or -1 when statvfs fails.
        return ::statvfs(QFile::encodeName(dir_).constData(), &s) == 0 ? qint64(s.f_bavail) * qint64(s.f_frsize) : -1;
    }

private:
    QString dir_;
    bool mounted_ = false;
};

// The one outcome a save may have when the disk fills: either it says so and
// the old project is there as it was, with no temporary file beside it, or it
// says saved and the new project is there whole.
void expect_saved_whole_or_old_kept(const QString& path, const QByteArray& before, bool saved, const QString& error,
                                    int expected_tasks, const std::string& where)
{
    // Checks the two allowed results: either the save says it succeeded and the file loads whole
    // with the expected tasks, or it fails with an error and the old bytes are untouched.
    const QByteArray now = file_bytes(path);
    if (saved) {
        const ProjectLoad load = load_project_file(QUrl::fromLocalFile(path));
        EXPECT_EQ(load.outcome, ProjectLoad::Outcome::loaded) << where << ": said saved, left " << now.size() << " bytes";
        EXPECT_FALSE(load.damaged) << where;
        EXPECT_EQ(load.root->Save_Run_task_list.size(), expected_tasks) << where;
    } else {
        EXPECT_EQ(now, before) << where << ": the old project is untouched";
        EXPECT_FALSE(error.isEmpty()) << where;
    }
    const QFileInfo info(path);
    // Lists every file, hidden ones included, whose name contains the project's name. Only the
    // project itself may be there.
    const QStringList left = info.dir().entryList({"*" + info.fileName() + "*"}, QDir::Files | QDir::Hidden);
    EXPECT_EQ(left, QStringList{info.fileName()}) << where << ": no temporary file is left behind";
}

} // namespace

TEST_F(ProjectFile, FailedWriteKeepsTheOldFileAtEveryFillLevel)
{
    // The file-size limit makes writes beyond it fail as a full disk does: at
    // every level from nothing to the whole new project, the save either goes
    // through whole or says why and keeps the old project.
    auto small = task_from_url(QUrl::fromLocalFile(own_video("small.mp4")));
    Save_all_task_obj root;
    ASSERT_TRUE(save_project_file(root, {small}, project_url()));
    const QString path = project_url().toLocalFile();
    const QByteArray before = file_bytes(path);

    auto big = task_from_url(QUrl::fromLocalFile(own_video("big.mp4")));
    fill_job(*big->out_Ex, 400, 8);
    const QString probe = kivtest::scratch_dir() + "/probe.kivocr";
    // A trial save elsewhere measures the new project's size, which sets the levels tried below.
    ASSERT_TRUE(save_project_file(root, {big, small}, QUrl::fromLocalFile(probe)));
    const qint64 whole = QFileInfo(probe).size();
    QFile::remove(probe);
    // The new project has to be larger than three 16 KB buffers, so the limits fall in the middle
    // of several writes.
    ASSERT_GT(whole, 3 * 16384) << "the new project spans several write buffers";

    // Besides fixed points and fractions of the size, every multiple of 4096 up to the whole size
    // is tried, together with one byte below and one above it.
    std::vector<qint64> limits = {0, 1, 100, whole / 3, whole / 2, whole - 1, whole};
    for (qint64 block = 4096; block < whole + 4096; block += 4096)
        for (qint64 d : {-1, 0, 1})
            limits.push_back(block + d);
    int failed = 0;
    for (const qint64 limit : limits) {
        const std::string where = "limit " + std::to_string(limit) + " of " + std::to_string(whole);
        QString error;
        bool saved = false;
        {
            // The cap lives only inside this block, so the checks and the restoring save below run
            // without it.
            FileSizeLimit cap(rlim_t(std::max<qint64>(limit, 0)));
            ASSERT_TRUE(cap.ok());
            saved = save_project_file(root, {big, small}, project_url(), &error);
        }
        // Every limit below the project's size must fail, with the EFBIG message as the error.
        if (limit < whole) {
            EXPECT_FALSE(saved) << where;
            EXPECT_EQ(error, QString::fromLocal8Bit(std::strerror(EFBIG))) << where;
        }
        failed += saved ? 0 : 1;
        // When the save succeeded, the empty `before` is not used, since that branch only loads
        // the new file.
        expect_saved_whole_or_old_kept(path, saved ? QByteArray() : before, saved, error, 2, where);
        if (saved) {
            // Back to the old project for the next level.
            ASSERT_TRUE(save_project_file(root, {small}, project_url()));
            ASSERT_EQ(file_bytes(path), before);
        }
    }
    // More than twenty levels must actually have failed, so the check covered real failures.
    EXPECT_GT(failed, 20);
    EXPECT_EQ(reopen(project_url()).size(), 1);
}

TEST_F(ProjectFile, SaveOnANearlyFullDiskKeepsTheOldFile)
{
    // A real full disk: a small memory file system filled to a few kilobytes
    // free, at many levels.
    const QString dir = kivtest::scratch_dir() + "/disk";
    // The disk is 256 KB, and the levels go from 0 to 96 KB left free in 1536-byte steps, 65
    // levels in all.
    SmallDisk disk(dir, 256);
    if (!disk.mounted())
        GTEST_SKIP() << "no file system can be mounted here (not root)";
    const QString path = dir + "/p.kivocr";
    const QUrl url = QUrl::fromLocalFile(path);

    auto small = task_from_url(QUrl::fromLocalFile(own_video("small.mp4")));
    auto big = task_from_url(QUrl::fromLocalFile(own_video("big.mp4")));
    fill_job(*big->out_Ex, 300, 6);
    Save_all_task_obj root;
    ASSERT_TRUE(save_project_file(root, {small}, url));
    const QByteArray before = file_bytes(path);

    int failed = 0;
    int saved_count = 0;
    for (int left = 0; left <= 96 * 1024; left += 1536) {
        const std::string where = std::to_string(left) + " bytes left free";
        const QString filler = dir + "/filler";
        QFile::remove(filler);
        // The filler is written in 4 KB chunks and stops at the first short write, so the space
        // left free can be up to a chunk more than `left`.
        const qint64 fill = disk.free_bytes() - left;
        if (fill > 0) {
            QFile f(filler);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            const QByteArray chunk(4096, 'x');
            for (qint64 n = 0; n + chunk.size() <= fill; n += chunk.size())
                if (f.write(chunk) != chunk.size())
                    break;
            f.close();
        }
        QString error;
        const bool saved = save_project_file(root, {big, small}, url, &error);
        // The filler is removed right after the save, so the checks and the restoring save have
        // room.
        QFile::remove(filler);
        if (!saved) {
            ++failed;
            // A save that fails here must report ENOSPC as its error.
            EXPECT_EQ(error, QString::fromLocal8Bit(std::strerror(ENOSPC))) << where;
        } else {
            ++saved_count;
        }
        expect_saved_whole_or_old_kept(path, before, saved, error, 2, where);
        if (saved) {
            ASSERT_TRUE(save_project_file(root, {small}, url));
        }
        // Each level ends with the old project on disk, whether this level's save failed or was
        // undone.
        ASSERT_EQ(file_bytes(path), before) << where;
    }
    EXPECT_GT(failed, 10);
    // The emptiest levels must leave room for the whole project, so successful saves are checked
    // too.
    EXPECT_GT(saved_count, 0) << "the last levels leave room for the whole project";
}

TEST_F(ProjectFile, MovedOrDeletedMedia)
{
    const QString dir = kivtest::scratch_dir();
    const QString path = own_video("clip.mp4");
    auto task = task_from_url(QUrl::fromLocalFile(path));
    task->out_Ex->set_cropRect(QRectF(0, 200, 320, 40));
    fill_job(*task->out_Ex, 3, 2);
    Save_all_task_obj root;
    ASSERT_TRUE(save_project_file(root, {task}, project_url()));

    // Renamed: the bookmark finds it; the saved URL is still the old one.
    ASSERT_TRUE(QFile::rename(path, dir + "/renamed clip.mp4"));
    const ProjectLoad load = load_project_file(project_url());
    // The file still holds the URL it was saved with; only the restored task follows the bookmark
    // to the new name.
    EXPECT_EQ(load.root->Save_Run_task_list.at(0)->raw_url, QUrl::fromLocalFile(path));
    auto moved = restore_task_list(*load.root);
    ASSERT_EQ(moved.size(), 1);
    EXPECT_EQ(moved[0]->in_path, dir + "/renamed clip.mp4");
    // The task's name is the new file's base name, without the folder or the extension.
    EXPECT_EQ(moved[0]->name, "renamed clip");
    EXPECT_TRUE(moved[0]->is_have_rawfile);
    EXPECT_FALSE(moved[0]->info.isEmpty());
    EXPECT_EQ(moved[0]->out_Ex->in_assset()->local_path(), dir + "/renamed clip.mp4");
    // Saved again, the new place is stored.
    ASSERT_TRUE(save_project_file(root, moved, project_url()));
    // Saving again stores the media's new place.
    EXPECT_EQ(load_project_file(project_url()).root->Save_Run_task_list.at(0)->raw_url,
              QUrl::fromLocalFile(dir + "/renamed clip.mp4"));

    // Deleted: kept, flagged as missing, with all its saved settings and results.
    ASSERT_TRUE(QFile::remove(dir + "/renamed clip.mp4"));
    const auto gone = reopen(project_url());
    ASSERT_EQ(gone.size(), 1);
    // Once the media is deleted, the task is still restored, flagged as missing with no info or
    // thumbnail. Its crop and 3 x 2 = 6 frames remain.
    EXPECT_FALSE(gone[0]->is_have_rawfile);
    EXPECT_TRUE(gone[0]->info.isEmpty());
    EXPECT_TRUE(gone[0]->thumbnail.isNull());
    EXPECT_EQ(gone[0]->out_Ex->cropRect(), QRectF(0, 200, 320, 40));
    EXPECT_EQ(gone[0]->out_Ex->sub_list().size(), 6);
    EXPECT_TRUE(gone[0]->bookmarkData) << "the saved bookmark is kept for a later relink";
}

TEST_F(ProjectFile, UnresolvableBookmarkFallsBackToTheSavedUrl)
{
    const QString path = own_video("kept.mp4");
    auto task = task_from_url(QUrl::fromLocalFile(path));
    task->bookmarkData = QByteArray("not a bookmark at all");
    Save_all_task_obj root;
    ASSERT_TRUE(save_project_file(root, {task}, project_url()));
    const auto back = reopen(project_url());
    ASSERT_EQ(back.size(), 1);
    // An invalid bookmark gives way to the saved URL, and its bytes are saved and read back
    // unchanged.
    EXPECT_EQ(back[0]->in_path, path);
    EXPECT_TRUE(back[0]->is_have_rawfile);
    EXPECT_EQ(back[0]->bookmarkData, QByteArray("not a bookmark at all"));
}
