// Reading an archive: the bytes, checked once and indexed (object table, key
// and class names, checksum), then read in place by KeyedUnarchiver. Every
// read is bounded by the bytes and by the load's limits.
#pragma once

#include "platform/big_array.h"
#include "platform/keyed_archive.h"
#include "platform/keyed_archive_format.h"
#include "platform/keyed_archive_limits.h"
#include "platform/keyed_archive_names.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <typeinfo>
#include <vector>

namespace keyed_archive::detail {

struct Head {
    uint8_t major = 0;
    bool indefinite = false;
    uint64_t arg = 0;
    uint8_t info = 0;
};

struct Document {
    QByteArray bytes;
    const uint8_t* p = nullptr;
    uint32_t n = 0;
    std::vector<uint32_t> objects;     // offset of each object of the table
    std::vector<QByteArray> keys;      // key names (UTF-8)
    std::vector<int32_t> key_slots;    // hash of keys -> index
    std::vector<QByteArray> classes;   // class names (UTF-8)
    uint32_t top = kNone;
    bool keyed = false;
    // Whether the bytes match the checksum written with them.
    ArchiveCheck check = ArchiveCheck::unchecked;

    // Objects already made by decode_shared_objects, by object index (under
    // the lock while read in parallel).
    // Kept in chunks, which forget_made hands back for reuse: the next scope's
    // objects land in memory that is already in use.
    static constexpr uint32_t kChunkBits = 14;
    static constexpr uint32_t kChunk = 1u << kChunkBits;
    struct MadeChunk {
        std::shared_ptr<void> object[kChunk];
        uint8_t busy[kChunk] = {};
    };
    mutable std::vector<std::unique_ptr<MadeChunk>> made;
    // Let-go chunks, cleared, kept by each thread for the next scope or
    // archive it reads.
    static std::vector<std::unique_ptr<MadeChunk>>& spare_chunks()
    {
        thread_local std::vector<std::unique_ptr<MadeChunk>> spare;
        return spare;
    }
    static void give_back(std::unique_ptr<MadeChunk> c)
    {
        auto& spare = spare_chunks();
        if (spare.size() >= 8)
            return;
        for (auto& o : c->object)
            o.reset();
        std::memset(c->busy, 0, sizeof c->busy);
        spare.push_back(std::move(c));
    }

    MadeChunk& chunk_of(uint32_t id) const
    {
        const size_t c = id >> kChunkBits;
        if (made.size() <= c)
            made.resize(c + 1);
        if (!made[c]) {
            if (auto& spare = spare_chunks(); !spare.empty()) {
                made[c] = std::move(spare.back());
                spare.pop_back();
            } else {
                made[c] = std::make_unique<MadeChunk>();
            }
        }
        return *made[c];
    }
    void forget_made() const
    {
        const auto lock = guard();
        for (auto& c : made)
            if (c)
                give_back(std::move(c));
        made.clear();
    }
    mutable std::vector<const std::type_info*> class_types;

    // Values that later ones repeat (kDefTag), by number, and what they read as.
    mutable std::vector<uint32_t> defs; // filled while indexing
    bool recording = false;
    enum : uint8_t { TextMade = 1, ListMade = 2, NotText = 4, NotList = 8 };
    mutable BigArray<QString> def_texts;
    mutable BigArray<QStringList> def_lists;
    mutable BigArray<uint8_t> def_state;

    // A file mapped into memory, when read from one.
    void* mapped = nullptr;
    size_t mapped_size = 0;
    // The archive this one is a scope inside, whose bytes these are.
    std::shared_ptr<const Document> parent;

    // While for_each_in_parallel runs, the state above that reading changes
    // is changed under this lock.
    mutable std::recursive_mutex mutex;
    mutable std::atomic<int> concurrent{0};
    // Whether this archive is read by several threads at once: as a scope of
    // an archive whose parts are read in parallel.
    bool read_in_parallel() const
    {
        for (const Document* d = parent.get(); d; d = d->parent.get())
            if (d->concurrent.load(std::memory_order_acquire) > 0)
                return true;
        return false;
    }
    std::unique_lock<std::recursive_mutex> guard() const
    {
        if (concurrent.load(std::memory_order_acquire) == 0)
            return {};
        return std::unique_lock(mutex);
    }
    // What one load may do, shared by the archive and every scope read from
    // it, however often a scope is opened: references handed out and scope
    // bytes indexed are bounded by the file's size, so that a crafted file
    // cannot make reading take time or memory out of all proportion to it.
    // Going past either refuses the rest of the load.
    std::shared_ptr<Limits> limits;

    explicit Document(QByteArray b) : bytes(std::move(b))
    {
        p = reinterpret_cast<const uint8_t*>(bytes.constData());
        n = uint32_t(bytes.size());
        limits = std::make_shared<Limits>(size_t(bytes.size()));
    }
    Document(void* map, size_t size) : mapped(map), mapped_size(size)
    {
        p = static_cast<const uint8_t*>(map);
        n = uint32_t(size);
        limits = std::make_shared<Limits>(size);
    }
    Document(std::shared_ptr<const Document> outer, uint32_t offset, uint32_t size) : parent(std::move(outer))
    {
        limits = parent->limits;
        p = parent->p + offset;
        n = size;
    }
    ~Document()
    {
        for (auto& c : made)
            if (c)
                give_back(std::move(c));
        if (mapped)
            munmap(mapped, mapped_size);
    }
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    bool head(uint32_t& pos, Head& h) const
    {
        if (pos >= n)
            return false;
        const uint8_t b = p[pos++];
        h.major = b >> 5;
        h.info = b & 31;
        h.indefinite = false;
        if (h.info < 24) {
            h.arg = h.info;
            return true;
        }
        if (h.info == 31) {
            if (h.major == 0 || h.major == 1 || h.major == 6)
                return false;
            h.indefinite = true;
            h.arg = 0;
            return true;
        }
        if (h.info > 27)
            return false;
        const uint32_t len = 1u << (h.info - 24);
        if (n - pos < len)
            return false;
        uint64_t v = 0;
        for (uint32_t i = 0; i < len; ++i)
            v = (v << 8) | p[pos + i];
        pos += len;
        h.arg = v;
        return true;
    }

    bool at_break(uint32_t pos) const { return pos < n && p[pos] == 0xff; }

    // Moves past one whole item; false when it is malformed or runs past the end.
    bool skip(uint32_t& pos, int depth) const
    {
        if (depth > kMaxDepth)
            return false;
        Head h;
        if (!head(pos, h))
            return false;
        switch (h.major) {
        case 0:
        case 1:
            return true;
        case 2:
        case 3:
            if (!h.indefinite) {
                if (h.arg > n - pos)
                    return false;
                pos += uint32_t(h.arg);
                return true;
            }
            while (!at_break(pos)) { // chunks of the same kind
                Head c;
                if (!head(pos, c) || c.major != h.major || c.indefinite || c.arg > n - pos)
                    return false;
                pos += uint32_t(c.arg);
            }
            ++pos;
            return true;
        case 4:
        case 5: {
            const uint64_t per = h.major == 5 ? 2 : 1;
            if (h.indefinite) {
                while (!at_break(pos))
                    for (uint64_t k = 0; k < per; ++k)
                        if (!skip(pos, depth + 1))
                            return false;
                if (pos >= n)
                    return false;
                ++pos;
                return true;
            }
            if (h.arg > n - pos) // every item takes at least one byte
                return false;
            for (uint64_t i = 0; i < h.arg * per; ++i)
                if (!skip(pos, depth + 1))
                    return false;
            return true;
        }
        case 6:
            if (recording && h.arg == kDefTag)
                defs.push_back(pos);
            return skip(pos, depth + 1);
        default:
            if (h.indefinite) // a break outside an indefinite item
                return false;
            if (h.info == 24 && h.arg < 32)
                return false;
            return true;
        }
    }

    // Text item at pos as UTF-8 bytes (definite length only).
    bool text_at(uint32_t pos, const char*& d, qsizetype& len) const
    {
        Head h;
        if (!head(pos, h) || h.major != 3 || h.indefinite || h.arg > n - pos)
            return false;
        d = reinterpret_cast<const char*>(p + pos);
        len = qsizetype(h.arg);
        return true;
    }

    bool equals_text(uint32_t pos, const char* d, qsizetype len) const
    {
        const char* t;
        qsizetype tl;
        return text_at(pos, t, tl) && tl == len && std::memcmp(t, d, size_t(len)) == 0;
    }

    bool read_names(uint32_t& pos, std::vector<QByteArray>& out) const;

    static std::optional<KeyedUnarchiver> top_object(std::shared_ptr<const Document> doc, QAnyStringView class_name,
                                                     QString* error);

    // Checks the whole archive and indexes its tables, and verifies its
    // checksum. The reason when it fails.
    bool index(QString* error);

    int32_t key_index(const char* d, qsizetype len) const
    {
        if (key_slots.empty())
            return -1;
        const size_t mask = key_slots.size() - 1;
        for (size_t s = hash_bytes(d, len) & mask;; s = (s + 1) & mask) {
            const int32_t k = key_slots[s];
            if (k < 0)
                return -1;
            const QByteArray& name = keys[size_t(k)];
            if (name.size() == len && std::memcmp(name.constData(), d, size_t(len)) == 0)
                return k;
        }
    }

    // Reads an unsigned integer item.
    bool uint_at(uint32_t& pos, uint64_t& v) const
    {
        Head h;
        if (!head(pos, h) || h.major != 0)
            return false;
        v = h.arg;
        return true;
    }

    bool int_at(uint32_t pos, qint64& v) const
    {
        Head h;
        if (!head(pos, h) || (h.major != 0 && h.major != 1) || h.arg > uint64_t(INT64_MAX))
            return false;
        v = h.major == 0 ? qint64(h.arg) : -1 - qint64(h.arg);
        return true;
    }

    bool number_at(uint32_t pos, double& v) const
    {
        qint64 i;
        if (int_at(pos, i)) {
            v = double(i);
            return true;
        }
        Head h;
        if (!head(pos, h) || h.major != 7)
            return false;
        if (h.info == 27) {
            std::memcpy(&v, &h.arg, 8);
            return true;
        }
        if (h.info == 26) {
            const uint32_t bits = uint32_t(h.arg);
            float f;
            std::memcpy(&f, &bits, 4);
            v = f;
            return true;
        }
        if (h.info == 25) {
            const int e = int((h.arg >> 10) & 0x1f);
            const double m = double(h.arg & 0x3ff);
            double r = e == 0 ? std::ldexp(m, -24) : e == 31 ? (m == 0 ? INFINITY : NAN) : std::ldexp(m + 1024, e - 25);
            v = (h.arg & 0x8000) ? -r : r;
            return true;
        }
        return false;
    }

    // The item inside a tag of the given number.
    bool tagged(uint32_t& pos, uint64_t tag) const
    {
        Head h;
        if (!head(pos, h) || h.major != 6 || h.arg != tag)
            return false;
        return true;
    }

    // A definite array head; its count.
    bool array_at(uint32_t& pos, uint64_t& count) const
    {
        Head h;
        if (!head(pos, h) || h.major != 4)
            return false;
        if (h.indefinite) { // count the items
            uint32_t q = pos;
            count = 0;
            while (!at_break(q)) {
                if (!skip(q, 1))
                    return false;
                ++count;
            }
            return true;
        }
        count = h.arg;
        return true;
    }

    std::optional<MediaTime> time_at(uint32_t pos) const
    {
        Head h;
        if (!head(pos, h) || h.major != 6 || (h.arg != kTimeTag && h.arg != kShortTimeTag))
            return std::nullopt;
        const uint64_t want = h.arg == kTimeTag ? 4 : 2;
        uint64_t count;
        if (!array_at(pos, count) || count != want)
            return std::nullopt;
        qint64 f[4] = {0, 0, MediaTime::Valid, 0};
        for (uint64_t i = 0; i < want; ++i) {
            if (!int_at(pos, f[i]))
                return std::nullopt;
            skip(pos, 1);
        }
        if (f[1] <= 0 || f[1] > MediaTime::kMaxTimescale)
            return MediaTime::zero();
        MediaTime t;
        t.value = f[0];
        t.timescale = int32_t(f[1]);
        t.flags = uint32_t(f[2]) & 0x1f;
        t.epoch = f[3];
        if (!t.is_valid() || !t.is_numeric())
            return MediaTime::zero();
        return t;
    }

    // The number of the value defined at pos (the item inside its kDefTag).
    uint32_t def_number(uint32_t pos) const
    {
        const auto it = std::lower_bound(defs.begin(), defs.end(), pos);
        return it != defs.end() && *it == pos ? uint32_t(it - defs.begin()) : kNone;
    }

    void make_def_tables() const
    {
        if (def_state.empty() && !defs.empty()) {
            def_texts.reset(defs.size());
            def_lists.reset(defs.size());
            def_state.reset(defs.size());
        }
    }

    bool def_text(uint64_t id, QString& out) const
    {
        if (id >= defs.size())
            return false;
        const auto lock = guard();
        make_def_tables();
        uint8_t& st = def_state[size_t(id)];
        if (!(st & (TextMade | NotText))) {
            const char* d;
            qsizetype len;
            if (text_at(defs[size_t(id)], d, len)) {
                def_texts[size_t(id)] = QString::fromUtf8(d, len);
                st |= TextMade;
            } else {
                st |= NotText;
            }
        }
        if (st & NotText)
            return false;
        out = def_texts[size_t(id)];
        return true;
    }

    bool def_list(uint64_t id, QStringList& out) const
    {
        if (id >= defs.size())
            return false;
        const auto lock = guard();
        make_def_tables();
        uint8_t& st = def_state[size_t(id)];
        if (!(st & (ListMade | NotList))) {
            QStringList l;
            if (plain_strings_at(defs[size_t(id)], l)) {
                def_lists[size_t(id)] = std::move(l);
                st |= ListMade;
            } else {
                st |= NotList;
            }
        }
        if (st & NotList)
            return false;
        out = def_lists[size_t(id)];
        return true;
    }

    // A text: plain, defined for repeats, or a repeat.
    bool string_at(uint32_t pos, QString& out) const
    {
        uint32_t q = pos;
        Head h;
        if (!head(q, h))
            return false;
        if (h.major == 6 && h.arg == kDefTag)
            return def_text(def_number(q), out);
        if (h.major == 6 && h.arg == kValueRefTag) {
            uint64_t id;
            return uint_at(q, id) && def_text(id, out);
        }
        const char* d;
        qsizetype len;
        if (!text_at(pos, d, len))
            return false;
        out = QString::fromUtf8(d, len);
        return true;
    }

    // An array of texts (each as string_at reads it).
    bool plain_strings_at(uint32_t pos, QStringList& out) const
    {
        uint64_t count;
        if (!array_at(pos, count))
            return false;
        out.clear();
        out.reserve(qsizetype(count));
        for (uint64_t i = 0; i < count; ++i) {
            QString s;
            if (!string_at(pos, s))
                return false;
            out.append(std::move(s));
            skip(pos, 1);
        }
        return true;
    }

    // A list of texts: an array, defined for repeats, or a repeat.
    bool strings_at(uint32_t pos, QStringList& out) const
    {
        uint32_t q = pos;
        Head h;
        if (!head(q, h))
            return false;
        if (h.major == 6 && h.arg == kDefTag)
            return def_list(def_number(q), out);
        if (h.major == 6 && h.arg == kValueRefTag) {
            uint64_t id;
            return uint_at(q, id) && def_list(id, out);
        }
        return plain_strings_at(pos, out);
    }

    // The object indices of a reference list (kRefListTag or kRefRunsTag at
    // pos), each below `limit`. False when pos holds no such list.
    bool ref_ids(uint32_t pos, uint32_t limit, std::vector<uint32_t>& ids, bool& is_list) const
    {
        is_list = false;
        ids.clear();
        Head h;
        uint32_t q = pos;
        if (!head(q, h) || h.major != 6 || (h.arg != kRefListTag && h.arg != kRefRunsTag))
            return false;
        is_list = true;
        uint64_t count;
        if (!array_at(q, count))
            return false;
        if (h.arg == kRefListTag) {
            if (!limits->take_references(count))
                return false;
            ids.reserve(size_t(count));
            for (uint64_t i = 0; i < count; ++i) {
                uint64_t id;
                if (!uint_at(q, id) || id >= limit)
                    return false;
                ids.push_back(uint32_t(id));
            }
            return true;
        }
        if (count % 2)
            return false;
        uint64_t total = 0;
        for (uint64_t i = 0, r = q; i < count; i += 2) {
            uint64_t first, length;
            uint32_t at = uint32_t(r);
            if (!uint_at(at, first) || !uint_at(at, length) || length > limit)
                return false;
            total += length;
            r = at;
        }
        if (!limits->take_references(total))
            return false;
        ids.reserve(size_t(total));
        for (uint64_t i = 0; i < count; i += 2) {
            uint64_t first, length;
            if (!uint_at(q, first) || !uint_at(q, length) || first >= limit || length > limit - first)
                return false;
            for (uint64_t k = 0; k < length; ++k)
                ids.push_back(uint32_t(first + k));
        }
        return true;
    }

    // n finite numbers inside a tag.
    bool tagged_numbers(uint32_t pos, uint64_t tag, double* out, uint64_t want) const
    {
        uint64_t count;
        if (!tagged(pos, tag) || !array_at(pos, count) || count != want)
            return false;
        for (uint64_t i = 0; i < want; ++i) {
            if (!number_at(pos, out[i]) || !std::isfinite(out[i]))
                return false;
            skip(pos, 1);
        }
        return true;
    }
};

} // namespace keyed_archive::detail
