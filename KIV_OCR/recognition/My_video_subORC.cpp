/*
 * Holds a recognition job's setup, field accessors, delegate reports and keyed coding. Fields
 * other than the atomics are read and written under mutex_ and handed out as copies. Each setter
 * that changes what encode writes calls note_change. init_path and init_url build a job, give it
 * an asset through take_asset, and then pick engines from the asset's tracks. decode_without_media
 * restores the stored fields and keeps the URL unopened; decode then opens that URL. Reports go to
 * the delegate through its handle, which is entered for the length of each call.
 */
#include "recognition/My_video_subORC.h"

#include "platform/keyed_archive.h"
#include "platform/user_defaults.h"
#include "recognition/recognition_keys.h"
#include "recognition/zokSleepDelegate.h"

#include <QDebug>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// A status or interval stored as decimal text: optional sign, digits only.
qint64 integer_text(const std::optional<QString>& text, qint64 fallback)
{
    // A missing key becomes the fallback's own text, so it takes the same path and parses back to
    // the fallback.
    const QString s = text.value_or(QString::number(fallback));
    if (s.isEmpty())
        return fallback;
    // Only a sign and digits pass: " 12", "1.5" or "0x10" all give the fallback.
    static const QRegularExpression pattern(QStringLiteral("^[+-]?[0-9]+$"));
    if (!pattern.match(s).hasMatch())
        return fallback;
    bool ok = false;
    // Digits beyond the qint64 range, such as 20 nines, fail the conversion and also give the
    // fallback.
    const qint64 n = s.toLongLong(&ok);
    return ok ? n : fallback;
}

bool is_finite(const QRectF& r)
{
    // A NaN or an infinity in any of the four numbers makes the rectangle count as not finite.
    return std::isfinite(r.x()) && std::isfinite(r.y()) && std::isfinite(r.width()) && std::isfinite(r.height());
}

} // namespace

// A null asset gives an empty list. A file with both kinds of track gets all three engines, the
// video ones first.
QList<enumIdentification_engine> engines_for_asset(const std::shared_ptr<const MediaAsset>& asset)
{
    QList<enumIdentification_engine> engines;
    if (!asset)
        return engines;
    if (!asset->tracks_of(MediaType::Video).isEmpty())
        engines << enumIdentification_engine::apple_Vision << enumIdentification_engine::pp_OCRCPP;
    if (!asset->tracks_of(MediaType::Audio).isEmpty())
        engines << enumIdentification_engine::whisperCPP;
    return engines;
}

My_video_subORC::My_video_subORC()
    : group_(std::make_shared<dispatch::Group>()),
      engine_type_obj_(std::make_unique<MyIdentification_engine>()),
      queue_(std::make_unique<dispatch::Queue>(QStringLiteral("com.My_video_subORC"), dispatch::Queue::Kind::Concurrent))
{
}

My_video_subORC::~My_video_subORC() = default;

// An invalid URL returns a job with no asset. Its engines are not configured and its status stays
// unknown.
std::shared_ptr<My_video_subORC> My_video_subORC::init_path(const QString& path)
{
    std::shared_ptr<My_video_subORC> job(new My_video_subORC());
    const QUrl url(QStringLiteral("file://") + path);
    if (!url.isValid())
        return job;
    job->take_asset(MediaAsset::open(url));
    job->configure_engine_by_tracks();
    return job;
}

std::shared_ptr<My_video_subORC> My_video_subORC::init_url(std::shared_ptr<const MediaAsset> asset)
{
    std::shared_ptr<My_video_subORC> job(new My_video_subORC());
    // The crop is sized from the asset before the job takes it; a null asset leaves the crop
    // alone.
    job->crop_to_full_frame(asset);
    if (asset)
        job->take_asset(std::move(asset));
    job->configure_engine_by_tracks();
    return job;
}

// Resets the range to the whole asset and records its duration. A null asset clears the asset but
// keeps the old range and duration.
void My_video_subORC::take_asset(std::shared_ptr<const MediaAsset> asset)
{
    {
        QMutexLocker lock(&mutex_);
        in_assset_ = std::move(asset);
        if (in_assset_) {
            timeRange_ = MediaTimeRange{MediaTime::zero(), in_assset_->duration()};
            raw_duration_ = in_assset_->duration();
        }
    }
    // The lock is released first because trim_sub_list takes it again.
    note_change();
    trim_sub_list();
}

void My_video_subORC::load_asset(const QUrl& url)
{
    take_asset(MediaAsset::open(url));
    configure_engine_by_tracks();
}

// Keeps the crop's origin and takes the natural size as width and height. A negative natural
// dimension becomes positive, so -1920 × 1080 gives 1920 × 1080.
void My_video_subORC::crop_to_full_frame(const std::shared_ptr<const MediaAsset>& asset)
{
    if (!asset)
        return;
    const auto size = asset->video_natural_size();
    if (!size)
        return;
    QRectF r = cropRect();
    r.setWidth(std::abs(size->width()));
    r.setHeight(std::abs(size->height()));
    set_cropRect(r);
}

std::optional<QSizeF> My_video_subORC::video_natural_size() const
{
    const auto asset = in_assset();
    return asset ? asset->video_natural_size() : std::nullopt;
}

void My_video_subORC::add_available_engines()
{
    for (const auto e : engines_for_asset(in_assset()))
        engine_type_obj_->add_run_engine(e);
}

// A video track wins, so a file with both kinds of track gets apple_Vision. Audio alone gets
// whisperCPP, and a file with neither fails.
void My_video_subORC::configure_engine_by_tracks()
{
    const auto asset = in_assset();
    const bool video = asset && !asset->tracks_of(MediaType::Video).isEmpty();
    const bool audio = asset && !asset->tracks_of(MediaType::Audio).isEmpty();
    if (!video && !audio) {
        set_status(status_failed);
        set_out_info_str(QStringLiteral("File is not supported"));
        return;
    }
    add_available_engines();
    if (video) {
        set_Identification_engine(qint64(enumIdentification_engine::apple_Vision));
        engine_type_obj_->selected_engine = enumIdentification_engine::apple_Vision;
        // The engine model takes the first of the job's languages; an empty list leaves the
        // model's language as it was.
        const QStringList langs = recognitionLanguages();
        if (!langs.isEmpty())
            engine_type_obj_->set_recognitionLanguage(langs.first());
        return;
    }
    set_Identification_engine(qint64(enumIdentification_engine::whisperCPP));
    engine_type_obj_->selected_engine = enumIdentification_engine::whisperCPP;
    // The stored user default becomes the job's only language; without one it is the empty text.
    const QString lang = user_defaults::string_for(recognition_keys::whisper_language).value_or(QString());
    set_recognitionLanguages({lang});
    report_refresh_task_rows();
    engine_type_obj_->set_recognitionLanguage(lang);
}

// Copies the model's engine and single language into both the job's own fields and its engine
// model. It always returns true.
bool My_video_subORC::apply_engine_settings(const MyIdentification_engine& engine)
{
    engine_type_obj_->selected_engine = engine.selected_engine;
    engine_type_obj_->set_recognitionLanguage(engine.selected_recognitionLanguages);
    set_Identification_engine(qint64(engine.selected_engine));
    set_recognitionLanguages({engine.selected_recognitionLanguages});
    report_refresh_task_rows();
    return true;
}

// Trims only when there are at least two frames. If the log time lies between the first and last
// frames' times, frames outside the time range are dropped. Otherwise every frame is discarded.
// For example, frames at 1 s to 10 s with a log time of 12 s are all cleared and the log time
// returns to zero.
void My_video_subORC::trim_sub_list()
{
    {
        QMutexLocker lock(&mutex_);
        if (sub_list_.size() >= 2) {
            const MediaTime first = sub_list_.first()->time;
            const MediaTime last = sub_list_.last()->time;
            if (first <= log_nowtime_ && log_nowtime_ <= last) {
                if (timeRange_) {
                    const MediaTime start = timeRange_->start;
                    const MediaTime end = timeRange_->end();
                    my_sub_list_t kept;
                    for (const my_sub_ptr& s : std::as_const(sub_list_))
                        if (start <= s->time && s->time <= end)
                            kept.append(s);
                    // A change is counted only when a frame was actually dropped.
                    if (kept.size() != sub_list_.size()) {
                        sub_list_ = std::move(kept);
                        note_change();
                    }
                }
            } else {
                log_nowtime_ = MediaTime::zero();
                sub_list_.clear();
                note_change();
            }
        }
    }
    report_refresh_task_rows();
}

// Clears the frames, the items and the tag colour, and moves the item generation so that item
// windows redraw. The status and cancel flag are reset. Re-taking the asset then restores the full
// range and duration before the engines are configured again.
void My_video_subORC::reset_job()
{
    {
        QMutexLocker lock(&mutex_);
        log_nowtime_ = MediaTime::zero();
        sub_list_.clear();
        my_sub_ok_list_.reset();
        ++my_sub_ok_list_generation_;
        tagColor_.reset();
    }
    note_change();
    status_.store(status_unknown);
    is_cancelled_.store(false);
    if (const auto asset = in_assset())
        take_asset(asset);
    configure_engine_by_tracks();
}

// --- accessors

std::shared_ptr<const MediaAsset> My_video_subORC::in_assset() const
{
    QMutexLocker lock(&mutex_);
    return in_assset_;
}

void My_video_subORC::set_in_assset(std::shared_ptr<const MediaAsset> asset)
{
    QMutexLocker lock(&mutex_);
    // The file stores only the asset's address, or the stored one while the
    // file has not been opened: the asset of that very address changes nothing.
    const auto stored = [this] { return in_assset_ ? in_assset_->url() : unopened_url_.value_or(QUrl()); };
    const QUrl before = stored();
    in_assset_ = std::move(asset);
    if (in_assset_)
        unopened_url_.reset();
    if (stored() != before)
        note_change();
}

std::optional<MediaTimeRange> My_video_subORC::timeRange() const
{
    QMutexLocker lock(&mutex_);
    return timeRange_;
}

void My_video_subORC::set_timeRange(std::optional<MediaTimeRange> range)
{
    QMutexLocker lock(&mutex_);
    if (timeRange_ != range)
        note_change();
    timeRange_ = range;
}

MediaTime My_video_subORC::log_nowtime() const
{
    QMutexLocker lock(&mutex_);
    return log_nowtime_;
}

void My_video_subORC::set_log_nowtime(MediaTime t)
{
    QMutexLocker lock(&mutex_);
    if (!(log_nowtime_ == t))
        note_change();
    log_nowtime_ = t;
}

My_video_subORC::FrameRunCounts My_video_subORC::frame_run_counts() const
{
    QMutexLocker lock(&mutex_);
    return frame_run_counts_;
}

// exchange returns the old value, so only a different progress counts as a change. The progress
// report is made either way.
void My_video_subORC::set_out_progress(float p)
{
    if (out_progress_.exchange(p) != p)
        note_change();
    report_task_did_progress();
}

std::optional<QUrl> My_video_subORC::out_url_obj() const
{
    QMutexLocker lock(&mutex_);
    return out_url_obj_;
}

void My_video_subORC::set_out_url_obj(std::optional<QUrl> url)
{
    QMutexLocker lock(&mutex_);
    out_url_obj_ = std::move(url);
}

MediaTime My_video_subORC::raw_duration() const
{
    QMutexLocker lock(&mutex_);
    return raw_duration_;
}

QString My_video_subORC::out_info_str() const
{
    QMutexLocker lock(&mutex_);
    return out_info_str_;
}

void My_video_subORC::set_out_info_str(const QString& s)
{
    QMutexLocker lock(&mutex_);
    if (out_info_str_ != s)
        note_change();
    out_info_str_ = s;
}

void My_video_subORC::set_frameNumber_orc(qint64 n)
{
    // 0 or -3 becomes 5, while 10 stays 10.
    const qint64 interval = n < 1 ? kDefaultFrameInterval : n;
    if (frameNumber_orc_.exchange(interval) != interval)
        note_change();
}

QRectF My_video_subORC::cropRect() const
{
    QMutexLocker lock(&mutex_);
    return cropRect_;
}

void My_video_subORC::set_cropRect(const QRectF& r)
{
    {
        QMutexLocker lock(&mutex_);
        // A rectangle with a NaN or an infinity is stored as an empty one.
        const QRectF rect = is_finite(r) ? r : QRectF();
        if (cropRect_ != rect)
            note_change();
        cropRect_ = rect;
    }
    report_refresh_task_rows();
}

QStringList My_video_subORC::recognitionLanguages() const
{
    QMutexLocker lock(&mutex_);
    return recognitionLanguages_;
}

void My_video_subORC::set_recognitionLanguages(const QStringList& l)
{
    QMutexLocker lock(&mutex_);
    if (recognitionLanguages_ != l)
        note_change();
    recognitionLanguages_ = l;
}

my_sub_ptr My_video_subORC::new_sub() const
{
    QMutexLocker lock(&mutex_);
    return new_sub_;
}

void My_video_subORC::set_new_sub(my_sub_ptr s)
{
    QMutexLocker lock(&mutex_);
    new_sub_ = std::move(s);
}

my_sub_list_t My_video_subORC::sub_list() const
{
    QMutexLocker lock(&mutex_);
    return sub_list_;
}

void My_video_subORC::set_sub_list(my_sub_list_t l)
{
    QMutexLocker lock(&mutex_);
    // Counts a change unless both the old and the new lists are empty; contents are not compared.
    if (!(sub_list_.isEmpty() && l.isEmpty()))
        note_change();
    sub_list_ = std::move(l);
}

void My_video_subORC::append_sub(my_sub_ptr s)
{
    QMutexLocker lock(&mutex_);
    sub_list_.append(std::move(s));
    note_change();
}

std::optional<My_sub_ok_list_t> My_video_subORC::my_sub_ok_list() const
{
    QMutexLocker lock(&mutex_);
    return my_sub_ok_list_;
}

void My_video_subORC::set_my_sub_ok_list(std::optional<My_sub_ok_list_t> l)
{
    QMutexLocker lock(&mutex_);
    my_sub_ok_list_ = std::move(l);
    // The generation moves on every assignment, even one of the same list.
    ++my_sub_ok_list_generation_;
    note_change();
}

My_video_subORC::SubOkListState My_video_subORC::my_sub_ok_list_state() const
{
    QMutexLocker lock(&mutex_);
    return {my_sub_ok_list_, my_sub_ok_list_generation_.load()};
}

std::optional<My_video_subORC::SubOkListState>
My_video_subORC::edit_my_sub_ok_list(const std::function<bool(std::optional<My_sub_ok_list_t>&)>& change)
{
    QMutexLocker lock(&mutex_);
    // Checked under the lock, so the run's final replacement of the list cannot be interleaved
    // with an edit.
    if (run_in_flight_.load())
        return std::nullopt;
    std::optional<My_sub_ok_list_t> list = my_sub_ok_list_;
    // The change works on a copy: returning false leaves the list, the generation and the change
    // count untouched.
    if (!change(list))
        return std::nullopt;
    my_sub_ok_list_ = std::move(list);
    note_change();
    // The list and its new generation are read under the same lock, so they always match.
    return SubOkListState{my_sub_ok_list_, ++my_sub_ok_list_generation_};
}

std::optional<QColor> My_video_subORC::tagColor() const
{
    QMutexLocker lock(&mutex_);
    return tagColor_;
}

void My_video_subORC::set_tagColor(std::optional<QColor> c)
{
    QMutexLocker lock(&mutex_);
    if (tagColor_ != c)
        note_change();
    tagColor_ = std::move(c);
}

qint64 My_video_subORC::version() const
{
    QMutexLocker lock(&mutex_);
    return version_;
}

qint64 My_video_subORC::Identification_engine() const
{
    QMutexLocker lock(&mutex_);
    return Identification_engine_;
}

void My_video_subORC::set_Identification_engine(qint64 e)
{
    QMutexLocker lock(&mutex_);
    if (Identification_engine_ != e)
        note_change();
    Identification_engine_ = e;
}

qint64 My_video_subORC::Subtype() const
{
    QMutexLocker lock(&mutex_);
    return Subtype_;
}

std::shared_ptr<PagixOCRAdapter> My_video_subORC::pagixOCRAdapter() const
{
    QMutexLocker lock(&mutex_);
    return pagixOCRAdapter_;
}

void My_video_subORC::set_pagixOCRAdapter(std::shared_ptr<PagixOCRAdapter> a)
{
    QMutexLocker lock(&mutex_);
    pagixOCRAdapter_ = std::move(a);
}

// Null when there is no handle or its target has gone.
zokSleepDelegate* My_video_subORC::delegate() const
{
    const auto handle = delegate_handle();
    return handle ? handle->target() : nullptr;
}

void My_video_subORC::set_delegate(zokSleepDelegate* d)
{
    std::lock_guard lock(delegate_mutex_);
    // Stores the delegate's handle rather than the pointer, so reports can find out whether the
    // delegate is still there.
    delegate_ = d ? d->delegate_handle() : nullptr;
}

std::shared_ptr<DelegateHandle> My_video_subORC::delegate_handle() const
{
    std::lock_guard lock(delegate_mutex_);
    return delegate_;
}

namespace {
// One report through the handle: skipped when there is none or it is closed,
// and the delegate cannot go away while the call runs.
template <class F>
void report_through(std::shared_ptr<DelegateHandle> handle, F&& call)
{
    if (!handle)
        return;
    // enter gives null once the handle is closed; the report is then skipped without a matching
    // leave.
    zokSleepDelegate* d = handle->enter();
    if (!d)
        return;
    // The guard calls leave on every way out of the call, an exception included.
    struct Leave {
        DelegateHandle& h;
        ~Leave() { h.leave(); }
    } leave{*handle};
    call(*d);
}
} // namespace

void My_video_subORC::report_refresh_task_rows()
{
    report_through(delegate_handle(), [](zokSleepDelegate& d) { d.refresh_task_rows(); });
}

void My_video_subORC::report_task_did_progress()
{
    report_through(delegate_handle(), [](zokSleepDelegate& d) { d.task_did_progress(); });
}

void My_video_subORC::report_task_did_complete()
{
    // The URL is read before entering the handle, so the job's lock is not held during the
    // delegate call.
    const std::optional<QUrl> out = out_url_obj();
    report_through(delegate_handle(), [&out](zokSleepDelegate& d) { d.task_did_complete(out); });
}

// --- keyed coding

KeyedArchiver My_video_subORC::encode() const
{
    // The whole encode runs under the lock, so every field comes from one moment.
    QMutexLocker lock(&mutex_);
    KeyedArchiver coder(kClassName);
    // The job's frames are shared by its own lists only.
    coder.share_within();
    // Written as the asset's URL when it is valid, or as the stored unopened URL when there is no
    // asset; otherwise _url is null. An asset with an invalid URL therefore writes null.
    if (in_assset_ && in_assset_->url().isValid())
        coder.encode_url("_url", in_assset_->url());
    else if (!in_assset_ && unopened_url_)
        coder.encode_url("_url", *unopened_url_);
    else
        coder.encode_null("_url");
    if (timeRange_)
        coder.encode_time_range("timeRange", *timeRange_);
    else
        coder.encode_null("timeRange");
    coder.encode_time("log_nowtime", log_nowtime_);
    // Status and interval are written as decimal text; integer_text reads them back.
    coder.encode_string("status", QString::number(status_.load()));
    coder.encode_string("out_info_str", out_info_str_);
    coder.encode_string("frameNumber_orc", QString::number(frameNumber_orc_.load()));
    coder.encode_rect("cropRect", cropRect_);
    coder.encode_strings("recognitionLanguages", recognitionLanguages_);
    // Frames and items are written as shared objects: an item's frames are
    // the job's own, stored once. They are encoded when the archive is
    // written, from the lists as they stand now.
    coder.encode_shared_objects("sub_list", sub_list_);
    coder.encode_float("out_progress", out_progress_.load());
    coder.encode_time("raw_duration", raw_duration_);
    if (my_sub_ok_list_) {
        coder.encode_shared_objects("my_sub_ok_list", *my_sub_ok_list_);
    } else {
        coder.encode_null("my_sub_ok_list");
    }
    // An absent or invalid colour writes no key at all, so decoding leaves the job without a
    // colour.
    if (tagColor_ && tagColor_->isValid()) {
        const QColor c = tagColor_->toRgb();
        // Stored as four RGB fractions between 0 and 1.
        coder.encode_data("tagColor", keyed_archive::archived_data(QList<double>{c.redF(), c.greenF(), c.blueF(), c.alphaF()}));
    }
    coder.encode_int("version", version_);
    coder.encode_int("Identification_engine", Identification_engine_);
    coder.encode_int("Subtype", Subtype_);
    return coder;
}

std::shared_ptr<My_video_subORC> My_video_subORC::decode(const KeyedUnarchiver& coder)
{
    std::shared_ptr<My_video_subORC> job = decode_without_media(coder);
    // Opening the stored URL also clears it, so encode writes the asset's URL from then on.
    // Engines are added, but the status and the chosen engine are left as stored.
    if (job->unopened_url_) {
        job->in_assset_ = MediaAsset::open(*std::exchange(job->unopened_url_, std::nullopt));
        job->add_available_engines();
    }
    return job;
}

std::shared_ptr<My_video_subORC> My_video_subORC::decode_without_media(const KeyedUnarchiver& coder)
{
    std::shared_ptr<My_video_subORC> job(new My_video_subORC());
    // Only local files: a project file cannot point the job at anything else.
    if (const auto url = coder.decode_url("_url"); url && url->isLocalFile() && url->host().isEmpty())
        job->unopened_url_ = *url;
    job->timeRange_ = coder.decode_time_range("timeRange");
    job->log_nowtime_ = coder.decode_time("log_nowtime");
    // A missing or malformed status becomes 0, which is status_unknown.
    job->status_.store(integer_text(coder.decode_string("status"), 0));
    job->out_info_str_ = coder.decode_string("out_info_str").value_or(QString());
    // Goes through the setter, so a stored interval below 1 becomes 5.
    job->set_frameNumber_orc(integer_text(coder.decode_string("frameNumber_orc"), kDefaultFrameInterval));
    if (const auto r = coder.decode_rect("cropRect"))
        job->cropRect_ = *r; // the archive reader only gives finite numbers
    // A missing list falls back to zh-Hans; a stored empty list stays empty.
    job->recognitionLanguages_ = coder.decode_strings("recognitionLanguages").value_or(QStringList{QStringLiteral("zh-Hans")});
    // Frames are made in blocks: a job holds tens of thousands of them.
    my_sub_arena arena;
    // Reserves room for the stored number of frames so the arena need not grow while decoding.
    arena.reserve(size_t(coder.element_count("sub_list")));
    auto make_frame = [&arena](const KeyedUnarchiver& c) { return arena.decode(c); };
    if (auto frames = coder.decode_shared_objects<const my_sub>("sub_list", my_sub::kClassName, make_frame))
        job->sub_list_ = std::move(*frames);
    job->out_progress_.store(float(coder.decode_double("out_progress").value_or(0)));
    job->raw_duration_ = coder.decode_time("raw_duration");
    // Items decode their frames in the same arena as the frame list.
    auto make_item = [&arena](const KeyedUnarchiver& c) { return My_sub_ok::decode(c, arena); };
    if (auto items = coder.decode_shared_objects<const My_sub_ok>("my_sub_ok_list", My_sub_ok::kClassName, make_item))
        job->my_sub_ok_list_ = std::move(*items);
    if (const auto data = coder.decode_data("tagColor")) {
        QString error;
        const auto c = keyed_archive::unarchive_numbers(*data, &error);
        // An unreadable colour is logged. A list that does not have exactly four values, or has a
        // value outside 0 to 1, leaves no colour without a log line.
        if (!c)
            qInfo().noquote() << "读取颜色发生错误" << error;
        else if (c->size() == 4 && std::all_of(c->begin(), c->end(), [](double v) { return v >= 0 && v <= 1; }))
            job->tagColor_ = QColor::fromRgbF(float((*c)[0]), float((*c)[1]), float((*c)[2]), float((*c)[3]));
    }
    job->version_ = coder.decode_int("version").value_or(0);
    job->Identification_engine_ = coder.decode_int("Identification_engine").value_or(0);
    job->Subtype_ = coder.decode_int("Subtype").value_or(0);
    // The job is the scope of its shared frames (see encode).
    coder.forget_shared_objects();

    job->add_available_engines();
    // An unknown stored engine puts apple_Vision in the engine model, while Identification_engine_
    // keeps the raw stored number.
    const auto engine = engine_from_raw(job->Identification_engine_);
    job->engine_type_obj_->selected_engine = engine.value_or(enumIdentification_engine::apple_Vision);
    if (!job->recognitionLanguages_.isEmpty())
        job->engine_type_obj_->set_recognitionLanguage(job->recognitionLanguages_.first());
    return job;
}
