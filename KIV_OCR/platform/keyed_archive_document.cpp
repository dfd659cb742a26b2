/*
 * Checks a keyed archive's bytes once and indexes them. index walks the top map entry by entry
 * with skip, recording object offsets, key and class names, the $top position, archiver name,
 * version and checksum, then builds a hash table from key names to their indices. read_names reads
 * the text arrays behind $keys and $classes. checksum runs CRC-32 over the bytes before the $check
 * key, splitting large inputs across threads. top_object opens the object at the $top position
 * that index recorded.
 */
#include "platform/keyed_archive_document.h"

#include "platform/processors.h"

#include <zlib.h>

#include <thread>

namespace keyed_archive::detail {

namespace {

// CRC-32 of n bytes; a large run in parallel parts, combined, unless the
// bytes are read on one of several threads already.
uint64_t checksum(const uint8_t* p, size_t n, bool alone)
{
    constexpr size_t kPart = 16u << 20;
    // Parts are 16 MiB each, capped by usable processors; e.g. 40 MiB on 8 processors gives 3
    // parts, and a caller already read in parallel gets 1.
    const size_t parts = alone ? std::min<size_t>(size_t(usable_processors()), (n + kPart - 1) / kPart) : 1;
    if (parts < 2)
        return crc32_z(0, p, n);
    // Every part but the last is n / parts bytes; the last takes the remainder, so all n bytes are
    // covered.
    const size_t each = n / parts;
    std::vector<uLong> crc(parts);
    std::vector<std::thread> pool;
    for (size_t i = 1; i < parts; ++i)
        pool.emplace_back([&, i] { crc[i] = crc32_z(0, p + i * each, i + 1 == parts ? n - i * each : each); });
    // The calling thread does part 0 while the pool does the rest; all are joined before
    // combining.
    crc[0] = crc32_z(0, p, each);
    for (auto& t : pool)
        t.join();
    uLong all = crc[0];
    for (size_t i = 1; i < parts; ++i)
        all = crc32_combine(all, crc[i], z_off_t(i + 1 == parts ? n - i * each : each));
    return all;
}

} // namespace

bool Document::read_names(uint32_t& pos, std::vector<QByteArray>& out) const
{
    Head h;
    if (!head(pos, h) || h.major != 4)
        return false;
    // Counted arrays stop after arg items, indefinite ones at the break byte.
    for (uint64_t i = 0; h.indefinite ? !at_break(pos) : i < h.arg; ++i) {
        const char* d;
        qsizetype len;
        if (!text_at(pos, d, len))
            return false;
        out.emplace_back(d, len);
        // text_at leaves pos unchanged, so skip moves past the name.
        if (!skip(pos, 1))
            return false;
    }
    // Steps over the break byte.
    if (h.indefinite)
        ++pos;
    return true;
}

bool Document::index(QString* error)
{
    auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    if (n == 0)
        return fail(QStringLiteral("the archive is empty"));
    // kNone is kept free as the "no offset" value, so no offset may reach it.
    if (size_t(n) >= size_t(kNone) || (mapped ? mapped_size : size_t(bytes.size())) >= size_t(kNone))
        return fail(QStringLiteral("the archive is too large"));
    const auto damaged = [&](uint32_t at) {
        return fail(QStringLiteral("the archive is damaged (malformed data at byte %1)").arg(at));
    };
    // While recording, skip stores each kDefTag item's position in defs; Stop clears the flag on
    // every return.
    recording = true;
    struct Stop {
        bool& r;
        ~Stop() { r = false; }
    } stop{recording};
    uint32_t pos = 0;
    Head h;
    {
        uint32_t probe = 0;
        if (!head(probe, h))
            return damaged(0);
        // When the first item is not a map, the whole item is skipped, so malformed bytes or
        // trailing data report damage before "not a keyed archive".
        if (h.major != 5) {
            if (!skip(pos, 0) || pos != n)
                return damaged(pos);
            return fail(QStringLiteral("the data is not a keyed archive"));
        }
        pos = probe;
    }
    uint64_t version = 0;
    uint32_t check_key = kNone; // where "$check" begins
    uint64_t check_value = 0;
    bool after_check = false; // an entry follows the checksum
    for (uint64_t i = 0; h.indefinite ? !at_break(pos) : i < h.arg; ++i) {
        if (pos >= n)
            return damaged(pos);
        const uint32_t key = pos;
        // Set once any entry begins after the $check entry.
        after_check = after_check || check_key != kNone;
        if (!skip(pos, 1))
            return damaged(pos);
        const uint32_t value = pos;
        if (equals_text(key, "$objects", 8)) {
            Head a;
            if (!head(pos, a))
                return damaged(pos);
            // A non-array $objects is skipped like any other value.
            if (a.major != 4) {
                pos = value;
                if (!skip(pos, 1))
                    return damaged(pos);
                continue;
            }
            // Every item takes at least one byte, so a larger count cannot fit.
            if (!a.indefinite && a.arg > n - pos)
                return damaged(pos);
            for (uint64_t k = 0; a.indefinite ? !at_break(pos) : k < a.arg; ++k) {
                objects.push_back(pos);
                if (!skip(pos, 2))
                    return damaged(pos);
            }
            if (a.indefinite) {
                if (pos >= n)
                    return damaged(pos);
                ++pos;
            }
        } else if (equals_text(key, "$keys", 5)) {
            if (!read_names(pos, keys))
                return damaged(pos);
        } else if (equals_text(key, "$classes", 8)) {
            if (!read_names(pos, classes))
                return damaged(pos);
        } else {
            if (!skip(pos, 1))
                return damaged(pos);
            if (equals_text(key, "$top", 4)) {
                top = value;
            } else if (equals_text(key, "$archiver", 9)) {
                keyed = equals_text(value, kFormatName, qsizetype(std::strlen(kFormatName)));
            } else if (equals_text(key, "$version", 8)) {
                uint32_t q = value;
                if (!uint_at(q, version))
                    version = 0;
            } else if (equals_text(key, "$check", 6)) {
                uint32_t q = value;
                check_key = key;
                if (!uint_at(q, check_value))
                    check_value = uint64_t(1) << 32; // matches no checksum
            }
        }
    }
    if (h.indefinite) {
        if (pos >= n)
            return damaged(pos);
        ++pos;
    }
    if (pos != n)
        return damaged(pos);
    if (!keyed)
        return fail(QStringLiteral("the data is not a keyed archive"));
    if (check_key != kNone)
        check = !after_check && checksum(p, check_key, !read_in_parallel()) == check_value ? ArchiveCheck::intact
                                                                                           : ArchiveCheck::damaged;
    else
        check = version >= kFormatVersion ? ArchiveCheck::damaged : ArchiveCheck::unchecked;
    // The table size is a power of two, at least 16 and at least twice the key count (20 keys give
    // 64), so a probe always reaches an empty slot.
    size_t table = 16;
    while (table < keys.size() * 2)
        table *= 2;
    key_slots.assign(table, -1);
    for (size_t k = 0; k < keys.size(); ++k) {
        size_t s = hash_bytes(keys[k].constData(), keys[k].size()) & (table - 1);
        while (key_slots[s] >= 0 && keys[size_t(key_slots[s])] != keys[k])
            s = (s + 1) & (table - 1);
        // A repeated name keeps the index of its first occurrence.
        if (key_slots[s] < 0)
            key_slots[s] = int32_t(k);
    }
    return true;
}

} // namespace keyed_archive::detail

std::optional<KeyedUnarchiver> keyed_archive::detail::Document::top_object(std::shared_ptr<const Document> doc,
                                                                           QAnyStringView class_name, QString* error)
{
    // A view of no object that may refer to every object of the table.
    const KeyedUnarchiver view(doc, kNone, uint32_t(doc->objects.size()), false);
    std::optional<KeyedUnarchiver> o;
    // Without a $top entry, top stays kNone, no object is read, and the error is set.
    if (doc->top != kNone)
        o = view.object_at(doc->top, class_name);
    if (!o && error)
        *error = QStringLiteral("the archive does not hold a %1").arg(class_name.toString());
    return o;
}
