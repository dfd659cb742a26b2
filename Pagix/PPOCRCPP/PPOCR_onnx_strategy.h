// The PP-OCR pipeline: detector over the whole grey image, recogniser over each box.
#pragma once

#include "line_cache.h"
#include "session_settings.h"

#include <QImage>
#include <QList>
#include <QRect>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>

namespace pagix {

class TextDetector;
class TextRecognizer;

class PPOCR_onnx_strategy {
public:
    // Paths in UTF-8: recognition network, detection network, direction
    // classifier (only tested for existence), character list. Never throws.
    PPOCR_onnx_strategy(const char* rec, const char* det, const char* cls, const char* dict,
                        const SessionSettings& settings = {});
    ~PPOCR_onnx_strategy();
    PPOCR_onnx_strategy(const PPOCR_onnx_strategy&) = delete;
    PPOCR_onnx_strategy& operator=(const PPOCR_onnx_strategy&) = delete;

    // Appends a "File not found：" line per missing file; false when one is missing.
    bool modelfile_exists();
    // Detection and recognition of one grey image: appends one text (UTF-8
    // decoded, "" included) and one box per detected box, in detector order. A
    // failure stops the loop, is appended to the error text and clears the OK
    // flag for good. Safe to call from several threads at once.
    void ocrMain(const QImage& image, QList<QString>* texts, QList<QRect>* boxes);
    QList<QString> test_ocr(const QImage& image);
    // The recognition half of ocrMain for given boxes (in image coordinates);
    // a box of zero width or height reads as "" without running the network.
    void recognize_boxes(const QImage& image, const QList<QRect>& found, QList<QString>* texts,
                         QList<QRect>* boxes);
    // OCR of the image at a fixed developer path, printed to the debug log.
    void test();

    bool getIsOK() const;
    QString getOutInfo() const;
    // True when both networks and the character list loaded, so OCR can run.
    bool canRun() const;
    // Lines whose reading was taken from an earlier line with the same pixels.
    std::size_t line_cache_hits() const { return lines.hits(); }
    // The next lines are read by the network even when their pixels were seen.
    void forget_lines() { lines.clear(); }

private:
    void fail(const QString& text);
    // Runs OCR work when the models are loaded; any failure is reported, not thrown.
    void guarded(const std::function<void()>& work);

    std::unique_ptr<TextRecognizer> recognizer;
    std::unique_ptr<TextDetector> detector;
    LineCache lines;
    mutable std::mutex stateMutex; // guards isOK and outInfo
    bool isOK = false;
    QString outInfo;
    QString recModelPath, detModelPath, clsModelPath, dictPath;
};

} // namespace pagix
