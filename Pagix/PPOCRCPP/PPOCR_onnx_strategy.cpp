/*
 * Builds a recogniser and a detector from four model paths and records every load problem in an
 * error text and an OK flag. It then runs OCR: the detector finds line boxes on the whole image,
 * and the recogniser reads each box as a crop. Grey line crops go through a shared LineCache keyed
 * by their pixels, so repeated lines skip the network. Every OCR entry point passes through
 * guarded(), which does nothing unless canRun() holds and turns any exception into error text. The
 * flag and the text are read and written under one mutex.
 */
#include "PPOCR_onnx_strategy.h"

#include "text_det.h"
#include "text_rec.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>

#include <exception>
#include <functional>
#include <optional>
#include <string>

namespace pagix {

PPOCR_onnx_strategy::PPOCR_onnx_strategy(const char* rec, const char* det, const char* cls, const char* dict,
                                         const SessionSettings& settings)
    : recModelPath(QString::fromUtf8(rec ? rec : ""))
    , detModelPath(QString::fromUtf8(det ? det : ""))
    , clsModelPath(QString::fromUtf8(cls ? cls : ""))
    , dictPath(QString::fromUtf8(dict ? dict : ""))
{
    qDebug().noquote() << "模型路径：" + detModelPath;
    recognizer = std::make_unique<TextRecognizer>(recModelPath, dictPath, false, settings);
    detector = std::make_unique<TextDetector>(detModelPath, false, settings);
    // Set before the file check so that fail() calls from modelfile_exists() can clear it; the cls
    // path is only checked there, so a missing cls file clears the flag even though canRun() stays
    // true.
    isOK = true;
    modelfile_exists();
    if (!recognizer->loaded()) {
        isOK = false;
        outInfo += QStringLiteral("error: rec \n") + recognizer->info() + QStringLiteral("\n");
    } else if (!recognizer->dictionaryLoaded() && QFileInfo(dictPath).isFile()) {
        // An existing but unreadable or empty list; a missing one is reported above.
        isOK = false;
        outInfo += QStringLiteral("error: keys \n") + recognizer->dictionaryInfo() + QStringLiteral("\n");
    }
    if (!detector->loaded()) {
        isOK = false;
        outInfo += QStringLiteral("error: det \n") + detector->info() + QStringLiteral("\n");
    }
}

PPOCR_onnx_strategy::~PPOCR_onnx_strategy()
{
    // Releases the recogniser before the detector, and both before the log line.
    recognizer.reset();
    detector.reset();
    qDebug() << "清理内存";
}

bool PPOCR_onnx_strategy::modelfile_exists()
{
    bool all = true;
    for (const QString* path : {&recModelPath, &detModelPath, &clsModelPath, &dictPath}) {
        if (!QFileInfo(*path).isFile()) {
            all = false;
            fail(QStringLiteral("File not found：") + *path + QStringLiteral("\n"));
        }
    }
    return all;
}

void PPOCR_onnx_strategy::fail(const QString& text)
{
    std::lock_guard lock(stateMutex);
    isOK = false;
    outInfo += text;
}

bool PPOCR_onnx_strategy::canRun() const
{
    return recognizer && detector && recognizer->loaded() && recognizer->dictionaryLoaded() && detector->loaded();
}

namespace {
// Reads one line crop, or takes the reading of a line with exactly its pixels.
std::string read_line(const TextRecognizer& recognizer, LineCache& cache, const QImage& line)
{
    if (line.format() != QImage::Format_Grayscale8) // the key holds grey pixels only
        return recognizer.predict_text(line);
    LineCache::Key key = LineCache::key_of(line);
    // Two threads reading the same new line may both miss and both run the network; add() then
    // keeps a single entry.
    if (std::optional<std::string> known = cache.find(key))
        return *known;
    std::string text = recognizer.predict_text(line);
    cache.add(std::move(key), text);
    return text;
}

void read_boxes(const TextRecognizer& recognizer, LineCache& cache, const QImage& image, const QList<QRect>& found,
                QList<QString>* texts, QList<QRect>* boxes)
{
    for (const QRect& box : found) {
        // A box that scaled back to nothing reads as nothing.
        std::string text;
        if (box.width() > 0 && box.height() > 0)
            text = read_line(recognizer, cache, image.copy(box));
        if (texts)
            texts->append(QString::fromUtf8(text.data(), qsizetype(text.size())));
        if (boxes)
            boxes->append(box);
    }
}
} // namespace

void PPOCR_onnx_strategy::guarded(const std::function<void()>& work)
{
    // When the models are not loaded, nothing is appended and no error text is added; callers
    // learn it from canRun() or getIsOK().
    if (!canRun())
        return;
    try {
        work();
    } catch (const std::exception& e) {
        // ONNX Runtime's own failures and any other: the same report, never a throw.
        fail(QStringLiteral("识别中错误(det)\n") + QString::fromUtf8(e.what()) + QStringLiteral("\n"));
    } catch (...) {
        fail(QStringLiteral("识别中错误(det)\nunknown error\n"));
    }
}

void PPOCR_onnx_strategy::ocrMain(const QImage& image, QList<QString>* texts, QList<QRect>* boxes)
{
    // The detector returns boxes in the coordinates of the image it was given, so the crops are
    // cut from that same image.
    guarded([&] { read_boxes(*recognizer, lines, image, detector->detect(image), texts, boxes); });
}

void PPOCR_onnx_strategy::recognize_boxes(const QImage& image, const QList<QRect>& found, QList<QString>* texts,
                                          QList<QRect>* boxes)
{
    guarded([&] { read_boxes(*recognizer, lines, image, found, texts, boxes); });
}

QList<QString> PPOCR_onnx_strategy::test_ocr(const QImage& image)
{
    QList<QString> texts;
    ocrMain(image, &texts, nullptr);
    return texts;
}

void PPOCR_onnx_strategy::test()
{
    const QString path = QDir::homePath() + QStringLiteral("/Pagix_test.png");
    // Converted to grey so that every line crop goes through the line cache; a missing file gives
    // a null image.
    const QImage image = QImage(path).convertToFormat(QImage::Format_Grayscale8);
    if (image.isNull()) {
        qDebug().noquote() << "no test image at" << path;
        return;
    }
    qDebug() << test_ocr(image);
}

bool PPOCR_onnx_strategy::getIsOK() const
{
    std::lock_guard lock(stateMutex);
    return isOK;
}

QString PPOCR_onnx_strategy::getOutInfo() const
{
    std::lock_guard lock(stateMutex);
    return outInfo;
}

} // namespace pagix
