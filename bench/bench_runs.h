// A whole frame run of a job, timed, as the benchmarks measure it.
#pragma once

#include "recognition/My_video_subORC.h"

#include <QStringList>

#include <memory>
#include <optional>

namespace bench {

struct RunResult {
    double seconds = 0;
    qint64 status = 0;
    QString reason;
    My_sub_ok_list_t items;
    int frames = 0;
    My_video_subORC::FrameRunCounts counts;
    double cpu = 0; // CPU seconds, all threads
};

// Runs a job over the asset with these settings and waits for it to end.
// `reuse` unset: the job's default. The PP-OCR model is loaded before the
// clock starts.
RunResult frame_run(const std::shared_ptr<const MediaAsset>& asset, const QRectF& crop, int interval,
                    enumIdentification_engine engine, const QStringList& languages, std::optional<bool> reuse,
                    std::optional<MediaTimeRange> range = std::nullopt);

} // namespace bench
