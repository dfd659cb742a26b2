// The PP-OCR pane on real widgets (offscreen) and the real built-in model:
// the folder list and the stored choice, the model check, the models folder
// and the help page.
#include "platform/user_defaults.h"
#include "recognition/PagixOCRAdapter.h"
#include "recognition/recognition_keys.h"
#include "settings/PPOCRSettingsVC.h"
#include "settings/maker_site.h"
#include "settings/settings_keys.h"

#include "recognition_runs.h"
#include "settings_windows.h"
#include "test_media.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QTest>

#include <optional>

namespace {

using kivtest::AlertRecorder;
using kivtest::DesktopRecorder;

// kMarker is what gets stored for the built-in model, distinct from the built-in item's visible
// title.
const QString kBuiltin = QStringLiteral(KIV_BUILTIN_MODEL_DIR);
const QString kMarker = QString::fromUtf8(recognition_keys::ppocr_builtin_model);

class PPOCRPane : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each test gets scratch settings tied to the built-in model folder. models_ is read
        // afterwards so it points into that scratch location.
        kivtest::use_scratch_settings(kivtest::scratch_dir(), kBuiltin);
        models_ = ppocr_models_folder();
    }
    void TearDown() override { kivtest::restore_model_folders(); }

    void make_dirs(const QStringList& dirs) const
    {
        // An ASSERT in a void helper returns only from the helper, so the calling test carries on
        // after a failure.
        for (const QString& d : dirs)
            ASSERT_TRUE(QDir().mkpath(QDir(models_).filePath(d)));
    }
    void make_files(const QStringList& files) const
    {
        for (const QString& f : files) {
            // Opening for writing creates an empty file; contents don't matter, since the listing
            // must leave files out.
            QFile file(QDir(models_).filePath(f));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << f.toStdString();
        }
    }
    // Titles of the items after the built-in item and the separator.
    static QStringList folder_items(const PPOCRSettingsVC& pane)
    {
        QStringList out;
        // Starts at 2 because index 0 is the built-in item and index 1 the separator.
        for (int i = 2; i < pane.selection_model_pop->count(); ++i)
            out << pane.selection_model_pop->itemText(i);
        return out;
    }
    static std::optional<QString> stored()
    {
        return user_defaults::string_for(recognition_keys::ppocr_model_name);
    }
    static void choose(PPOCRSettingsVC& pane, int index)
    {
        // setCurrentIndex does not emit activated, so it is emitted by hand to run the pane's
        // handler as a user choice would.
        pane.selection_model_pop->setCurrentIndex(index);
        emit pane.selection_model_pop->activated(index);
    }

    QString models_;
};

TEST_F(PPOCRPane, OpeningListsFoldersAndStoresTheSelection)
{
    struct Row {
        const char* name;
        bool make_folder;
        QStringList dirs;
        QStringList files;
        std::optional<QString> setting;
        QStringList items;
        int selected;
        QString stored;
    };
    // Example, third row: folders m1, m1/old and m2 are listed and files skipped. The stored
    // m1/old appears at index 3, which is 2 plus its position 1.
    const Row rows[] = {
        {"no models folder", false, {}, {}, std::nullopt, {}, 0, kMarker},
        {"empty models folder", true, {}, {}, QString("m1"), {}, 0, kMarker},
        {"nested folders, files left out", true, {"m1/old", "m2"}, {"m1/rec.onnx", "notes.txt", "m1/old/keys.txt"},
         QString("m1/old"), {"m1", "m1/old", "m2"}, 3, "m1/old"},
        {"stored folder gone", true, {"m1"}, {}, QString("gone"), {"m1"}, 0, kMarker},
        {"stored marker", true, {"m1"}, {}, kMarker, {"m1"}, 0, kMarker},
        {"stored top folder", true, {"m1", "m2"}, {}, QString("m2"), {"m1", "m2"}, 3, "m2"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row in a folder of its own.
        kivtest::use_scratch_settings(kivtest::scratch_dir() + "/" + row.name, kBuiltin);
        models_ = ppocr_models_folder();
        if (row.make_folder)
            QDir().mkpath(models_);
        make_dirs(row.dirs);
        make_files(row.files);
        if (row.setting)
            user_defaults::set_value(recognition_keys::ppocr_model_name, *row.setting);

        PPOCRSettingsVC pane;
        QComboBox* pop = pane.selection_model_pop;
        ASSERT_GE(pop->count(), 2);
        EXPECT_EQ(pop->itemText(0), "软件自带轻量简体中文和英文模型");
        EXPECT_EQ(pop->itemData(1, Qt::AccessibleDescriptionRole).toString(), "separator");
        EXPECT_EQ(folder_items(pane), row.items);
        EXPECT_EQ(pop->currentIndex(), row.selected);
        // When nothing valid is stored, opening the pane writes the marker back.
        EXPECT_EQ(stored(), row.stored);
        // Rows without a models folder must still have none after the pane lists it.
        EXPECT_EQ(QFileInfo::exists(models_), row.make_folder); // listing creates nothing
    }
}

TEST_F(PPOCRPane, ChoosingAnItemStoresItsPathOrTheMarker)
{
    make_dirs({"m1/old", "m2"});
    PPOCRSettingsVC pane;
    ASSERT_EQ(folder_items(pane), QStringList({"m1", "m1/old", "m2"}));

    // Index 3 is m1/old: the two fixed items, then m1, then m1/old.
    choose(pane, 3);
    EXPECT_EQ(stored(), "m1/old");
    EXPECT_EQ(pane.selection_model_fileName, "m1/old");
    choose(pane, 0);
    EXPECT_EQ(stored(), kMarker); // the marker, not the item's title
    EXPECT_EQ(pane.selection_model_fileName, "软件自带轻量简体中文和英文模型");

    // Refresh picks up a new folder and keeps the choice.
    choose(pane, 4);
    // Index 4 was m2. After m0 is added, m2 moves to index 5 on refresh, yet the selection follows
    // its text.
    make_dirs({"m0"});
    // Buttons are found by object name, so renaming them in the pane breaks these tests.
    QTest::mouseClick(pane.findChild<QPushButton*>("refresh_selection"), Qt::LeftButton);
    EXPECT_EQ(folder_items(pane), QStringList({"m0", "m1", "m1/old", "m2"}));
    EXPECT_EQ(pane.selection_model_pop->currentText(), "m2");
    EXPECT_EQ(stored(), "m2");

    // A new pane shows the stored choice.
    PPOCRSettingsVC again;
    EXPECT_EQ(again.selection_model_pop->currentText(), "m2");
}

TEST_F(PPOCRPane, CheckLoadsTheChosenModel)
{
    struct Row {
        const char* name;
        QStringList without; // files left out of the folder; empty name: built-in
        const char* folder;
        bool ok;
        const char* missing;
    };
    const Row rows[] = {
        {"built-in", {}, nullptr, true, nullptr},
        {"complete folder", {}, "full", true, nullptr},
        {"folder without cls.onnx", {"cls.onnx"}, "nocls", false, "cls.onnx"},
        {"folder without keys.txt", {"keys.txt"}, "sub/nokeys", false, "keys.txt"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Builds a folder of links to the built-in files, leaving out those named in without.
        if (row.folder)
            kivtest::linked_model_folder(kBuiltin, models_, row.folder, row.without);
        PPOCRSettingsVC pane;
        const int index = row.folder ? pane.selection_model_pop->findText(row.folder) : 0;
        ASSERT_GE(index, 0);
        choose(pane, index);

        AlertRecorder recorder;
        QTest::mouseClick(pane.findChild<QPushButton*>("verify_isok"), Qt::LeftButton);
        // Each check must raise exactly one alert.
        ASSERT_EQ(recorder.alerts.size(), 1);
        const SettingsAlert& a = recorder.alerts[0].alert;
        EXPECT_EQ(a.buttons, QStringList{"OK"});
        if (row.ok) {
            EXPECT_EQ(a.icon, QMessageBox::Information);
            EXPECT_EQ(a.message, "模型文件可用");
            EXPECT_EQ(a.informative, "");
        } else {
            EXPECT_EQ(a.icon, QMessageBox::Critical);
            EXPECT_EQ(a.message, "模型文件不可用");
            // Expected path is models_/folder/missing file; the prefix uses a full-width colon and
            // is compared exactly.
            const QString path = QDir(models_).filePath(QString(row.folder) + "/" + row.missing);
            EXPECT_TRUE(a.informative.startsWith("File not found：" + path)) << a.informative.toStdString();
        }
    }
}

TEST_F(PPOCRPane, CheckLoadsTheFilesAsTheyAreNow)
{
    // A job holds the loaded model while its files are deleted and put back.
    const QString dir = kivtest::linked_model_folder(kBuiltin, models_, "m");
    user_defaults::set_value(recognition_keys::ppocr_model_name, "m");
    auto job_adapter = std::make_shared<PagixOCRAdapter>();
    // The job's adapter keeps its model loaded throughout, so the checks below pass or fail on the
    // files on disk, not on that loaded copy.
    job_adapter->load_selected_model();
    ASSERT_TRUE(job_adapter->is_ready());

    const auto check = [&] {
        PPOCRSettingsVC pane;
        EXPECT_EQ(pane.selection_model_pop->currentText(), "m");
        AlertRecorder recorder;
        QTest::mouseClick(pane.findChild<QPushButton*>("verify_isok"), Qt::LeftButton);
        EXPECT_EQ(recorder.alerts.size(), 1);
        return recorder.alerts.isEmpty() ? SettingsAlert{} : recorder.alerts[0].alert;
    };
    EXPECT_EQ(check().message, "模型文件可用");
    const QString cls = QDir(dir).filePath("cls.onnx");
    ASSERT_TRUE(QFile::remove(cls));
    const SettingsAlert gone = check();
    EXPECT_EQ(gone.message, "模型文件不可用");
    EXPECT_TRUE(gone.informative.startsWith("File not found：" + cls)) << gone.informative.toStdString();
    // Restores the file as a link to the built-in copy, after which the check passes again.
    ASSERT_TRUE(QFile::link(QDir(kBuiltin).filePath("cls.onnx"), cls));
    EXPECT_EQ(check().message, "模型文件可用");
    // A file that is not a network in the detector's place.
    const QString det = QDir(dir).filePath("det.onnx");
    // Replaces the detector with plain text, so a file that exists but cannot load must also fail.
    ASSERT_TRUE(QFile::remove(det));
    QFile junk(det);
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not a network");
    junk.close();
    EXPECT_EQ(check().message, "模型文件不可用");
}

TEST_F(PPOCRPane, ModelsFolderAndHelpPage)
{
    DesktopRecorder desktop;
    PPOCRSettingsVC pane;
    // The scratch settings start with no models folder; pressing the button creates it and opens
    // it.
    ASSERT_FALSE(QFileInfo::exists(models_));
    QTest::mouseClick(pane.findChild<QPushButton*>("show_save_path"), Qt::LeftButton);
    EXPECT_TRUE(QFileInfo(models_).isDir());
    ASSERT_EQ(desktop.urls.size(), 1);
    EXPECT_EQ(desktop.urls[0], QUrl::fromLocalFile(models_));

    QTest::mouseClick(pane.findChild<QPushButton*>("to_web_dow_model"), Qt::LeftButton);
    ASSERT_EQ(desktop.urls.size(), 2);
    const QUrl help = desktop.urls[1];
    EXPECT_EQ(help.path(), "/kivocrhelp");
    EXPECT_EQ(help.fragment(), "PPOCRDownloadModel");
    EXPECT_EQ(help.scheme(), "https");

    // The site from the setting; no page when it does not form an address.
    user_defaults::set_value(maker_site::host_key, "http://127.0.0.1:8/docs/");
    // Called directly rather than by click, so the setting just stored is used to form the page
    // address.
    pane.to_web_dow_model();
    ASSERT_EQ(desktop.urls.size(), 3);
    EXPECT_EQ(desktop.urls[2].toString(), "http://127.0.0.1:8/docs/kivocrhelp#PPOCRDownloadModel");
    // A value that forms no address opens nothing, so the count stays at 3.
    user_defaults::set_value(maker_site::host_key, "not an address");
    pane.to_web_dow_model();
    EXPECT_EQ(desktop.urls.size(), 3);
}

} // namespace

int main(int argc, char** argv)
{
    return kivtest::run_widget_tests(argc, argv);
}
