// The alerts that recognition reports through its seams, as the settings
// library shows them: texts, buttons, and what each button does (open the
// settings window at a tab, reload the adapter's model). Alerts go through a
// recording presenter; the QMessageBox presenter is checked with a timer.
#include "platform/user_defaults.h"
#include "recognition/PagixOCRAdapter.h"
#include "recognition/ppocr_alerts.h"
#include "recognition/recognition_keys.h"
#include "recognition/speech_alerts.h"
#include "settings/settings_alerts.h"

#include "recognition_runs.h"
#include "settings_windows.h"
#include "test_media.h"

#include <Pagix/PagixOCRWrapper.h>

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTabWidget>
#include <QTimer>

#include <thread>

namespace {

using kivtest::AlertRecorder;
using kivtest::settings_windows;

// The model directory given at build time serves both as the fallback for scratch settings and as
// the source that broken_adapter links from.
const QString kBuiltin = QStringLiteral(KIV_BUILTIN_MODEL_DIR);
// The order matters: a recorder's answer and the presenter's return value are indexes into this
// list.
const QStringList kNotReadyButtons = {"去设置", "取消", "设置完成重新加载"};

class SettingsAlerts : public ::testing::Test {
protected:
    // Every test gets a fresh scratch folder, and installing the settings alerts routes
    // recognition's alerts through the presenter that AlertRecorder captures.
    void SetUp() override
    {
        scratch_ = kivtest::scratch_dir();
        kivtest::use_scratch_settings(scratch_, kBuiltin);
        install_settings_alerts();
    }
    // Closes any window that a "go to settings" answer opened, so window counts start at zero in
    // the next test.
    void TearDown() override
    {
        kivtest::close_settings_windows();
        set_ppocr_alerts(nullptr);
        set_speech_alerts(nullptr);
        kivtest::restore_model_folders();
    }
    // An adapter on a model folder without cls.onnx: not ready.
    std::shared_ptr<PagixOCRAdapter> broken_adapter()
    {
        // Links the built-in model files into a folder named "broken", leaving out cls.onnx.
        kivtest::linked_model_folder(kBuiltin, ppocr_models_folder(), "broken", {"cls.onnx"});
        user_defaults::set_value(recognition_keys::ppocr_model_name, "broken");
        auto adapter = std::make_shared<PagixOCRAdapter>();
        // Loading here means is_ready reports the failed load instead of triggering one.
        adapter->load_selected_model();
        return adapter;
    }
    QString scratch_;
};

TEST_F(SettingsAlerts, NotReadyAlertShowsTheLibraryTextAndThreeButtons)
{
    AlertRecorder recorder;
    // Answer 1 is the second button in kNotReadyButtons.
    recorder.answer = 1; // 取消
    auto adapter = broken_adapter();
    EXPECT_FALSE(adapter->is_ready()); // queues the alert
    EXPECT_TRUE(recorder.alerts.isEmpty());
    QCoreApplication::processEvents();
    ASSERT_EQ(recorder.alerts.size(), 1);
    const SettingsAlert& a = recorder.alerts[0].alert;
    EXPECT_TRUE(recorder.alerts[0].on_main_thread);
    EXPECT_EQ(a.icon, QMessageBox::Critical);
    EXPECT_EQ(a.message, "PaddleOCR模型(光学识别)未准备好");
    // The informative text is the library's reason, which names the missing file, followed by the
    // question.
    EXPECT_TRUE(a.informative.startsWith("File not found：")) << a.informative.toStdString();
    EXPECT_TRUE(a.informative.contains("broken/cls.onnx")) << a.informative.toStdString();
    EXPECT_TRUE(a.informative.endsWith("\n是否跳转到设置页面进行设置")) << a.informative.toStdString();
    EXPECT_EQ(a.buttons, kNotReadyButtons);
    EXPECT_TRUE(settings_windows().isEmpty()); // 取消 does nothing

    // Every failing check queues its own alert.
    EXPECT_FALSE(adapter->is_ready());
    EXPECT_FALSE(adapter->is_ready());
    QCoreApplication::processEvents();
    EXPECT_EQ(recorder.alerts.size(), 3);
}

TEST_F(SettingsAlerts, NotReadyGoToSettingsOpensThePPOCRTab)
{
    AlertRecorder recorder;
    recorder.answer = 0; // 去设置
    auto adapter = broken_adapter();
    EXPECT_FALSE(adapter->is_ready());
    QCoreApplication::processEvents();
    ASSERT_EQ(recorder.alerts.size(), 1);
    const auto windows = settings_windows();
    ASSERT_EQ(windows.size(), 1);
    // Tab 2 is the PP-OCR pane, as the settings window test checks.
    EXPECT_EQ(windows[0]->tabView->currentIndex(), 2);
}

TEST_F(SettingsAlerts, NotReadyReloadLoadsTheModelChosenSince)
{
    AlertRecorder recorder;
    recorder.answer = 2; // 设置完成重新加载
    auto adapter = broken_adapter();

    // Without a fix the adapter stays not ready.
    ppocr_alerts()->not_ready(adapter);
    ASSERT_NE(adapter->pagixOCRWrapper(), nullptr);
    EXPECT_FALSE(adapter->pagixOCRWrapper()->getIsOK());

    // The user picks the built-in model in the settings, then reloads.
    user_defaults::set_value(recognition_keys::ppocr_model_name, recognition_keys::ppocr_builtin_model);
    ppocr_alerts()->not_ready(adapter);
    ASSERT_NE(adapter->pagixOCRWrapper(), nullptr);
    EXPECT_TRUE(adapter->pagixOCRWrapper()->getIsOK()) << adapter->out_info().toStdString();
    EXPECT_TRUE(adapter->is_ready());
    QCoreApplication::processEvents();
    EXPECT_EQ(recorder.alerts.size(), 2);
    EXPECT_TRUE(settings_windows().isEmpty());
}

TEST_F(SettingsAlerts, NotReadyWithoutAnAdapterHasNoTextAndNothingToReload)
{
    AlertRecorder recorder;
    recorder.answer = 2;
    // A null adapter gives no reason, so the informative text is only the question with its
    // leading newline.
    ppocr_alerts()->not_ready(nullptr);
    ASSERT_EQ(recorder.alerts.size(), 1);
    EXPECT_EQ(recorder.alerts[0].alert.informative, "\n是否跳转到设置页面进行设置");
}

TEST_F(SettingsAlerts, MissingSpeechModelOffersTheSpeechTab)
{
    struct Row {
        int answer;
        int windows;
    };
    // Answer 0 opens one settings window; answer 1 opens none.
    for (const Row row : {Row{0, 1}, Row{1, 0}}) {
        SCOPED_TRACE(row.answer);
        AlertRecorder recorder;
        recorder.answer = row.answer;
        // A run reports it from its own thread; the alert appears on the main one.
        std::thread([] { speech_alerts()->missing_model(); }).join();
        EXPECT_TRUE(recorder.alerts.isEmpty());
        QCoreApplication::processEvents();
        ASSERT_EQ(recorder.alerts.size(), 1);
        const SettingsAlert& a = recorder.alerts[0].alert;
        EXPECT_TRUE(recorder.alerts[0].on_main_thread);
        EXPECT_EQ(a.icon, QMessageBox::Critical);
        EXPECT_EQ(a.message, "没有加载语音识别模型(Whisper模型)"); // says that no model is loaded
        EXPECT_EQ(a.informative, "是否跳转到设置页面进行设置");
        EXPECT_EQ(a.buttons, QStringList({"去设置", "取消"}));
        const auto windows = settings_windows();
        ASSERT_EQ(windows.size(), row.windows);
        if (row.windows) {
            // Tab 0 is the speech-model pane.
            EXPECT_EQ(windows[0]->tabView->currentIndex(), 0);
        }
        // Closing per row keeps the second row's window count at zero.
        kivtest::close_settings_windows();
    }
}

TEST_F(SettingsAlerts, DownloadFailureShowsTheReason)
{
    AlertRecorder recorder;
    // Shown at once, without processing events; the reason becomes the informative text word for
    // word, and the model name appears in no checked field.
    speech_alerts()->download_failed("Tiny", "the server answered with status 404");
    ASSERT_EQ(recorder.alerts.size(), 1);
    const SettingsAlert& a = recorder.alerts[0].alert;
    EXPECT_EQ(a.icon, QMessageBox::Critical);
    EXPECT_EQ(a.message, "下载错误");
    EXPECT_EQ(a.informative, "the server answered with status 404");
    EXPECT_EQ(a.buttons, QStringList{"OK"});
}

TEST(MessageBoxPresenter, ShowsTheAlertAndAnswersTheClickedButton)
{
    // With no presenter set, present_alert falls back to a real QMessageBox, which this test
    // drives.
    set_alert_presenter(nullptr);
    struct Row {
        int click; // index of the button to click
        int expected;
    };
    for (const Row row : {Row{0, 0}, Row{1, 1}, Row{2, 2}}) {
        SCOPED_TRACE(row.click);
        QString seen_text, seen_info;
        QStringList seen_buttons;
        QMessageBox::Icon seen_icon = QMessageBox::NoIcon;
        QTimer rescue; // closes a box the check below failed to answer
        rescue.setSingleShot(true);
        QObject::connect(&rescue, &QTimer::timeout, [] {
            if (QWidget* w = QApplication::activeModalWidget())
                w->close();
        });
        // Ten seconds is only a backstop; a working run answers from the zero timer.
        rescue.start(10000);
        // A zero timer fires once present_alert has entered the box's modal loop, so the box is
        // the active modal widget by then.
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            // A failed ASSERT returns only from this lambda; the rescue timer then closes the box.
            ASSERT_NE(box, nullptr);
            seen_text = box->text();
            seen_info = box->informativeText();
            seen_icon = box->icon();
            const auto buttons = box->buttons();
            for (QAbstractButton* b : buttons)
                seen_buttons << b->text();
            for (QAbstractButton* b : buttons)
                if (b->text() == kNotReadyButtons[row.click])
                    b->click();
        });
        const int answer =
            present_alert({QMessageBox::Critical, "PaddleOCR模型(光学识别)未准备好", "why", kNotReadyButtons});
        // The answer is the index in the list passed in, whatever the on-screen order.
        EXPECT_EQ(answer, row.expected);
        EXPECT_EQ(seen_text, "PaddleOCR模型(光学识别)未准备好");
        EXPECT_EQ(seen_info, "why");
        EXPECT_EQ(seen_icon, QMessageBox::Critical);
        seen_buttons.sort();
        QStringList wanted = kNotReadyButtons;
        wanted.sort();
        EXPECT_EQ(seen_buttons, wanted);
    }
}

} // namespace

int main(int argc, char** argv)
{
    return kivtest::run_widget_tests(argc, argv);
}
