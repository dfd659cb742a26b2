// Writing an archive: the objects' CBOR bytes streamed to a device, with the
// scopes encoded ahead on worker threads and a checksum over each scope and
// over the whole.
#include "platform/keyed_archive.h"

#include "platform/processors.h"

#include "platform/big_array.h"
#include "platform/keyed_archive_entry.h"
#include "platform/keyed_archive_format.h"
#include "platform/keyed_archive_names.h"

#include <QHash>
#include <QIODevice>

#include <zlib.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace keyed_archive::detail {

// CBOR bytes into a growing buffer.
class Emitter {
public:
    // The encoded bytes. The Writer hashes them, writes them out and then clears this buffer, so
    // positions in it count from the last flush.
    std::string buf;

    // Writes a CBOR initial byte with the major type in its top three bits. Arguments under 24 fit
    // in that byte; larger ones follow big-endian in 1, 2, 4 or 8 bytes. For example, major 4 with
    // 300 gives 0x99, then 0x01 0x2c.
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
    // Negative numbers use major type 1 with -1 - v, computed so that even the minimum cannot
    // overflow: -1 becomes 0 and -10 becomes 9.
    void integer(qint64 v)
    {
        if (v >= 0)
            head(0, uint64_t(v));
        else
            head(1, uint64_t(-(v + 1)));
    }
    // Always the 8-byte CBOR form behind 0xfb, with the IEEE bits big-endian; no shorter float
    // form is tried.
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
    // Major type 7 simple values: the callers use 20 for false, 21 for true and 22 for null.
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
    // Two passes over the UTF-16. The first counts the UTF-8 length so the header can come before
    // the bytes, and the second writes straight into the resized buffer. Both passes must classify
    // every unit the same way, or the declared length and the bytes written would differ.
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
                len += 3; // a lone surrogate becomes U+FFFD
            }
        }
        head(3, len);
        const size_t at = buf.size();
        buf.resize(at + len);
        char* o = buf.data() + at;
        // With no unit at or above 0x80, each UTF-16 unit becomes one byte and len equals n.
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
                // For example, 0xd83d then 0xde00 gives 0x10000 + (0x3d << 10) + 0x200 = 0x1f600.
                c = 0x10000 + ((c - 0xd800) << 10) + (uint32_t(d[i + 1]) - 0xdc00);
                ++i;
                *o++ = char(0xf0 | (c >> 18));
                *o++ = char(0x80 | ((c >> 12) & 0x3f));
                *o++ = char(0x80 | ((c >> 6) & 0x3f));
                *o++ = char(0x80 | (c & 0x3f));
            } else {
                // An unpaired surrogate cannot be encoded in UTF-8, so it is written as U+FFFD,
                // three bytes, as the first pass counted.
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
        // A valid time with epoch 0 leaves out the two fields the short tag implies, saving two
        // integers per time.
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
    // Probes linearly from the pointer's slot. An empty slot ends the search, because insert
    // places each entry in the first empty slot on its probe path.
    uint32_t find(const void* p) const
    {
        if (slots_.empty())
            return kNone;
        for (size_t i = slot(p);; i = (i + 1) & mask_) {
            const uint32_t s = slots_[i];
            if (s == 0)
                return kNone;
            // Slots store the entry's position in keys_ plus one, so that 0 can mean empty.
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
        for (size_t s = keys_.size(); s > mark; --s) {
            size_t i = slot(keys_[s - 1]);
            // The entry's slot is found by replaying its probe sequence until the stored position
            // s shows up.
            while (slots_[i] != uint32_t(s))
                i = (i + 1) & mask_;
            slots_[i] = 0;
        }
        keys_.resize(mark);
        ids_.resize(mark);
    }
    void insert(const void* p, uint32_t id)
    {
        // Keeps the table at most half full. For example, the 2049th entry in 4096 slots gives
        // (2048 + 1) * 2 = 4098 > 4096, so the table grows to 8192.
        if ((keys_.size() + 1) * 2 > slots_.size())
            grow();
        keys_.push_back(p);
        ids_.push_back(id);
        place(uint32_t(keys_.size()));
    }

private:
    // Objects made one after another sit close in memory and are looked up in
    // that order: a hash that keeps their neighbourhood keeps the table's
    // accesses close too (random probes into a large table miss the TLB).
    size_t slot(const void* p) const
    {
        const uint64_t a = uint64_t(uintptr_t(p));
        // Pointers 16 bytes apart land in adjacent slots; the >> 30 term mixes in higher address
        // bits.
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
        // Starts at 4096 slots and doubles each time, always a power of two so that mask_ can
        // stand in for a modulo. Every entry is then placed again, because a slot depends on
        // mask_.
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

// Encodes one archive. Objects are emitted depth-first, each after the objects it refers to, and
// are numbered in the order they finish, so every reference points back. Keys and classes get
// archive-local indices as they are first met and are listed after $objects.
class Writer {
public:
    // With a null out, the whole archive stays in the buffer for take(). When ids is given, shared
    // objects are looked up in that table instead of own_ids_; scope_bytes passes its per-thread
    // table this way.
    explicit Writer(QIODevice* out, bool parallel = true, IdentityTable* ids = nullptr)
        : out_(out), parallel_(parallel), ids_(ids ? *ids : own_ids_)
    {
    }

    // Uses either root or numbers: a null root writes an empty object list and numbers as $top.
    // The key and class tables come after the objects, because only writing the objects finds out
    // which keys and classes are used.
    bool write_root(const KeyedArchiver* root, const QList<double>* numbers)
    {
        // Reserves 1 MiB up front. A buffer moved in by scope_bytes may already hold more and
        // keeps its capacity.
        if (e_.buf.capacity() < (1 << 20))
            e_.buf.reserve(1 << 20);
        // Pushes a one-byte map header only so that it can be overwritten.
        e_.head(5, 0);
        e_.buf.back() = char(0xbf); // map of indefinite length
        e_.utf8("$archiver", 9);
        e_.utf8(kFormatName, qsizetype(std::strlen(kFormatName)));
        e_.utf8("$version", 8);
        e_.uint(kFormatVersion);
        e_.utf8("$objects", 8);
        e_.buf.push_back(char(0x9f)); // array of indefinite length
        uint32_t top = kNone;
        // Scopes are handed to worker threads before the first object is written, so they encode
        // while this thread walks the tree. Nested scope writers pass parallel as false and start
        // no workers.
        if (root && parallel_)
            encode_scopes(*root);
        if (root)
            top = object(*root);
        e_.buf.push_back(char(0xff));
        e_.utf8("$keys", 5);
        e_.head(4, keys_.size());
        for (const QByteArray& k : keys_)
            e_.utf8(k.constData(), k.size());
        e_.utf8("$classes", 8);
        e_.head(4, classes_.size());
        for (const QByteArray& c : classes_)
            e_.utf8(c.constData(), c.size());
        e_.utf8("$top", 4);
        if (root) {
            e_.head(6, kRefTag);
            e_.uint(top);
        } else {
            e_.head(4, uint64_t(numbers->size()));
            for (double d : *numbers)
                e_.dbl(d);
        }
        // The checksum covers every byte before the $check key, so the pending bytes are folded in
        // before that key is emitted.
        hash_pending();
        e_.utf8("$check", 6);
        e_.uint(crc_);
        e_.buf.push_back(char(0xff));
        // Folds in the trailing bytes too, so checksum() covers the whole archive, including the
        // stored value; child() relies on this when it combines a worker's CRC.
        hash_pending();
        flush(true);
        // failed_ is set only while writing to a device, so a buffer-only writer always returns
        // true.
        return !failed_;
    }

    QString error() const { return error_; }
    std::string take() { return std::move(e_.buf); }
    // CRC-32 of every byte written, once write_root has returned.
    uint32_t checksum() const { return crc_; }

private:
    // Maps a process-wide interned id to this archive's table index, adding the name on first use.
    // map is indexed by interned id, so it grows to the largest id seen and holds kNone for ids
    // not yet used. For example, ids 7 and then 3 become 0 and 1.
    uint32_t local(std::vector<uint32_t>& map, std::vector<QByteArray>& names, uint32_t id)
    {
        if (id >= map.size())
            map.resize(id + 1, kNone);
        if (map[id] == kNone) {
            map[id] = uint32_t(names.size());
            names.push_back(interned_name(id));
        }
        return map[id];
    }

    // Entries added to the identity table while a share_within_ object is written are dropped once
    // it is done. Objects shared inside it are therefore not found from outside it, and a later
    // scope that names the same pointer writes its own copy.
    uint32_t object(const KeyedArchiver& a)
    {
        const size_t scope_mark = ids_.size();
        const uint32_t id = object_body(a);
        if (a.share_within_)
            ids_.truncate(scope_mark);
        return id;
    }

    uint32_t object_body(const KeyedArchiver& a)
    {
        // Objects a value refers to are written first.
        std::vector<uint32_t> children;
        for (const Entry& e : a.entries_) {
            if (const auto* p = std::get_if<std::shared_ptr<const KeyedArchiver>>(&e.value)) {
                // A scope child gets no object index here. kScopeMark tells child() to write it in
                // place, as an archive of its own.
                children.push_back((*p)->share_within_ ? kScopeMark : object(**p));
            } else if (const auto* l = std::get_if<QList<KeyedArchiver>>(&e.value)) {
                for (const KeyedArchiver& c : *l)
                    children.push_back(c.share_within_ ? kScopeMark : object(c));
            } else if (const auto* s = std::get_if<SharedList>(&e.value)) {
                children.reserve(children.size() + size_t(s->size));
                for (qsizetype i = 0; i < s->size; ++i) {
                    // Each element is identified by the pointer identity() returns. A null
                    // identity becomes a null element, and a pointer seen before reuses its object
                    // index, so an element named by many lists is written once.
                    const void* obj = s->identity(s->list.get(), i);
                    if (!obj) {
                        children.push_back(kNone);
                        continue;
                    }
                    uint32_t id = ids_.find(obj);
                    if (id == kNone) {
                        id = object(s->encode(s->list.get(), i));
                        // The pointer is recorded only after the object is written, under the
                        // index object() returned.
                        ids_.insert(obj, id);
                    }
                    children.push_back(id);
                }
            }
        }

        // children is read back in the order it was filled, with next as the cursor, so both walks
        // must take the same branches for each value type.
        size_t next = 0;
        // Each object is an array: the class index, then a key and a value for each entry. For
        // example, 3 entries give a 7-element array.
        e_.head(4, 1 + 2 * uint64_t(a.entries_.size()));
        e_.uint(local(class_map_, classes_, a.class_id_));
        for (const Entry& e : a.entries_) {
            e_.uint(local(key_map_, keys_, e.key));
            std::visit(
                [&](const auto& v) {
                    using V = std::decay_t<decltype(v)>;
                    if constexpr (std::is_same_v<V, Null>) {
                        e_.simple(22);
                    } else if constexpr (std::is_same_v<V, qint64>) {
                        e_.integer(v);
                    } else if constexpr (std::is_same_v<V, double>) {
                        e_.dbl(v);
                    } else if constexpr (std::is_same_v<V, float>) {
                        e_.flt(v);
                    } else if constexpr (std::is_same_v<V, bool>) {
                        e_.simple(v ? 21 : 20);
                    } else if constexpr (std::is_same_v<V, QString>) {
                        string_value(v);
                    } else if constexpr (std::is_same_v<V, QByteArray>) {
                        e_.bytes(v.constData(), v.size());
                    } else if constexpr (std::is_same_v<V, QUrl>) {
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
                        // If any element is a scope, the list is a plain array of single
                        // references and in-place archives, because a run or an index list cannot
                        // hold an archive.
                        if (std::any_of(v.begin(), v.end(), [](const KeyedArchiver& c) { return c.share_within_; })) {
                            e_.head(4, uint64_t(v.size()));
                            for (const KeyedArchiver& c : v)
                                child(c, children[next++]);
                        } else {
                            ref_list(children, next, size_t(v.size()));
                        }
                    } else if constexpr (std::is_same_v<V, SharedList>) {
                        // A single shared object is one reference, or null when its identity was
                        // null.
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
        // Mid-archive, the buffer goes to the device only once it passes 4 MiB.
        flush(false);
        // The index is given only after the children and the body are written, which matches the
        // object's position in $objects.
        return next_id_++;
    }

    // A child object: a reference to it in the table, or the scope's own archive.
    void child(const KeyedArchiver& c, uint32_t id)
    {
        if (id != kScopeMark) {
            e_.head(6, kRefTag);
            e_.uint(id);
            return;
        }
        // Worker output is used only when this scope is exactly the next one in the workers'
        // order; otherwise it is encoded here, on this thread. collect_scopes must therefore list
        // scopes in the order child() meets them.
        if (ahead_ && ahead_->next_to_write < ahead_->scopes.size() && ahead_->scopes[ahead_->next_to_write] == &c) {
            uint32_t own_crc = 0;
            std::string own = ahead_->take(own_crc);
            e_.head(6, kScopeTag);
            // Only the byte-string header goes through the buffer; the scope's bytes bypass it.
            e_.head(2, own.size());
            if (out_) { // straight from the worker's buffer, whose checksum it made
                // The buffer, header included, is hashed and written first, so that crc32_combine
                // appends the worker's checksum at the right place instead of hashing the scope's
                // bytes again.
                flush(true);
                crc_ = uint32_t(crc32_combine(crc_, own_crc, z_off_t(own.size())));
                write_out(own.data(), own.size());
            } else {
                // Without a device, the bytes join the buffer and are hashed later along with it.
                e_.buf.append(own);
            }
            // The buffer goes back to the spare pool, so a worker can reuse its capacity for a
            // later scope.
            ahead_->give_back(std::move(own));
            return;
        }
        std::string own;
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
        // A nested writer with no device and no workers. It reuses the capacity of out's buffer
        // and leaves the whole scope archive in it.
        Writer w(nullptr, false, &ids);
        w.e_.buf = std::move(out);
        w.e_.buf.clear();
        w.write_root(&c, nullptr);
        out = w.take();
        // Clears this thread's table so the next scope starts with no shared objects, while its
        // slot memory is kept.
        ids.truncate(0);
        return w.checksum();
    }

    // The scopes that are written as archives of their own, in the order they
    // are written: reached through objects and lists of objects (those held by
    // shared objects are encoded only while they are written).
    static void collect_scopes(const KeyedArchiver& a, std::vector<const KeyedArchiver*>& out, int depth)
    {
        // Nesting deeper than kMaxDepth is not collected. child() then finds such a scope is not
        // next in the list and encodes it on the writer thread.
        if (depth > kMaxDepth)
            return;
        // Visits single children and lists of objects in entry order; SharedList elements are not
        // visited.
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
        std::vector<const KeyedArchiver*> scopes;
        std::vector<std::string> done;
        std::vector<uint32_t> done_crc;
        // ready[i] is set once done[i] and done_crc[i] hold scope i. Each flag is one byte, read
        // and written only under m.
        std::vector<char> ready;
        std::vector<std::string> spare; // buffers written out, for reuse
        size_t next_to_take = 0;  // next scope for a worker
        size_t next_to_write = 0; // next scope for the writer
        // How far next_to_take may run ahead of next_to_write: twice the number of workers.
        size_t window = 0;
        bool stop = false;
        std::mutex m;
        std::condition_variable cv;
        std::vector<std::thread> pool;

        void work()
        {
            std::unique_lock lock(m);
            for (;;) {
                // A worker sleeps until the window has room for another scope, every scope has
                // been taken, or stop is set. For example, with window 8 and next_to_write 2,
                // scopes up to index 9 may be taken.
                cv.wait(lock, [&] { return stop || next_to_take >= scopes.size() || next_to_take < next_to_write + window; });
                if (stop || next_to_take >= scopes.size())
                    return;
                const size_t i = next_to_take++;
                std::string buf;
                if (!spare.empty()) {
                    buf = std::move(spare.back());
                    spare.pop_back();
                }
                // Encoding runs without the lock. Only this worker touches index i, and the writer
                // reads it only after ready[i] is set under the lock.
                lock.unlock();
                const uint32_t crc = scope_bytes(*scopes[i], buf);
                lock.lock();
                done[i] = std::move(buf);
                done_crc[i] = crc;
                ready[i] = 1;
                cv.notify_all();
            }
        }
        // Blocks until the next scope in order is ready. Advancing next_to_write widens the
        // window, and the notify wakes the workers waiting for room.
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
        // stop is set under the lock before the notify, so no waiting worker misses it. Workers
        // finish the scope in hand and exit, and they are joined before the vectors are destroyed.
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
        // With no scope or a single one, everything is encoded on the writer thread and no workers
        // start.
        if (all.size() < 2)
            return;
        // No more threads than scopes, so no thread starts with nothing to do.
        const size_t threads = std::min<size_t>(size_t(usable_processors()), all.size());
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
        // The table starts at 256 slots and is refilled empty at four times its size whenever more
        // values have been defined than it has slots, until it reaches 65536. For example, at 257
        // definitions, 256 slots become 1024.
        if (table.empty() || (next_value > table.size() && table.size() < (1u << 16)))
            table.assign(table.empty() ? 256 : table.size() * 4, Slot{});
        return table[hash & (table.size() - 1)];
    }

    void string_value(const QString& v)
    {
        // Texts shorter than four UTF-16 units are written plainly and use no value number.
        if (v.size() < 4) {
            e_.text(v);
            return;
        }
        TextSlot& t = recent(texts_, qHash(v), next_value_);
        // A hit must also compare the text, since slots are shared by hash; on a mismatch the new
        // text takes the slot over.
        if (t.id != kNone && t.text == v) {
            e_.head(6, kValueRefTag);
            e_.uint(t.id);
            return;
        }
        // Value numbers count the definitions of texts and lists together, in writing order;
        // kValueRefTag refers to them by these numbers.
        t = TextSlot{v, next_value_++};
        e_.head(6, kDefTag);
        e_.text(v);
    }

    void strings_value(const QStringList& v)
    {
        if (v.isEmpty()) {
            e_.head(4, 0);
            return;
        }
        // A list takes its number before its texts are written, so numbers follow the order in
        // which the definitions appear in the bytes.
        ListSlot& t = recent(lists_, qHashRange(v.begin(), v.end()), next_value_);
        if (t.id != kNone && t.list == v) {
            e_.head(6, kValueRefTag);
            e_.uint(t.id);
            return;
        }
        t = ListSlot{v, next_value_++};
        e_.head(6, kDefTag);
        e_.head(4, uint64_t(v.size()));
        // Texts inside a list may themselves be definitions or references.
        for (const QString& s : v)
            string_value(s);
    }

    // Writes n references from children, starting at next, and advances next by n. There are three
    // forms: runs of consecutive indices; a tagged array of plain indices; or, when any element is
    // null, an untagged array of kRefTag references and nulls.
    void ref_list(const std::vector<uint32_t>& children, size_t& next, size_t n)
    {
        bool has_null = false;
        size_t runs = 0;
        for (size_t i = 0; i < n; ++i) {
            has_null = has_null || children[next + i] == kNone;
            if (i == 0 || children[next + i] != children[next + i - 1] + 1)
                ++runs;
        }
        // Runs are used when they take fewer numbers than the list. For example, 5, 6, 7, 8, 20
        // form the runs (5, 4) and (20, 1): four numbers for five references.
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

    // Mid-object calls write only past 4 MiB, while final calls write everything. Hashing before
    // writing keeps crc_ over every byte handed out, and hashed_ resets together with the buffer.
    void flush(bool all)
    {
        if (!out_ || failed_ || (!all && e_.buf.size() < (4u << 20)))
            return;
        hash_pending();
        write_out(e_.buf.data(), e_.buf.size());
        e_.buf.clear();
        hashed_ = 0;
    }

    // Folds the bytes of the buffer not yet in the checksum into it.
    void hash_pending()
    {
        // Only the bytes from hashed_ to the end are new to the checksum.
        crc_ = uint32_t(crc32_z(crc_, reinterpret_cast<const Bytef*>(e_.buf.data()) + hashed_, e_.buf.size() - hashed_));
        hashed_ = e_.buf.size();
    }

    void write_out(const char* d, size_t size)
    {
        if (!out_ || failed_)
            return;
        qint64 left = qint64(size);
        while (left > 0) {
            const qint64 n = out_->write(d, left);
            // A write of zero bytes or fewer counts as failure. failed_ then stops every later
            // write and flush, and error_ keeps the device's message.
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
    // The number of texts and lists defined so far, shared by both tables.
    uint32_t next_value_ = 0;

    uint32_t crc_ = 0;  // of every byte written out and of the buffer up to hashed_
    size_t hashed_ = 0;
    QIODevice* out_;
    bool parallel_;
    std::unique_ptr<Ahead> ahead_;
    Emitter e_;
    bool failed_ = false;
    QString error_;
    uint32_t next_id_ = 0;
    IdentityTable own_ids_;
    // Either own_ids_ or the table passed to the constructor.
    IdentityTable& ids_;
    // Indexed by interned id; each entry is the archive-local index, or kNone.
    std::vector<uint32_t> key_map_, class_map_;
    std::vector<QByteArray> keys_, classes_;
};

} // namespace keyed_archive::detail

namespace keyed_archive {

// Encodes the whole archive in memory, with scopes encoded on worker threads because parallel
// defaults to true.
QByteArray archived_data(const KeyedArchiver& root)
{
    detail::Writer w(nullptr);
    w.write_root(&root, nullptr);
    const std::string s = w.take();
    return QByteArray(s.data(), qsizetype(s.size()));
}

// An archive with no objects, whose $top is the array of numbers.
QByteArray archived_data(const QList<double>& numbers)
{
    detail::Writer w(nullptr);
    w.write_root(nullptr, &numbers);
    const std::string s = w.take();
    return QByteArray(s.data(), qsizetype(s.size()));
}

// Streams the archive to out. On failure, error, when given, receives the device's message.
bool write_archive(QIODevice& out, const KeyedArchiver& root, QString* error)
{
    detail::Writer w(&out);
    if (w.write_root(&root, nullptr))
        return true;
    if (error)
        *error = w.error();
    return false;
}

} // namespace keyed_archive
