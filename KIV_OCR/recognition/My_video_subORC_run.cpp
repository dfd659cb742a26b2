// The runs of a recognition job: the frame run (decode, sample every n-th
// frame inside the time range, recognise) and the speech run (audio to PCM,
// whisper.cpp), and how a run ends.
//
// The frame run reads frames on the job's queue and recognises the sampled
// ones on the recognition worker threads, a bounded number at a time; results
// are put back in frame order before they reach the job, so the frame results
// are exactly those of recognising one frame after the other. A stop or a
// failure takes effect at a frame: the results of every earlier sampled frame
// are kept, none of a later one.
#include "recognition/My_video_subORC.h"

#include "platform/frame_reader.h"
#include "platform/text_recognizer.h"
#include "recognition/FileToWav.h"
#include "recognition/MyWhisperObj.h"
#include "recognition/PagixOCRAdapter.h"
#include "recognition/frame_reuse.h"
#include "recognition/merge_frames.h"
#include "recognition/ordered_frames.h"
#include "recognition/progress_throttle.h"
#include "recognition/recognition_workers.h"
#include "recognition/speech_alerts.h"
#include "recognition/srt_output.h"

#include <Pagix/PagixOCRWrapper.h>

#include <QCoreApplication>
#include <QDebug>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <deque>
#include <functional>
#include <thread>

namespace {

void log_line(const QString& s)
{
    std::fprintf(stdout, "%s\n", s.toUtf8().constData());
    std::fflush(stdout);
}

QString localized(const char* text) { return QCoreApplication::translate("Localizable", text); }

// The run's progress at a frame time: the fraction of the range passed,
// negative before its start, at most 1. A range without duration counts as
// passed from its start on.
float progress_at(const MediaTime& t, const MediaTimeRange& range)
{
    const double x = (t - range.start).seconds();
    const double d = range.duration.seconds();
    double p = (d > 0 && std::isfinite(d)) ? x / d : (x < 0 ? -1.0 : 1.0);
    if (!std::isfinite(p))
        p = x < 0 ? -1.0 : 1.0;
    return float(std::min(p, 1.0));
}

// "a; b", leaving out empty parts.
QString joined_reason(const QString& a, const QString& b)
{
    return a.isEmpty() ? b : b.isEmpty() ? a : a + QStringLiteral("; ") + b;
}

QString seconds_text(const MediaTime& t) { return QString::number(t.seconds(), 'f', 3); }

// What the reason text says of damaged packets the reader skipped inside the range.
QString skipped_packets_note(const FrameReader::LostPackets& lost)
{
    if (lost.count == 0)
        return {};
    if (lost.count == 1)
        return QStringLiteral("1 damaged packet skipped at %1 s").arg(seconds_text(lost.first));
    return QStringLiteral("%1 damaged packets skipped, the first at %2 s").arg(lost.count).arg(seconds_text(lost.first));
}

} // namespace

bool My_video_subORC::start_run()
{
    bool idle = false;
    if (!run_in_flight_.compare_exchange_strong(idle, true))
        return false;
    const quint64 generation = ++run_generation_;
    // A stop request belongs to the run it was made for.
    is_cancelled_.store(false);
    set_my_sub_ok_list(My_sub_ok_list_t{});
    set_sub_list({});
    const enumIdentification_engine engine = engine_type_obj().selected_engine;
    // Running from here on (the run body sets it again), so that the progress
    // ticker never sees the previous run's final status.
    set_status(status_exporting);
    auto self = shared_from_this();
    queue().async([self, engine] { self->run_body(engine); }, group_);
    if (engine == enumIdentification_engine::whisperCPP)
        queue().async([self, generation] { self->progress_ticker(generation); }, group_);
    return true;
}

void My_video_subORC::cancel_run()
{
    is_cancelled_.store(true);
    if (MyWhisperObj* w = whisperCPP_obj())
        w->stop_transcription(is_cancelled_);
}

void My_video_subORC::run_body(enumIdentification_engine engine)
{
    set_status(status_exporting);
    try {
        if (engine == enumIdentification_engine::whisperCPP)
            run_whisper();
        else
            run_ocr(engine);
    } catch (const std::exception& e) {
        set_status(status_failed);
        set_out_info_str(QString::fromUtf8(e.what()));
    } catch (...) {
        set_status(status_failed);
        set_out_info_str(QStringLiteral("recognition failed"));
    }
    if (status() == status_exporting) { // every path settles the status; this is a safety net
        set_status(is_cancelled() ? status_cancelled : status_failed);
        qWarning() << "run ended without a final status";
    }
    // Cleared before the report, so that the receiver may start the job again.
    run_in_flight_.store(false);
    report_task_did_complete();
}

void My_video_subORC::progress_ticker(quint64 generation)
{
    const auto running = [&] { return run_generation_.load() == generation && status() == status_exporting; };
    for (;;) {
        // One second, ending early when the run is over.
        for (int i = 0; i < 20; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (i > 0 && !running())
                return;
        }
        if (!running())
            return;
        set_out_progress(out_progress() + 0.0001f);
        if (!(out_progress() < 0.9f) || !running())
            return;
    }
}

std::shared_ptr<PagixOCRAdapter> My_video_subORC::ensure_pagixOCRAdapter()
{
    std::lock_guard lock(adapter_mutex_);
    if (auto a = pagixOCRAdapter()) {
        a->refresh(); // replaced model files are loaded anew
        return a;
    }
    auto a = std::make_shared<PagixOCRAdapter>();
    a->load_selected_model();
    set_pagixOCRAdapter(a);
    return a;
}

void My_video_subORC::vision_completion(const TextRecognitionResult& result, const MediaTime& t)
{
    if (!result.ok) {
        log_line(QStringLiteral("Unable to perform the requests: ") + result.reason + QStringLiteral("."));
        return;
    }
    append_sub(std::make_shared<const my_sub>(t, result.lines()));
}

TextRecognitionResult My_video_subORC::vision_request(const QImage& image, const MediaTime& t)
{
    TextRecognitionRequest request;
    request.recognitionLanguages = recognitionLanguages();
    request.recognitionLevel = TextRecognitionLevel::accurate;
    TextRecognitionResult result = request.perform(image);
    vision_completion(result, t);
    return result;
}

void My_video_subORC::run_ocr(enumIdentification_engine engine)
{
    const auto asset = in_assset();
    if (!asset) {
        set_status(status_failed);
        set_out_info_str(QStringLiteral("no assset obj"));
        return;
    }
    const QRectF crop = cropRect();
    if (crop.width() < 1 || crop.height() < 1) {
        set_out_info_str(localized("没有绘制裁剪区域"));
        set_status(status_failed);
        return;
    }
    set_out_progress(0.01f);
    {
        QMutexLocker lock(&mutex_);
        frame_run_counts_ = {};
    }

    const bool pp = engine == enumIdentification_engine::pp_OCRCPP;
    std::shared_ptr<PagixOCRAdapter> adapter;
    if (pp)
        adapter = ensure_pagixOCRAdapter();
    const auto reader = FrameReader::open(*asset, crop, pp ? FramePixelFormat::Planar420 : FramePixelFormat::BGRA,
                                          &is_cancelled_);
    if (reader->status() == FrameReader::Status::Failed) {
        set_status(status_failed);
        set_out_info_str(reader->error());
        return;
    }

    // A job without a range (only from a damaged project file) reads the whole file.
    const MediaTimeRange range = timeRange().value_or(MediaTimeRange{MediaTime::zero(), asset->duration()});
    const MediaTime range_end = range.end();
    const qint64 n = std::max<qint64>(1, frameNumber_orc());
    TextRecognitionRequest request;
    request.recognitionLanguages = recognitionLanguages();
    request.recognitionLevel = TextRecognitionLevel::accurate;

    enum class End { Media, Range, Cancelled, EngineFailed } end = End::Media;
    // Sampled frames are decoded ahead of the engine threads, so that a slow
    // reading does not stop the decoding: several per thread, as far as the
    // bands' pixels fit a budget.
    constexpr qint64 kAheadBytes = 128 << 20;
    const QRect band_rect = crop_pixels(crop);
    const qint64 band_bytes = std::max<qint64>(1, qint64(band_rect.width()) * band_rect.height() * (pp ? 1 : 4));
    const int workers = recognition_workers::count();
    OrderedFrames frames(int(std::clamp<qint64>(kAheadBytes / band_bytes, 2 * workers, 8 * workers)));
    // Reading one sampled frame, on a worker thread (or, rarely, on this one).
    const auto recognise = [pp, adapter, request](const VideoFrame& f) {
        FrameOutcome out;
        if (pp) {
            out.pp_lines = adapter->ocr_gray(f.luma);
            out.engine_failed = !out.pp_lines;
        } else {
            out.vision = request.perform(f.image);
        }
        return out;
    };

    // A frame whose band is, pixel for pixel, that of the last frame read
    // takes its reading (FrameReuse); the others are read.
    std::optional<FrameReuse> reuse;
    if (reuse_unchanged_frames())
        reuse.emplace();
    FrameRunCounts counts;
    // Frame results reach the job here, in frame order.
    const auto deliver = [&](FrameOutcome& out) {
        if (reuse)
            reuse->take_reading(out);
        ++(out.reused ? counts.reused : counts.recognised);
        if (out.engine_failed)
            return Delivery::stop;
        if (out.vision)
            vision_completion(*out.vision, out.time);
        else
            append_sub(std::make_shared<const my_sub>(out.time, out.pp_lines.value_or(QStringList())));
        set_log_nowtime(out.time);
        return Delivery::next;
    };
    // Hands one sampled frame to the engine or to reuse; false ends the run (engine failed).
    const auto take = [&](VideoFrame&& f) {
        if (pp) {
            // The library must still be usable. Its failure is for good, so the
            // frames before this one are delivered (up to a failed one) below.
            if (!adapter->can_recognise())
                return false;
            // A frame kept for the engine keeps only its band: the decoder's
            // whole picture is let go.
            f.luma = f.luma.copy();
            f.cb = f.cr = QImage();
        }
        const MediaTime t = f.time;
        if (reuse && reuse->same_as_last_read(pp ? f.luma : f.image)) {
            FrameOutcome out;
            out.reused = true;
            frames.submit_done(t, std::move(out));
        } else {
            frames.submit(t, [recognise, f = std::move(f)] { return recognise(f); });
        }
        return frames.drain(deliver, false);
    };

    ProgressThrottle throttle;
    const auto progress = [&](float p) {
        if (out_progress_cell().exchange(p) != p)
            note_change();
        if (throttle.due())
            report_task_did_progress();
    };

    // Pixels are asked for only of the frames the interval may select; frames
    // no other frame needs are left undecoded.
    reader->set_pixels_wanted([n](int64_t count) { return count % n == 0; });
    // Frames far before the range are not decoded; the count stays that of
    // reading from the first frame of the file.
    const std::optional<int64_t> first_count = reader->seek_near(range.start);
    for (qint64 k = first_count.value_or(0); first_count; ++k) {
        // Only frames the interval may select are cropped and converted.
        std::optional<VideoFrame> frame = reader->next(k % n == 0);
        if (!frame)
            break; // end of the media, or a read failure
        const MediaTime t = frame->time;
        progress(progress_at(t, range));
        if (is_cancelled()) {
            end = End::Cancelled;
            break;
        }
        if (range.start <= t && t <= range_end && k % n == 0 && !take(std::move(*frame))) {
            end = End::EngineFailed;
            break;
        }
        if (range_end <= t) {
            end = End::Range;
            break;
        }
    }
    // The progress of the last frame read is reported before waiting for the
    // frames still being read.
    if (throttle.flush())
        report_task_did_progress();
    if (!frames.drain(deliver, true))
        end = End::EngineFailed;
    const bool reader_failed = reader->status() == FrameReader::Status::Failed;
    reader->cancel();
    counts.decoded = reader->frames_decoded();
    {
        QMutexLocker lock(&mutex_);
        frame_run_counts_ = counts;
    }

    bool ended_early = false;
    QString note;
    switch (end) {
    case End::Cancelled:
        set_status(status_cancelled);
        break;
    case End::EngineFailed:
        adapter->is_ready(); // queues the not-ready alert
        set_status(status_failed);
        set_out_info_str(adapter->out_info());
        break;
    case End::Media:
        if (counts.decoded == 0) {
            // Nothing was seen at all (the start of the file damaged, say): that
            // is no finished run, whatever the container claimed.
            set_status(status_failed);
            set_out_info_str(joined_reason(reader_failed ? reader->error() : QStringLiteral("No frame could be decoded"),
                                           skipped_packets_note(reader->lost_packets(range.start, range_end))));
            finish_run();
            return;
        }
        // A reader that could not go on ends the run early; its reason says where.
        ended_early = reader_failed;
        if (reader_failed)
            note = reader->error();
        [[fallthrough]];
    case End::Range:
        note = joined_reason(note, skipped_packets_note(reader->lost_packets(range.start, range_end)));
        break;
    }
    finish_run(ended_early, note);
}

void My_video_subORC::run_whisper()
{
    MyWhisperObj& whisper = shared_whisper_obj();
    if (!whisper.has_model()) {
        // Nothing the user stopped: the run fails, and says why.
        set_out_info_str(no_speech_model_text());
        dispatch::main_async([] { report_missing_speech_model(); });
        set_status(status_failed);
        return;
    }
    const auto asset = in_assset();
    if (!asset) {
        set_status(status_failed);
        return;
    }
    if (!asset->error().isEmpty()) {
        // The media check refused the file (not media, or not a file at all):
        // opening it again could only fail later, or block.
        set_out_info_str(asset->error());
        set_status(status_failed);
        return;
    }
    set_out_progress(0.01f);
    const std::optional<MediaTimeRange> range = timeRange();
    QString short_audio; // the audio stopped short: where, and why
    const std::optional<QByteArray> pcm = FileToWav::extract_pcm_data(*asset, range, &short_audio, &is_cancelled_);
    if (!pcm && is_cancelled()) {
        set_status(status_cancelled);
        finish_run();
        return;
    }
    if (!pcm) {
        set_status(status_failed);
        set_out_info_str(QStringLiteral("data is empty"));
        return;
    }
    set_whisperCPP_obj(&whisper);
    if (is_cancelled()) {
        set_status(status_cancelled);
        finish_run();
        return;
    }
    // An empty language list gives the empty key, which the recogniser takes as "auto".
    const QStringList languages = recognitionLanguages();
    SpeechTranscription result = whisper.transcribe_wav_data(*pcm, &out_progress_cell(),
                                                             languages.isEmpty() ? QString() : languages.first(),
                                                             is_cancelled_);
    report_task_did_progress();
    if (range && result.items) {
        for (My_sub_ok_ptr& item : *result.items) {
            item = std::make_shared<const My_sub_ok>(item->in_time + range->start, item->out_time + range->start,
                                                     item->text, item->my_sub_list);
        }
    }
    if (result.outcome == SpeechOutcome::failed) {
        set_status(status_failed);
        set_out_info_str(result.reason);
    }
    if (is_cancelled() || result.outcome == SpeechOutcome::cancelled)
        set_status(status_cancelled);
    set_my_sub_ok_list(result.items);
    // Audio that stopped short ends the run early: the items of what was heard stay.
    const bool ended_early = result.outcome == SpeechOutcome::done && !short_audio.isEmpty();
    finish_run(ended_early, ended_early ? short_audio : QString());
}

void My_video_subORC::finish_run(bool ended_early, const QString& note)
{
    const qint64 s = status();
    if (is_cancelled()) {
        // A stop that came after the run's last check still ends it as cancelled.
        if (s == status_exporting)
            set_status(status_cancelled);
    } else if (ended_early) {
        set_status(status_failed);
    } else if (s != status_failed && s != status_cancelled) {
        set_status(status_completed);
    }
    // A run that ended early keeps what it read, as a completed run does.
    if (status() != status_completed && !(ended_early && status() == status_failed))
        return;
    if (!note.isEmpty())
        set_out_info_str(note);
    if (const auto items = build_sub_ok_list(sub_list()))
        set_my_sub_ok_list(*items);
    const auto url = out_url_obj();
    if (!isRun_Completed_to_saveSRT() || !url)
        return;
    const std::optional<QString> text = make_srt_text(my_sub_ok_list().value_or(My_sub_ok_list_t{}));
    if (!text) {
        // Nothing recognised: no file, and the run still completed.
        save_text_file(*url, text);
        set_out_info_str(joined_reason(note, QStringLiteral("no subtitle items: no SRT file written")));
        return;
    }
    if (!save_text_file(*url, text)) {
        set_status(status_failed);
        set_out_info_str(joined_reason(note, QStringLiteral("the SRT file could not be written: ") + url->toLocalFile()));
    }
}
