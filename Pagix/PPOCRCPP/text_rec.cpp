/*
 * Turns one line image into UTF-8 text with a CRNN network. The image is scaled to the network's
 * line height, normalised into a planar float tensor and run, and the best class of each time step
 * is decoded through the character list with greedy CTC. Loading reads the input height and
 * channel count from the network's input shape and the class count from its output shape, then
 * checks the character list against that class count. The network and the list fail separately:
 * loaded_ covers the network alone, while a bad list leaves dictionary_ empty and puts the reason
 * in dictionaryInfo_.
 */
#include "text_rec.h"

#include "Pagix/PagixConstants.h"
#include "grey_levels.h"
#include "ort_network.h"

#include <onnxruntime_cxx_api.h>

#include <QDebug>
#include <QFile>
#include <QSettings>
#include <QUtf8StringView>

#include <array>
#include <cmath>
#include <stdexcept>

namespace pagix {

int rec_input_width(int width, int height, int imgH)
{
    // Degenerate sizes skip the division and get the narrowest width.
    if (width <= 0 || height <= 0 || imgH <= 0)
        return kRecMinWidth;
    // Example: a 200 x 32 crop at imgH 48 gives ceil(48 * 6.25) = 300, while a 4 x 100 crop gives
    // ceil(1.92) = 2, which is raised to 16 below.
    const float w = std::ceil(float(imgH) * (float(width) / float(height)));
    const float cap = float(kRecMaxWidthPerHeight) * float(imgH);
    // The test is written as a negation and runs before the int conversion, so any larger width
    // becomes the cap (4800 at imgH 48) and an out-of-range float is never converted.
    if (!(w <= cap))
        return int(cap);
    return std::max(kRecMinWidth, int(w));
}

void TextRecognizer::normalize_(const QImage& image, int channels, std::vector<float>& buffer)
{
    // Built once on first use. It maps 0 to -1, 255 to 1 and 128 to about 0.0039.
    static const auto lut = [] {
        std::array<float, 256> t{};
        for (int v = 0; v < 256; ++v)
            t[v] = float((double(float(v / 255.0)) - 0.5) * 2.0);
        return t;
    }();
    const QImage grey = grey_levels(image);
    const int w = grey.width();
    const int h = grey.height();
    const size_t plane = size_t(w) * size_t(h);
    buffer.resize(plane * size_t(channels));
    // Fills plane 0 only, reading one byte per pixel from each grey scanline. The buffer was
    // already resized to hold every plane, so the copies below stay in bounds.
    for (int y = 0; y < h; ++y) {
        const uchar* row = grey.constScanLine(y);
        float* o = buffer.data() + size_t(y) * w;
        for (int x = 0; x < w; ++x)
            o[x] = lut[row[x]];
    }
    // The image is grey: every plane is the same.
    for (int c = 1; c < channels; ++c)
        std::copy(buffer.begin(), buffer.begin() + qsizetype(plane), buffer.begin() + qsizetype(c * plane));
}

std::vector<std::string> parse_dictionary(const QByteArray& bytes)
{
    std::vector<std::string> list;
    qsizetype start = 0;
    while (start < bytes.size()) {
        qsizetype end = bytes.indexOf('\n', start);
        // next steps past the newline itself. With no newline the line runs to the end and the
        // loop stops. Example: "a\r\nb" gives "a", "b", then " ".
        const qsizetype next = end < 0 ? bytes.size() : end + 1;
        if (end < 0)
            end = bytes.size();
        qsizetype len = end - start;
        if (len > 0 && bytes[end - 1] == '\r')
            --len;
        list.emplace_back(bytes.constData() + start, size_t(len));
        start = next;
    }
    if (!list.empty())
        list.emplace_back(" ");
    return list;
}

std::vector<int> argmax_steps(const float* scores, size_t steps, size_t classes)
{
    std::vector<int> best(steps, 0);
    for (size_t t = 0; t < steps; ++t) {
        const float* s = scores + t * classes;
        float top = -10000.0f;
        int k = 0;
        for (size_t c = 0; c < classes; ++c) {
            // The comparison is strictly greater, so among tied scores the lowest class wins:
            // scores 0.1, 0.7, 0.7 give class 1.
            if (s[c] > top) {
                top = s[c];
                k = int(c);
            }
        }
        best[t] = k;
    }
    return best;
}

QString dictionary_problem(const QByteArray& bytes, int64_t classes)
{
    if (bytes.isEmpty())
        return QStringLiteral("character list is empty");
    // The zero byte is tested on its own because it counts as valid UTF-8.
    if (bytes.contains('\0') || !QUtf8StringView(bytes).isValidUtf8())
        return QStringLiteral("character list is not UTF-8 text");
    const size_t entries = parse_dictionary(bytes).size();
    if (entries == 0)
        return QStringLiteral("character list is empty");
    // Class 0 is the blank and the last class the space appended to the lines.
    if (classes > 0 && int64_t(entries) + 1 != classes)
        return QStringLiteral("character list has %1 characters but the recognition network reads %2 "
                              "(one blank, the characters and one space)")
            .arg(entries - 1)
            .arg(classes - 2);
    return {};
}

std::string ctc_decode(const std::vector<int>& classes, const std::vector<std::string>& dictionary)
{
    std::string text;
    for (size_t t = 0; t < classes.size(); ++t) {
        const int k = classes[t];
        // A blank between two equal classes resets the repeat test: 0,3,3,0,3 yields entry 2
        // twice.
        if (k == 0 || (t > 0 && classes[t - 1] == k))
            continue;
        // Class dictionary.size() reads the appended space. Higher classes, which occur when the
        // list is shorter than the output, add nothing.
        if (k > 0 && size_t(k) <= dictionary.size())
            text += dictionary[size_t(k) - 1];
    }
    return text;
}

TextRecognizer::TextRecognizer(const QString& modelPath, const QString& dictPath, bool useGpu,
                               const SessionSettings& settings)
{
    try {
        initLoad(modelPath, dictPath, useGpu, settings);
        // Reached only when initLoad returned. A rejected list does not throw, so the recogniser
        // still counts as loaded.
        loaded_ = true;
    } catch (const std::exception& e) {
        // Drops any network stored before the throw, so loaded() and ort_ agree.
        ort_.reset();
        info_ = QString::fromUtf8(e.what());
        loaded_ = false;
    }
}

TextRecognizer::~TextRecognizer()
{
    qDebug() << "清理TextRecognizer";
}

void TextRecognizer::initLoad(const QString& modelPath, const QString& dictPath, bool useGpu,
                              const SessionSettings& settings)
{
    useGpu_ = useGpu;
    if (useGpu_) {
        QSettings store(ORGANIZATION_Name, APPLICATION_Name);
        (void)store.value(QSettings_KEY_PPselection_gpu_Device_location, 0).toInt();
    }
    auto parts = OrtNetwork::load(modelPath, "CRNN", "recognition", settings.recGraphOptimization, settings);
    // The first input must have rank 4 (batch, channels, height, width), because dims[1] and
    // dims[2] are read from it below.
    const std::vector<int64_t>& dims = parts->inputDims.front();
    if (dims.size() != 4)
        throw std::runtime_error("recognition network input is not of rank 4");
    // An open line height (-1) is run at 48; an open channel count at 3.
    imgH_ = dims[2] > 0 && dims[2] <= 4096 ? int(dims[2]) : 48;
    channels_ = dims[1] > 0 && dims[1] <= 4 ? int(dims[1]) : 3;
    // Classes of the output (steps x classes); 0 when the network leaves it open.
    const std::vector<int64_t>& out = parts->outputDims.front();
    const int64_t classes = out.size() == 3 && out[2] > 0 ? out[2] : 0;
    // The network is kept only after its input shape passed and before the list is read, so a bad
    // list leaves the network usable.
    ort_ = std::move(parts);
    loadDictionary(dictPath, classes);
}

void TextRecognizer::loadDictionary(const QString& dictPath, int64_t classes)
{
    QFile file(dictPath);
    if (!file.open(QIODevice::ReadOnly)) {
        qDebug().noquote() << "解码字典错误:" + dictPath;
        dictionaryInfo_ = QStringLiteral("character list cannot be read: ") + dictPath;
        return;
    }
    const QByteArray bytes = file.readAll();
    // An unreadable file and a rejected list both leave dictionary_ as it was, which is empty
    // after construction. dictionaryLoaded() is then false and dictionaryInfo_ names the file.
    dictionaryInfo_ = dictionary_problem(bytes, classes);
    if (!dictionaryInfo_.isEmpty()) {
        dictionaryInfo_ += QStringLiteral(": ") + dictPath;
        return;
    }
    dictionary_ = parse_dictionary(bytes);
}

QImage TextRecognizer::preprocess(const QImage& image) const
{
    const int W = rec_input_width(image.width(), image.height(), imgH_);
    // The height is forced to imgH_ and the width to the rounded-up, clamped value, so the aspect
    // ratio is kept only approximately.
    return image.scaled(W, imgH_, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

std::string TextRecognizer::predict_text(const QImage& image) const
{
    // Checked before loaded_, so an empty image returns "" even from an unloaded recogniser.
    if (image.isNull() || image.width() <= 0 || image.height() <= 0)
        return {};
    if (!loaded_ || !ort_)
        throw std::logic_error("recogniser is not loaded");
    const QImage scaled = preprocess(image);
    const int W = scaled.width();
    const int H = scaled.height();
    if (W <= 0 || H <= 0)
        throw std::runtime_error("line image could not be scaled");

    // The tensor below wraps this buffer in place, so the buffer must outlive the run.
    // thread_local gives each thread its own, which lets concurrent calls share one recogniser.
    thread_local std::vector<float> inputBuffer;
    normalize_(scaled, channels_, inputBuffer);
    const std::array<int64_t, 4> shape{1, channels_, H, W};
    Ort::Value input = Ort::Value::CreateTensor<float>(ort_->memory, inputBuffer.data(), inputBuffer.size(),
                                                       shape.data(), shape.size());
    std::vector<Ort::Value> outputs = ort_->run(input);
    if (outputs.empty() || !outputs[0].IsTensor())
        throw std::runtime_error("recognition network gave no tensor");
    const auto info = outputs[0].GetTensorTypeAndShapeInfo();
    const std::vector<int64_t> out = info.GetShape();
    // The shape is batch x steps x classes, and only the first batch item is read.
    if (out.size() < 3 || out[1] < 0 || out[2] <= 0)
        throw std::runtime_error("recognition output has fewer than three dimensions");
    const size_t steps = size_t(out[1]);
    const size_t classes = size_t(out[2]);
    // Guards the reads below, since argmax_steps reads steps * classes floats.
    if (info.GetElementCount() < steps * classes)
        throw std::runtime_error("recognition output is smaller than its shape");
    // GetTensorMutableData: the const accessor maps to a function newer than API 16.
    const float* scores = outputs[0].GetTensorMutableData<float>();
    return ctc_decode(argmax_steps(scores, steps, classes), dictionary_);
}

} // namespace pagix
