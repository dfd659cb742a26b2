/*
 * Keeps the table of the ten speech models, from which the type list, names, file names and
 * download addresses all come, and runs one model download. A ModelDownload lives on the main
 * thread. start_url() queues begin(), which opens a temporary file and sends a GET request. That
 * request's readyRead, downloadProgress and finished handlers fill the file, report progress and
 * check the result. The finished handler moves the file into place and calls finish(), the one
 * place that calls the completion and deletes the object. The done flag keeps finish() and
 * cancel() from acting after the end.
 */
#include "recognition/WhisperCPPModels_Download.h"

#include "platform/stdout_log.h"
#include "recognition/speech_alerts.h"
#include "platform/user_defaults.h"
#include "recognition/recognition_keys.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace {

// One catalogue row: the value used in file names, the name shown in lists, and the size caption.
struct ModelInfo {
    VoiceModelType type;
    const char* raw;
    const char* display;
    const char* caption;
};

// Rows must stay in the declaration order of VoiceModelType, because info_of() indexes this table
// by the enum's integer value: tinyEN is row 0 and large is row 9.
constexpr ModelInfo kModels[] = {
    {VoiceModelType::tinyEN, "tiny.en", "Tiny (English)", "75 MB"},
    {VoiceModelType::tiny, "tiny", "Tiny", "75 MB"},
    {VoiceModelType::baseEN, "base.en", "Base (English)", "142 MB"},
    {VoiceModelType::base, "base", "Base", "142 MB"},
    {VoiceModelType::smallEN, "small.en", "Small (English)", "466 MB"},
    {VoiceModelType::small, "small", "Small", "466 MB"},
    {VoiceModelType::mediumEN, "medium.en", "Medium (English)", "1.5 GB"},
    {VoiceModelType::medium, "medium", "Medium", "1.5 GB"},
    {VoiceModelType::largeV1, "large-v1", "Large (v1)", "2.9 GB"},
    {VoiceModelType::large, "large", "Large", "2.9 GB"},
};

// Nothing checks the order, so reordering the enum or the table silently gives another model's
// strings.
const ModelInfo& info_of(VoiceModelType t)
{
    return kModels[int(t)];
}

// Guards g_docs_override, which set_documents_folder() may write from any thread while
// documents_folder() reads it.
QMutex g_docs_mutex;
QString g_docs_override;

// Bytes a ggml model file starts with (its magic, little-endian).
constexpr char kModelMagic[4] = {'l', 'm', 'g', 'g'};

// Runs `fn` on the main thread: now when already there, else queued.
void on_main_thread(std::function<void()> fn)
{
    // Without an application object there is no event loop to queue to, so fn runs at once on the
    // calling thread.
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread())
        fn();
    else
        QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
}

// Created on first use and owned by the application object; the QPointer turns null if that object
// deletes it, and the next call makes a new one.
QNetworkAccessManager* network()
{
    static QPointer<QNetworkAccessManager> nam;
    if (!nam)
        nam = new QNetworkAccessManager(QCoreApplication::instance());
    return nam;
}

} // namespace

const QList<VoiceModelType>& all_voice_model_types()
{
    // Built once from kModels, so the list follows the table's order.
    static const QList<VoiceModelType> all = [] {
        QList<VoiceModelType> l;
        for (const auto& m : kModels)
            l.push_back(m.type);
        return l;
    }();
    return all;
}

QString raw_value(VoiceModelType t)
{
    return QString::fromUtf8(info_of(t).raw);
}

QString display_name(VoiceModelType t)
{
    return QString::fromUtf8(info_of(t).display);
}

QString size_caption(VoiceModelType t)
{
    return QString::fromUtf8(info_of(t).caption);
}

// Takes the first non-empty value of the override, KIV_DOCUMENTS_DIR, the platform documents
// location and home/Documents, creates that folder when missing, and returns it as an absolute
// path.
QString documents_folder()
{
    QString dir;
    {
        QMutexLocker lock(&g_docs_mutex);
        dir = g_docs_override;
    }
    if (dir.isEmpty())
        dir = qEnvironmentVariable("KIV_DOCUMENTS_DIR");
    if (dir.isEmpty())
        dir = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (dir.isEmpty())
        dir = QDir::homePath() + "/Documents";
    QDir().mkpath(dir);
    return QDir(dir).absolutePath();
}

void set_documents_folder(const QString& path)
{
    QMutexLocker lock(&g_docs_mutex);
    g_docs_override = path;
}

QUrl models_folder_url()
{
    return QUrl::fromLocalFile(QDir(documents_folder()).filePath("whisperModels"));
}

QString model_file_name(VoiceModelType t)
{
    return "ggml-" + raw_value(t) + ".bin";
}

QUrl model_file_url(VoiceModelType t)
{
    return QUrl::fromLocalFile(QDir(models_folder_url().toLocalFile()).filePath(model_file_name(t)));
}

// A base without a trailing slash gets one, so for tinyEN both "x/models" and "x/models/" give
// "x/models/ggml-tiny.en.bin".
QUrl model_download_url(VoiceModelType t)
{
    QString base = user_defaults::string_for(recognition_keys::whisper_model_host)
                       .value_or(QString::fromUtf8(recognition_keys::whisper_model_host_default));
    if (!base.endsWith('/'))
        base += '/';
    return QUrl(base + model_file_name(t));
}

// isDownloading is always false here, and a present file counts as complete without its contents
// being checked.
QList<VoiceModel> scan_voice_models()
{
    QList<VoiceModel> out;
    for (VoiceModelType t : all_voice_model_types())
        out.push_back(VoiceModel{t, false, QFileInfo(model_file_url(t).toLocalFile()).isFile() ? 1.0 : 0.0});
    return out;
}

// State of one transfer; begin(), the reply handlers and cancel()'s queued part all touch it on
// the main thread.
struct ModelDownload::Impl {
    QUrl url;
    QString destination;
    Progress progress;
    Completion completion;
    QPointer<QNetworkReply> reply;
    std::unique_ptr<QTemporaryFile> tmp;
    qint64 written = 0;
    double reported = 0.0; // last fraction passed on
    // Set when a chunk is written short; later chunks are dropped and the finished handler reports
    // a write error.
    bool write_failed = false;
    bool cancelled = false;
    // Set by finish(); later calls to finish() or cancel() do nothing.
    bool done = false;
};

ModelDownload::ModelDownload(QUrl url, QString destination, Progress progress, Completion completion)
    : d(std::make_unique<Impl>())
{
    d->url = std::move(url);
    d->destination = std::move(destination);
    d->progress = std::move(progress);
    d->completion = std::move(completion);
}

ModelDownload::~ModelDownload() = default;

ModelDownload* ModelDownload::start(VoiceModelType t, Progress progress, Completion completion)
{
    return start_url(model_download_url(t), model_file_url(t).toLocalFile(), std::move(progress), std::move(completion));
}

ModelDownload* ModelDownload::start_url(const QUrl& url, const QString& destination, Progress progress,
                                        Completion completion)
{
    // Moving the object to the main thread makes its handlers and deleteLater() run there even
    // when start_url() is called from a worker.
    auto* dl = new ModelDownload(url, destination, std::move(progress), std::move(completion));
    if (QCoreApplication* app = QCoreApplication::instance())
        dl->moveToThread(app->thread());
    // The guard skips begin() if the object was deleted before the queued call ran; the pointer is
    // returned before begin() has run.
    QPointer<ModelDownload> guard(dl);
    on_main_thread([guard] {
        if (guard)
            guard->begin();
    });
    return dl;
}

void ModelDownload::cancel()
{
    QPointer<ModelDownload> guard(this);
    on_main_thread([guard] {
        // After finish() the object only waits for deletion, so a late cancel is ignored.
        if (!guard || guard->d->done)
            return;
        // cancelled is set before the abort so that the finished handler reports the cancellation
        // rather than the network error the abort leaves.
        guard->d->cancelled = true;
        if (guard->d->reply)
            guard->d->reply->abort();
    });
}

void ModelDownload::begin()
{
    // The temporary file sits in the documents folder, beside (not inside) the
    // models folder, so that the final move is a rename on the same disk.
    d->tmp = std::make_unique<QTemporaryFile>(QDir(documents_folder()).filePath(".whisper-download-XXXXXX.part"));
    // A failure here calls finish() before any request is sent.
    if (!d->tmp->open()) {
        finish(false, "cannot create a temporary file: " + d->tmp->errorString());
        return;
    }
    QNetworkRequest req(d->url);
    req.setTransferTimeout(60000); // no byte for a minute: give up
    QNetworkReply* reply = network()->get(req);
    d->reply = reply;
    // Each chunk is read out of the reply even after a write failure; only the write is skipped.
    connect(reply, &QNetworkReply::readyRead, this, [this] {
        if (!d->reply)
            return;
        const QByteArray chunk = d->reply->readAll();
        if (d->write_failed || chunk.isEmpty())
            return;
        // A short write marks the failure and aborts the transfer, and the finished handler that
        // follows reports the write error.
        if (d->tmp->write(chunk) != chunk.size()) {
            d->write_failed = true;
            d->reply->abort();
            return;
        }
        d->written += chunk.size();
    });
    connect(reply, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64 total) {
        // Without a known total (zero or negative), no fraction can be formed, so no progress is
        // reported.
        if (total <= 0)
            return;
        const double f = std::clamp(double(received) / double(total), 0.0, 1.0);
        // Reported in steps of 0.1 % (and the end): a model file gives tens of
        // thousands of network reads.
        if (f < 1.0 && f - d->reported < 0.001)
            return;
        // Completion is reported once; a second 1.0 after one was already passed on is dropped.
        if (f == 1.0 && d->reported == 1.0)
            return;
        // Logs only when the whole percent changes: from 0.3495 to 0.3502 int(f*100) goes from 34
        // to 35 and a line is written, while from 0.3502 to 0.3514 it stays 35 and only the
        // callback runs.
        if (int(f * 100) != int(d->reported * 100) || f == 1.0)
            log_line(QString("Download Progress: %1").arg(f));
        d->reported = f;
        if (d->progress)
            d->progress(f);
    });
    connect(reply, &QNetworkReply::finished, this, [this] {
        // A null reply means this handler already ran for the transfer or the reply is gone, so
        // nothing more is done.
        QNetworkReply* r = d->reply;
        if (!r)
            return;
        if (!d->write_failed) {
            // Data still buffered when finished arrives is appended here, so written covers the
            // whole body.
            const QByteArray rest = r->readAll();
            if (!rest.isEmpty()) {
                if (d->tmp->write(rest) != rest.size())
                    d->write_failed = true;
                else
                    d->written += rest.size();
            }
        }
        const int status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QVariant length = r->header(QNetworkRequest::ContentLengthHeader);
        QString error;
        // The first matching cause wins, in this order, so a cancelled transfer is reported as
        // cancelled despite its abort error. A Content-Length of 100 with 80 bytes written gives
        // "after 80 of 100 bytes"; without that header the length is not checked.
        if (d->cancelled)
            error = "the download was cancelled";
        else if (d->write_failed)
            error = "cannot write the temporary file: " + d->tmp->errorString();
        else if (r->error() != QNetworkReply::NoError)
            error = r->errorString();
        else if (status < 200 || status > 299)
            error = QString("the server answered with status %1").arg(status);
        else if (length.isValid() && length.toLongLong() != d->written)
            error = QString("the transfer ended after %1 of %2 bytes").arg(d->written).arg(length.toLongLong());
        // The reply is released whatever the outcome; clearing d->reply means a later cancel() has
        // nothing to abort.
        r->deleteLater();
        d->reply = nullptr;
        if (error.isEmpty()) {
            // Flushed and rewound so the four bytes read back are the start of what was written.
            d->tmp->flush();
            char head[4] = {};
            d->tmp->seek(0);
            // A body shorter than four bytes fails this check too.
            if (d->tmp->read(head, 4) != 4 || !std::equal(head, head + 4, kModelMagic))
                error = "the downloaded file is not a ggml model file";
        }
        if (!error.isEmpty()) {
            finish(false, error);
            return;
        }
        // Closed before the move; its file name stays available for the rename and the copy below.
        d->tmp->close();
        // The models folder may not exist yet, since models_folder_url() does not create it.
        QDir().mkpath(QFileInfo(d->destination).absolutePath());
        std::error_code ec;
        std::filesystem::rename(QFile::encodeName(d->tmp->fileName()).toStdString(),
                                QFile::encodeName(d->destination).toStdString(), ec);
        if (ec) {
            // Another disk: copy, then replace.
            const QString part = d->destination + ".part";
            QFile::remove(part);
            if (!QFile::copy(d->tmp->fileName(), part)) {
                finish(false, "cannot move the downloaded file into place");
                return;
            }
            std::filesystem::rename(QFile::encodeName(part).toStdString(),
                                    QFile::encodeName(d->destination).toStdString(), ec);
            if (ec) {
                QFile::remove(part);
                finish(false, "cannot move the downloaded file into place: " + QString::fromStdString(ec.message()));
                return;
            }
        } else {
            // Otherwise destroying the QTemporaryFile in finish() would try to remove the old
            // name; on the copy path auto-removal stays on and deletes the temporary file.
            d->tmp->setAutoRemove(false); // renamed away
        }
        // On success the completion receives the model file's path as its text.
        finish(true, d->destination);
    });
}

void ModelDownload::finish(bool ok, const QString& text)
{
    // Guards against a second call, so the completion runs at most once.
    if (d->done)
        return;
    d->done = true;
    d->tmp.reset(); // removes the temporary file unless it was moved into place
    if (ok)
        log_line("下载完成 " + text);
    if (d->completion)
        d->completion(ok, text);
    // The object deletes itself through the main thread's event loop, after the completion has
    // returned.
    deleteLater();
}

ModelDownload* download_model(VoiceModelType t, ModelDownload::Progress progress, ModelDownload::Completion completion)
{
    // The display name is captured for the failure alert.
    const QString name = display_name(t);
    return ModelDownload::start(t, std::move(progress),
                                [name, completion = std::move(completion)](bool ok, const QString& text) {
                                    // The alert is shown before the caller's completion runs.
                                    if (!ok)
                                        speech_alerts()->download_failed(name, text);
                                    if (completion)
                                        completion(ok, text);
                                });
}
