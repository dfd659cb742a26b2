// The program's side of the PP-OCR library: which model folder to load (the one
// chosen in the settings, or the built-in one), loading it, whether it is
// ready, and OCR of a decoded frame's luma plane.
//
// Loaded pipelines are shared: every adapter that loads the same four files
// uses one PagixOCRWrapper (the library allows calls from several threads at
// once). The pipeline is freed when the last adapter using it goes away or
// moves to another model. Reloading a model replaces the shared pipeline for
// every adapter using it; calls in progress finish on the pipeline they
// started with. A shared pipeline is used again only while its files are the
// ones it was loaded from: replaced or deleted files are loaded anew.
//
// A recognition that fails inside the library is the failure of the adapter
// (the job) whose call it was: that adapter keeps the failed pipeline and is
// not ready until it loads again, while the other adapters of the model go on
// with a pipeline loaded anew.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>
#include <optional>

class PagixOCRWrapper;
struct VideoFrame;

// The four files of a model folder, in the library's order.
struct PPOCRModelFiles {
    QString rec, det, cls, keys;
    // "rec.onnx", "det.onnx", "cls.onnx" and "keys.txt" inside the folder.
    static PPOCRModelFiles in_folder(const QString& folder);
    friend bool operator==(const PPOCRModelFiles&, const PPOCRModelFiles&) = default;
};

// "PPOCRModels" inside the documents folder (not created here).
QString ppocr_models_folder();

// The built-in model folder "ppOCRModel": set_builtin_model_folder()'s path
// when set, else ../share/KIV_OCR/ppOCRModel beside the running program (the
// install tree), else the build tree's copy.
QString builtin_model_folder();
void set_builtin_model_folder(const QString& path); // empty: back to the default

class PagixOCRAdapter : public std::enable_shared_from_this<PagixOCRAdapter> {
public:
    // own: the adapter loads its files into a pipeline of its own, never
    // shared (the settings check, which must see the files as they are now).
    enum class Sharing { shared, own };
    explicit PagixOCRAdapter(Sharing sharing = Sharing::shared);
    ~PagixOCRAdapter();
    PagixOCRAdapter(const PagixOCRAdapter&) = delete;
    PagixOCRAdapter& operator=(const PagixOCRAdapter&) = delete;

    // The current pipeline of this adapter's model, or none before a load: the
    // pipeline whose recognition failed for this adapter, if one did. Holding
    // the result keeps that pipeline alive for the call in hand.
    std::shared_ptr<PagixOCRWrapper> pagixOCRWrapper() const;

    // Loads the model named under "setting_ppocr_model_name": the built-in model
    // for the marker value, an empty or absent value; otherwise the sub-folder
    // of that name in ppocr_models_folder(). Whether the files exist is left to
    // the library (it reports missing files).
    void load_selected_model();
    // The four files of builtin_model_folder().
    void load_builtin_model();
    // Uses the shared pipeline of these files when one is loaded and ready and
    // the files are unchanged since, otherwise loads them and makes the result
    // the shared pipeline.
    void load_model_files(const PPOCRModelFiles& files);
    // Before a job's next run or preview: the files loaded last, as
    // load_model_files() takes them (a replaced model is loaded anew, and a
    // failure of this adapter's earlier recognition is left behind).
    void refresh();
    // Loads the setting's model anew, replacing the shared pipeline for every
    // adapter that uses it (the not-ready alert's "设置完成重新加载").
    void reload_selected_model();

    // True when a pipeline was loaded ready and no recognition of this
    // adapter has failed since (another adapter's failure does not count).
    bool can_recognise() const;
    // can_recognise(); when false, also queues show_not_ready_alert for this
    // adapter on the main thread.
    bool is_ready();
    // The library's accumulated error text; empty without a pipeline.
    QString out_info() const;

    // The text lines of a decoded planar 4:2:0 frame (its luma plane), one per
    // detected box in the library's order; empty when not ready (the alert is
    // queued) or when the frame has no luma plane.
    QStringList ocr_sampleBuffer(const VideoFrame& frame);
    // OCR of an 8-bit grey image without the readiness alert: none when no
    // pipeline is loaded or it is not OK before the call or after it (the call
    // failed inside the library).
    std::optional<QStringList> ocr_gray(const QImage& gray);

    // The model files this adapter loaded last (none before a load).
    std::optional<PPOCRModelFiles> model_files() const;

    // Replaces the shared pipeline of these files, if one is loaded, with a new
    // load (a settings change of that folder). Returns false when none was loaded.
    static bool reload_shared_pipeline(const PPOCRModelFiles& files);
    // Number of pipelines loaded now in the process (tests).
    static int loaded_pipeline_count();

    struct Slot; // one shared pipeline per set of files

private:
    void use_slot(std::shared_ptr<Slot> slot, const PPOCRModelFiles& files);
    std::shared_ptr<Slot> slot_for(const PPOCRModelFiles& files) const;
    PPOCRModelFiles selected_files() const;

    const Sharing sharing_;
    mutable std::mutex mutex_; // guards slot_, files_ and failed_
    std::shared_ptr<Slot> slot_;
    std::optional<PPOCRModelFiles> files_;
    std::shared_ptr<PagixOCRWrapper> failed_; // the pipeline whose recognition failed for this adapter
    // A copy of the model loaded for this adapter alone, made when a shared
    // pipeline fails during one of its calls: it tells whose failure it was.
    std::shared_ptr<PagixOCRWrapper> referee();
    std::mutex referee_mutex_; // guards referee_
    std::shared_ptr<PagixOCRWrapper> referee_;
};

// The not-ready alert for an adapter (through ppocr_alerts(); on the main thread).
void show_not_ready_alert(const std::shared_ptr<PagixOCRAdapter>& adapter);

// An image drawn into an 8-bit grey buffer of width × height bytes, bytes per
// row = width. A null image gives empty data and zero sizes.
struct GrayBuffer {
    QByteArray data;
    int width = 0;
    int height = 0;
    int bytesPerRow = 0;
};
GrayBuffer cgimage_to_gray(const QImage& image);
