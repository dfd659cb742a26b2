/*
 * Runs one frame-recognition job to completion on the calling thread and reports its wall time,
 * CPU time and results. The job is configured, given a stack delegate and started. The caller then
 * blocks on the delegate's condition variable until the completion callback fires. Only after that
 * are the job's work items awaited, the delegate detached and the results copied out.
 */
#include "bench_runs.h"

#include "bench_support.h"

#include "recognition/zokSleepDelegate.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace bench {

namespace {

using Clock = std::chrono::steady_clock;

// Only completion matters here. done is set under the mutex so the waiting thread cannot miss it.
struct WaitDelegate : zokSleepDelegate {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    void refresh_task_rows() override {}
    void task_did_progress() override {}
    void task_did_complete(const std::optional<QUrl>&) override
    {
        std::lock_guard lock(m);
        done = true;
        cv.notify_all();
    }
};

} // namespace

RunResult frame_run(const std::shared_ptr<const MediaAsset>& asset, const QRectF& crop, int interval,
                    enumIdentification_engine engine, const QStringList& languages, std::optional<bool> reuse,
                    std::optional<MediaTimeRange> range)
{
    auto job = My_video_subORC::init_url(asset);
    if (reuse)
        job->set_reuse_unchanged_frames(*reuse);
    if (range)
        job->set_timeRange(range);
    job->engine_type_obj().selected_engine = engine;
    job->set_Identification_engine(qint64(engine));
    job->set_recognitionLanguages(languages);
    job->set_cropRect(crop);
    job->set_frameNumber_orc(interval);
    if (engine == enumIdentification_engine::pp_OCRCPP)
        job->ensure_pagixOCRAdapter(); // model loading is not part of the run's time
    WaitDelegate d;
    job->set_delegate(&d);
    const auto t0 = Clock::now();
    const double cpu0 = cpu_seconds();
    RunResult r;
    if (!job->start_run()) {
        r.reason = "run refused";
        return r;
    }
    {
        std::unique_lock lock(d.m);
        // The predicate covers spurious wakeups and a completion that arrives before the wait
        // begins.
        d.cv.wait(lock, [&] { return d.done; });
    }
    r.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    r.cpu = cpu_seconds() - cpu0;
    job->group().wait(); // the run's work items have ended and let go of the job
    // The job must stop pointing at d before d, a local, is destroyed.
    job->set_delegate(nullptr);
    r.status = job->status();
    r.reason = job->out_info_str();
    r.items = job->my_sub_ok_list().value_or(My_sub_ok_list_t{});
    r.frames = int(job->sub_list().size());
    r.counts = job->frame_run_counts();
    return r;
}

} // namespace bench
