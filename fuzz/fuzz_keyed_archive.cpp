// Any bytes given to the archive reader: a clear failure or a best-effort
// result, never a crash, a hang or unbounded memory. The input is read twice:
// as a whole file, and as the top value of a well-formed archive header, so
// the fuzzer reaches the typed readers without first guessing the header.
#include "platform/keyed_archive.h"
#include "recognition/My_sub_ok.h"

#include <QCborMap>

#include <cstddef>
#include <cstdint>

namespace {

void read_all(const QByteArray& bytes)
{
    keyed_archive::unarchive_numbers(bytes);
    if (const auto item = keyed_archive::unarchive_object(bytes, My_sub_ok::kClassName)) {
        const auto ok = My_sub_ok::decode(*item);
        (void)ok->out_time.seconds();
        (void)item->decode_time_range("r");
        (void)item->decode_rect("r");
        (void)item->decode_size("r");
        (void)item->decode_url("r");
        (void)item->decode_numbers("r");
        (void)item->decode_strings("r");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    read_all(bytes);

    // A map of two pairs whose second value is the fuzz input.
    static const QByteArray header = [] {
        QCborMap m;
        m.insert(QStringLiteral("$archiver"), QStringLiteral("KIV_OCR.keyed"));
        QByteArray b = m.toCborValue().toCbor();
        b[0] = char(0xa2); // map of two pairs
        return b + QCborValue(QStringLiteral("$top")).toCbor();
    }();
    read_all(header + bytes);
    return 0;
}
