// libPagix's API: PP-OCR text recognition (DB detector + CRNN recogniser on
// ONNX Runtime, CPU) of 8-bit grey images.
//
// Thread safety: one wrapper may be shared; ocrWithNSData, getIsOK and
// getOutInfo may be called from several threads at once. Construction and
// destruction must not overlap any other call on the same wrapper.
// No exception leaves any member function.
#pragma once

#include "Pagix/pagix_export.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <memory>

class PAGIX_EXPORT PagixOCRWrapper {
public:
    // Loads a model folder's four files: recognition network, detection network,
    // direction-classifier network (only checked to exist) and character list.
    // Never fails by throwing: getIsOK() and getOutInfo() tell the outcome.
    PagixOCRWrapper(const QString& modelRecSelectionName, const QString& modelDetSelectionName,
                    const QString& modelClsSelectionName, const QString& txtPath);
    // As above, with the number of threads ONNX Runtime may use inside one
    // network run (0: its own choice, one per physical core).
    PagixOCRWrapper(const QString& modelRecSelectionName, const QString& modelDetSelectionName,
                    const QString& modelClsSelectionName, const QString& txtPath, int intraOpThreads);
    ~PagixOCRWrapper();

    PagixOCRWrapper(const PagixOCRWrapper&) = delete;
    PagixOCRWrapper& operator=(const PagixOCRWrapper&) = delete;

    // True when all four files exist, both networks and the character list
    // loaded, and no recognition has failed since. Once false, false for good.
    bool getIsOK() const noexcept;
    // Accumulated error text, one or more "\n"-ended entries; empty while all is
    // well. Entries: "File not found：<path>" per missing file (rec, det, cls,
    // keys order), "error: rec " / "error: keys " / "error: det " each followed by
    // a line with the reason, "识别中错误(det)" followed by a line with the reason.
    QString getOutInfo() const;

    // Text lines of an 8-bit grey image (row r starts at data + r * bytesPerRowY),
    // one per detected box in detection order, "" where a box reads as nothing.
    // Empty when a network or the character list did not load, when width or
    // height is 0 or above maxSide, when bytesPerRowY is below width, or when the
    // buffer holds fewer than bytesPerRowY * height bytes. The OK flag is not
    // consulted otherwise: callers test getIsOK() first. A failure during the
    // call returns the lines read before it and turns the OK flag false. The
    // buffer is read during the call only.
    QStringList ocrWithNSData(const std::uint8_t* data, std::size_t size, std::uint64_t width,
                              std::uint64_t height, std::uint64_t bytesPerRowY);
    QStringList ocrWithNSData(const QByteArray& data, std::uint64_t width, std::uint64_t height,
                              std::uint64_t bytesPerRowY);

    // Developer self-test: OCR of ~/Pagix_test.png, printed to the debug log.
    void callHelloWorld();

    // Largest width or height ocrWithNSData accepts.
    static constexpr std::uint64_t maxSide = 16384;

private:
    struct Impl;
    std::unique_ptr<Impl> _cppInstance;
};
