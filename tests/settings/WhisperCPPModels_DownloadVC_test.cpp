// The speech-model pane on real widgets (offscreen): the model files found in
// a scratch documents folder, the catalogue rows with their presence, test and
// load with a real (tiny, synthetic) whisper.cpp model, the speech language,
// and downloads from a real HTTP server on 127.0.0.1.
#include "platform/user_defaults.h"
#include "recognition/MyWhisperObj.h"
#include "recognition/WhisperCPPModels_Download.h"
#include "recognition/ppocr_alerts.h"
#include "recognition/recognition_keys.h"
#include "recognition/speech_alerts.h"
#include "settings/WhisperCPPModels_DownloadListView.h"
#include "settings/WhisperCPPModels_DownloadVC.h"
#include "settings/settings_alerts.h"

#include "canned_http_server.h"
#include "recognition_runs.h"
#include "settings_windows.h"
#include "synthetic_whisper_model.h"
#include "test_media.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <optional>

namespace {

using kivtest::AlertRecorder;
using kivtest::DesktopRecorder;

class SpeechPane : public ::testing::Test {
protected:
    // Points the settings at a fresh scratch folder with the built-in model directory, keeps the
    // local path of the models folder for the helpers, and sets the model host to the canned
    // server so every download goes to 127.0.0.1. It also installs the settings alerts, so alerts
    // from the pane reach whatever recorder a test creates.
    void SetUp() override
    {
        kivtest::use_scratch_settings(kivtest::scratch_dir(), QStringLiteral(KIV_BUILTIN_MODEL_DIR));
        models_ = models_folder_url().toLocalFile();
        user_defaults::set_value(recognition_keys::whisper_model_host, server_.base());
        install_settings_alerts();
    }
    // Clears both alert seams and unloads the shared whisper object, so a model loaded by one test
    // (TestAndLoad ends with one loaded) never makes has_model true in the next.
    void TearDown() override
    {
        set_speech_alerts(nullptr);
        set_ppocr_alerts(nullptr);
        shared_whisper_obj().unload_model();
        kivtest::restore_model_folders();
    }

    // Writes bytes under the models folder, creating any folders on the way, so
    // "sub/ggml-tiny.bin" also makes "sub". The default bytes make a file that is present but
    // fails both test and load. A failed ASSERT here returns only from this helper, not from the
    // test.
    void put_file(const QString& relative, const QByteArray& bytes = "not a model") const
    {
        const QString path = QDir(models_).filePath(relative);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // Collects the pop-up texts in order, so a comparison catches a wrong order as well as a wrong
    // set.
    static QStringList items(const QComboBox* pop)
    {
        QStringList out;
        for (int i = 0; i < pop->count(); ++i)
            out << pop->itemText(i);
        return out;
    }
    // Gives nullopt when the key is absent, which keeps "never written" apart from an empty string
    // that was stored.
    static std::optional<QString> stored_model()
    {
        return user_defaults::string_for(recognition_keys::whisper_model_name);
    }
    // setCurrentIndex alone does not emit activated, and it is activated that makes the pane store
    // a choice; emitting it here makes the pane react as to a user's pick. Compare the
    // test-and-load test, which only sets the index and so stores nothing.
    static void choose(QComboBox* pop, int index)
    {
        pop->setCurrentIndex(index);
        emit pop->activated(index);
    }
    // Relies on the rows being in the order of all_voice_model_types, which the catalogue test
    // checks row by row.
    static modelRow* row_of(const WhisperCPPModels_DownloadVC& pane, VoiceModelType t)
    {
        return pane.model_list()->rows().at(all_voice_model_types().indexOf(t));
    }
    // A present row has a filled icon at full opacity and no download button. An absent row has an
    // outline at 0.3 with the button shown. The progress bar is hidden in both idle states.
    static void expect_present(const modelRow* row, bool present)
    {
        SCOPED_TRACE(display_name(row->model().modelType).toStdString());
        EXPECT_EQ(row->icon_filled(), present);
        EXPECT_DOUBLE_EQ(row->icon_opacity(), present ? 1.0 : 0.3);
        EXPECT_EQ(row->download_button->isHidden(), present);
        EXPECT_TRUE(row->progress_bar->isHidden());
    }
    // Runs the event loop until the row has left its downloading state.
    static bool wait_download(const modelRow* row)
    {
        // Gives up after 30 seconds and returns false, so callers wrap it in ASSERT_TRUE.
        return QTest::qWaitFor([row] { return !row->model().isDownloading; }, 30000);
    }

    // Built before SetUp runs, so its base() is ready to be stored as the model host.
    kivtest::CannedServer server_;
    QString models_;
};

TEST_F(SpeechPane, ModelPopupListsEverythingButTopLevelDSStore)
{
    struct Row {
        const char* name;
        QStringList files;
        std::optional<QString> setting;
        QStringList items;
        QString selected;
    };
    // Top-level .DS_Store is dropped but the one in "sub" is kept. A sub-folder gets its own entry
    // ahead of its files, and items come sorted. With no files the folder is never made. A stored
    // name that no longer exists selects nothing rather than falling back to the first item.
    const Row rows[] = {
        {"no models folder", {}, std::nullopt, {}, ""},
        // Nothing stored, nothing shown: no file looks chosen that is not.
        {"files and a sub-folder",
         {"ggml-base.bin", ".DS_Store", "sub/ggml-tiny.bin", "sub/.DS_Store"},
         std::nullopt,
         {"ggml-base.bin", "sub", "sub/.DS_Store", "sub/ggml-tiny.bin"},
         ""},
        {"empty setting", {"ggml-tiny.bin"}, QString(""), {"ggml-tiny.bin"}, ""},
        {"stored file selected", {"ggml-base.bin", "sub/ggml-tiny.bin"}, QString("sub/ggml-tiny.bin"),
         {"ggml-base.bin", "sub", "sub/ggml-tiny.bin"}, "sub/ggml-tiny.bin"},
        {"stored file gone", {"ggml-base.bin"}, QString("ggml-large.bin"), {"ggml-base.bin"}, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row in a folder of its own.
        kivtest::use_scratch_settings(kivtest::scratch_dir() + "/" + row.name, QStringLiteral(KIV_BUILTIN_MODEL_DIR));
        // put_file reads models_, so it has to follow the folder each row switches to.
        models_ = models_folder_url().toLocalFile();
        for (const QString& f : row.files)
            put_file(f);
        if (row.setting)
            user_defaults::set_value(recognition_keys::whisper_model_name, *row.setting);
        // The pane is made after the files and the setting, so its single scan at construction
        // sees them.
        WhisperCPPModels_DownloadVC pane;
        EXPECT_EQ(items(pane.selection_model_pop), row.items);
        EXPECT_EQ(pane.selection_model_pop->currentText(), row.selected);
        // The index is -1 exactly when nothing is shown as selected.
        EXPECT_EQ(pane.selection_model_pop->currentIndex() < 0, row.selected.isEmpty());
        // Holds even for the empty-string row: opening neither clears a stored value nor fills one
        // in.
        EXPECT_EQ(stored_model(), row.setting); // opening writes nothing
        // The folder exists only when put_file created it; opening the pane does not make it.
        EXPECT_EQ(QFileInfo::exists(models_), !row.files.isEmpty());
    }
}

TEST_F(SpeechPane, CatalogueRowsShowWhichModelsArePresent)
{
    put_file("ggml-base.bin");
    put_file("ggml-large.bin");
    WhisperCPPModels_DownloadVC pane;
    const auto& rows = pane.model_list()->rows();
    // The catalogue always has ten rows, whatever files are on disk; only their presence changes.
    ASSERT_EQ(rows.size(), 10);
    for (int i = 0; i < 10; ++i) {
        const VoiceModelType t = all_voice_model_types()[i];
        EXPECT_EQ(rows[i]->model().modelType, t);
        EXPECT_EQ(rows[i]->name_label->text(), display_name(t));
        EXPECT_EQ(rows[i]->caption_label->text(), size_caption(t));
        expect_present(rows[i], t == VoiceModelType::base || t == VoiceModelType::large);
    }
    // Index 3 is Base in the type order, so this also pins the caption text for one known row.
    EXPECT_EQ(rows[3]->name_label->text(), "Base");
    EXPECT_EQ(rows[3]->caption_label->text(), "142 MB");
    EXPECT_EQ(rows[0]->download_button->text(), "下载");

    // Refresh rebuilds the list from a new scan, and the pop-up with it.
    put_file("ggml-tiny.bin");
    QPointer<QWidget> old_list = pane.model_list();
    QTest::mouseClick(pane.findChild<QPushButton*>("refresh_selection"), Qt::LeftButton);
    // Refresh schedules the old list for deletion; flushing DeferredDelete events runs that
    // deletion without spinning the event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_NE(pane.model_list(), nullptr);
    EXPECT_TRUE(old_list.isNull()); // the old rows are gone, not hidden behind the new ones
    EXPECT_EQ(pane.model_list()->rows().size(), 10);
    expect_present(row_of(pane, VoiceModelType::tiny), true);
    // The new tiny file joins the two from the start, in sorted order.
    EXPECT_EQ(items(pane.selection_model_pop), QStringList({"ggml-base.bin", "ggml-large.bin", "ggml-tiny.bin"}));
}

TEST_F(SpeechPane, TestAndLoadReportAndStoreOnlyAGoodModel)
{
    // QFile::copy does not create folders, so the models folder has to exist first.
    QDir().mkpath(models_);
    // The synthetic model is a real whisper.cpp file that loads, unlike the "not a model" bytes of
    // ggml-bad.bin.
    ASSERT_TRUE(QFile::copy(synth::model_path(), QDir(models_).filePath("ggml-good.bin")));
    put_file("ggml-bad.bin");
    struct Row {
        const char* button;
        const char* file;
        bool ok;
        const char* ok_text;
        const char* failed_text;
    };
    // Load good comes before load bad, so the failing load runs while a working model is loaded;
    // the check after the loop needs this order.
    const Row rows[] = {
        {"verify_isok", "ggml-bad.bin", false, "模型文件可用", "模型文件不可用"},
        {"verify_isok", "ggml-good.bin", true, "模型文件可用", "模型文件不可用"},
        {"load_model_action", "ggml-good.bin", true, "加载模型成功", "加载模型失败"},
        {"load_model_action", "ggml-bad.bin", false, "加载模型成功", "加载模型失败"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.button) + " " + row.file);
        user_defaults::remove(recognition_keys::whisper_model_name);
        WhisperCPPModels_DownloadVC pane;
        const int index = pane.selection_model_pop->findText(row.file);
        ASSERT_GE(index, 0);
        pane.selection_model_pop->setCurrentIndex(index); // shown, not chosen: nothing stored
        AlertRecorder recorder;
        QPushButton* button = pane.findChild<QPushButton*>(row.button);
        QTest::mouseClick(button, Qt::LeftButton);
        // Test answers at once. Load disables its button and alerts later, so the wait and the
        // re-enabled button are checked only for it.
        if (std::string(row.button) == "load_model_action") {
            // Loading reads the file off the main thread: the window answers meanwhile.
            EXPECT_TRUE(recorder.alerts.isEmpty());
            EXPECT_FALSE(button->isEnabled());
            ASSERT_TRUE(QTest::qWaitFor([&] { return !recorder.alerts.isEmpty(); }, 30000));
            EXPECT_TRUE(button->isEnabled());
        }
        ASSERT_EQ(recorder.alerts.size(), 1);
        const SettingsAlert& a = recorder.alerts[0].alert;
        EXPECT_EQ(a.buttons, QStringList{"OK"});
        EXPECT_EQ(a.icon, row.ok ? QMessageBox::Information : QMessageBox::Critical);
        EXPECT_EQ(a.message, row.ok ? row.ok_text : row.failed_text);
        // A success has no informative text; every failure carries its reason there, printed when
        // the check fails.
        EXPECT_EQ(a.informative.isEmpty(), row.ok) << a.informative.toStdString();
        // A good file gets stored by either button; a bad one leaves the key absent.
        EXPECT_EQ(stored_model(), row.ok ? std::optional<QString>(row.file) : std::nullopt);
    }
    // The file that failed never replaced the working model.
    EXPECT_TRUE(shared_whisper_obj().has_model());
}

TEST_F(SpeechPane, LoadingMakesTheModelTheRecognisers)
{
    QDir().mkpath(models_);
    ASSERT_TRUE(QFile::copy(synth::model_path(), QDir(models_).filePath("ggml-good.bin")));
    // Unloading first means has_model can only turn true through this pane's load.
    shared_whisper_obj().unload_model();
    WhisperCPPModels_DownloadVC pane;
    choose(pane.selection_model_pop, pane.selection_model_pop->findText("ggml-good.bin"));
    AlertRecorder recorder;
    // Calls the slot directly instead of clicking the button; it still reports asynchronously,
    // hence the wait.
    pane.load_model_action();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !recorder.alerts.isEmpty(); }, 30000));
    ASSERT_EQ(recorder.alerts.size(), 1);
    EXPECT_EQ(recorder.alerts[0].alert.message, "加载模型成功");
    EXPECT_TRUE(shared_whisper_obj().has_model());
    EXPECT_EQ(stored_model(), "ggml-good.bin");
}

TEST_F(SpeechPane, NoModelFileToTestOrLoad)
{
    AlertRecorder recorder;
    WhisperCPPModels_DownloadVC pane;
    // No files were written, so the folder does not exist and the pop-up is empty.
    ASSERT_EQ(pane.selection_model_pop->count(), 0);
    pane.verify_isok();
    pane.load_model_action();
    // Files there but none chosen: the pop-up shows nothing, and the same alerts.
    put_file("ggml-tiny.bin");
    WhisperCPPModels_DownloadVC unchosen;
    ASSERT_EQ(unchosen.selection_model_pop->count(), 1);
    unchosen.verify_isok();
    unchosen.load_model_action();
    // The alternating order checked below holds only if a load with no file alerts at once, before
    // the next test call runs.
    ASSERT_TRUE(QTest::qWaitFor([&] { return recorder.alerts.size() == 4; }, 30000));
    ASSERT_EQ(recorder.alerts.size(), 4);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(recorder.alerts[i].alert.message, i % 2 == 0 ? "模型文件不可用" : "加载模型失败");
        EXPECT_EQ(recorder.alerts[i].alert.informative, "Could not locate model ");
    }
    // Nothing succeeded, so nothing was stored.
    EXPECT_EQ(stored_model(), std::nullopt);
}

TEST_F(SpeechPane, ChoosingAModelStoresItsPath)
{
    put_file("ggml-base.bin");
    put_file("sub/ggml-tiny.bin");
    WhisperCPPModels_DownloadVC pane;
    choose(pane.selection_model_pop, pane.selection_model_pop->findText("sub/ggml-tiny.bin"));
    EXPECT_EQ(stored_model(), "sub/ggml-tiny.bin");
    // Index 0 is ggml-base.bin because the pop-up is sorted, and choosing it replaces the earlier
    // stored path.
    choose(pane.selection_model_pop, 0);
    EXPECT_EQ(stored_model(), "ggml-base.bin");
}

TEST_F(SpeechPane, LanguagePopupShowsAndStoresSpeechKeys)
{
    {
        WhisperCPPModels_DownloadVC pane;
        QComboBox* pop = pane.languagePopUpButton;
        // Each item's data is its own index, and that index is what recognitionLanguage_at maps to
        // a language code.
        ASSERT_EQ(pop->count(), 99);
        for (int i = 0; i < pop->count(); ++i)
            ASSERT_EQ(pop->itemData(i).toInt(), i);
        EXPECT_EQ(pop->currentData().toInt(), 0); // "en" while nothing is stored
        // The default is shown without being written to the store.
        EXPECT_FALSE(user_defaults::contains(recognition_keys::whisper_language));
        // findData picks the entry by key index, and the pane stores the code for that index, not
        // the display text.
        choose(pop, pop->findData(7));
        EXPECT_EQ(user_defaults::string_for(recognition_keys::whisper_language), "ja");
        choose(pop, pop->findData(1));
        EXPECT_EQ(user_defaults::string_for(recognition_keys::whisper_language), "zh");
    }
    // A new pane shows the stored language.
    WhisperCPPModels_DownloadVC pane;
    EXPECT_EQ(pane.languagePopUpButton->currentText(), pane.mainType_obj.display_name_of_language("zh"));
    EXPECT_EQ(pane.mainType_obj.recognitionLanguage_at(pane.languagePopUpButton->currentData().toInt()), "zh");
}

TEST_F(SpeechPane, DownloadFollowsProgressAndMakesTheRowPresent)
{
    // 2 << 20 is 2,097,152 bytes, big enough to arrive in several pieces, so progress passes
    // through values between 0 and 1.
    const QByteArray body = kivtest::model_like(2 << 20, 't');
    server_.routes["/models/ggml-tiny.bin"] = {200, body};
    WhisperCPPModels_DownloadVC pane;
    modelRow* row = row_of(pane, VoiceModelType::tiny);
    QList<double> seen;
    // The bar counts in thousandths, so v / 1000.0 gives the fraction; a value of 500 is recorded
    // as 0.5.
    QObject::connect(row->progress_bar, &QProgressBar::valueChanged, [&](int v) { seen << v / 1000.0; });

    QTest::mouseClick(row->download_button, Qt::LeftButton);
    // The click switches the row to downloading at once, before any byte arrives.
    EXPECT_TRUE(row->model().isDownloading);
    EXPECT_FALSE(row->progress_bar->isHidden());
    EXPECT_TRUE(row->download_button->isHidden());
    expect_present(row_of(pane, VoiceModelType::base), false); // other rows keep their buttons
    ASSERT_TRUE(wait_download(row));

    // Exactly one request, at /models/ followed by the file name under the configured host.
    EXPECT_EQ(server_.requests, QList<QByteArray>{"/models/ggml-tiny.bin"});
    QFile f(model_file_url(VoiceModelType::tiny).toLocalFile());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), body);
    EXPECT_EQ(row->model().downloadProgress, 1.0);
    expect_present(row, true);
    ASSERT_FALSE(seen.isEmpty());
    EXPECT_EQ(seen.back(), 1.0);
    // Progress never goes backwards.
    for (qsizetype i = 1; i < seen.size(); ++i)
        EXPECT_GE(seen[i], seen[i - 1]);
    // The pane's own list of models is its scan, not the row's copy.
    EXPECT_EQ(pane.getModels[1].downloadProgress, 0.0);
    // The model pop-up waits for a refresh.
    EXPECT_EQ(pane.selection_model_pop->count(), 0);
    // Only an explicit rescan adds the new file to the pop-up.
    pane.refresh_selection();
    EXPECT_EQ(items(pane.selection_model_pop), QStringList{"ggml-tiny.bin"});
}

TEST_F(SpeechPane, FailedDownloadAlertsAndReturnsTheRowToItsButton)
{
    struct Row {
        const char* name;
        kivtest::Canned canned;
    };
    const Row rows[] = {
        {"not found", {404, "missing"}},
        // Every byte arrives, so the last fraction is 1, but it is no model.
        {"not a model", {200, QByteArray("<html>") + QByteArray(100000, ' ')}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Each row replaces the route and gets a fresh pane, so one case cannot leak into the
        // next.
        server_.routes["/models/ggml-small.bin"] = r.canned;
        WhisperCPPModels_DownloadVC pane;
        modelRow* row = row_of(pane, VoiceModelType::small);
        AlertRecorder recorder;
        // Calls the row's download directly; the result is the same as a click on its button.
        row->download_model();
        ASSERT_TRUE(wait_download(row));
        ASSERT_EQ(recorder.alerts.size(), 1);
        const SettingsAlert& a = recorder.alerts[0].alert;
        EXPECT_EQ(a.icon, QMessageBox::Critical);
        EXPECT_EQ(a.message, "下载错误");
        EXPECT_FALSE(a.informative.isEmpty());
        EXPECT_EQ(a.buttons, QStringList{"OK"});
        // No file is left behind, even when the server sent every byte with status 200.
        EXPECT_FALSE(QFileInfo::exists(model_file_url(VoiceModelType::small).toLocalFile()));
        expect_present(row, false);
    }
}

TEST_F(SpeechPane, DownloadOutlivesAClosedPane)
{
    server_.routes["/models/ggml-base.en.bin"] = {200, kivtest::model_like(1 << 20, 'b')};
    // The target path comes from the model type alone, so it can be checked after the pane is
    // gone.
    const QString target = model_file_url(VoiceModelType::baseEN).toLocalFile();
    {
        WhisperCPPModels_DownloadVC pane;
        // The pane is destroyed at the end of this scope while the download is still running.
        row_of(pane, VoiceModelType::baseEN)->download_model();
    }
    // EXPECT rather than ASSERT, so the short wait below still runs and lets the completion
    // finish.
    EXPECT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(target); }, 30000));
    QTest::qWait(50); // the completion runs without its row
}

TEST_F(SpeechPane, ModelsFolderAndHelpPage)
{
    DesktopRecorder desktop;
    WhisperCPPModels_DownloadVC pane;
    // No files were written, so the folder does not exist until the button below makes it.
    ASSERT_FALSE(QFileInfo::exists(models_));
    // The button creates the folder before asking the desktop to open it.
    QTest::mouseClick(pane.findChild<QPushButton*>("show_save_path"), Qt::LeftButton);
    EXPECT_TRUE(QFileInfo(models_).isDir());
    QTest::mouseClick(pane.findChild<QPushButton*>("to_web_dow_model"), Qt::LeftButton);
    // The recorder captures the URLs instead of launching anything, so both opens can be checked
    // in order.
    ASSERT_EQ(desktop.urls.size(), 2);
    EXPECT_EQ(desktop.urls[0], QUrl::fromLocalFile(models_));
    EXPECT_EQ(desktop.urls[1].path(), "/kivocrhelp");
    EXPECT_EQ(desktop.urls[1].fragment(), "ManuallyDownloadModel");
}

} // namespace

int main(int argc, char** argv)
{
    return kivtest::run_widget_tests(argc, argv);
}
