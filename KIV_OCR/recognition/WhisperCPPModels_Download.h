// The catalogue of the ten downloadable speech models, the models folder, and
// the download of a model file over HTTP.
#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

enum class VoiceModelType { tinyEN, tiny, baseEN, base, smallEN, small, mediumEN, medium, largeV1, large };

// All models in list order.
const QList<VoiceModelType>& all_voice_model_types();
QString raw_value(VoiceModelType t);    // "tiny.en", "base", "large-v1", ...
QString display_name(VoiceModelType t); // "Tiny (English)", ...
QString size_caption(VoiceModelType t); // "75 MB", ...

struct VoiceModel {
    VoiceModelType modelType = VoiceModelType::tinyEN;
    bool isDownloading = false;
    double downloadProgress = 0.0; // 0..1; 1 when the file is present
    friend bool operator==(const VoiceModel&, const VoiceModel&) = default;
};

// The user's documents folder (created when missing). The environment variable
// KIV_DOCUMENTS_DIR, or set_documents_folder(), puts it elsewhere (tests).
QString documents_folder();
void set_documents_folder(const QString& path); // empty: back to the default
// "whisperModels" inside the documents folder (not created here).
QUrl models_folder_url();
QString model_file_name(VoiceModelType t); // "ggml-" + raw value + ".bin"
QUrl model_file_url(VoiceModelType t);
// The model host's base address (user default "setting_whispercpp_model_host",
// a public host by default) followed by the file name.
QUrl model_download_url(VoiceModelType t);
// One entry per model in list order: progress 1 when its file exists, else 0.
QList<VoiceModel> scan_voice_models();

// One model download. The body is written to a temporary file in the documents
// folder as it arrives and moved over the model file when it is complete: an
// HTTP status other than success, a body shorter than its Content-Length, or a
// body that does not start with the ggml magic fail, and then the temporary
// file is removed and the model file is left as it was. Progress and completion
// are called on the main thread; completion exactly once.
class ModelDownload : public QObject {
public:
    using Progress = std::function<void(double fraction)>;
    // ok, and the model file's path (ok) or the reason (failed).
    using Completion = std::function<void(bool ok, const QString& path_or_error)>;

    // Starts on the main thread (queued when called from another one). The
    // object deletes itself after the completion.
    static ModelDownload* start(VoiceModelType t, Progress progress, Completion completion);
    static ModelDownload* start_url(const QUrl& url, const QString& destination, Progress progress, Completion completion);

    // Ends the transfer; the completion reports a failure.
    void cancel();

private:
    ModelDownload(QUrl url, QString destination, Progress progress, Completion completion);
    void begin();
    void finish(bool ok, const QString& text);

    struct Impl;
    std::unique_ptr<Impl> d;

public:
    ~ModelDownload() override;
};

// The list's download button: downloads the model, logs its progress and
// completion, and shows the download-error alert through the speech alerts.
ModelDownload* download_model(VoiceModelType t, ModelDownload::Progress progress, ModelDownload::Completion completion);
