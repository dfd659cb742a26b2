/*
 * Gives each key or class name one process-wide number. A mutex-guarded registry numbers names
 * densely, in the order they are first seen, and keeps them so a number can be turned back into
 * its name. Each thread's small cache lets names it saw recently skip the lock.
 */
#include "platform/keyed_archive_names.h"

#include "platform/keyed_archive_format.h"

#include <QHash>

#include <array>
#include <mutex>
#include <vector>

namespace keyed_archive::detail {

namespace {

struct Registry {
    std::mutex m;
    std::vector<QByteArray> names;
    QHash<QByteArray, uint32_t> ids;
};
Registry& registry()
{
    static Registry r;
    return r;
}

} // namespace

uint32_t intern(QAnyStringView name)
{
    const Utf8 u(name);
    const size_t h = hash_bytes(u.data, u.size);
    struct Slot {
        size_t hash = 0;
        uint32_t id = kNone;
        QByteArray name;
    };
    thread_local std::array<Slot, 256> cache;
    // A slot is picked by the hash's low byte and simply overwritten on a collision, so the bytes
    // are compared before its id is trusted.
    Slot& s = cache[h & 255];
    if (s.id != kNone && s.hash == h && u == s.name)
        return s.id;
    Registry& r = registry();
    const QByteArray bytes(u.data, u.size);
    uint32_t id;
    {
        std::lock_guard lock(r.m);
        auto it = r.ids.constFind(bytes);
        if (it != r.ids.constEnd()) {
            id = it.value();
        } else {
            id = uint32_t(r.names.size());
            r.names.push_back(bytes);
            r.ids.insert(bytes, id);
        }
    }
    s = Slot{h, id, bytes};
    return id;
}

QByteArray interned_name(uint32_t id)
{
    Registry& r = registry();
    std::lock_guard lock(r.m);
    // at throws for an id that was never handed out.
    return r.names.at(id);
}

size_t hash_bytes(const char* d, qsizetype n)
{
    uint64_t h = 1469598103934665603ull; // FNV-1a
    for (qsizetype i = 0; i < n; ++i)
        h = (h ^ uint8_t(d[i])) * 1099511628211ull;
    return size_t(h);
}

} // namespace keyed_archive::detail
