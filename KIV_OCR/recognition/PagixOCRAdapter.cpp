#include "recognition/PagixOCRAdapter.h"

#include "platform/dispatch.h"
#include "platform/frame_reader.h"
#include "platform/user_defaults.h"
#include "recognition/WhisperCPPModels_Download.h"
#include "recognition/ppocr_alerts.h"
#include "recognition/recognition_keys.h"

#include <Pagix/PagixOCRWrapper.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <map>

#ifndef KIV_PPOCR_BUILTIN_MODEL_DIR
#define KIV_PPOCR_BUILTIN_MODEL_DIR ""
#endif

namespace {

void log_line(const QString& s)
{
    std::fprintf(stdout, "%s\n", s.toUtf8().constData());
    std::fflush(stdout);
}

// ONNX Runtime threads inside one network run. Frames are recognised on
// several threads at once, so each call keeps to its own thread.
constexpr int kIntraOpThreads = 1;

std::mutex g_builtin_mutex;
QString g_builtin_override; // guarded by g_builtin_mutex

QString key_of(const PPOCRModelFiles& f)
{
    return f.rec + QChar(0) + f.det + QChar(0) + f.cls + QChar(0) + f.keys;
}

// What tells a file apart from one put in its place: device, inode, size and
// modification time (of the file a link leads to). All zero when it is missing.
struct FileStamp {
    quint64 dev = 0, ino = 0;
    qint64 size = 0, mtime_ns = 0;
    friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

std::array<FileStamp, 4> stamps_of(const PPOCRModelFiles& files)
{
    std::array<FileStamp, 4> out{};
    const QString paths[] = {files.rec, files.det, files.cls, files.keys};
    for (size_t i = 0; i < out.size(); ++i) {
        struct stat st {};
        if (::stat(QFile::encodeName(paths[i]).constData(), &st) != 0)
            continue;
        out[i] = {quint64(st.st_dev), quint64(st.st_ino), qint64(st.st_size),
                  qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
    }
    return out;
}

} // namespace

// One loaded pipeline, shared by every adapter that loaded the same files.
struct PagixOCRAdapter::Slot {
    PPOCRModelFiles files;
    std::mutex load_mutex; // one load of these files at a time
    mutable std::mutex mutex; // guards wrapper, loaded_ok and stamps
    std::shared_ptr<PagixOCRWrapper> wrapper;
    bool loaded_ok = false;           // the wrapper was ready when it was loaded
    std::array<FileStamp, 4> stamps{}; // the files it was loaded from

    std::shared_ptr<PagixOCRWrapper> current() const
    {
        std::lock_guard lock(mutex);
        return wrapper;
    }
    // Loads the files unless a ready pipeline of the same files is there (or `force`).
    void load(bool force)
    {
        std::lock_guard load_lock(load_mutex);
        if (!force) {
            std::lock_guard lock(mutex);
            if (wrapper && wrapper->getIsOK() && stamps == stamps_of(files))
                return;
        }
        load_locked();
    }
    // Another adapter's recognition failed on `broken`: the others get a new
    // pipeline (once, however many find it broken).
    void replace_broken(const std::shared_ptr<PagixOCRWrapper>& broken)
    {
        std::lock_guard load_lock(load_mutex);
        if (current() == broken)
            load_locked();
    }
    // Whether `w` is the pipeline here and was ready when it was loaded.
    bool loaded_ready(const std::shared_ptr<PagixOCRWrapper>& w) const
    {
        std::lock_guard lock(mutex);
        return w && w == wrapper && loaded_ok;
    }
    // Whether `w` was loaded ready here and a recognition has failed on it since.
    bool broke_in_use(const std::shared_ptr<PagixOCRWrapper>& w) const { return loaded_ready(w) && !w->getIsOK(); }

private:
    void load_locked()
    {
        const auto stamped = stamps_of(files);
        auto fresh = std::make_shared<PagixOCRWrapper>(files.rec, files.det, files.cls, files.keys, kIntraOpThreads);
        const bool ok = fresh->getIsOK();
        if (ok)
            log_line(QStringLiteral("加载完成"));
        else
            log_line(QStringLiteral("加载失败\n") + fresh->getOutInfo());
        std::shared_ptr<PagixOCRWrapper> old;
        {
            std::lock_guard lock(mutex);
            old = std::exchange(wrapper, std::move(fresh));
            loaded_ok = ok;
            stamps = stamped;
        }
        // `old` is freed here, or by the last call still using it.
    }
};

namespace {

// The pipelines loaded in the process, by their files. Entries are weak: a
// pipeline lives as long as an adapter uses it.
struct Registry {
    std::mutex mutex;
    std::map<QString, std::weak_ptr<PagixOCRAdapter::Slot>> entries;

    std::shared_ptr<PagixOCRAdapter::Slot> slot_for(const PPOCRModelFiles& files, bool create)
    {
        std::lock_guard lock(mutex);
        for (auto it = entries.begin(); it != entries.end();)
            it = it->second.expired() ? entries.erase(it) : std::next(it);
        const QString key = key_of(files);
        if (auto s = entries[key].lock())
            return s;
        if (!create) {
            entries.erase(key);
            return nullptr;
        }
        auto s = std::make_shared<PagixOCRAdapter::Slot>();
        s->files = files;
        entries[key] = s;
        return s;
    }
    int loaded()
    {
        std::lock_guard lock(mutex);
        int n = 0;
        for (const auto& [key, weak] : entries)
            if (const auto s = weak.lock(); s && s->current())
                ++n;
        return n;
    }
};

Registry& registry()
{
    static Registry* r = new Registry; // used until the process ends
    return *r;
}

} // namespace

PPOCRModelFiles PPOCRModelFiles::in_folder(const QString& folder)
{
    const QDir dir(folder);
    return {dir.filePath("rec.onnx"), dir.filePath("det.onnx"), dir.filePath("cls.onnx"), dir.filePath("keys.txt")};
}

QString ppocr_models_folder()
{
    return QDir(documents_folder()).filePath(QStringLiteral("PPOCRModels"));
}

QString builtin_model_folder()
{
    {
        std::lock_guard lock(g_builtin_mutex);
        if (!g_builtin_override.isEmpty())
            return g_builtin_override;
    }
    const QFileInfo exe(QStringLiteral("/proc/self/exe"));
    const QString installed = QDir(QFileInfo(exe.canonicalFilePath()).absolutePath())
                                  .absoluteFilePath(QStringLiteral("../share/KIV_OCR/ppOCRModel"));
    if (QFileInfo(installed).isDir())
        return QDir::cleanPath(installed);
    return QStringLiteral(KIV_PPOCR_BUILTIN_MODEL_DIR);
}

void set_builtin_model_folder(const QString& path)
{
    std::lock_guard lock(g_builtin_mutex);
    g_builtin_override = path;
}

PagixOCRAdapter::PagixOCRAdapter(Sharing sharing) : sharing_(sharing) {}
PagixOCRAdapter::~PagixOCRAdapter() = default;

std::shared_ptr<PagixOCRWrapper> PagixOCRAdapter::pagixOCRWrapper() const
{
    std::shared_ptr<Slot> slot;
    {
        std::lock_guard lock(mutex_);
        if (failed_)
            return failed_;
        slot = slot_;
    }
    if (!slot)
        return nullptr;
    auto w = slot->current();
    // Another adapter's recognition failed on it: a pipeline loaded anew.
    for (int i = 0; i < 4 && slot->broke_in_use(w); ++i) {
        slot->replace_broken(w);
        w = slot->current();
    }
    return w;
}

bool PagixOCRAdapter::can_recognise() const
{
    std::shared_ptr<Slot> slot;
    {
        std::lock_guard lock(mutex_);
        if (failed_)
            return false;
        slot = slot_;
    }
    const auto w = pagixOCRWrapper();
    // A shared pipeline that another adapter's failure has just broken is
    // replaced at the next call.
    return w && (w->getIsOK() || (slot && slot->loaded_ready(w)));
}

std::shared_ptr<PagixOCRWrapper> PagixOCRAdapter::referee()
{
    std::lock_guard lock(referee_mutex_);
    if (!referee_) {
        const auto files = model_files();
        if (!files)
            return nullptr;
        referee_ = std::make_shared<PagixOCRWrapper>(files->rec, files->det, files->cls, files->keys, kIntraOpThreads);
    }
    return referee_;
}

std::shared_ptr<PagixOCRAdapter::Slot> PagixOCRAdapter::slot_for(const PPOCRModelFiles& files) const
{
    if (sharing_ == Sharing::shared)
        return registry().slot_for(files, true);
    auto own = std::make_shared<Slot>();
    own->files = files;
    return own;
}

PPOCRModelFiles PagixOCRAdapter::selected_files() const
{
    const QString name = user_defaults::string_for(recognition_keys::ppocr_model_name).value_or(QString());
    if (name.isEmpty() || name == QLatin1String(recognition_keys::ppocr_builtin_model))
        return PPOCRModelFiles::in_folder(builtin_model_folder());
    return PPOCRModelFiles::in_folder(QDir(ppocr_models_folder()).filePath(name));
}

void PagixOCRAdapter::load_selected_model()
{
    const QString name = user_defaults::string_for(recognition_keys::ppocr_model_name).value_or(QString());
    if (name.isEmpty() || name == QLatin1String(recognition_keys::ppocr_builtin_model)) {
        load_builtin_model();
        return;
    }
    load_model_files(selected_files());
}

void PagixOCRAdapter::load_builtin_model()
{
    const PPOCRModelFiles files = PPOCRModelFiles::in_folder(builtin_model_folder());
    // A missing file is named here; the library's error text names it too.
    for (const QString& path : {files.rec, files.det, files.cls, files.keys})
        if (!QFileInfo::exists(path))
            log_line(QStringLiteral("Resource ") + QFileInfo(path).fileName() + QStringLiteral(" not found."));
    load_model_files(files);
}

void PagixOCRAdapter::use_slot(std::shared_ptr<Slot> slot, const PPOCRModelFiles& files)
{
    std::shared_ptr<Slot> old;
    std::shared_ptr<PagixOCRWrapper> failed, referee;
    {
        std::lock_guard lock(mutex_);
        old = std::exchange(slot_, std::move(slot));
        files_ = files;
        failed = std::exchange(failed_, nullptr);
    }
    {
        std::lock_guard lock(referee_mutex_);
        referee = std::exchange(referee_, nullptr);
    }
    // `old` (another model) is released here when no other adapter uses it.
}

void PagixOCRAdapter::load_model_files(const PPOCRModelFiles& files)
{
    auto slot = slot_for(files);
    slot->load(false);
    use_slot(std::move(slot), files);
}

void PagixOCRAdapter::refresh()
{
    if (const auto files = model_files())
        load_model_files(*files);
}

void PagixOCRAdapter::reload_selected_model()
{
    const PPOCRModelFiles files = selected_files();
    auto slot = slot_for(files);
    slot->load(true);
    use_slot(std::move(slot), files);
}

bool PagixOCRAdapter::reload_shared_pipeline(const PPOCRModelFiles& files)
{
    const auto slot = registry().slot_for(files, false);
    if (!slot)
        return false;
    slot->load(true);
    return true;
}

int PagixOCRAdapter::loaded_pipeline_count() { return registry().loaded(); }

std::optional<PPOCRModelFiles> PagixOCRAdapter::model_files() const
{
    std::lock_guard lock(mutex_);
    return files_;
}

bool PagixOCRAdapter::is_ready()
{
    if (can_recognise())
        return true;
    // An adapter not held by a shared_ptr (none in the program) alerts without itself.
    dispatch::main_async([self = weak_from_this().lock()] { show_not_ready_alert(self); });
    return false;
}

QString PagixOCRAdapter::out_info() const
{
    const auto w = pagixOCRWrapper();
    return w ? w->getOutInfo() : QString();
}

std::optional<QStringList> PagixOCRAdapter::ocr_gray(const QImage& gray)
{
    if (!can_recognise())
        return std::nullopt;
    const auto w = pagixOCRWrapper(); // kept for the call, even if a reload replaces it
    if (gray.isNull() || gray.format() != QImage::Format_Grayscale8)
        return QStringList();
    const auto read = [&](PagixOCRWrapper& with) {
        return with.ocrWithNSData(gray.constBits(), std::size_t(gray.sizeInBytes()), std::uint64_t(gray.width()),
                                  std::uint64_t(gray.height()), std::uint64_t(gray.bytesPerLine()));
    };
    QStringList lines;
    if (w && w->getIsOK()) {
        lines = read(*w);
        if (w->getIsOK())
            return lines;
    }
    // The pipeline failed before or during this call: the failure of this
    // call, or of another job's call on the shared pipeline. A copy of the
    // model of this adapter's own reads the frame again to tell which.
    std::shared_ptr<PagixOCRWrapper> own = sharing_ == Sharing::shared ? referee() : nullptr;
    if (own && own->getIsOK()) {
        lines = read(*own);
        if (own->getIsOK())
            return lines;
    }
    std::lock_guard lock(mutex_);
    if (!failed_)
        failed_ = own && !own->getIsOK() ? own : w;
    return std::nullopt;
}

QStringList PagixOCRAdapter::ocr_sampleBuffer(const VideoFrame& frame)
{
    if (!is_ready())
        return {};
    if (frame.luma.isNull())
        return {};
    return ocr_gray(frame.luma).value_or(QStringList());
}

void show_not_ready_alert(const std::shared_ptr<PagixOCRAdapter>& adapter)
{
    ppocr_alerts()->not_ready(adapter);
}

GrayBuffer cgimage_to_gray(const QImage& image)
{
    GrayBuffer out;
    if (image.isNull())
        return out;
    const QImage gray = image.convertToFormat(QImage::Format_Grayscale8);
    if (gray.isNull())
        return out;
    out.width = gray.width();
    out.height = gray.height();
    out.bytesPerRow = out.width;
    out.data.resize(qsizetype(out.width) * out.height);
    for (int y = 0; y < out.height; ++y)
        std::memcpy(out.data.data() + qsizetype(y) * out.width, gray.constScanLine(y), size_t(out.width));
    return out;
}
