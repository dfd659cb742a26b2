// A job never calls into a delegate that has gone: a delegate that closes its
// handle waits for a report in flight on the job's queue, and no report
// reaches it afterwards. Real frame runs on an ffmpeg-made video.
#include "recognition/My_video_subORC.h"
#include "recognition/zokSleepDelegate.h"

#include "test_media.h"

#include <gtest/gtest.h>

#include <QUrl>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

using namespace std::chrono_literals;

namespace {

QString long_video()
{
    return kivtest::make_media("delegate_long.mp4", {"-f", "lavfi", "-i", "color=black:size=64x48:rate=25",
                                                     "-frames:v", "400", "-c:v", "libx264", "-pix_fmt", "yuv420p"});
}

// What the test sees of a delegate after it is gone.
struct Trace {
    std::mutex m;
    std::condition_variable cv;
    bool entered = false;     // the first progress report is inside the delegate
    bool left = false;        // ... and has returned
    bool destroyed = false;   // the delegate's destructor has returned
    bool left_before_destroyed = false;
    std::atomic<int> calls_after_destroyed{0};
};

// Its first progress report stays inside for a while, touching its members
// when it comes out, as a window's reaction does.
struct SlowDelegate : zokSleepDelegate {
    explicit SlowDelegate(std::shared_ptr<Trace> t) : trace(std::move(t)) {}
    ~SlowDelegate() override
    {
        close_delegate_handle();
        std::lock_guard lock(trace->m);
        trace->left_before_destroyed = trace->left;
        trace->destroyed = true;
    }
    void refresh_task_rows() override { note(); }
    void task_did_progress() override
    {
        note();
        bool first = false;
        {
            std::lock_guard lock(trace->m);
            first = !trace->entered;
            trace->entered = true;
            trace->cv.notify_all();
        }
        if (!first)
            return;
        std::this_thread::sleep_for(300ms);
        reports.push_back(1); // a member, still whole
        std::lock_guard lock(trace->m);
        trace->left = true;
    }
    void task_did_complete(const std::optional<QUrl>&) override { note(); }
    void note()
    {
        std::lock_guard lock(trace->m);
        if (trace->destroyed)
            ++trace->calls_after_destroyed;
    }
    std::shared_ptr<Trace> trace;
    std::vector<int> reports;
};

TEST(JobDelegate, ClosingWaitsForTheReportInFlightAndNoReportFollows)
{
    const QString video = long_video();
    ASSERT_FALSE(video.isEmpty());
    auto job = My_video_subORC::init_url(MediaAsset::open(QUrl::fromLocalFile(video)));
    job->set_frameNumber_orc(1);
    job->set_recognitionLanguages({"en-US"});
    auto trace = std::make_shared<Trace>();
    auto delegate = std::make_unique<SlowDelegate>(trace);
    job->set_delegate(delegate.get());
    ASSERT_TRUE(job->start_run());
    {
        std::unique_lock lock(trace->m);
        ASSERT_TRUE(trace->cv.wait_for(lock, 60s, [&] { return trace->entered; }));
    }
    delegate.reset(); // while the first report is still inside
    EXPECT_TRUE(trace->left_before_destroyed);
    EXPECT_EQ(job->delegate(), nullptr);
    job->cancel_run();
    for (int i = 0; i < 600 && job->is_run_in_flight(); ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(job->is_run_in_flight());
    EXPECT_EQ(trace->calls_after_destroyed.load(), 0);
}

// A delegate that goes away inside its own report (on the job's thread) does
// not wait for itself.
struct SelfClosingDelegate : zokSleepDelegate {
    void refresh_task_rows() override {}
    void task_did_progress() override {}
    void task_did_complete(const std::optional<QUrl>&) override
    {
        close_delegate_handle();
        closed = true;
    }
    std::atomic<bool> closed{false};
};

TEST(JobDelegate, ADelegateMayCloseFromInsideItsOwnReport)
{
    auto job = My_video_subORC::init_url(MediaAsset::open(QUrl::fromLocalFile(long_video())));
    job->set_frameNumber_orc(50);
    job->set_recognitionLanguages({"en-US"});
    SelfClosingDelegate d;
    job->set_delegate(&d);
    ASSERT_TRUE(job->start_run());
    for (int i = 0; i < 6000 && !d.closed; ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(d.closed.load());
    EXPECT_EQ(job->delegate(), nullptr);
}

} // namespace
