/*
 * Gives the library's callers a PP-OCR pipeline behind a pimpl that never lets an exception out.
 * The constructor builds the pipeline from the UTF-8 bytes of the four paths and leaves
 * _cppInstance null if that throws. Every other member tests for null first, so an unbuilt wrapper
 * reports not OK, a fixed reason and empty results. ocrWithNSData checks the caller's buffer
 * geometry, wraps the buffer as a grey QImage and hands it to the pipeline.
 */
#include "Pagix/PagixOCRWrapper.h"

#include "PPOCRCPP/PPOCR_onnx_strategy.h"

#include <QDebug>
#include <QImage>

#include <exception>

struct PagixOCRWrapper::Impl {
    pagix::PPOCR_onnx_strategy pipeline;
    // The QByteArray temporaries live until the make_unique call ends, so the char pointers stay
    // valid for the whole pipeline constructor.
    Impl(const QByteArray& rec, const QByteArray& det, const QByteArray& cls, const QByteArray& dict,
         const pagix::SessionSettings& settings)
        : pipeline(rec.constData(), det.constData(), cls.constData(), dict.constData(), settings)
    {
    }
};

namespace {
// Text of a wrapper whose pipeline could not even be built (out of memory).
QString g_unbuilt_reason()
{
    return QStringLiteral("error: pipeline could not be created\n");
}
} // namespace

PagixOCRWrapper::PagixOCRWrapper(const QString& modelRecSelectionName, const QString& modelDetSelectionName,
                                 const QString& modelClsSelectionName, const QString& txtPath)
    : PagixOCRWrapper(modelRecSelectionName, modelDetSelectionName, modelClsSelectionName, txtPath, 0)
{
}

PagixOCRWrapper::PagixOCRWrapper(const QString& modelRecSelectionName, const QString& modelDetSelectionName,
                                 const QString& modelClsSelectionName, const QString& txtPath, int intraOpThreads)
{
    try {
        pagix::SessionSettings settings;
        // Negative counts become 0, the same as leaving the choice to ONNX Runtime.
        settings.intraOpThreads = intraOpThreads > 0 ? intraOpThreads : 0;
        _cppInstance = std::make_unique<Impl>(modelRecSelectionName.toUtf8(), modelDetSelectionName.toUtf8(),
                                              modelClsSelectionName.toUtf8(), txtPath.toUtf8(), settings);
    } catch (...) {
        _cppInstance.reset();
    }
}

PagixOCRWrapper::~PagixOCRWrapper()
{
    qDebug() << "PagixOCRWrapper: releasing the pipeline";
}

bool PagixOCRWrapper::getIsOK() const noexcept
{
    try {
        return _cppInstance && _cppInstance->pipeline.getIsOK();
    } catch (...) {
        return false;
    }
}

QString PagixOCRWrapper::getOutInfo() const
{
    try {
        return _cppInstance ? _cppInstance->pipeline.getOutInfo() : g_unbuilt_reason();
    } catch (...) {
        // Returns empty text, not the unbuilt reason, when producing the string itself throws.
        return {};
    }
}

QStringList PagixOCRWrapper::ocrWithNSData(const std::uint8_t* data, std::size_t size, std::uint64_t width,
                                           std::uint64_t height, std::uint64_t bytesPerRowY)
{
    try {
        if (!_cppInstance || !data)
            return {};
        // The stride is compared with size / height instead of being multiplied, so no product can
        // overflow. Example: 640 x 480 at stride 640 needs at least 307200 bytes, and 307199 gives
        // 639, which is refused. maxSide and INT32_MAX keep the int and qsizetype conversions
        // below in range.
        if (width == 0 || height == 0 || width > maxSide || height > maxSide || bytesPerRowY < width
            || bytesPerRowY > std::uint64_t(INT32_MAX) || bytesPerRowY > size / height) {
            qWarning() << "Pagix: OCR buffer refused:" << width << "x" << height << "bytes per row" << bytesPerRowY
                       << "size" << size;
            return {};
        }
        // This QImage constructor uses the caller's bytes in place, so they must stay valid until
        // test_ocr returns.
        const QImage image(data, int(width), int(height), qsizetype(bytesPerRowY), QImage::Format_Grayscale8);
        return _cppInstance->pipeline.test_ocr(image);
    } catch (...) {
        // The pipeline catches its own failures; this is only out of memory.
        return {};
    }
}

QStringList PagixOCRWrapper::ocrWithNSData(const QByteArray& data, std::uint64_t width, std::uint64_t height,
                                           std::uint64_t bytesPerRowY)
{
    return ocrWithNSData(reinterpret_cast<const std::uint8_t*>(data.constData()), std::size_t(data.size()), width,
                         height, bytesPerRowY);
}

void PagixOCRWrapper::callHelloWorld()
{
    try {
        // Any failure of the self-test is swallowed.
        if (_cppInstance)
            _cppInstance->pipeline.test();
    } catch (...) {
    }
}
