// The PP-OCR adapter on the real built-in model: which folder a setting
// loads, readiness and its alert, the shared pipelines, grey conversion.
#include "platform/frame_reader.h"
#include "platform/user_defaults.h"
#include "recognition/PagixOCRAdapter.h"
#include "recognition/WhisperCPPModels_Download.h"
#include "recognition/ppocr_alerts.h"
#include "recognition/recognition_keys.h"

#include "recognition_runs.h"
#include "test_media.h"

#include <Pagix/PagixOCRWrapper.h>

#include <gtest/gtest.h>

#include "platform/dispatch.h"

#include <QDir>
#include <QGuiApplication>
#include <QFile>
#include <QPainter>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace {

const QString kBuiltin = QStringLiteral(KIV_BUILTIN_MODEL_DIR);

// Alerts are queued to the main thread: count them after the queue has run.
struct RecordingAlerts : PPOCRAlerts {
    QStringList infos;
    bool off_main = false;
    void not_ready(const std::shared_ptr<PagixOCRAdapter>& adapter) override
    {
        off_main = off_main || !dispatch::on_main_thread();
        infos << adapter->out_info();
    }
    int count()
    {
        QCoreApplication::processEvents();
        EXPECT_FALSE(off_main);
        return int(infos.size());
    }
};

// A model folder of links to the built-in files, without the ones named.
QString model_folder(const QString& parent, const QString& name, const QStringList& without = {})
{
    return kivtest::linked_model_folder(kBuiltin, parent, name, without);
}

// A grey image with one line of large dark-on-white text.
QImage text_image(const QString& text, int w = 480, int h = 80)
{
    QImage img(w, h, QImage::Format_ARGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    QFont f("DejaVu Sans");
    f.setPixelSize(40);
    p.setFont(f);
    p.setPen(Qt::black);
    p.drawText(img.rect(), Qt::AlignCenter, text);
    p.end();
    return img;
}

class AdapterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        scratch_ = kivtest::scratch_dir();
        kivtest::use_scratch_settings(scratch_, kBuiltin);
        alerts_ = std::make_shared<RecordingAlerts>();
        set_ppocr_alerts(alerts_);
    }
    void TearDown() override
    {
        set_ppocr_alerts(nullptr);
        kivtest::restore_model_folders();
    }
    QString scratch_;
    std::shared_ptr<RecordingAlerts> alerts_;
};

} // namespace

TEST_F(AdapterTest, SettingChoosesTheFolder)
{
    const QString models = ppocr_models_folder();
    EXPECT_EQ(models, QDir(scratch_ + "/Documents").filePath("PPOCRModels"));
    model_folder(models, "mine");
    const struct Row {
        const char* name;
        std::optional<QString> value;
        QString folder;
    } rows[] = {
        {"absent", std::nullopt, kBuiltin},
        {"empty", QString(), kBuiltin},
        {"marker", QString(recognition_keys::ppocr_builtin_model), kBuiltin},
        {"sub-folder", QString("mine"), QDir(models).filePath("mine")},
        {"missing sub-folder", QString("gone"), QDir(models).filePath("gone")},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        if (r.value)
            user_defaults::set_value(recognition_keys::ppocr_model_name, *r.value);
        else
            user_defaults::remove(recognition_keys::ppocr_model_name);
        auto a = std::make_shared<PagixOCRAdapter>();
        a->load_selected_model();
        ASSERT_TRUE(a->model_files());
        EXPECT_EQ(*a->model_files(), PPOCRModelFiles::in_folder(r.folder));
        ASSERT_TRUE(a->pagixOCRWrapper());
        const bool exists = QDir(r.folder).exists();
        EXPECT_EQ(a->pagixOCRWrapper()->getIsOK(), exists);
        EXPECT_EQ(a->is_ready(), exists);
    }
    EXPECT_EQ(alerts_->count(), 1); // only the missing folder queued an alert
}

TEST_F(AdapterTest, FolderWithoutClassifierIsNotReadyAndAlertsEachTime)
{
    const QString dir = model_folder(ppocr_models_folder(), "nocls", {"cls.onnx"});
    user_defaults::set_value(recognition_keys::ppocr_model_name, "nocls");
    auto a = std::make_shared<PagixOCRAdapter>();
    EXPECT_FALSE(a->is_ready()); // nothing loaded yet
    ASSERT_EQ(alerts_->count(), 1);
    EXPECT_EQ(alerts_->infos[0], QString()); // no pipeline: empty text
    a->load_selected_model();
    const QString expected = QString::fromUtf8("File not found：") + QDir(dir).filePath("cls.onnx") + "\n";
    EXPECT_EQ(a->out_info(), expected);
    EXPECT_FALSE(a->is_ready());
    EXPECT_FALSE(a->is_ready());
    ASSERT_EQ(alerts_->count(), 3);
    EXPECT_EQ(alerts_->infos[1], expected);
    EXPECT_EQ(alerts_->infos[2], expected);
    EXPECT_FALSE(a->ocr_gray(text_image("HELLO").convertToFormat(QImage::Format_Grayscale8)));

    VideoFrame frame;
    frame.format = FramePixelFormat::Planar420;
    frame.luma = text_image("HELLO").convertToFormat(QImage::Format_Grayscale8);
    EXPECT_TRUE(a->ocr_sampleBuffer(frame).isEmpty());
    EXPECT_EQ(alerts_->count(), 4);

    // The alert's reload after the folder was mended makes the same adapter ready.
    ASSERT_TRUE(QFile::link(QDir(kBuiltin).filePath("cls.onnx"), QDir(dir).filePath("cls.onnx")));
    a->reload_selected_model();
    EXPECT_TRUE(a->is_ready());
    EXPECT_EQ(a->out_info(), QString());
    EXPECT_EQ(alerts_->count(), 4);
}

TEST_F(AdapterTest, AdaptersOfOneModelShareOnePipeline)
{
    EXPECT_EQ(PagixOCRAdapter::loaded_pipeline_count(), 0);
    std::vector<std::shared_ptr<PagixOCRAdapter>> adapters;
    for (int i = 0; i < 20; ++i) {
        adapters.push_back(std::make_shared<PagixOCRAdapter>());
        adapters.back()->load_selected_model();
    }
    auto first = adapters.front()->pagixOCRWrapper();
    for (const auto& a : adapters)
        EXPECT_EQ(a->pagixOCRWrapper(), first);
    EXPECT_EQ(PagixOCRAdapter::loaded_pipeline_count(), 1);

    // Another folder has its own pipeline.
    model_folder(ppocr_models_folder(), "other");
    user_defaults::set_value(recognition_keys::ppocr_model_name, "other");
    auto other = std::make_shared<PagixOCRAdapter>();
    other->load_selected_model();
    EXPECT_NE(other->pagixOCRWrapper(), first);
    EXPECT_EQ(PagixOCRAdapter::loaded_pipeline_count(), 2);
    other.reset();
    EXPECT_EQ(PagixOCRAdapter::loaded_pipeline_count(), 1);

    // Reloading replaces the pipeline for every adapter of that model; a call
    // holding the old one keeps it until it is done.
    user_defaults::remove(recognition_keys::ppocr_model_name);
    std::weak_ptr<PagixOCRWrapper> old = first; // `first` stands for a call still using it
    adapters[3]->reload_selected_model();
    const auto fresh = adapters[0]->pagixOCRWrapper();
    EXPECT_NE(fresh, first);
    for (const auto& a : adapters)
        EXPECT_EQ(a->pagixOCRWrapper(), fresh);
    EXPECT_FALSE(old.expired());
    first.reset();
    EXPECT_TRUE(old.expired());
    EXPECT_TRUE(PagixOCRAdapter::reload_shared_pipeline(PPOCRModelFiles::in_folder(kBuiltin)));
    EXPECT_NE(adapters[0]->pagixOCRWrapper(), fresh);

    adapters.clear();
    EXPECT_EQ(PagixOCRAdapter::loaded_pipeline_count(), 0);
    EXPECT_FALSE(PagixOCRAdapter::reload_shared_pipeline(PPOCRModelFiles::in_folder(kBuiltin)));
}

TEST_F(AdapterTest, ReplacedModelFilesAreLoadedAnew)
{
    // A folder of links to the built-in model, read by one adapter (a job)
    // that keeps its pipeline; then its keys file is replaced by one that
    // swaps the characters K and X.
    const QString dir = model_folder(ppocr_models_folder(), "m");
    user_defaults::set_value(recognition_keys::ppocr_model_name, "m");
    const QImage text = text_image("KIV 2024").convertToFormat(QImage::Format_Grayscale8);
    auto holder = std::make_shared<PagixOCRAdapter>();
    holder->load_selected_model();
    ASSERT_EQ(holder->ocr_gray(text), QStringList{"KIV 2024"});

    QFile keys(QDir(kBuiltin).filePath("keys.txt"));
    ASSERT_TRUE(keys.open(QIODevice::ReadOnly));
    QList<QByteArray> lines = keys.readAll().split('\n');
    const qsizetype k = lines.indexOf("K"), x = lines.indexOf("X");
    ASSERT_GE(k, 0);
    ASSERT_GE(x, 0);
    lines.swapItemsAt(k, x);
    ASSERT_TRUE(QFile::remove(QDir(dir).filePath("keys.txt")));
    QFile swapped(QDir(dir).filePath("keys.txt"));
    ASSERT_TRUE(swapped.open(QIODevice::WriteOnly));
    swapped.write(lines.join('\n'));
    swapped.close();

    // The next adapter loads the new files, and so does the holder's refresh
    // before its job's next run.
    auto next = std::make_shared<PagixOCRAdapter>();
    next->load_selected_model();
    EXPECT_EQ(next->ocr_gray(text), QStringList{"XIV 2024"});
    holder->refresh();
    EXPECT_EQ(holder->ocr_gray(text), QStringList{"XIV 2024"});
    EXPECT_EQ(holder->pagixOCRWrapper(), next->pagixOCRWrapper()); // still one shared pipeline

    // Deleted files: not ready, the library names the missing file.
    ASSERT_TRUE(QFile::remove(QDir(dir).filePath("det.onnx")));
    auto after = std::make_shared<PagixOCRAdapter>();
    after->load_selected_model();
    EXPECT_FALSE(after->is_ready());
    EXPECT_TRUE(after->out_info().contains("det.onnx")) << after->out_info().toStdString();
    EXPECT_EQ(alerts_->count(), 1);
}

TEST_F(AdapterTest, ARecognitionFailureIsTheFailingAdaptersOwn)
{
    // A model whose recognition network is the detection network: it loads,
    // reads nothing from a blank picture (no text box, the recogniser is not
    // run) and fails on a picture with text.
    kivtest::linked_model_folder(kBuiltin, ppocr_models_folder(), "badrec", {"rec.onnx"});
    const QString dir = QDir(ppocr_models_folder()).filePath("badrec");
    ASSERT_TRUE(QFile::link(QDir(kBuiltin).filePath("det.onnx"), QDir(dir).filePath("rec.onnx")));
    user_defaults::set_value(recognition_keys::ppocr_model_name, "badrec");
    auto failing = std::make_shared<PagixOCRAdapter>();
    auto other = std::make_shared<PagixOCRAdapter>();
    failing->load_selected_model();
    other->load_selected_model();
    ASSERT_EQ(failing->pagixOCRWrapper(), other->pagixOCRWrapper());
    ASSERT_TRUE(failing->is_ready());

    QImage blank(320, 60, QImage::Format_Grayscale8);
    blank.fill(255);
    EXPECT_FALSE(failing->ocr_gray(text_image("KIV 2024").convertToFormat(QImage::Format_Grayscale8)));
    EXPECT_FALSE(failing->is_ready());
    EXPECT_TRUE(failing->out_info().startsWith(QString::fromUtf8("识别中错误(det)\n")))
        << failing->out_info().toStdString();
    EXPECT_EQ(alerts_->count(), 1);

    // The other adapter of the model goes on, on a pipeline loaded anew.
    EXPECT_TRUE(other->is_ready());
    EXPECT_EQ(other->out_info(), QString());
    EXPECT_EQ(other->ocr_gray(blank), QStringList());
    EXPECT_NE(other->pagixOCRWrapper(), failing->pagixOCRWrapper());
    EXPECT_EQ(alerts_->count(), 1);

    // The failing adapter stays failed until it loads again.
    EXPECT_FALSE(failing->ocr_gray(blank));
    failing->refresh();
    EXPECT_TRUE(failing->is_ready());
    EXPECT_EQ(failing->ocr_gray(blank), QStringList());
}

TEST_F(AdapterTest, ReadsLumaPlanesFromSeveralThreadsWhileReloading)
{
    auto a = std::make_shared<PagixOCRAdapter>();
    a->load_builtin_model();
    ASSERT_TRUE(a->is_ready());
    // A luma plane with a row stride wider than the picture.
    const QImage grey = text_image("KIV 2024").convertToFormat(QImage::Format_Grayscale8);
    QImage strided(grey.width() + 32, grey.height(), QImage::Format_Grayscale8);
    strided.fill(0);
    for (int y = 0; y < grey.height(); ++y)
        std::memcpy(strided.scanLine(y), grey.constScanLine(y), size_t(grey.width()));
    VideoFrame frame;
    frame.format = FramePixelFormat::Planar420;
    frame.luma = QImage(strided.constBits(), grey.width(), grey.height(), strided.bytesPerLine(),
                        QImage::Format_Grayscale8);
    ASSERT_EQ(frame.luma.bytesPerLine(), grey.width() + 32);
    const QStringList want = a->ocr_sampleBuffer(frame);
    ASSERT_EQ(want, QStringList{"KIV 2024"});

    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&] {
            for (int j = 0; j < 5; ++j)
                if (a->ocr_sampleBuffer(frame) != want)
                    ++wrong;
        });
    a->reload_selected_model(); // while the others read
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(alerts_->count(), 0);
    VideoFrame empty;
    EXPECT_TRUE(a->ocr_sampleBuffer(empty).isEmpty());
}

TEST(CgimageToGray, RowsOfWidthBytes)
{
    const struct Row {
        const char* name;
        QImage image;
    } rows[] = {
        {"ARGB 300x100", [] {
             QImage i(300, 100, QImage::Format_ARGB32);
             i.fill(QColor(255, 255, 255));
             return i;
         }()},
        {"odd width RGB888", [] {
             QImage i(301, 7, QImage::Format_RGB888);
             i.fill(QColor(255, 255, 255));
             return i;
         }()},
        {"grey with padding", [] {
             QImage i(13, 5, QImage::Format_Grayscale8);
             i.fill(255);
             return i;
         }()},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const GrayBuffer g = cgimage_to_gray(r.image);
        EXPECT_EQ(g.width, r.image.width());
        EXPECT_EQ(g.height, r.image.height());
        EXPECT_EQ(g.bytesPerRow, g.width);
        ASSERT_EQ(g.data.size(), qsizetype(g.width) * g.height);
        EXPECT_TRUE(std::all_of(g.data.begin(), g.data.end(), [](char c) { return uchar(c) == 255; }));
    }
    QImage pixel(2, 1, QImage::Format_ARGB32);
    pixel.setPixel(0, 0, qRgb(0, 0, 0));
    pixel.setPixel(1, 0, qRgb(255, 0, 0));
    const GrayBuffer g = cgimage_to_gray(pixel);
    EXPECT_EQ(uchar(g.data[0]), 0);
    EXPECT_GT(uchar(g.data[1]), 40); // red is a mid grey
    EXPECT_LT(uchar(g.data[1]), 200);
    const GrayBuffer none = cgimage_to_gray(QImage());
    EXPECT_TRUE(none.data.isEmpty());
    EXPECT_EQ(none.width, 0);
}

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QGuiApplication app(argc, argv); // fonts for the text images; the main queue for the alerts
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
