// The speech-model catalogue and the model download against a real HTTP server
// on 127.0.0.1 (a QTcpServer in this process serving canned responses).
#include "recognition/WhisperCPPModels_Download.h"
#include "recognition/speech_alerts.h"
#include "platform/user_defaults.h"
#include "recognition/recognition_keys.h"

#include "canned_http_server.h"
#include "test_media.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QThread>
#include <QTimer>

namespace {

using kivtest::Canned;
using kivtest::CannedServer;
using kivtest::model_like;

// Collects what one download reported: the completion's flag and text, every progress fraction in
// arrival order, and whether every callback ran on the application's main thread. That flag starts
// true and is ANDed by each callback, so one call from another thread leaves it false.
struct Result {
    bool done = false;
    bool ok = false;
    QString text;
    std::vector<double> progress;
    bool on_main_thread = true;
};

// Starts a download through `start`, routes its progress and completion callbacks into a Result,
// then spins a local event loop until the completion quits it or 30 seconds pass. A timeout
// returns with done still false, which callers assert on. The ModelDownload pointer that `start`
// returns is not used here.
Result wait_for(const std::function<ModelDownload*(ModelDownload::Progress, ModelDownload::Completion)>& start)
{
    Result r;
    QEventLoop loop;
    start(
        [&r](double f) {
            r.progress.push_back(f);
            // Compares with qApp's thread at call time, so a progress report delivered from any
            // worker thread is caught.
            r.on_main_thread = r.on_main_thread && QThread::currentThread() == qApp->thread();
        },
        [&r, &loop](bool ok, const QString& text) {
            r.done = true;
            r.ok = ok;
            r.text = text;
            r.on_main_thread = r.on_main_thread && QThread::currentThread() == qApp->thread();
            loop.quit();
        });
    // A 30-second ceiling so a download that never completes ends the wait instead of hanging the
    // test; the loop is the timer's context, so the timer goes when the loop does.
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    // If the completion already ran inside `start`, its quit came before exec, and exec would then
    // wait the full 30 seconds; the check skips the loop in that case.
    if (!r.done)
        loop.exec();
    return r;
}

// Counts missing-model alerts and records each failure as "model: reason", so a test can require
// exactly one failure alert per failed download.
class RecordingAlerts : public SpeechAlerts {
public:
    void missing_model() override { ++missing; }
    void download_failed(const QString& model, const QString& reason) override { failures.push_back(model + ": " + reason); }
    int missing = 0;
    QStringList failures;
};

class Download : public ::testing::Test {
protected:
    // Each test gets a scratch documents folder and settings file, with the model host pointed at
    // this process's server under /models/, and installs the recording alerts globally. server_ is
    // built before SetUp runs, so its URL is already known here.
    void SetUp() override
    {
        docs_ = kivtest::scratch_dir() + "/Documents";
        set_documents_folder(docs_);
        user_defaults::use_file(kivtest::scratch_dir() + "/settings.ini");
        user_defaults::set_value(recognition_keys::whisper_model_host, server_.url("/models/"));
        alerts_ = std::make_shared<RecordingAlerts>();
        set_speech_alerts(alerts_);
    }
    void TearDown() override
    {
        // Clears the global alerts and documents folder so later tests do not see this fixture's
        // state.
        set_speech_alerts(nullptr);
        set_documents_folder({});
    }
    // The local path where a model of type t is expected, taken from model_file_url.
    QString dest(VoiceModelType t) const { return model_file_url(t).toLocalFile(); }
    // Files other than the models folder left in the documents folder (temporary files).
    QStringList leftovers() const
    {
        // QDir::Files lists only plain files, hidden ones included, directly in the documents
        // folder. The whisperModels subfolder is therefore left out, and any temporary download
        // file left beside it shows up.
        QStringList l = QDir(docs_).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
        return l;
    }
    static QByteArray read(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    CannedServer server_;
    QString docs_;
    std::shared_ptr<RecordingAlerts> alerts_;
};

TEST_F(Download, PutsTheModelInANewModelsFolderWithProgressOnTheMainThread)
{
    // A body of 3 << 20 = 3,145,728 bytes built by model_like.
    const QByteArray body = model_like(3 << 20, 'a');
    server_.routes["/models/ggml-tiny.bin"] = {200, body};
    // The models folder must not exist yet, so the download itself has to create it.
    ASSERT_FALSE(QFileInfo::exists(models_folder_url().toLocalFile()));
    const Result r = wait_for([](auto p, auto c) { return download_model(VoiceModelType::tiny, p, c); });
    ASSERT_TRUE(r.done);
    EXPECT_TRUE(r.ok) << r.text.toStdString();
    EXPECT_EQ(r.text, dest(VoiceModelType::tiny));
    EXPECT_EQ(read(dest(VoiceModelType::tiny)), body);
    // Exactly one request, for ggml-tiny.bin under the configured host path: no retries and no
    // extra fetches.
    EXPECT_EQ(server_.requests, QList<QByteArray>{"/models/ggml-tiny.bin"});
    ASSERT_FALSE(r.progress.empty());
    // Every progress fraction lies in [0, 1], none falls below the one before it, and the last
    // must be exactly 1.0.
    for (size_t i = 0; i < r.progress.size(); ++i) {
        EXPECT_GE(r.progress[i], 0.0);
        EXPECT_LE(r.progress[i], 1.0);
        if (i > 0) {
            EXPECT_GE(r.progress[i], r.progress[i - 1]);
        }
    }
    EXPECT_EQ(r.progress.back(), 1.0);
    EXPECT_TRUE(r.on_main_thread);
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(",").toStdString();
    EXPECT_TRUE(alerts_->failures.isEmpty());
    // The scan now finds it, and only it.
    for (const VoiceModel& m : scan_voice_models())
        EXPECT_EQ(m.downloadProgress, m.modelType == VoiceModelType::tiny ? 1.0 : 0.0) << raw_value(m.modelType).toStdString();
}

TEST_F(Download, ReplacesAnExistingFile)
{
    // Puts a 5000-byte file at the base model's destination. The 1000-byte download must replace
    // it whole, leaving no old tail beyond its end.
    QDir().mkpath(models_folder_url().toLocalFile());
    QFile old(dest(VoiceModelType::base));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write(QByteArray(5000, 'o'));
    old.close();
    const QByteArray body = model_like(1000, 'n');
    server_.routes["/models/ggml-base.bin"] = {200, body};
    // Calls ModelDownload::start directly instead of download_model, so both entry points are
    // exercised.
    const Result r = wait_for([](auto p, auto c) { return ModelDownload::start(VoiceModelType::base, p, c); });
    EXPECT_TRUE(r.ok) << r.text.toStdString();
    EXPECT_EQ(read(dest(VoiceModelType::base)), body);
    EXPECT_TRUE(leftovers().isEmpty());
}

TEST_F(Download, FailuresLeaveNoFileAndKeepTheOldOne)
{
    // One failure case: a canned server answer, or refused to aim at a port where nothing listens.
    struct Row {
        const char* name;
        Canned canned;
        bool refused = false;
    };
    const QByteArray good = model_like(200000, 'g');
    // Every row must end in failure: error statuses, a 200 the row calls truncated, a body that
    // starts like an HTML page, an empty body and a refused connection.
    const Row rows[] = {
        {"404", {404, "<html>missing</html>"}},
        {"server error", {500, model_like(100, 'x')}},
        {"truncated body", {200, good, good.size(), 100000}},
        {"wrong magic", {200, QByteArray("<html>a login page</html>") + QByteArray(5000, ' ')}},
        {"empty body", {200, QByteArray()}},
        {"connection refused", {}, true},
    };
    const QByteArray old_content = "previous model";
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Each case runs twice. small starts with no file, which must stay absent. medium.en
        // starts over an existing file, which must keep "previous model" byte for byte.
        for (VoiceModelType t : {VoiceModelType::small, VoiceModelType::mediumEN}) {
            // small: no file yet; medium.en: a file that must survive.
            const QString target = dest(t);
            // Removes whatever the previous iteration left, so each one starts from the same
            // state.
            QFile::remove(target);
            if (t == VoiceModelType::mediumEN) {
                QDir().mkpath(models_folder_url().toLocalFile());
                QFile f(target);
                ASSERT_TRUE(f.open(QIODevice::WriteOnly));
                f.write(old_content);
            }
            server_.routes["/models/" + model_file_name(t).toLatin1()] = row.canned;
            QString base = server_.url("/models/");
            // For the refused case, listening on port 0 of LocalHost obtains a free port; closing
            // it at once means a connection to that port is refused.
            std::unique_ptr<QTcpServer> closed;
            if (row.refused) {
                closed = std::make_unique<QTcpServer>();
                ASSERT_TRUE(closed->listen(QHostAddress::LocalHost, 0));
                base = QString("http://127.0.0.1:%1/models/").arg(closed->serverPort());
                closed->close();
            }
            // Set on every iteration because a refused row points the host elsewhere; the other
            // rows point it back at the canned server.
            user_defaults::set_value(recognition_keys::whisper_model_host, base);
            // Cleared so the count below covers only this download.
            alerts_->failures.clear();
            const Result r = wait_for([t](auto p, auto c) { return download_model(t, p, c); });
            ASSERT_TRUE(r.done);
            EXPECT_FALSE(r.ok);
            EXPECT_FALSE(r.text.isEmpty());
            EXPECT_TRUE(r.on_main_thread);
            // Exactly one failure alert per failed download.
            EXPECT_EQ(alerts_->failures.size(), 1);
            if (t == VoiceModelType::mediumEN) {
                EXPECT_EQ(read(target), old_content);
            } else {
                EXPECT_FALSE(QFileInfo::exists(target));
            }
            EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(",").toStdString();
        }
    }
}

TEST_F(Download, CancelEndsTheTransferAsAFailure)
{
    // A 1 MiB body with 64 << 20 and 1 << 20 as further Canned fields, so the transfer should
    // still be running when cancel fires 50 ms in.
    server_.routes["/models/ggml-large.bin"] = {200, model_like(1 << 20, 'l'), 64 << 20, 1 << 20};
    Result r;
    QEventLoop loop;
    ModelDownload* dl = ModelDownload::start(
        VoiceModelType::large, [&](double) {},
        [&](bool ok, const QString& text) {
            r.done = true;
            r.ok = ok;
            r.text = text;
            loop.quit();
        });
    // Uses dl as the timer's context, so if the download object is destroyed first, the cancel is
    // dropped instead of running on a deleted object.
    QTimer::singleShot(50, dl, [dl] { dl->cancel(); });
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    loop.exec();
    ASSERT_TRUE(r.done);
    EXPECT_FALSE(r.ok);
    // A cancel counts as a failure: no destination file and no temporary file left behind.
    EXPECT_FALSE(QFileInfo::exists(dest(VoiceModelType::large)));
    EXPECT_TRUE(leftovers().isEmpty());
}

TEST(Catalogue, NamesFilesAndAddresses)
{
    // The expected catalogue entry for each type, in the order all_voice_model_types returns them.
    struct Row {
        VoiceModelType type;
        const char* raw;
        const char* display;
        const char* caption;
    };
    const Row rows[] = {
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
    // The loops below index rows 0 to 9, so the catalogue must hold exactly ten types.
    ASSERT_EQ(all_voice_model_types().size(), 10);
    const QString docs = kivtest::scratch_dir() + "/Docs";
    set_documents_folder(docs);
    user_defaults::use_file(kivtest::scratch_dir() + "/settings.ini");
    user_defaults::set_value(recognition_keys::whisper_model_host, "http://127.0.0.1:9/files"); // no trailing slash
    for (int i = 0; i < 10; ++i) {
        const Row& r = rows[i];
        EXPECT_EQ(all_voice_model_types()[i], r.type);
        EXPECT_EQ(raw_value(r.type), r.raw);
        EXPECT_EQ(display_name(r.type), r.display);
        EXPECT_EQ(size_caption(r.type), r.caption);
        EXPECT_EQ(model_file_name(r.type), QString("ggml-%1.bin").arg(r.raw));
        EXPECT_EQ(model_file_url(r.type).toLocalFile(), QString("%1/whisperModels/ggml-%2.bin").arg(docs, r.raw));
        EXPECT_EQ(model_download_url(r.type).toString(), QString("http://127.0.0.1:9/files/ggml-%1.bin").arg(r.raw));
    }
    // The documents folder is made; the models folder only by a download.
    EXPECT_TRUE(QFileInfo(docs).isDir());
    // Building file paths and URLs must not create the models folder.
    EXPECT_FALSE(QFileInfo::exists(docs + "/whisperModels"));
    // With the host setting removed, the default download address must be https.
    user_defaults::remove(recognition_keys::whisper_model_host);
    EXPECT_TRUE(model_download_url(VoiceModelType::base).toString().startsWith("https://"));

    // Scan: present files only (a folder of that name does not count).
    QDir().mkpath(docs + "/whisperModels/ggml-tiny.bin");
    // base is present only as an empty file and must scan as downloaded (1.0). tiny exists only as
    // a directory named ggml-tiny.bin and must scan as absent.
    QFile f(docs + "/whisperModels/ggml-base.bin");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    const auto models = scan_voice_models();
    ASSERT_EQ(models.size(), 10);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(models[i].modelType, rows[i].type);
        // A scan never marks a model as downloading.
        EXPECT_FALSE(models[i].isDownloading);
        EXPECT_EQ(models[i].downloadProgress, rows[i].type == VoiceModelType::base ? 1.0 : 0.0);
    }
    // Resets the global documents folder for the tests that follow.
    set_documents_folder({});
}

} // namespace

int main(int argc, char** argv)
{
    // The application object must exist before any test runs: the event loops, the timers and
    // qApp->thread() in wait_for need it.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
