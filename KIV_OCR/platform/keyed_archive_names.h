// Names of keys and classes: interned once per process, so that an archiver
// holds a number per name and the writer compares numbers.
#pragma once

#include <QAnyStringView>
#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstring>

namespace keyed_archive::detail {

// The UTF-8 bytes of a name; views into the caller's text when it is UTF-8 or ASCII.
struct Utf8 {
    const char* data = nullptr;
    qsizetype size = 0;
    QByteArray storage;
    explicit Utf8(QAnyStringView s)
    {
        s.visit([this](auto v) {
            using V = decltype(v);
            if constexpr (std::is_same_v<V, QUtf8StringView>) {
                data = v.data();
                size = v.size();
            } else if constexpr (std::is_same_v<V, QLatin1StringView>) {
                bool ascii = true;
                for (char c : v)
                    ascii = ascii && uchar(c) < 0x80;
                if (ascii) {
                    data = v.data();
                    size = v.size();
                    return;
                }
                storage = QString(v).toUtf8();
                data = storage.constData();
                size = storage.size();
            } else {
                storage = v.toUtf8();
                data = storage.constData();
                size = storage.size();
            }
        });
    }
    bool operator==(const QByteArray& b) const { return b.size() == size && std::memcmp(b.constData(), data, size_t(size)) == 0; }
};

// FNV-1a over bytes.
size_t hash_bytes(const char* d, qsizetype n);

// The number of a name, the same for the same name in every thread.
uint32_t intern(QAnyStringView name);
QByteArray interned_name(uint32_t id);

} // namespace keyed_archive::detail
