/*
 * Stores a tree of keyed objects as one CBOR archive and reads it back in place. KeyedArchiver
 * collects typed entries per object; Writer walks that tree and emits an object table written
 * children first, tables of the key and class names used, texts deduplicated by reference, and a
 * trailing CRC-32, with independent scopes encoded ahead on worker threads. On reading, Document
 * checks and indexes the whole archive once, from bytes or a mapped file, recording the offset of
 * each object. KeyedUnarchiver views then decode values at those offsets, following references
 * backward in the table, opening scopes as nested Documents, and making shared objects once per
 * table index. Key and class names are interned process-wide, and one Limits per load bounds the
 * references and scope bytes that reading may hand out.
 */
#include "platform/keyed_archive.h"

#include <QCborArray>
#include <QFile>
#include <QHash>
#include <QIODevice>

#include <sys/mman.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <exception>
#include <mutex>
#include <atomic>
#include <condition_variable>
#include <new>
#include <string>
#include <thread>
#include <variant>

// Byte form: one CBOR map
//   "$archiver": "KIV_OCR.keyed", "$version": 2,
//   "$objects": [ [class, key, value, key, value, ...], ... ],
//   "$keys": [ key names ], "$classes": [ class names ],
//   "$top": the top value (a reference, or an array of numbers)
//   "$check": CRC-32 of every byte before this key, the last entry
// Class and key are indices into "$classes" and "$keys". An object's values
// refer to other objects by their index in "$objects" (tag kRefTag, or
// kRefListTag around an array of indices, kRefRunsTag around runs of
// consecutive indices), and only to objects written before
// it, so references can never form a cycle. A scope of shared objects held by
// another object is written in its place as kScopeTag around a byte string
// that is a whole archive of this form (its own tables, its top the scope). The reader also takes objects
// written in place as maps with their class under "$class".

namespace {

// The value under "$archiver"; a map with any other value there is refused as not being a keyed
// archive.
constexpr const char* kFormatName = "KIV_OCR.keyed";
// Version 3 archives end with "$check"; version 2 ones, which came before,
// have none and are read unchecked.
constexpr uint64_t kFormatVersion = 3;
// These are CBOR tag numbers (major type 6); the reader matches each one exactly, so a renumbered
// tag makes old archives unreadable.
constexpr uint64_t kTimeTag = 40100;      // [value, timescale, flags, epoch]
constexpr uint64_t kRangeTag = 40101;     // [time, time]
constexpr uint64_t kRectTag = 40102;      // [x, y, width, height]
constexpr uint64_t kSizeTag = 40103;      // [width, height]
constexpr uint64_t kRefTag = 40104;       // object index
constexpr uint64_t kRefListTag = 40106;   // [object index, ...]
constexpr uint64_t kRefRunsTag = 40110;   // [first index, count, ...]: runs of consecutive objects
constexpr uint64_t kShortTimeTag = 40107; // [value, timescale], valid and epoch 0
constexpr uint64_t kDefTag = 40108;       // a text or an array of texts that later values may repeat
constexpr uint64_t kValueRefTag = 40109;  // the n-th value defined so far
constexpr uint64_t kScopeTag = 40111;     // byte string: an archive of its own, whose top object is a scope
constexpr uint64_t kUrlTag = 32;          // the standard URI tag
// Marks "no object" in a writer's child list (written as null), "not found" from find, and "no
// top"; since reader offsets are uint32_t, an archive of this size or more is refused.
constexpr uint32_t kNone = 0xffffffffu;
// Stored in object_body's child list in place of an index; child() sees it and writes the scope's
// own archive instead of a reference.
constexpr uint32_t kScopeMark = 0xfffffffeu; // a child written in place as an archive of its own
// Bounds the recursion of skip and collect_scopes; deeper items are malformed to the reader, and
// deeper scopes are encoded inline by the writer rather than ahead.
constexpr int kMaxDepth = 64;

// An array of n value-initialised T. A large one is a mapping of its own,
// faulted in when made and given back whole when let go: the large tables of
// a big archive do not stay behind in the heap. A small one is on the heap,
// whose memory is reused at once (a mapping each would fault in fresh pages,
// and unmapping it interrupts every thread of the process).
template <class T>
class BigArray {
public:
    BigArray() = default;
    BigArray(const BigArray&) = delete;
    BigArray& operator=(const BigArray&) = delete;
    // The members start empty and are swapped with o's, so the moved-from array ends empty and its
    // destructor frees nothing.
    BigArray(BigArray&& o) noexcept { *this = std::move(o); }
    BigArray& operator=(BigArray&& o) noexcept
    {
        // Swapping hands this array's old block to o, which frees it when o is destroyed.
        std::swap(data_, o.data_);
        std::swap(size_, o.size_);
        return *this;
    }
    ~BigArray() { reset(0); }

    // Frees by the same size test used to allocate, so a block is always released the way it was
    // obtained. Example for uint32_t: 1,048,576 elements make exactly 4 MiB and are mapped; one
    // element fewer goes on the heap.
    void reset(size_t n)
    {
        if (data_) {
            for (size_t i = 0; i < size_; ++i)
                data_[i].~T();
            // The old block is given back before the new one is made, so reset(n) never holds both
            // at once.
            if (size_ * sizeof(T) < kMapped)
                ::operator delete(data_);
            else
                munmap(data_, size_ * sizeof(T));
            data_ = nullptr;
            size_ = 0;
        }
        if (n == 0)
            return;
        void* p;
        if (n * sizeof(T) < kMapped) {
            p = ::operator new(n * sizeof(T));
        } else {
            // MAP_POPULATE faults every page in now; a failed mapping throws like operator new
            // does.
            p = mmap(nullptr, n * sizeof(T), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
            if (p == MAP_FAILED)
                throw std::bad_alloc();
        }
        data_ = static_cast<T*>(p);
        size_ = n;
        // Value-initialisation makes integer elements zero, which IdentityTable relies on: a zero
        // slot is empty.
        for (size_t i = 0; i < n; ++i)
            new (data_ + i) T();
    }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    T& operator[](size_t i) { return data_[i]; }
    const T& operator[](size_t i) const { return data_[i]; }

private:
    // The 4 MiB threshold between a heap block and a mapping of its own.
    static constexpr size_t kMapped = 4u << 20;
    T* data_ = nullptr;
    size_t size_ = 0;
};

// ---- names of keys and classes, interned once per process ----

// The UTF-8 bytes of a name; views into the caller's text when it is UTF-8 or ASCII.
struct Utf8 {
    // Points either into the caller's view, which must outlive this object, or into storage.
    const char* data = nullptr;
    qsizetype size = 0;
    QByteArray storage;
    explicit Utf8(QAnyStringView s)
    {
        // QAnyStringView holds UTF-8, Latin-1 or UTF-16; only the first two can sometimes be
        // viewed in place.
        s.visit([this](auto v) {
            using V = decltype(v);
            if constexpr (std::is_same_v<V, QUtf8StringView>) {
                data = v.data();
                size = v.size();
            } else if constexpr (std::is_same_v<V, QLatin1StringView>) {
                // Latin-1 bytes below 0x80 are already UTF-8; any higher byte needs two UTF-8
                // bytes and forces a conversion.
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
    // A byte comparison: names interned from different encodings compare equal when their UTF-8
    // bytes do.
    bool operator==(const QByteArray& b) const { return b.size() == size && std::memcmp(b.constData(), data, size_t(size)) == 0; }
};

// Hashes UTF-8 bytes, so a name hashes the same whichever encoding it came in; both the intern
// cache and Document's key table use it.
size_t hash_bytes(const char* d, qsizetype n)
{
    uint64_t h = 1469598103934665603ull; // FNV-1a
    for (qsizetype i = 0; i < n; ++i)
        h = (h ^ uint8_t(d[i])) * 1099511628211ull;
    return size_t(h);
}

// CRC-32 of n bytes; a large run in parallel parts, combined.
uint64_t checksum(const uint8_t* p, size_t n)
{
    // Parts are at least 16 MiB each; a smaller run is hashed in one call on this thread.
    constexpr size_t kPart = 16u << 20;
    // Example: 40 MiB with 8 hardware threads gives min(8, 3) = 3 parts of about 13.3 MiB, the
    // last taking the remainder of the division.
    const size_t parts = std::min<size_t>(std::max(1u, std::thread::hardware_concurrency()), (n + kPart - 1) / kPart);
    if (parts < 2)
        return crc32_z(0, p, n);
    const size_t each = n / parts;
    std::vector<uLong> crc(parts);
    std::vector<std::thread> pool;
    for (size_t i = 1; i < parts; ++i)
        pool.emplace_back([&, i] { crc[i] = crc32_z(0, p + i * each, i + 1 == parts ? n - i * each : each); });
    // The calling thread hashes part 0 while the others run.
    crc[0] = crc32_z(0, p, each);
    for (auto& t : pool)
        t.join();
    uLong all = crc[0];
    // crc32_combine needs the length of the part being appended; folding in order gives the CRC of
    // the whole run, the same as one crc32_z call.
    for (size_t i = 1; i < parts; ++i)
        all = crc32_combine(all, crc[i], z_off_t(i + 1 == parts ? n - i * each : each));
    return all;
}

// Ids are indices into names, handed out in first-intern order and never removed, so an id names
// the same text for the life of the process; m guards both containers.
struct Registry {
    std::mutex m;
    std::vector<QByteArray> names;
    QHash<QByteArray, uint32_t> ids;
};
Registry& registry()
{
    // A function-local static is built once, on first use, even when several threads call at the
    // same time.
    static Registry r;
    return r;
}

// Looks in a per-thread direct-mapped cache of 256 slots first, keyed by the low 8 bits of the
// hash, and takes the registry lock only on a miss.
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
    Slot& s = cache[h & 255];
    // Different names can share a slot, so the hash and then the bytes must match; a slot still
    // holding kNone has never been filled.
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
    // The newest name wins its slot; an evicted name is found again under the lock.
    s = Slot{h, id, bytes};
    return id;
}

// Returns the bytes under the lock, since another thread may be growing names; at() throws for an
// id that was never handed out.
QByteArray interned_name(uint32_t id)
{
    Registry& r = registry();
    std::lock_guard lock(r.m);
    return r.names.at(id);
}

} // namespace

// ---- the archiver: entries kept as values until the archive is written ----

namespace keyed_archive::detail {

// The variant's first alternative, so a default Value is Null; it is written as CBOR null.
struct Null {};
using Value = std::variant<Null, qint64, double, float, bool, QString, QByteArray, QUrl, MediaTime, MediaTimeRange, QRectF,
                           QSizeF, QStringList, QList<double>, std::shared_ptr<const KeyedArchiver>, QList<KeyedArchiver>,
                           SharedList>;
// key is the process-wide interned id; the Writer maps it to the archive's own key index only when
// writing.
struct Entry {
    uint32_t key;
    Value value;
};

// CBOR bytes into a growing buffer.
class Emitter {
public:
    // Bytes not yet handed to the device; with a device the Writer writes them out once they reach
    // 4 MiB.
    std::string buf;

    // A CBOR head puts the major type in the top three bits and the argument in the low five, or
    // in 1, 2, 4 or 8 following big-endian bytes. Example: arg 300 is over 0xff, so the byte m|25
    // is followed by 0x01 0x2c.
    void head(uint8_t major, uint64_t arg)
    {
        const uint8_t m = uint8_t(major << 5);
        if (arg < 24) {
            buf.push_back(char(m | arg));
        } else if (arg <= 0xff) {
            buf.push_back(char(m | 24));
            buf.push_back(char(arg));
        } else if (arg <= 0xffff) {
            buf.push_back(char(m | 25));
            be(arg, 2);
        } else if (arg <= 0xffffffffull) {
            buf.push_back(char(m | 26));
            be(arg, 4);
        } else {
            buf.push_back(char(m | 27));
            be(arg, 8);
        }
    }
    void be(uint64_t v, int n)
    {
        char b[8];
        for (int i = 0; i < n; ++i)
            b[i] = char(v >> (8 * (n - 1 - i)));
        buf.append(b, size_t(n));
    }
    void uint(uint64_t v) { head(0, v); }
    // Negative values use major type 1 with argument -1 - v, so -5 is written as major 1, argument
    // 4; adding 1 before negating keeps INT64_MIN from overflowing.
    void integer(qint64 v)
    {
        if (v >= 0)
            head(0, uint64_t(v));
        else
            head(1, uint64_t(-(v + 1)));
    }
    // Always the eight-byte form (0xfb), never shortened; the reader also accepts half and single
    // precision.
    void dbl(double d)
    {
        uint64_t bits;
        std::memcpy(&bits, &d, 8);
        buf.push_back(char(0xfb));
        be(bits, 8);
    }
    void flt(float f)
    {
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        buf.push_back(char(0xfa));
        be(bits, 4);
    }
    // Major type 7 with a small argument: 20 is false, 21 is true, 22 is null.
    void simple(uint8_t v) { buf.push_back(char(0xe0 | v)); }
    void bytes(const char* d, qsizetype n)
    {
        head(2, uint64_t(n));
        buf.append(d, size_t(n));
    }
    void utf8(const char* d, qsizetype n)
    {
        head(3, uint64_t(n));
        buf.append(d, size_t(n));
    }
    // Two passes: the first computes the exact UTF-8 length so the head can go before the bytes,
    // the second writes straight into the resized buffer.
    void text(QStringView s)
    {
        const char16_t* d = s.utf16();
        const qsizetype n = s.size();
        uint64_t len = 0;
        bool ascii = true;
        for (qsizetype i = 0; i < n; ++i) {
            const char16_t c = d[i];
            if (c < 0x80) {
                len += 1;
                continue;
            }
            ascii = false;
            if (c < 0x800) {
                len += 2;
            } else if (c >= 0xd800 && c < 0xdc00 && i + 1 < n && d[i + 1] >= 0xdc00 && d[i + 1] < 0xe000) {
                len += 4;
                ++i;
            } else {
                // U+FFFD takes three UTF-8 bytes, the same count the second pass writes for it, so
                // the length written in the head stays right.
                len += 3; // a lone surrogate becomes U+FFFD
            }
        }
        head(3, len);
        const size_t at = buf.size();
        buf.resize(at + len);
        char* o = buf.data() + at;
        // With no unit at or above 0x80, each UTF-16 unit is its own UTF-8 byte.
        if (ascii) {
            for (qsizetype i = 0; i < n; ++i)
                o[i] = char(d[i]);
            return;
        }
        for (qsizetype i = 0; i < n; ++i) {
            uint32_t c = d[i];
            if (c < 0x80) {
                *o++ = char(c);
            } else if (c < 0x800) {
                *o++ = char(0xc0 | (c >> 6));
                *o++ = char(0x80 | (c & 0x3f));
            } else if (c >= 0xd800 && c < 0xdc00 && i + 1 < n && d[i + 1] >= 0xdc00 && d[i + 1] < 0xe000) {
                // Example: the pair 0xD83D, 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600,
                // written in four bytes.
                c = 0x10000 + ((c - 0xd800) << 10) + (uint32_t(d[i + 1]) - 0xdc00);
                ++i;
                *o++ = char(0xf0 | (c >> 18));
                *o++ = char(0x80 | ((c >> 12) & 0x3f));
                *o++ = char(0x80 | ((c >> 6) & 0x3f));
                *o++ = char(0x80 | (c & 0x3f));
            } else {
                // Lone surrogates of either half, and the lone low half that reaches here, become
                // U+FFFD, matching the first pass's count.
                if (c >= 0xd800 && c < 0xe000)
                    c = 0xfffd;
                *o++ = char(0xe0 | (c >> 12));
                *o++ = char(0x80 | ((c >> 6) & 0x3f));
                *o++ = char(0x80 | (c & 0x3f));
            }
        }
    }
    void time(const MediaTime& t)
    {
        // The short form leaves out flags and epoch; the reader supplies Valid and 0 for them, so
        // only exactly this case may use it.
        if (t.flags == MediaTime::Valid && t.epoch == 0) {
            head(6, kShortTimeTag);
            head(4, 2);
            integer(t.value);
            integer(t.timescale);
        } else {
            head(6, kTimeTag);
            head(4, 4);
            integer(t.value);
            integer(t.timescale);
            integer(qint64(t.flags));
            integer(t.epoch);
        }
    }
};

// Pointer -> object index, open addressing. A slot holds only the index (plus
// one); the pointer is kept once per object, in index order.
class IdentityTable {
public:
    // Linear probing from the pointer's home slot; an empty slot (0) ends the probe sequence,
    // because entries are only removed newest first.
    uint32_t find(const void* p) const
    {
        if (slots_.empty())
            return kNone;
        // mask_ is the table size minus one, so the loop wraps around a power-of-two table.
        for (size_t i = slot(p);; i = (i + 1) & mask_) {
            const uint32_t s = slots_[i];
            if (s == 0)
                return kNone;
            // A slot holds the entry's position plus one, so 0 can mean empty.
            if (keys_[s - 1] == p)
                return ids_[s - 1];
        }
    }
    size_t size() const { return keys_.size(); }
    // Drops the entries inserted after the first `mark`, newest first. Their
    // slots are freed without breaking any older entry's probe sequence, which
    // never runs past a newer entry. The memory stays for the next scope.
    void truncate(size_t mark)
    {
        // An entry's slot is found by probing from its home until the slot holds its own position.
        for (size_t s = keys_.size(); s > mark; --s) {
            size_t i = slot(keys_[s - 1]);
            while (slots_[i] != uint32_t(s))
                i = (i + 1) & mask_;
            slots_[i] = 0;
        }
        // The slots already cleared and the vectors resized keep their memory for the next scope.
        keys_.resize(mark);
        ids_.resize(mark);
    }
    void insert(const void* p, uint32_t id)
    {
        // Keeps the table at most half full. Example: 4096 slots hold 2048 entries; inserting the
        // 2049th gives 4098 > 4096, and the table doubles first.
        if ((keys_.size() + 1) * 2 > slots_.size())
            grow();
        keys_.push_back(p);
        ids_.push_back(id);
        // Placed after push_back, so the slot stores the new size, that is the position plus one.
        place(uint32_t(keys_.size()));
    }

private:
    // Objects made one after another sit close in memory and are looked up in
    // that order: a hash that keeps their neighbourhood keeps the table's
    // accesses close too (random probes into a large table miss the TLB).
    size_t slot(const void* p) const
    {
        // Shifting by 4 drops the low bits that aligned addresses tend to share; folding in bits
        // 30 and up separates distant blocks that would otherwise collide.
        const uint64_t a = uint64_t(uintptr_t(p));
        return size_t((a >> 4) ^ (a >> 30)) & mask_;
    }
    void place(uint32_t s)
    {
        size_t i = slot(keys_[s - 1]);
        while (slots_[i])
            i = (i + 1) & mask_;
        slots_[i] = s;
    }
    void grow()
    {
        // Starts at 4096 slots and doubles; reset gives zeroed (empty) slots, and every entry is
        // placed again in insertion order.
        const size_t n = slots_.empty() ? 4096 : slots_.size() * 2;
        slots_.reset(n);
        mask_ = n - 1;
        for (size_t s = 1; s <= keys_.size(); ++s)
            place(uint32_t(s));
    }
    BigArray<uint32_t> slots_;
    std::vector<const void*> keys_;
    std::vector<uint32_t> ids_;
    size_t mask_ = 0;
};

class Writer {
public:
    // A scope writer passes its thread's identity table so the table's memory is reused from scope
    // to scope; otherwise own_ids_ is used. A scope writer is not parallel, so scopes nested in it
    // are encoded inline on that thread.
    explicit Writer(QIODevice* out, bool parallel = true, IdentityTable* ids = nullptr)
        : out_(out), parallel_(parallel), ids_(ids ? *ids : own_ids_)
    {
    }

    bool write_root(const KeyedArchiver* root, const QList<double>* numbers)
    {
        // The buffer can come from an earlier scope, so it is only grown, never shrunk.
        if (e_.buf.capacity() < (1 << 20))
            e_.buf.reserve(1 << 20);
        e_.head(5, 0);
        // head(5, 0) reserves the byte, which becomes 0xbf, a map of indefinite length; its
        // entries need not be counted, and the reader handles both forms.
        e_.buf.back() = char(0xbf); // map of indefinite length
        e_.utf8("$archiver", 9);
        e_.utf8(kFormatName, qsizetype(std::strlen(kFormatName)));
        e_.utf8("$version", 8);
        e_.uint(kFormatVersion);
        e_.utf8("$objects", 8);
        // The objects are appended as they are written; the count is unknown until the last one.
        e_.buf.push_back(char(0x9f)); // array of indefinite length
        uint32_t top = kNone;
        // Workers start encoding scopes before the object walk reaches them.
        if (root && parallel_)
            encode_scopes(*root);
        // The root is written after everything it refers to, so it gets the highest index.
        if (root)
            top = object(*root);
        e_.buf.push_back(char(0xff));
        e_.utf8("$keys", 5);
        // Only names used by the objects are listed, in first-use order, which is why the tables
        // follow the objects.
        e_.head(4, keys_.size());
        for (const QByteArray& k : keys_)
            e_.utf8(k.constData(), k.size());
        e_.utf8("$classes", 8);
        e_.head(4, classes_.size());
        for (const QByteArray& c : classes_)
            e_.utf8(c.constData(), c.size());
        e_.utf8("$top", 4);
        // Without a root the top is a plain array of numbers, as archived_data(numbers) writes it.
        if (root) {
            e_.head(6, kRefTag);
            e_.uint(top);
        } else {
            e_.head(4, uint64_t(numbers->size()));
            for (double d : *numbers)
                e_.dbl(d);
        }
        // Everything before the "$check" key is hashed now, which is exactly the range the reader
        // hashes up to the offset of that key.
        hash_pending();
        e_.utf8("$check", 6);
        e_.uint(crc_);
        e_.buf.push_back(char(0xff));
        // Also folds in "$check" and the closing break, so checksum() afterwards covers every byte
        // emitted; a scope's CRC is combined into its parent's this way.
        hash_pending();
        flush(true);
        return !failed_;
    }

    QString error() const { return error_; }
    // Moves the buffer out; with a device the buffer holds only what was not yet written, so a
    // whole archive is taken only from a writer without one.
    std::string take() { return std::move(e_.buf); }
    // CRC-32 of every byte written, once write_root has returned.
    uint32_t checksum() const { return crc_; }

private:
    // Maps a process-wide interned id to this archive's index in the table of names, assigning
    // indices in first-use order. Example: if keys 7 and then 3 are used, 7 becomes 0 and 3
    // becomes 1, and "$keys" lists their names in that order.
    uint32_t local(std::vector<uint32_t>& map, std::vector<QByteArray>& names, uint32_t id)
    {
        // New entries are filled with kNone, meaning not yet used in this archive.
        if (id >= map.size())
            map.resize(id + 1, kNone);
        if (map[id] == kNone) {
            map[id] = uint32_t(names.size());
            names.push_back(interned_name(id));
        }
        return map[id];
    }

    // When the object shares within itself (the root of a scope archive), the identity entries
    // added while writing it are dropped, so later objects get no references to what it shared.
    uint32_t object(const KeyedArchiver& a)
    {
        const size_t scope_mark = ids_.size();
        const uint32_t id = object_body(a);
        if (a.share_within_)
            ids_.truncate(scope_mark);
        return id;
    }

    // Two passes over the same entries in the same order: the first writes the referred-to objects
    // and records their indices, the second writes this object and uses the recorded indices
    // through next, one by one. Changing the order in one pass without the other would mismatch
    // references.
    uint32_t object_body(const KeyedArchiver& a)
    {
        // Objects a value refers to are written first.
        std::vector<uint32_t> children;
        for (const Entry& e : a.entries_) {
            if (const auto* p = std::get_if<std::shared_ptr<const KeyedArchiver>>(&e.value)) {
                // A scope is not written into the table; kScopeMark defers it to child(), which
                // writes it in place.
                children.push_back((*p)->share_within_ ? kScopeMark : object(**p));
            } else if (const auto* l = std::get_if<QList<KeyedArchiver>>(&e.value)) {
                for (const KeyedArchiver& c : *l)
                    children.push_back(c.share_within_ ? kScopeMark : object(c));
            } else if (const auto* s = std::get_if<SharedList>(&e.value)) {
                // Each element's identity pointer decides sharing: a null pointer becomes kNone
                // (null in the archive), and a pointer already written reuses its index, so each
                // shared object is written once per archive or scope.
                children.reserve(children.size() + size_t(s->size));
                for (qsizetype i = 0; i < s->size; ++i) {
                    const void* obj = s->identity(s->list.get(), i);
                    if (!obj) {
                        children.push_back(kNone);
                        continue;
                    }
                    uint32_t id = ids_.find(obj);
                    if (id == kNone) {
                        // Inserted only after the object is written, when its index is known.
                        id = object(s->encode(s->list.get(), i));
                        ids_.insert(obj, id);
                    }
                    children.push_back(id);
                }
            }
        }

        size_t next = 0;
        // One class index plus a key and a value per entry. Example: 3 entries give an array of 7
        // items.
        e_.head(4, 1 + 2 * uint64_t(a.entries_.size()));
        e_.uint(local(class_map_, classes_, a.class_id_));
        for (const Entry& e : a.entries_) {
            e_.uint(local(key_map_, keys_, e.key));
            std::visit(
                [&](const auto& v) {
                    using V = std::decay_t<decltype(v)>;
                    if constexpr (std::is_same_v<V, Null>) {
                        // CBOR null.
                        e_.simple(22);
                    } else if constexpr (std::is_same_v<V, qint64>) {
                        e_.integer(v);
                    } else if constexpr (std::is_same_v<V, double>) {
                        e_.dbl(v);
                    } else if constexpr (std::is_same_v<V, float>) {
                        e_.flt(v);
                    } else if constexpr (std::is_same_v<V, bool>) {
                        // CBOR true and false.
                        e_.simple(v ? 21 : 20);
                    } else if constexpr (std::is_same_v<V, QString>) {
                        string_value(v);
                    } else if constexpr (std::is_same_v<V, QByteArray>) {
                        e_.bytes(v.constData(), v.size());
                    } else if constexpr (std::is_same_v<V, QUrl>) {
                        // Tag 32 around the URL's encoded form.
                        e_.head(6, kUrlTag);
                        const QByteArray u = v.toEncoded();
                        e_.utf8(u.constData(), u.size());
                    } else if constexpr (std::is_same_v<V, MediaTime>) {
                        e_.time(v);
                    } else if constexpr (std::is_same_v<V, MediaTimeRange>) {
                        e_.head(6, kRangeTag);
                        e_.head(4, 2);
                        e_.time(v.start);
                        e_.time(v.duration);
                    } else if constexpr (std::is_same_v<V, QRectF>) {
                        e_.head(6, kRectTag);
                        e_.head(4, 4);
                        for (double d : {v.x(), v.y(), v.width(), v.height()})
                            e_.dbl(d);
                    } else if constexpr (std::is_same_v<V, QSizeF>) {
                        e_.head(6, kSizeTag);
                        e_.head(4, 2);
                        e_.dbl(v.width());
                        e_.dbl(v.height());
                    } else if constexpr (std::is_same_v<V, QStringList>) {
                        strings_value(v);
                    } else if constexpr (std::is_same_v<V, QList<double>>) {
                        e_.head(4, uint64_t(v.size()));
                        for (double d : v)
                            e_.dbl(d);
                    } else if constexpr (std::is_same_v<V, std::shared_ptr<const KeyedArchiver>>) {
                        child(*v, children[next++]);
                    } else if constexpr (std::is_same_v<V, QList<KeyedArchiver>>) {
                        // A list with any scope in it is written as a plain array, where each
                        // element is a reference or a scope byte string; otherwise ref_list can
                        // compact it.
                        if (std::any_of(v.begin(), v.end(), [](const KeyedArchiver& c) { return c.share_within_; })) {
                            e_.head(4, uint64_t(v.size()));
                            for (const KeyedArchiver& c : v)
                                child(c, children[next++]);
                        } else {
                            ref_list(children, next, size_t(v.size()));
                        }
                    } else if constexpr (std::is_same_v<V, SharedList>) {
                        // A single shared object is one reference, or null for a null pointer.
                        if (v.single) {
                            const uint32_t id = children[next++];
                            if (id == kNone) {
                                e_.simple(22);
                            } else {
                                e_.head(6, kRefTag);
                                e_.uint(id);
                            }
                        } else {
                            ref_list(children, next, size_t(v.size));
                        }
                    }
                },
                e.value);
        }
        // Writes out between objects once the buffer reaches 4 MiB, which bounds the memory a
        // large archive needs.
        flush(false);
        // The index is given only after every child is written, so each object refers only to
        // lower indices, and references cannot form a cycle.
        return next_id_++;
    }

    // A child object: a reference to it in the table, or the scope's own archive.
    void child(const KeyedArchiver& c, uint32_t id)
    {
        // An ordinary child was already written to the table, so a reference is enough.
        if (id != kScopeMark) {
            e_.head(6, kRefTag);
            e_.uint(id);
            return;
        }
        // The pre-encoded bytes are used only when this scope is exactly the next one in the
        // workers' order (same pointer); any other scope is encoded inline.
        if (ahead_ && ahead_->next_to_write < ahead_->scopes.size() && ahead_->scopes[ahead_->next_to_write] == &c) {
            uint32_t own_crc = 0;
            std::string own = ahead_->take(own_crc);
            e_.head(6, kScopeTag);
            // The length is known from the worker's buffer, so only the head is written before the
            // bytes.
            e_.head(2, own.size());
            if (out_) { // straight from the worker's buffer, whose checksum it made
                // Flushing first puts crc_ at the byte just before the scope; combining with the
                // worker's CRC then covers the scope without hashing it again, and the bytes go
                // straight to the device.
                flush(true);
                crc_ = uint32_t(crc32_combine(crc_, own_crc, z_off_t(own.size())));
                write_out(own.data(), own.size());
            } else {
                e_.buf.append(own);
            }
            // The buffer goes back to the workers' spares to be reused.
            ahead_->give_back(std::move(own));
            return;
        }
        std::string own;
        // Encoded here on the writing thread; the bytes then pass through the buffer and are
        // hashed with it.
        scope_bytes(c, own);
        e_.head(6, kScopeTag);
        e_.bytes(own.data(), qsizetype(own.size()));
        flush(false);
    }

    // The scope's archive into out; its checksum.
    static uint32_t scope_bytes(const KeyedArchiver& c, std::string& out)
    {
        // Each thread keeps its identity table for the next scope it writes.
        thread_local IdentityTable ids;
        // No device and no parallelism: the whole scope archive stays in the buffer.
        Writer w(nullptr, false, &ids);
        // Takes over the caller's buffer, so its capacity is reused.
        w.e_.buf = std::move(out);
        w.e_.buf.clear();
        w.write_root(&c, nullptr);
        out = w.take();
        // Empties the table but keeps its memory for the next scope on this thread.
        ids.truncate(0);
        // The CRC of every byte of the scope archive, including its own "$check" and break.
        return w.checksum();
    }

    // The scopes that are written as archives of their own, in the order they
    // are written: reached through objects and lists of objects (those held by
    // shared objects are encoded only while they are written).
    static void collect_scopes(const KeyedArchiver& a, std::vector<const KeyedArchiver*>& out, int depth)
    {
        // Beyond this depth no scopes are collected; those are encoded inline when reached.
        if (depth > kMaxDepth)
            return;
        // Visits object and object-list children only; scopes inside shared-list objects are not
        // collected.
        auto each = [&](auto&& f) {
            for (const Entry& e : a.entries_) {
                if (const auto* p = std::get_if<std::shared_ptr<const KeyedArchiver>>(&e.value))
                    f(**p);
                else if (const auto* l = std::get_if<QList<KeyedArchiver>>(&e.value))
                    for (const KeyedArchiver& c : *l)
                        f(c);
            }
        };
        // Objects a value refers to are written first, then the object with
        // its scopes in place.
        each([&](const KeyedArchiver& c) {
            // Mirrors object_body's order: non-scope children are written first and emit their
            // scopes while being written, then this object emits its own scopes in entry order.
            if (!c.share_within_)
                collect_scopes(c, out, depth + 1);
        });
        each([&](const KeyedArchiver& c) {
            if (c.share_within_)
                out.push_back(&c);
        });
    }

    // Scopes encoded ahead of the writing by worker threads, in writing
    // order; a few per thread ahead at most, so that memory stays bounded.
    struct Ahead {
        // The scopes in writing order; done, done_crc and ready are indexed like it.
        std::vector<const KeyedArchiver*> scopes;
        std::vector<std::string> done;
        std::vector<uint32_t> done_crc;
        std::vector<char> ready;
        std::vector<std::string> spare; // buffers written out, for reuse
        size_t next_to_take = 0;  // next scope for a worker
        size_t next_to_write = 0; // next scope for the writer
        // How far workers may run ahead of the writer, in scopes.
        size_t window = 0;
        bool stop = false;
        std::mutex m;
        std::condition_variable cv;
        std::vector<std::thread> pool;

        // Each worker claims the next scope under the lock, encodes it without the lock, then
        // publishes the result.
        void work()
        {
            std::unique_lock lock(m);
            for (;;) {
                // Example: with 4 threads the window is 8, so with next_to_write at 0 workers
                // encode scopes 0 to 7, and the ninth waits until the writer takes scope 0.
                cv.wait(lock, [&] { return stop || next_to_take >= scopes.size() || next_to_take < next_to_write + window; });
                if (stop || next_to_take >= scopes.size())
                    return;
                const size_t i = next_to_take++;
                std::string buf;
                if (!spare.empty()) {
                    buf = std::move(spare.back());
                    spare.pop_back();
                }
                // Encoding runs unlocked so the workers proceed in parallel.
                lock.unlock();
                const uint32_t crc = scope_bytes(*scopes[i], buf);
                lock.lock();
                done[i] = std::move(buf);
                done_crc[i] = crc;
                ready[i] = 1;
                // Wakes the writer waiting in take and any worker waiting for the window.
                cv.notify_all();
            }
        }
        // Blocks until the next scope in writing order is ready; advancing next_to_write lets one
        // more scope into the window.
        std::string take(uint32_t& crc)
        {
            std::unique_lock lock(m);
            const size_t i = next_to_write;
            cv.wait(lock, [&] { return ready[i] != 0; });
            std::string out = std::move(done[i]);
            crc = done_crc[i];
            ++next_to_write;
            cv.notify_all();
            return out;
        }
        void give_back(std::string buf)
        {
            std::lock_guard lock(m);
            spare.push_back(std::move(buf));
        }
        // Sets stop and joins; a worker in the middle of a scope finishes it first, and waiting
        // ones return at once.
        ~Ahead()
        {
            {
                std::lock_guard lock(m);
                stop = true;
            }
            cv.notify_all();
            for (auto& t : pool)
                t.join();
        }
    };

    void encode_scopes(const KeyedArchiver& root)
    {
        std::vector<const KeyedArchiver*> all;
        collect_scopes(root, all, 0);
        // With fewer than two scopes no threads are started and child() encodes inline.
        if (all.size() < 2)
            return;
        // No more threads than scopes.
        const size_t threads = std::min<size_t>(std::max(1u, std::thread::hardware_concurrency()), all.size());
        ahead_ = std::make_unique<Ahead>();
        ahead_->done.resize(all.size());
        ahead_->done_crc.resize(all.size());
        ahead_->ready.assign(all.size(), 0);
        ahead_->scopes = std::move(all);
        ahead_->window = 2 * threads;
        for (size_t t = 0; t < threads; ++t)
            ahead_->pool.emplace_back([a = ahead_.get()] { a->work(); });
    }

    // Texts and lists of texts repeat a lot (every frame of a subtitle reads
    // the same line): one written recently is written again as a reference to
    // it. Direct-mapped tables of the recent ones keep the cost bounded.
    template <class Slot>
    static Slot& recent(std::vector<Slot>& table, size_t hash, uint32_t next_value)
    {
        // The table starts at 256 slots and is rebuilt four times larger once more values have
        // been defined than it has slots, up to 65,536; rebuilding forgets the recent values but
        // not the numbers already given out.
        if (table.empty() || (next_value > table.size() && table.size() < (1u << 16)))
            table.assign(table.empty() ? 256 : table.size() * 4, Slot{});
        // The size is a power of two, so the low bits of the hash pick the slot.
        return table[hash & (table.size() - 1)];
    }

    void string_value(const QString& v)
    {
        // A text under four code units is written plain.
        if (v.size() < 4) {
            e_.text(v);
            return;
        }
        TextSlot& t = recent(texts_, qHash(v), next_value_);
        // The same hash slot can hold another text, so the text itself must match; a mismatch only
        // costs a new definition.
        if (t.id != kNone && t.text == v) {
            e_.head(6, kValueRefTag);
            e_.uint(t.id);
            return;
        }
        // Definitions are numbered in the order they appear in the bytes, the same order in which
        // Document::skip records kDefTag offsets, so number n here is index n in the reader's
        // defs.
        t = TextSlot{v, next_value_++};
        e_.head(6, kDefTag);
        e_.text(v);
    }

    void strings_value(const QStringList& v)
    {
        // An empty list is written plain and never defined.
        if (v.isEmpty()) {
            e_.head(4, 0);
            return;
        }
        ListSlot& t = recent(lists_, qHashRange(v.begin(), v.end()), next_value_);
        if (t.id != kNone && t.list == v) {
            e_.head(6, kValueRefTag);
            e_.uint(t.id);
            return;
        }
        // The list takes its number before its items, which are written after its tag and take
        // later numbers. Example: a first ["Hello world", "Bye now"] defines the list as n, then
        // the texts as n+1 and n+2.
        t = ListSlot{v, next_value_++};
        e_.head(6, kDefTag);
        e_.head(4, uint64_t(v.size()));
        for (const QString& s : v)
            string_value(s);
    }

    // Counts runs of consecutive indices and whether any element is null.
    void ref_list(const std::vector<uint32_t>& children, size_t& next, size_t n)
    {
        bool has_null = false;
        size_t runs = 0;
        for (size_t i = 0; i < n; ++i) {
            has_null = has_null || children[next + i] == kNone;
            if (i == 0 || children[next + i] != children[next + i - 1] + 1)
                ++runs;
        }
        // Runs are used when there is no null and the pairs are fewer than the indices. Example:
        // 10, 11, 12, 13, 20, 21 make 2 runs, 4 < 6, written as [10, 4, 20, 2].
        if (!has_null && runs * 2 < n) {
            // A job's frames, and an item's, are consecutive objects.
            e_.head(6, kRefRunsTag);
            e_.head(4, runs * 2);
            for (size_t i = 0; i < n;) {
                size_t k = i + 1;
                while (k < n && children[next + k] == children[next + k - 1] + 1)
                    ++k;
                e_.uint(children[next + i]);
                e_.uint(k - i);
                i = k;
            }
            next += n;
            return;
        }
        // Without nulls, a kRefListTag array of bare indices; with nulls, an untagged array where
        // each item is a kRefTag reference or null.
        if (!has_null)
            e_.head(6, kRefListTag);
        e_.head(4, n);
        for (size_t i = 0; i < n; ++i) {
            const uint32_t id = children[next++];
            if (has_null && id == kNone) {
                e_.simple(22);
            } else {
                if (has_null)
                    e_.head(6, kRefTag);
                e_.uint(id);
            }
        }
    }

    void flush(bool all)
    {
        // Does nothing without a device or after a failed write; a partial flush waits until 4 MiB
        // have gathered.
        if (!out_ || failed_ || (!all && e_.buf.size() < (4u << 20)))
            return;
        // The bytes are hashed before they leave the buffer; hashed_ restarts with the emptied
        // buffer.
        hash_pending();
        write_out(e_.buf.data(), e_.buf.size());
        e_.buf.clear();
        hashed_ = 0;
    }

    // Folds the bytes of the buffer not yet in the checksum into it.
    void hash_pending()
    {
        // Folds only the bytes after hashed_, so no byte is hashed twice.
        crc_ = uint32_t(crc32_z(crc_, reinterpret_cast<const Bytef*>(e_.buf.data()) + hashed_, e_.buf.size() - hashed_));
        hashed_ = e_.buf.size();
    }

    void write_out(const char* d, size_t size)
    {
        if (!out_ || failed_)
            return;
        // Writes may be partial, so the loop continues until every byte is gone.
        qint64 left = qint64(size);
        while (left > 0) {
            const qint64 n = out_->write(d, left);
            // A write of zero or fewer bytes ends writing for good; write_root then returns false
            // with the device's error.
            if (n <= 0) {
                failed_ = true;
                error_ = out_->errorString();
                break;
            }
            d += n;
            left -= n;
        }
    }

    struct TextSlot {
        QString text;
        uint32_t id = kNone;
    };
    struct ListSlot {
        QStringList list;
        uint32_t id = kNone;
    };
    std::vector<TextSlot> texts_;
    std::vector<ListSlot> lists_;
    uint32_t next_value_ = 0;

    uint32_t crc_ = 0;  // of every byte written out and of the buffer up to hashed_
    // How many bytes at the front of the buffer are already in crc_.
    size_t hashed_ = 0;
    QIODevice* out_;
    bool parallel_;
    std::unique_ptr<Ahead> ahead_;
    Emitter e_;
    bool failed_ = false;
    QString error_;
    // Index of the next object in "$objects".
    uint32_t next_id_ = 0;
    IdentityTable own_ids_;
    // Either own_ids_ or the table passed to the constructor.
    IdentityTable& ids_;
    // Indexed by interned id: the archive's own key or class index, or kNone when not yet used.
    std::vector<uint32_t> key_map_, class_map_;
    std::vector<QByteArray> keys_, classes_;
};

// ---- the reader: the bytes, checked once and indexed, then read in place ----

struct Head {
    // The major type (top three bits), the low five bits (info), and the argument they give.
    uint8_t major = 0;
    bool indefinite = false;
    uint64_t arg = 0;
    uint8_t info = 0;
};

// Example: a 1,000,000-byte file allows 2,065,536 references and 9,048,576 scope bytes over the
// whole load.
struct Limits {
    // A well-formed project hands out a few references per object, and an
    // object takes ten bytes or more; a scope is indexed once.
    explicit Limits(size_t file_size) : refs(2 * uint64_t(file_size) + (1u << 16)), scope_bytes(8 * uint64_t(file_size) + (1u << 20)) {}
    bool take_refs(uint64_t k) { return take(refs, k); }
    bool take_scope_bytes(uint64_t k) { return take(scope_bytes, k); }

    std::atomic<uint64_t> refs;
    std::atomic<uint64_t> scope_bytes;
    std::atomic<bool> exceeded{false};

private:
    // Once any take has failed, every later one fails too; the compare-exchange loop reloads now
    // when another thread got in between.
    bool take(std::atomic<uint64_t>& left, uint64_t k)
    {
        if (exceeded.load(std::memory_order_relaxed))
            return false;
        uint64_t now = left.load();
        do {
            if (now < k) {
                exceeded.store(true);
                return false;
            }
        } while (!left.compare_exchange_weak(now, now - k));
        return true;
    }
};

struct Document {
    // Owns the data when read from a byte array; empty for a mapping or a scope.
    QByteArray bytes;
    const uint8_t* p = nullptr;
    uint32_t n = 0;
    // Offsets of the objects' arrays, so an object index costs a single lookup.
    std::vector<uint32_t> objects;     // offset of each object of the table
    std::vector<QByteArray> keys;      // key names (UTF-8)
    // An open-addressing table of key indices, -1 for an empty slot.
    std::vector<int32_t> key_slots;    // hash of keys -> index
    std::vector<QByteArray> classes;   // class names (UTF-8)
    // The offset of the "$top" value.
    uint32_t top = kNone;
    // Set only when "$archiver" holds kFormatName.
    bool keyed = false;
    // Whether the bytes match the checksum written with them.
    ArchiveCheck check = ArchiveCheck::unchecked;

    // Objects already made by decode_shared_objects, by object index (under
    // the lock while read in parallel).
    // Kept in chunks, which forget_made hands back for reuse: the next scope's
    // objects land in memory that is already in use.
    static constexpr uint32_t kChunkBits = 14;
    // 16,384 objects per chunk.
    static constexpr uint32_t kChunk = 1u << kChunkBits;
    // busy marks an object whose make is still running, so a reference to it from inside its own
    // making is caught.
    struct MadeChunk {
        std::shared_ptr<void> object[kChunk];
        uint8_t busy[kChunk] = {};
    };
    // Chunks are made only when an index in them is first asked for.
    mutable std::vector<std::unique_ptr<MadeChunk>> made;
    // Let-go chunks, cleared, kept by each thread for the next scope or
    // archive it reads.
    static std::vector<std::unique_ptr<MadeChunk>>& spare_chunks()
    {
        // Per thread, so taking and returning spares needs no lock.
        thread_local std::vector<std::unique_ptr<MadeChunk>> spare;
        return spare;
    }
    static void give_back(std::unique_ptr<MadeChunk> c)
    {
        auto& spare = spare_chunks();
        // At most 8 spares per thread; extra chunks are freed.
        if (spare.size() >= 8)
            return;
        // Releases the made objects before the chunk is reused.
        for (auto& o : c->object)
            o.reset();
        std::memset(c->busy, 0, sizeof c->busy);
        spare.push_back(std::move(c));
    }

    // Example: id 40000 is in chunk 40000 >> 14 = 2, at slot 40000 & 16383 = 7232.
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
    // Gives back every chunk; objects made before are made again when next asked for.
    void forget_made() const
    {
        const auto lock = guard();
        for (auto& c : made)
            if (c)
                give_back(std::move(c));
        made.clear();
    }
    // The C++ type each stored class was first made as, by class index.
    mutable std::vector<const std::type_info*> class_types;

    // Values that later ones repeat (kDefTag), by number, and what they read as.
    mutable std::vector<uint32_t> defs; // filled while indexing
    // True only while index runs, so skips made later while reading record no definitions.
    bool recording = false;
    // Per definition: whether its text or list was made, or found not to be one; both outcomes are
    // kept so nothing is parsed twice.
    enum : uint8_t { TextMade = 1, ListMade = 2, NotText = 4, NotList = 8 };
    // Allocated only when a definition is first read, one entry per definition.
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
    // Above zero only while for_each_in_parallel runs over this document or a scope inside it.
    mutable std::atomic<int> concurrent{0};
    // Returns an empty lock when no parallel reading is going on, so single-threaded reads take no
    // lock; the mutex is recursive because making an object can reenter shared_objects on the same
    // thread.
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

    // The limits are sized from this archive's own bytes.
    explicit Document(QByteArray b) : bytes(std::move(b))
    {
        p = reinterpret_cast<const uint8_t*>(bytes.constData());
        n = uint32_t(bytes.size());
        limits = std::make_shared<Limits>(size_t(bytes.size()));
    }
    // The mapping is owned and unmapped in the destructor.
    Document(void* map, size_t size) : mapped(map), mapped_size(size)
    {
        p = static_cast<const uint8_t*>(map);
        n = uint32_t(size);
        limits = std::make_shared<Limits>(size);
    }
    // A scope shares its parent's limits and reads straight from its bytes; holding the parent
    // keeps them alive.
    Document(std::shared_ptr<const Document> outer, uint32_t offset, uint32_t size) : parent(std::move(outer))
    {
        limits = parent->limits;
        p = parent->p + offset;
        n = size;
    }
    // Chunks go to this thread's spares before the mapping is released.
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

    // Parses one head and advances pos past it; false at the end, on a reserved info value (28 to
    // 30), or on an indefinite integer or tag.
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
        // info 24 to 27 means 1, 2, 4 or 8 argument bytes.
        const uint32_t len = 1u << (h.info - 24);
        // pos is at most n here, so n - pos cannot wrap.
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
        // Nesting beyond kMaxDepth is treated as malformed, which bounds the recursion.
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
                // The length must fit in the bytes left.
                if (h.arg > n - pos)
                    return false;
                pos += uint32_t(h.arg);
                return true;
            }
            // An indefinite string is a series of definite chunks of the same major type, ended by
            // a break.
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
            // A map entry is two items, a key and a value.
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
            // A forged count larger than the bytes left is refused before any looping.
            if (h.arg > n - pos) // every item takes at least one byte
                return false;
            for (uint64_t i = 0; i < h.arg * per; ++i)
                if (!skip(pos, depth + 1))
                    return false;
            return true;
        }
        case 6:
            // pos is now the defined value's offset, just past the tag; offsets are recorded in
            // file order, so defs stays sorted for def_number.
            if (recording && h.arg == kDefTag)
                defs.push_back(pos);
            return skip(pos, depth + 1);
        default:
            // Major 7 with info 31 is the break byte 0xff outside an indefinite item.
            if (h.indefinite) // a break outside an indefinite item
                return false;
            // A simple value below 32 in its two-byte form is not well-formed CBOR.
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
        // Points into the archive's bytes; the text is not copied.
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

    // Definite or indefinite array of texts, copied in order; any other item fails.
    bool read_names(uint32_t& pos, std::vector<QByteArray>& out) const
    {
        Head h;
        if (!head(pos, h) || h.major != 4)
            return false;
        for (uint64_t i = 0; h.indefinite ? !at_break(pos) : i < h.arg; ++i) {
            const char* d;
            qsizetype len;
            if (!text_at(pos, d, len))
                return false;
            out.emplace_back(d, len);
            if (!skip(pos, 1))
                return false;
        }
        if (h.indefinite)
            ++pos;
        return true;
    }

    static std::optional<KeyedUnarchiver> top_object(std::shared_ptr<const Document> doc, QAnyStringView class_name,
                                                     QString* error);

    // Checks the whole archive and indexes its tables. The reason when it fails.
    bool index(QString* error)
    {
        auto fail = [error](const QString& why) {
            if (error)
                *error = why;
            return false;
        };
        // Both failures use no parsing; the first head read follows.
        if (n == 0)
            return fail(QStringLiteral("the archive is empty"));
        // Offsets are uint32_t and kNone is reserved, so such a size is refused.
        if (size_t(n) >= size_t(kNone) || (mapped ? mapped_size : size_t(bytes.size())) >= size_t(kNone))
            return fail(QStringLiteral("the archive is too large"));
        const auto damaged = [&](uint32_t at) {
            return fail(QStringLiteral("the archive is damaged (malformed data at byte %1)").arg(at));
        };
        // Stop resets recording on every return path.
        recording = true;
        struct Stop {
            bool& r;
            ~Stop() { r = false; }
        } stop{recording};
        uint32_t pos = 0;
        Head h;
        {
            // A well-formed item that is not a map reads as "not a keyed archive"; anything
            // malformed reads as damaged.
            uint32_t probe = 0;
            if (!head(probe, h))
                return damaged(0);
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
        // Walks every map entry once, checking each item is well formed and noting the entries it
        // knows.
        for (uint64_t i = 0; h.indefinite ? !at_break(pos) : i < h.arg; ++i) {
            if (pos >= n)
                return damaged(pos);
            const uint32_t key = pos;
            // Set once any entry begins after "$check", so a checksum that is not last fails.
            after_check = after_check || check_key != kNone;
            if (!skip(pos, 1))
                return damaged(pos);
            const uint32_t value = pos;
            // A "$objects" that is not an array is skipped, and the table stays empty.
            if (equals_text(key, "$objects", 8)) {
                Head a;
                if (!head(pos, a))
                    return damaged(pos);
                if (a.major != 4) {
                    pos = value;
                    if (!skip(pos, 1))
                        return damaged(pos);
                    continue;
                }
                // Each object takes at least one byte, so a count above the bytes left is
                // malformed.
                if (!a.indefinite && a.arg > n - pos)
                    return damaged(pos);
                // Each object's offset is kept; objects are checked as well formed now and read
                // only when asked for.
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
                // Kept as an offset; the top is read only by top_object or unarchive_numbers.
                if (equals_text(key, "$top", 4)) {
                    top = value;
                } else if (equals_text(key, "$archiver", 9)) {
                    keyed = equals_text(value, kFormatName, qsizetype(std::strlen(kFormatName)));
                } else if (equals_text(key, "$version", 8)) {
                    // A version that is not an unsigned integer counts as 0.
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
        // Bytes after the map make the archive damaged.
        if (pos != n)
            return damaged(pos);
        if (!keyed)
            return fail(QStringLiteral("the data is not a keyed archive"));
        // Intact only when "$check" is the last entry and the CRC of every byte before its key
        // matches; without "$check", a version of 3 or more reads as damaged, an older one as
        // unchecked.
        if (check_key != kNone)
            check = !after_check && checksum(p, check_key) == check_value ? ArchiveCheck::intact : ArchiveCheck::damaged;
        else
            check = version >= kFormatVersion ? ArchiveCheck::damaged : ArchiveCheck::unchecked;
        // A power of two at least twice the key count, and at least 16. Example: 20 keys give 64
        // slots.
        size_t table = 16;
        while (table < keys.size() * 2)
            table *= 2;
        key_slots.assign(table, -1);
        for (size_t k = 0; k < keys.size(); ++k) {
            size_t s = hash_bytes(keys[k].constData(), keys[k].size()) & (table - 1);
            // A name listed twice keeps its first index.
            while (key_slots[s] >= 0 && keys[size_t(key_slots[s])] != keys[k])
                s = (s + 1) & (table - 1);
            if (key_slots[s] < 0)
                key_slots[s] = int32_t(k);
        }
        return true;
    }

    // Probing ends at an empty slot, giving -1; the table keeps at least one slot empty, so the
    // loop ends.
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
        // Unlike int_at, advances pos, so consecutive unsigned items can be read.
        Head h;
        if (!head(pos, h) || h.major != 0)
            return false;
        v = h.arg;
        return true;
    }

    bool int_at(uint32_t pos, qint64& v) const
    {
        Head h;
        // Arguments above INT64_MAX do not fit; major 1 arg INT64_MAX gives INT64_MIN.
        if (!head(pos, h) || (h.major != 0 && h.major != 1) || h.arg > uint64_t(INT64_MAX))
            return false;
        v = h.major == 0 ? qint64(h.arg) : -1 - qint64(h.arg);
        return true;
    }

    // Accepts integers and half, single and double floats.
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
            // Half precision: 5 exponent bits, 10 mantissa bits. Example: 0x3C00 has e = 15 and m
            // = 0, giving ldexp(1024, -10) = 1.0; e = 0 gives the subnormal m × 2^-24.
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
        // Advances pos to the item inside the tag.
        Head h;
        if (!head(pos, h) || h.major != 6 || h.arg != tag)
            return false;
        return true;
    }

    // A definite array head; its count.
    bool array_at(uint32_t& pos, uint64_t& count) const
    {
        // pos stays just past the head, so the caller reads the items from there; an indefinite
        // array is counted by skipping a copy of pos.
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
        // The short form has two items; the defaults fill flags and epoch.
        const uint64_t want = h.arg == kTimeTag ? 4 : 2;
        uint64_t count;
        if (!array_at(pos, count) || count != want)
            return std::nullopt;
        qint64 f[4] = {0, 0, MediaTime::Valid, 0};
        for (uint64_t i = 0; i < want; ++i) {
            if (!int_at(pos, f[i]))
                return std::nullopt;
            // The result is ignored; a failed skip makes the next int_at fail.
            skip(pos, 1);
        }
        // A timescale outside the range gives zero time rather than no value, as does an invalid
        // or non-numeric time below.
        if (f[1] <= 0 || f[1] > MediaTime::kMaxTimescale)
            return MediaTime::zero();
        MediaTime t;
        t.value = f[0];
        t.timescale = int32_t(f[1]);
        // Only the low 5 flag bits are kept.
        t.flags = uint32_t(f[2]) & 0x1f;
        t.epoch = f[3];
        if (!t.is_valid() || !t.is_numeric())
            return MediaTime::zero();
        return t;
    }

    // The number of the value defined at pos (the item inside its kDefTag).
    uint32_t def_number(uint32_t pos) const
    {
        // Binary search over the sorted offsets; kNone when no definition starts at pos, which
        // def_text and def_list then refuse.
        const auto it = std::lower_bound(defs.begin(), defs.end(), pos);
        return it != defs.end() && *it == pos ? uint32_t(it - defs.begin()) : kNone;
    }

    // Made once, on the first definition read, sized by the number of definitions.
    void make_def_tables() const
    {
        if (def_state.empty() && !defs.empty()) {
            def_texts.reset(defs.size());
            def_lists.reset(defs.size());
            def_state.reset(defs.size());
        }
    }

    // Each definition's text is made once and kept; later repeats get the kept text.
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

    // As def_text, for lists; a list's items may be definitions or repeats themselves.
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
        // q is just past the tag, which is the offset recorded for this definition.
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
        // Each item may itself be plain, a definition or a repeat.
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
        // is_list tells the caller whether the item was a reference list at all, so a malformed
        // list fails instead of being read as another form.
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
            // The limits are charged before the indices are read.
            if (!limits->take_refs(count))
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
        // The first pass only sums the run lengths, so the limits are charged before any index is
        // stored.
        for (uint64_t i = 0, r = q; i < count; i += 2) {
            uint64_t first, length;
            uint32_t at = uint32_t(r);
            if (!uint_at(at, first) || !uint_at(at, length) || length > limit)
                return false;
            total += length;
            r = at;
        }
        if (!limits->take_refs(total))
            return false;
        ids.reserve(size_t(total));
        for (uint64_t i = 0; i < count; i += 2) {
            uint64_t first, length;
            // Each run must lie inside [0, limit). Example: with limit 100, the run [98, 3] would
            // reach 100 and is refused.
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
        // Integers and floats are both accepted; infinities and NaN are refused.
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

using keyed_archive::detail::Document;
using keyed_archive::detail::Entry;
using keyed_archive::detail::Head;

// ---- KeyedArchiver ----

KeyedArchiver::KeyedArchiver(QAnyStringView class_name) : class_id_(intern(class_name)) {}
// A copy shares the child objects held through shared_ptr rather than duplicating them.
KeyedArchiver::KeyedArchiver(const KeyedArchiver&) = default;
KeyedArchiver::KeyedArchiver(KeyedArchiver&&) noexcept = default;
KeyedArchiver& KeyedArchiver::operator=(const KeyedArchiver&) = default;
KeyedArchiver& KeyedArchiver::operator=(KeyedArchiver&&) noexcept = default;
KeyedArchiver::~KeyedArchiver() = default;

// Each call appends one entry in call order; the same key twice gives two entries, and lookups by
// key find the first.
void KeyedArchiver::encode_int(QAnyStringView key, qint64 v) { entries_.push_back({intern(key), v}); }
void KeyedArchiver::encode_double(QAnyStringView key, double v) { entries_.push_back({intern(key), v}); }
void KeyedArchiver::encode_float(QAnyStringView key, float v) { entries_.push_back({intern(key), v}); }
void KeyedArchiver::encode_bool(QAnyStringView key, bool v) { entries_.push_back({intern(key), v}); }
void KeyedArchiver::encode_string(QAnyStringView key, const QString& v) { entries_.push_back({intern(key), v}); }
void KeyedArchiver::encode_data(QAnyStringView key, const QByteArray& v) { entries_.push_back({intern(key), v}); }
void KeyedArchiver::encode_url(QAnyStringView key, const QUrl& v) { entries_.push_back({intern(key), v}); }
void KeyedArchiver::encode_null(QAnyStringView key) { entries_.push_back({intern(key), keyed_archive::detail::Null{}}); }
void KeyedArchiver::encode_time(QAnyStringView key, const MediaTime& v) { entries_.push_back({intern(key), v}); }
void KeyedArchiver::encode_time_range(QAnyStringView key, const MediaTimeRange& v) { entries_.push_back({intern(key), v}); }
void KeyedArchiver::encode_rect(QAnyStringView key, const QRectF& v) { entries_.push_back({intern(key), v}); }
void KeyedArchiver::encode_size(QAnyStringView key, const QSizeF& v) { entries_.push_back({intern(key), v}); }
void KeyedArchiver::encode_strings(QAnyStringView key, const QStringList& v) { entries_.push_back({intern(key), v}); }
void KeyedArchiver::encode_numbers(QAnyStringView key, const QList<double>& v) { entries_.push_back({intern(key), v}); }

void KeyedArchiver::encode_object(QAnyStringView key, const KeyedArchiver& v)
{
    // The child is copied into a shared_ptr now; later changes to v are not seen.
    entries_.push_back({intern(key), std::make_shared<const KeyedArchiver>(v)});
}

void KeyedArchiver::encode_object(QAnyStringView key, KeyedArchiver&& v)
{
    entries_.push_back({intern(key), std::make_shared<const KeyedArchiver>(std::move(v))});
}

void KeyedArchiver::encode_objects(QAnyStringView key, const QList<KeyedArchiver>& v) { entries_.push_back({intern(key), v}); }

void KeyedArchiver::add_shared(QAnyStringView key, keyed_archive::detail::SharedList s)
{
    entries_.push_back({intern(key), std::move(s)});
}

// The in-place form: the class under "$class", every child nested as a map, with no references, no
// deduplication and no table.
QCborMap KeyedArchiver::map() const
{
    QCborMap m;
    m.insert(QStringLiteral("$class"), QString::fromUtf8(interned_name(class_id_)));
    auto numbers = [](uint64_t tag, std::initializer_list<double> v) {
        QCborArray a;
        for (double d : v)
            a.append(d);
        return QCborValue(QCborTag(tag), a);
    };
    for (const auto& e : entries_) {
        const QString key = QString::fromUtf8(interned_name(e.key));
        const QCborValue value = std::visit(
            [&](const auto& v) -> QCborValue {
                using V = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<V, keyed_archive::detail::Null>) {
                    return QCborValue(nullptr);
                } else if constexpr (std::is_same_v<V, float>) {
                    // A float is widened to double.
                    return QCborValue(double(v));
                } else if constexpr (std::is_same_v<V, qint64> || std::is_same_v<V, double> || std::is_same_v<V, bool>
                                     || std::is_same_v<V, QString> || std::is_same_v<V, QByteArray>) {
                    return QCborValue(v);
                } else if constexpr (std::is_same_v<V, QUrl>) {
                    return QCborValue(QCborTag(kUrlTag), QString::fromUtf8(v.toEncoded()));
                } else if constexpr (std::is_same_v<V, MediaTime>) {
                    return keyed_archive::time_value(v);
                } else if constexpr (std::is_same_v<V, MediaTimeRange>) {
                    return QCborValue(QCborTag(kRangeTag),
                                      QCborArray{keyed_archive::time_value(v.start), keyed_archive::time_value(v.duration)});
                } else if constexpr (std::is_same_v<V, QRectF>) {
                    return numbers(kRectTag, {v.x(), v.y(), v.width(), v.height()});
                } else if constexpr (std::is_same_v<V, QSizeF>) {
                    return numbers(kSizeTag, {v.width(), v.height()});
                } else if constexpr (std::is_same_v<V, QStringList>) {
                    return QCborArray::fromStringList(v);
                } else if constexpr (std::is_same_v<V, QList<double>>) {
                    QCborArray a;
                    for (double d : v)
                        a.append(d);
                    return a;
                } else if constexpr (std::is_same_v<V, std::shared_ptr<const KeyedArchiver>>) {
                    return v->map();
                } else if constexpr (std::is_same_v<V, QList<KeyedArchiver>>) {
                    QCborArray a;
                    for (const KeyedArchiver& c : v)
                        a.append(c.map());
                    return a;
                } else {
                    QCborArray a;
                    for (qsizetype i = 0; i < v.size; ++i)
                        a.append(v.identity(v.list.get(), i) ? QCborValue(v.encode(v.list.get(), i).map()) : QCborValue(nullptr));
                    // single keeps only the first element, or null when there is none.
                    if (v.single)
                        return a.isEmpty() ? QCborValue(nullptr) : a.at(0);
                    return a;
                }
            },
            e.value);
        m.insert(key, value);
    }
    return m;
}

// ---- KeyedUnarchiver ----

KeyedUnarchiver::KeyedUnarchiver() = default;

// The map is encoded to CBOR and must be one well-formed item; otherwise doc_ stays null and every
// decode finds nothing. limit 0 allows no table references.
KeyedUnarchiver::KeyedUnarchiver(const QCborMap& map)
{
    auto doc = std::make_shared<Document>(map.toCborValue().toCbor());
    uint32_t pos = 0;
    if (doc->skip(pos, 0) && pos == doc->n) {
        doc_ = std::move(doc);
        offset_ = 0;
        limit_ = 0;
        table_ = false;
    }
}

// offset is the object's item; limit is the highest object index it may refer to plus one (its own
// index for a table object); table chooses between the table's array form and a map.
KeyedUnarchiver::KeyedUnarchiver(std::shared_ptr<const Document> doc, uint32_t offset, uint32_t limit, bool table)
    : doc_(std::move(doc)), offset_(offset), limit_(limit), table_(table)
{
}

QString KeyedUnarchiver::class_name() const
{
    if (!doc_)
        return {};
    uint32_t pos = offset_;
    if (table_) {
        uint64_t count, cls;
        // A table object is [class, key, value, ...], so the class index is its first item.
        if (!doc_->array_at(pos, count) || count == 0 || !doc_->uint_at(pos, cls) || cls >= doc_->classes.size())
            return {};
        return QString::fromUtf8(doc_->classes[size_t(cls)]);
    }
    // An in-place object keeps its class as a text under "$class".
    const uint32_t v = find(u"$class");
    const char* d;
    qsizetype len;
    if (v == kNone || !doc_->text_at(v, d, len))
        return {};
    return QString::fromUtf8(d, len);
}

uint32_t KeyedUnarchiver::find(QAnyStringView key) const
{
    // offset_ kNone is the empty view top_object uses.
    if (!doc_ || offset_ == kNone)
        return kNone;
    const Document& d = *doc_;
    const Utf8 k(key);
    uint32_t pos = offset_;
    Head h;
    if (table_) {
        // A key name the archive never used cannot be in any object, so the objects are not
        // scanned.
        const int32_t want = d.key_index(k.data, k.size);
        if (want < 0 || !d.head(pos, h) || h.major != 4 || h.indefinite || h.arg == 0 || !d.skip(pos, 1))
            return kNone;
        // Steps over key and value pairs after the class. Example: arg 7 (3 entries) runs i = 0,
        // 2, 4. The value's offset is returned.
        for (uint64_t i = 0; i + 2 < h.arg + 1; i += 2) {
            uint64_t id;
            if (!d.uint_at(pos, id))
                return kNone;
            if (id == uint64_t(want))
                return pos;
            if (!d.skip(pos, 1))
                return kNone;
        }
        return kNone;
    }
    if (!d.head(pos, h) || h.major != 5)
        return kNone;
    // An in-place map: each key's text is compared, and the offset of the value after it is
    // returned.
    for (uint64_t i = 0; h.indefinite ? !d.at_break(pos) : i < h.arg; ++i) {
        const bool match = d.equals_text(pos, k.data, k.size);
        if (!d.skip(pos, 1))
            return kNone;
        if (match)
            return pos;
        if (!d.skip(pos, 1))
            return kNone;
    }
    return kNone;
}

bool KeyedUnarchiver::contains(QAnyStringView key) const { return find(key) != kNone; }

// True once any read of this load went past its limits; reads after that fail.
bool KeyedUnarchiver::over_limits() const { return doc_ && doc_->limits->exceeded.load(); }

ArchiveCheck KeyedUnarchiver::check() const { return doc_ ? doc_->check : ArchiveCheck::unchecked; }

void KeyedUnarchiver::forget_shared_objects() const
{
    if (doc_)
        doc_->forget_made();
}

void KeyedUnarchiver::for_each_in_parallel(qsizetype n, const std::function<void(qsizetype)>& fn) const
{
    if (n <= 0)
        return;
    // No more threads than items.
    const size_t threads = std::min<size_t>(std::max(1u, std::thread::hardware_concurrency()), size_t(n));
    if (threads < 2 || !doc_) {
        for (qsizetype i = 0; i < n; ++i)
            fn(i);
        return;
    }
    std::vector<const Document*> docs; // this archive and those it is a scope inside
    // Marks the whole chain of documents, since a scope's reads can change state in the archives
    // around it.
    for (const Document* d = doc_.get(); d; d = d->parent.get())
        docs.push_back(d);
    for (const Document* d : docs)
        d->concurrent.fetch_add(1);
    // Items are handed out by one counter, in no set order across threads.
    std::atomic<qsizetype> next{0};
    std::exception_ptr failure;
    std::mutex failure_mutex;
    auto work = [&] {
        for (qsizetype i; (i = next.fetch_add(1)) < n;) {
            try {
                fn(i);
            } catch (...) {
                std::lock_guard lock(failure_mutex);
                if (!failure)
                    failure = std::current_exception();
                // The first exception is kept and the counter jumps to n, so no new items start.
                next.store(n);
            }
        }
    };
    std::vector<std::thread> pool;
    for (size_t t = 1; t < threads; ++t)
        pool.emplace_back(work);
    // The calling thread works too.
    work();
    for (auto& t : pool)
        t.join();
    for (const Document* d : docs)
        d->concurrent.fetch_sub(1);
    // Rethrown only after every thread has joined and the counts are back down.
    if (failure)
        std::rethrow_exception(failure);
}

// Counts elements without reading them; 0 when the key is missing or the item is not a definite
// array.
qsizetype KeyedUnarchiver::element_count(QAnyStringView key) const
{
    uint32_t pos = find(key);
    if (pos == kNone)
        return 0;
    const Document& d = *doc_;
    Head h;
    uint32_t q = pos;
    if (!d.head(q, h))
        return 0;
    const bool runs = h.major == 6 && h.arg == kRefRunsTag;
    if (h.major == 6 && (runs || h.arg == kRefListTag)) {
        pos = q;
        if (!d.head(q, h))
            return 0;
    }
    if (h.major != 4 || h.indefinite)
        return 0;
    uint64_t count = h.arg;
    // For runs, each length is capped at the table size and so is the total. Example: [0, 1000000]
    // in a table of 50 objects counts 50.
    if (runs) {
        count = 0;
        for (uint64_t i = 0; i + 1 < h.arg; i += 2) {
            uint64_t first, length;
            if (!d.uint_at(q, first) || !d.uint_at(q, length))
                return 0;
            count += std::min<uint64_t>(length, d.objects.size());
        }
        // Each distinct object stands in the table once.
        count = std::min<uint64_t>(count, d.objects.size());
    }
    // Every element takes at least one byte.
    return qsizetype(std::min<uint64_t>(count, d.n - q));
}

bool KeyedUnarchiver::is_null(QAnyStringView key) const
{
    uint32_t pos = find(key);
    Head h;
    // CBOR null.
    return pos != kNone && doc_->head(pos, h) && h.major == 7 && h.info == 22;
}

std::optional<qint64> KeyedUnarchiver::decode_int(QAnyStringView key) const
{
    const uint32_t pos = find(key);
    qint64 v;
    if (pos == kNone || !doc_->int_at(pos, v))
        return std::nullopt;
    return v;
}

std::optional<double> KeyedUnarchiver::decode_double(QAnyStringView key) const
{
    const uint32_t pos = find(key);
    double v;
    if (pos == kNone || !doc_->number_at(pos, v))
        return std::nullopt;
    return v;
}

std::optional<bool> KeyedUnarchiver::decode_bool(QAnyStringView key) const
{
    uint32_t pos = find(key);
    Head h;
    // 20 is false, 21 is true; anything else gives no value.
    if (pos == kNone || !doc_->head(pos, h) || h.major != 7 || (h.info != 20 && h.info != 21))
        return std::nullopt;
    return h.info == 21;
}

std::optional<QString> KeyedUnarchiver::decode_string(QAnyStringView key) const
{
    const uint32_t pos = find(key);
    QString s;
    if (pos == kNone || !doc_->string_at(pos, s))
        return std::nullopt;
    return s;
}

std::optional<QByteArray> KeyedUnarchiver::decode_data(QAnyStringView key) const
{
    uint32_t pos = find(key);
    Head h;
    // A definite byte string inside the bytes; its bytes are copied out.
    if (pos == kNone || !doc_->head(pos, h) || h.major != 2 || h.indefinite || h.arg > doc_->n - pos)
        return std::nullopt;
    return QByteArray(reinterpret_cast<const char*>(doc_->p + pos), qsizetype(h.arg));
}

std::optional<QUrl> KeyedUnarchiver::decode_url(QAnyStringView key) const
{
    uint32_t pos = find(key);
    const char* d;
    qsizetype len;
    if (pos == kNone || !doc_->tagged(pos, kUrlTag) || !doc_->text_at(pos, d, len))
        return std::nullopt;
    // Written fully encoded; in-place maps made by QCborValue carry it decoded.
    const QUrl u(QString::fromUtf8(d, len), QUrl::TolerantMode);
    // A URL that is not valid gives no value.
    if (!u.isValid())
        return std::nullopt;
    return u;
}

MediaTime KeyedUnarchiver::decode_time(QAnyStringView key) const
{
    const uint32_t pos = find(key);
    // A missing or malformed time reads as zero, not as no value.
    if (pos == kNone)
        return MediaTime::zero();
    return doc_->time_at(pos).value_or(MediaTime::zero());
}

std::optional<MediaTimeRange> KeyedUnarchiver::decode_time_range(QAnyStringView key) const
{
    uint32_t pos = find(key);
    uint64_t count;
    if (pos == kNone || !doc_->tagged(pos, kRangeTag) || !doc_->array_at(pos, count) || count != 2)
        return std::nullopt;
    // time_at does not move pos, so the start is skipped before reading the duration.
    const auto start = doc_->time_at(pos);
    if (!doc_->skip(pos, 1))
        return std::nullopt;
    const auto duration = doc_->time_at(pos);
    if (!start || !duration)
        return std::nullopt;
    return MediaTimeRange{*start, *duration};
}

std::optional<QRectF> KeyedUnarchiver::decode_rect(QAnyStringView key) const
{
    const uint32_t pos = find(key);
    double v[4];
    if (pos == kNone || !doc_->tagged_numbers(pos, kRectTag, v, 4))
        return std::nullopt;
    // tagged_numbers has already refused any non-finite number.
    return QRectF(v[0], v[1], v[2], v[3]);
}

std::optional<QSizeF> KeyedUnarchiver::decode_size(QAnyStringView key) const
{
    const uint32_t pos = find(key);
    double v[2];
    if (pos == kNone || !doc_->tagged_numbers(pos, kSizeTag, v, 2))
        return std::nullopt;
    return QSizeF(v[0], v[1]);
}

std::optional<QStringList> KeyedUnarchiver::decode_strings(QAnyStringView key) const
{
    const uint32_t pos = find(key);
    QStringList out;
    if (pos == kNone || !doc_->strings_at(pos, out))
        return std::nullopt;
    return out;
}

std::optional<QList<double>> KeyedUnarchiver::decode_numbers(QAnyStringView key) const
{
    // Each item may be an integer or a float of any width.
    uint32_t pos = find(key);
    uint64_t count;
    if (pos == kNone || !doc_->array_at(pos, count))
        return std::nullopt;
    QList<double> out;
    out.reserve(qsizetype(count));
    for (uint64_t i = 0; i < count; ++i) {
        double v;
        if (!doc_->number_at(pos, v))
            return std::nullopt;
        out.append(v);
        doc_->skip(pos, 1);
    }
    return out;
}

namespace {

// An object of the table by index, when it is well formed and of the class.
bool table_object(const Document& d, uint64_t id, uint32_t limit, const Utf8& cls, uint32_t& offset, uint64_t* class_index = nullptr)
{
    // The id must be below the referring view's limit, so references only point back in the table.
    if (id >= limit || id >= d.objects.size())
        return false;
    uint32_t pos = d.objects[size_t(id)];
    Head h;
    uint64_t c;
    // A table object is a definite array of odd length whose first item is a known class index
    // naming the class asked for.
    if (!d.head(pos, h) || h.major != 4 || h.indefinite || h.arg % 2 != 1 || !d.uint_at(pos, c) || c >= d.classes.size()
        || !(cls == d.classes[size_t(c)]))
        return false;
    offset = d.objects[size_t(id)];
    if (class_index)
        *class_index = c;
    return true;
}

} // namespace

std::optional<KeyedUnarchiver> KeyedUnarchiver::object_at(uint32_t value, QAnyStringView class_name) const
{
    const Document& d = *doc_;
    const Utf8 cls(class_name);
    uint32_t pos = value;
    Head h;
    if (!d.head(pos, h))
        return std::nullopt;
    // A reference: the new view's limit is its own index, so its references point only to earlier
    // objects.
    if (h.major == 6 && h.arg == kRefTag) {
        uint64_t id;
        uint32_t offset;
        if (!d.uint_at(pos, id) || !table_object(d, id, limit_, cls, offset))
            return std::nullopt;
        return KeyedUnarchiver(doc_, offset, uint32_t(id), true);
    }
    if (h.major == 6 && h.arg == kScopeTag) {
        Head b;
        // A scope is a definite byte string; its bytes are charged to the limits each time it is
        // opened.
        if (!d.head(pos, b) || b.major != 2 || b.indefinite || b.arg > d.n - pos)
            return std::nullopt;
        if (!d.limits->take_scope_bytes(b.arg))
            return std::nullopt;
        // The scope is indexed as an archive of its own inside the parent's bytes.
        auto inner = std::make_shared<Document>(doc_, pos, uint32_t(b.arg));
        // A scope that does not match its checksum is not read at all.
        if (!inner->index(nullptr) || inner->check == ArchiveCheck::damaged)
            return std::nullopt;
        // The scope's own top object is returned.
        return Document::top_object(std::move(inner), class_name, nullptr);
    }
    // An object in place keeps the current limit and must name the class under "$class".
    if (h.major == 5) {
        KeyedUnarchiver inner(doc_, value, limit_, false);
        const uint32_t c = inner.find(u"$class");
        if (c == kNone || !d.equals_text(c, cls.data, cls.size))
            return std::nullopt;
        return inner;
    }
    // Any other item is not an object.
    return std::nullopt;
}

std::optional<KeyedUnarchiver> KeyedUnarchiver::decode_object(QAnyStringView key, QAnyStringView class_name) const
{
    const uint32_t pos = find(key);
    if (pos == kNone)
        return std::nullopt;
    return object_at(pos, class_name);
}

std::optional<QList<KeyedUnarchiver>> KeyedUnarchiver::decode_objects(QAnyStringView key, QAnyStringView class_name) const
{
    uint32_t pos = find(key);
    if (pos == kNone)
        return std::nullopt;
    const Document& d = *doc_;
    QList<KeyedUnarchiver> out;
    uint64_t count;
    std::vector<uint32_t> ids;
    bool is_list;
    // Reference lists first; a tagged list that fails to read is not tried as a plain array.
    if (d.ref_ids(pos, limit_, ids, is_list)) {
        const Utf8 cls(class_name);
        out.reserve(qsizetype(ids.size()));
        for (uint32_t id : ids) {
            uint32_t offset;
            // One element of the wrong class or out of range fails the whole list.
            if (!table_object(d, id, limit_, cls, offset))
                return std::nullopt;
            out.append(KeyedUnarchiver(doc_, offset, id, true));
        }
        return out;
    }
    if (is_list)
        return std::nullopt;
    if (!d.array_at(pos, count))
        return std::nullopt;
    out.reserve(qsizetype(count));
    // A plain array: each element is a reference, a scope or a map in place.
    for (uint64_t i = 0; i < count; ++i) {
        auto o = object_at(pos, class_name);
        if (!o)
            return std::nullopt;
        out.append(std::move(*o));
        d.skip(pos, 1);
    }
    return out;
}

bool KeyedUnarchiver::shared_objects(QAnyStringView key, QAnyStringView class_name, const std::type_info& type, bool single,
                                     const std::function<std::shared_ptr<void>(const KeyedUnarchiver&)>& make,
                                     const std::function<void(qsizetype)>& reserve,
                                     const std::function<void(const std::shared_ptr<void>&)>& sink) const
{
    // False when the key is missing; make returning null or any bad element fails the whole call.
    uint32_t pos = find(key);
    if (pos == kNone)
        return false;
    const Document& d = *doc_;
    const Utf8 cls(class_name);

    // One object by its table index: made once, then the same pointer.
    auto by_id = [&](uint64_t id) -> bool {
        uint32_t offset;
        uint64_t c;
        if (!table_object(d, id, limit_, cls, offset, &c))
            return false;
        const auto lock = d.guard();
        if (d.class_types.size() < d.classes.size())
            d.class_types.resize(d.classes.size(), nullptr);
        // The cached objects are handed out as void pointers, so a stored class made as two types
        // would be cast wrongly.
        if (d.class_types[size_t(c)] && *d.class_types[size_t(c)] != type)
            return false; // one stored class is made as one type only
        d.class_types[size_t(c)] = &type;
        const size_t k = size_t(id) & (Document::kChunk - 1);
        Document::MadeChunk* chunk = &d.chunk_of(uint32_t(id));
        if (!chunk->object[k]) {
            // busy is still set while the object is being made, so a reference back to itself is
            // refused.
            if (chunk->busy[k])
                return false; // refers to itself while being made
            chunk->busy[k] = 1;
            auto p = make(KeyedUnarchiver(doc_, offset, uint32_t(id), true));
            chunk = &d.chunk_of(uint32_t(id)); // making it may have let the chunks go
            // The slot is cleared whether make succeeded or not.
            chunk->busy[k] = 0;
            if (!p)
                return false;
            chunk->object[k] = std::move(p);
        }
        // Every reference to this index gets the same pointer.
        sink(chunk->object[k]);
        return true;
    };
    // One element: a reference, or an object written in place (made each time).
    auto element = [&](uint32_t at) -> bool {
        uint32_t q = at;
        Head h;
        if (!d.head(q, h))
            return false;
        if (h.major == 6 && h.arg == kRefTag) {
            uint64_t id;
            return d.uint_at(q, id) && by_id(id);
        }
        auto o = object_at(at, class_name);
        if (!o)
            return false;
        auto p = make(*o);
        if (!p)
            return false;
        sink(p);
        return true;
    };

    // A single element is read without any list form.
    if (single)
        return element(pos);
    uint64_t count;
    std::vector<uint32_t> ids;
    bool is_list;
    // Reference lists are read through by_id; a tagged list that fails is not tried as a plain
    // array.
    if (d.ref_ids(pos, limit_, ids, is_list)) {
        reserve(qsizetype(ids.size()));
        for (uint32_t id : ids)
            if (!by_id(id))
                return false;
        return true;
    }
    if (is_list)
        return false;
    // A plain array: each element as element() reads it.
    if (!d.array_at(pos, count))
        return false;
    reserve(qsizetype(count));
    for (uint64_t i = 0; i < count; ++i) {
        if (!element(pos))
            return false;
        d.skip(pos, 1);
    }
    return true;
}

// ---- whole archives ----

std::optional<KeyedUnarchiver> keyed_archive::detail::Document::top_object(std::shared_ptr<const Document> doc,
                                                                           QAnyStringView class_name, QString* error)
{
    // A view of no object that may refer to every object of the table.
    const KeyedUnarchiver view(doc, kNone, uint32_t(doc->objects.size()), false);
    // The view has no object of its own but may refer to every object of the table.
    std::optional<KeyedUnarchiver> o;
    if (doc->top != kNone)
        o = view.object_at(doc->top, class_name);
    if (!o && error)
        *error = QStringLiteral("the archive does not hold a %1").arg(class_name.toString());
    return o;
}

namespace keyed_archive {

QCborValue time_value(const MediaTime& t)
{
    // Always the four-item form, never the short one.
    QCborArray a{qint64(t.value), qint64(t.timescale), qint64(t.flags), qint64(t.epoch)};
    return QCborValue(QCborTag(kTimeTag), a);
}

std::optional<MediaTime> time_from(const QCborValue& v)
{
    // The value is encoded and must be one well-formed item; it is not indexed as an archive.
    Document d(v.toCbor());
    uint32_t pos = 0;
    if (!d.skip(pos, 0) || pos != d.n)
        return std::nullopt;
    return d.time_at(0);
}

QByteArray archived_data(const KeyedArchiver& root)
{
    // No device: the whole archive is built in the buffer, with scopes still encoded in parallel.
    detail::Writer w(nullptr);
    w.write_root(&root, nullptr);
    const std::string s = w.take();
    return QByteArray(s.data(), qsizetype(s.size()));
}

QByteArray archived_data(const QList<double>& numbers)
{
    detail::Writer w(nullptr);
    // The top is the numbers array and no objects are written.
    w.write_root(nullptr, &numbers);
    const std::string s = w.take();
    return QByteArray(s.data(), qsizetype(s.size()));
}

bool write_archive(QIODevice& out, const KeyedArchiver& root, QString* error)
{
    // Streams to the device; on a failed write the device's error is returned.
    detail::Writer w(&out);
    if (w.write_root(&root, nullptr))
        return true;
    if (error)
        *error = w.error();
    return false;
}

std::optional<KeyedUnarchiver> unarchive_object(const QByteArray& data, QAnyStringView class_name, QString* error)
{
    auto doc = std::make_shared<Document>(data);
    // Indexing fails on an empty, malformed or foreign archive; a failed checksum does not stop
    // the read, but check() reports it.
    if (!doc->index(error))
        return std::nullopt;
    return detail::Document::top_object(std::move(doc), class_name, error);
}

std::optional<KeyedUnarchiver> unarchive_file(const QString& path, QAnyStringView class_name, QString* error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = f.errorString();
        return std::nullopt;
    }
    const qint64 size = f.size();
    // An empty file or one too large for uint32_t offsets is refused before mapping.
    if (size <= 0 || size >= qint64(kNone)) {
        if (error)
            *error = size == 0 ? QStringLiteral("the archive is empty") : QStringLiteral("the archive is too large");
        return std::nullopt;
    }
    std::shared_ptr<Document> doc;
    // The file is mapped read-only and faulted in whole; the Document unmaps it when it goes.
    void* map = mmap(nullptr, size_t(size), PROT_READ, MAP_PRIVATE | MAP_POPULATE, f.handle(), 0);
    if (map != MAP_FAILED) {
        doc = std::make_shared<Document>(map, size_t(size));
    } else {
        // When mapping fails the file is read; a short read is an error.
        QByteArray bytes = f.readAll();
        if (bytes.size() != size) {
            if (error)
                *error = f.errorString();
            return std::nullopt;
        }
        doc = std::make_shared<Document>(std::move(bytes));
    }
    if (!doc->index(error))
        return std::nullopt;
    return detail::Document::top_object(std::move(doc), class_name, error);
}

std::optional<QList<double>> unarchive_numbers(const QByteArray& data, QString* error)
{
    Document doc(data);
    if (!doc.index(error))
        return std::nullopt;
    const auto fail = [error]() -> std::optional<QList<double>> {
        if (error)
            *error = QStringLiteral("the archive does not hold an array of numbers");
        return std::nullopt;
    };
    // The top must be an array of numbers of any width; one item of another kind fails.
    uint32_t pos = doc.top;
    uint64_t count;
    if (pos == kNone || !doc.array_at(pos, count))
        return fail();
    QList<double> out;
    out.reserve(qsizetype(count));
    for (uint64_t i = 0; i < count; ++i) {
        double v;
        if (!doc.number_at(pos, v))
            return fail();
        out.append(v);
        doc.skip(pos, 1);
    }
    return out;
}

} // namespace keyed_archive
