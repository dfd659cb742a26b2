// KeyedUnarchiver: typed reads of an object in place, shared objects made
// once, scopes read side by side; and the whole-archive entry points.
#include "platform/keyed_archive.h"

#include "platform/processors.h"

#include "platform/keyed_archive_document.h"

#include <QCborArray>
#include <QFile>

#include <sys/mman.h>

#include <cstring>
#include <exception>
#include <mutex>
#include <thread>

using namespace keyed_archive::detail;

KeyedUnarchiver::KeyedUnarchiver() = default;

// The map is re-encoded to CBOR bytes and read in place. The document is kept only when skipping
// one item uses up every byte exactly; otherwise doc_ stays null and every lookup fails. limit_ 0
// rejects every table reference, because table_object needs an id below the limit.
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

// table_ says whether offset_ points at a table object (an array of a class index followed by
// key/value pairs) or at a CBOR map. Table references are accepted only when their id is below
// limit_.
KeyedUnarchiver::KeyedUnarchiver(std::shared_ptr<const Document> doc, uint32_t offset, uint32_t limit, bool table)
    : doc_(std::move(doc)), offset_(offset), limit_(limit), table_(table)
{
}

// A table object names its class by an index into doc_->classes, taken from its array's first
// element; a map object names it by its "$class" text. Either form gives an empty string when that
// value is missing or out of range.
QString KeyedUnarchiver::class_name() const
{
    if (!doc_)
        return {};
    uint32_t pos = offset_;
    if (table_) {
        uint64_t count, cls;
        if (!doc_->array_at(pos, count) || count == 0 || !doc_->uint_at(pos, cls) || cls >= doc_->classes.size())
            return {};
        return QString::fromUtf8(doc_->classes[size_t(cls)]);
    }
    const uint32_t v = find(u"$class");
    const char* d;
    qsizetype len;
    if (v == kNone || !doc_->text_at(v, d, len))
        return {};
    return QString::fromUtf8(d, len);
}

// find returns the byte offset of the value stored under key, or kNone when the key is absent or
// the bytes on the way are malformed.
uint32_t KeyedUnarchiver::find(QAnyStringView key) const
{
    if (!doc_ || offset_ == kNone)
        return kNone;
    const Document& d = *doc_;
    const Utf8 k(key);
    uint32_t pos = offset_;
    Head h;
    if (table_) {
        // In table objects keys are stored as indices into the document's key table, so a key
        // missing from that table cannot be present.
        const int32_t want = d.key_index(k.data, k.size);
        // The array must be definite and non-empty; skipping one item passes over the class index,
        // leaving pos at the first key.
        if (want < 0 || !d.head(pos, h) || h.major != 4 || h.indefinite || h.arg == 0 || !d.skip(pos, 1))
            return kNone;
        // The loop runs once per key/value pair after the class index: for h.arg = 5 it reads at i
        // = 0 and i = 2, which is two pairs.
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
    // A map object is scanned linearly, comparing keys as text; indefinite-length maps stop at
    // their break byte.
    if (!d.head(pos, h) || h.major != 5)
        return kNone;
    for (uint64_t i = 0; h.indefinite ? !d.at_break(pos) : i < h.arg; ++i) {
        // The key is compared before it is skipped, so on a match pos already points at the value.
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

// Reports whether the document's limits were exceeded at some point, which makes failed lookups
// look like missing keys.
bool KeyedUnarchiver::over_limits() const { return doc_ && doc_->limits->exceeded.load(); }

ArchiveCheck KeyedUnarchiver::check() const { return doc_ ? doc_->check : ArchiveCheck::unchecked; }

void KeyedUnarchiver::forget_shared_objects() const
{
    if (doc_)
        doc_->forget_made();
}

// fn is called for each index 0..n-1. The calling thread counts as one worker alongside at most
// usable_processors() - 1 extra threads. With fewer than two workers or no document, the calls run
// serially in order.
void KeyedUnarchiver::for_each_in_parallel(qsizetype n, const std::function<void(qsizetype)>& fn) const
{
    if (n <= 0)
        return;
    const size_t threads = std::min<size_t>(size_t(usable_processors()), size_t(n));
    if (threads < 2 || !doc_) {
        for (qsizetype i = 0; i < n; ++i)
            fn(i);
        return;
    }
    std::vector<const Document*> docs; // this archive and those it is a scope inside
    for (const Document* d = doc_.get(); d; d = d->parent.get())
        docs.push_back(d);
    // The concurrent counter is raised on this document and every parent before any thread starts,
    // and lowered only after all have joined.
    for (const Document* d : docs)
        d->concurrent.fetch_add(1);
    std::atomic<qsizetype> next{0};
    std::exception_ptr failure;
    std::mutex failure_mutex;
    auto work = [&] {
        // Indices are handed out through one atomic counter, so each index is taken by exactly one
        // thread, in no fixed order across threads.
        for (qsizetype i; (i = next.fetch_add(1)) < n;) {
            try {
                fn(i);
            } catch (...) {
                std::lock_guard lock(failure_mutex);
                if (!failure)
                    failure = std::current_exception();
                // After the first exception, next is set to n so no new index starts. Calls
                // already running finish, and only the first exception is rethrown after every
                // thread has joined.
                next.store(n);
            }
        }
    };
    std::vector<std::thread> pool;
    for (size_t t = 1; t < threads; ++t)
        pool.emplace_back(work);
    work();
    for (auto& t : pool)
        t.join();
    for (const Document* d : docs)
        d->concurrent.fetch_sub(1);
    if (failure)
        std::rethrow_exception(failure);
}

// Returns the number of elements under key, or 0 when it is missing or not a definite array. A
// kRefListTag or kRefRunsTag wrapper is stepped over first.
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
    // After head(), q points past the tag to the tagged item, which is why pos moves to q below.
    const bool runs = h.major == 6 && h.arg == kRefRunsTag;
    if (h.major == 6 && (runs || h.arg == kRefListTag)) {
        pos = q;
        if (!d.head(q, h))
            return 0;
    }
    if (h.major != 4 || h.indefinite)
        return 0;
    uint64_t count = h.arg;
    if (runs) {
        count = 0;
        // A run list holds (first, length) pairs; [0, 3, 10, 2] counts 3 + 2 = 5. Each length, and
        // then the total, is capped at the number of table objects.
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
    // CBOR simple value 22 is null, so a key holding any other value is not null here.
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
    // Simple values 20 and 21 are CBOR false and true; anything else, including null, gives no
    // value.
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
    // The byte string must be definite and fit inside the remaining bytes; after head() pos is at
    // its payload, which is copied into the result.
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
    if (!u.isValid())
        return std::nullopt;
    return u;
}

// Unlike the other readers, a missing or malformed time gives MediaTime::zero() rather than no
// value, so callers cannot tell the two apart.
MediaTime KeyedUnarchiver::decode_time(QAnyStringView key) const
{
    const uint32_t pos = find(key);
    if (pos == kNone)
        return MediaTime::zero();
    return doc_->time_at(pos).value_or(MediaTime::zero());
}

std::optional<MediaTimeRange> KeyedUnarchiver::decode_time_range(QAnyStringView key) const
{
    uint32_t pos = find(key);
    uint64_t count;
    // The range must be tag kRangeTag around an array of exactly two items.
    if (pos == kNone || !doc_->tagged(pos, kRangeTag) || !doc_->array_at(pos, count) || count != 2)
        return std::nullopt;
    const auto start = doc_->time_at(pos);
    // Skipping the start item leaves pos at the duration.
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
    // tagged_numbers requires kRectTag with exactly four numbers, in the order x, y, width, height
    // that the writer uses.
    if (pos == kNone || !doc_->tagged_numbers(pos, kRectTag, v, 4))
        return std::nullopt;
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
    uint32_t pos = find(key);
    uint64_t count;
    if (pos == kNone || !doc_->array_at(pos, count))
        return std::nullopt;
    QList<double> out;
    out.reserve(qsizetype(count));
    // Every element must be a number; one that is not makes the whole list fail rather than be
    // dropped.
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
    // The id must be below both the caller's limit and the table size. The object must be a
    // definite array of odd length (the class index plus key/value pairs) whose class name equals
    // cls. Only then is offset set, to the object's start.
    if (id >= limit || id >= d.objects.size())
        return false;
    uint32_t pos = d.objects[size_t(id)];
    Head h;
    uint64_t c;
    if (!d.head(pos, h) || h.major != 4 || h.indefinite || h.arg % 2 != 1 || !d.uint_at(pos, c) || c >= d.classes.size()
        || !(cls == d.classes[size_t(c)]))
        return false;
    offset = d.objects[size_t(id)];
    if (class_index)
        *class_index = c;
    return true;
}

} // namespace

// A value can be a kRefTag reference to a table object, a kScopeTag byte string read as its own
// document with this one as parent, or a map written in place that carries a matching "$class".
std::optional<KeyedUnarchiver> KeyedUnarchiver::object_at(uint32_t value, QAnyStringView class_name) const
{
    const Document& d = *doc_;
    const Utf8 cls(class_name);
    uint32_t pos = value;
    Head h;
    if (!d.head(pos, h))
        return std::nullopt;
    if (h.major == 6 && h.arg == kRefTag) {
        uint64_t id;
        uint32_t offset;
        if (!d.uint_at(pos, id) || !table_object(d, id, limit_, cls, offset))
            return std::nullopt;
        // The new reader's limit is the object's own id, so it can only follow references to lower
        // ids; a chain of references strictly descends and cannot loop.
        return KeyedUnarchiver(doc_, offset, uint32_t(id), true);
    }
    if (h.major == 6 && h.arg == kScopeTag) {
        Head b;
        if (!d.head(pos, b) || b.major != 2 || b.indefinite || b.arg > d.n - pos)
            return std::nullopt;
        // The scope's bytes are charged against the limits before it is indexed.
        if (!d.limits->take_scope_bytes(b.arg))
            return std::nullopt;
        auto inner = std::make_shared<Document>(doc_, pos, uint32_t(b.arg));
        // A scope that does not match its checksum is not read at all.
        if (!inner->index(nullptr) || inner->check == ArchiveCheck::damaged)
            return std::nullopt;
        return Document::top_object(std::move(inner), class_name, nullptr);
    }
    if (h.major == 5) {
        // A map written in place is read in the same document and keeps this reader's limit.
        KeyedUnarchiver inner(doc_, value, limit_, false);
        const uint32_t c = inner.find(u"$class");
        if (c == kNone || !d.equals_text(c, cls.data, cls.size))
            return std::nullopt;
        return inner;
    }
    return std::nullopt;
}

std::optional<KeyedUnarchiver> KeyedUnarchiver::decode_object(QAnyStringView key, QAnyStringView class_name) const
{
    const uint32_t pos = find(key);
    if (pos == kNone)
        return std::nullopt;
    // What the reader makes of it is counted, as it may be made anew each time.
    if (!doc_->limits->take_memory(Limits::kObjectBytes))
        return std::nullopt;
    return object_at(pos, class_name);
}

// A list is either a reference list that ref_ids decodes into table ids, or an array whose
// elements are each read with object_at.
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
    // If ref_ids fails but sets is_list, the value was a reference list that could not be read. It
    // fails outright rather than being read as a plain array.
    if (d.ref_ids(pos, limit_, ids, is_list)) {
        if (!d.limits->take_memory(ids.size() * sizeof(KeyedUnarchiver)))
            return std::nullopt;
        const Utf8 cls(class_name);
        out.reserve(qsizetype(ids.size()));
        for (uint32_t id : ids) {
            uint32_t offset;
            if (!table_object(d, id, limit_, cls, offset))
                return std::nullopt;
            out.append(KeyedUnarchiver(doc_, offset, id, true));
        }
        return out;
    }
    if (is_list)
        return std::nullopt;
    // A count above the document size cannot be real, since each element takes at least one byte;
    // this also bounds what is charged to memory.
    if (!d.array_at(pos, count) || count > d.n || !d.limits->take_memory(count * sizeof(KeyedUnarchiver)))
        return std::nullopt;
    out.reserve(qsizetype(count));
    for (uint64_t i = 0; i < count; ++i) {
        auto o = object_at(pos, class_name);
        if (!o)
            return std::nullopt;
        out.append(std::move(*o));
        d.skip(pos, 1);
    }
    return out;
}

// Objects are made type-erased: make builds one from a reader, reserve gets the expected count,
// and sink receives each pointer in order. On false, sink may already have received earlier
// elements.
bool KeyedUnarchiver::shared_objects(QAnyStringView key, QAnyStringView class_name, const std::type_info& type,
                                     size_t object_bytes, bool single,
                                     const std::function<std::shared_ptr<void>(const KeyedUnarchiver&)>& make,
                                     const std::function<void(qsizetype)>& reserve,
                                     const std::function<void(const std::shared_ptr<void>&)>& sink) const
{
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
        // The lock is held for the rest of the call, covering the class-to-type map and the per-id
        // cache of made objects.
        const auto lock = d.guard();
        if (d.class_types.size() < d.classes.size())
            d.class_types.resize(d.classes.size(), nullptr);
        // The first type made from a stored class binds that class. A later request for another
        // type fails instead of handing back a pointer of the wrong type.
        if (d.class_types[size_t(c)] && *d.class_types[size_t(c)] != type)
            return false; // one stored class is made as one type only
        d.class_types[size_t(c)] = &type;
        // k, the low bits of id, picks the slot within the chunk that chunk_of(id) returns.
        const size_t k = size_t(id) & (Document::kChunk - 1);
        Document::MadeChunk* chunk = &d.chunk_of(uint32_t(id));
        if (!chunk->object[k]) {
            // busy marks an object while make runs, so a nested request for the same id during
            // that call fails instead of recursing.
            if (chunk->busy[k])
                return false; // refers to itself while being made
            if (!d.limits->take_memory(object_bytes + Limits::kMadeObjectOverhead))
                return false;
            chunk->busy[k] = 1;
            auto p = make(KeyedUnarchiver(doc_, offset, uint32_t(id), true));
            chunk = &d.chunk_of(uint32_t(id)); // making it may have let the chunks go
            chunk->busy[k] = 0;
            if (!p)
                return false;
            chunk->object[k] = std::move(p);
        }
        sink(chunk->object[k]);
        return true;
    };
    // One element: a reference, or an object written in place (made each time).
    auto element = [&](uint32_t at) -> bool {
        // References go through by_id and are cached. Objects written in place are charged and
        // made anew on each call.
        uint32_t q = at;
        Head h;
        if (!d.head(q, h))
            return false;
        if (h.major == 6 && h.arg == kRefTag) {
            uint64_t id;
            return d.uint_at(q, id) && by_id(id);
        }
        auto o = object_at(at, class_name);
        if (!o || !d.limits->take_memory(object_bytes + Limits::kMadeObjectOverhead))
            return false;
        auto p = make(*o);
        if (!p)
            return false;
        sink(p);
        return true;
    };

    // With single set, the value under key is itself the one element, not an array.
    if (single)
        return element(pos);
    uint64_t count;
    std::vector<uint32_t> ids;
    bool is_list;
    if (d.ref_ids(pos, limit_, ids, is_list)) {
        reserve(qsizetype(ids.size()));
        for (uint32_t id : ids)
            if (!by_id(id))
                return false;
        return true;
    }
    if (is_list)
        return false;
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

namespace keyed_archive {

// A time is tag kTimeTag around four integers: value, timescale, flags and epoch, in that order.
QCborValue time_value(const MediaTime& t)
{
    QCborArray a{qint64(t.value), qint64(t.timescale), qint64(t.flags), qint64(t.epoch)};
    return QCborValue(QCborTag(kTimeTag), a);
}

std::optional<MediaTime> time_from(const QCborValue& v)
{
    // The value is re-encoded and must be exactly one whole item before time_at reads it.
    Document d(v.toCbor());
    uint32_t pos = 0;
    if (!d.skip(pos, 0) || pos != d.n)
        return std::nullopt;
    return d.time_at(0);
}

// index() builds the document's tables and reports errors; top_object then picks the top object
// and checks its class.
std::optional<KeyedUnarchiver> unarchive_object(const QByteArray& data, QAnyStringView class_name, QString* error)
{
    auto doc = std::make_shared<Document>(data);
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
    // Offsets are 32-bit and kNone is reserved, so a file of kNone bytes or more cannot be
    // addressed; an empty file is rejected with its own message.
    if (size <= 0 || size >= qint64(kNone)) {
        if (error)
            *error = size == 0 ? QStringLiteral("the archive is empty") : QStringLiteral("the archive is too large");
        return std::nullopt;
    }
    std::shared_ptr<Document> doc;
    // The file is mapped read-only and private; if mapping fails, it is read into memory instead,
    // and a short read is an error.
    void* map = mmap(nullptr, size_t(size), PROT_READ, MAP_PRIVATE | MAP_POPULATE, f.handle(), 0);
    if (map != MAP_FAILED) {
        doc = std::make_shared<Document>(map, size_t(size));
    } else {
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

// Scans raw bytes for scope tags and returns every scope that indexes as intact and holds a top
// object of the class. This accepts less than object_at, which reads any scope not found damaged.
QList<KeyedUnarchiver> salvage_scopes(const QByteArray& data, QAnyStringView class_name)
{
    QList<KeyedUnarchiver> found;
    if (data.isEmpty() || size_t(data.size()) >= size_t(kNone))
        return found;
    const auto whole = std::make_shared<const Document>(data);
    const Document& d = *whole;
    // A scope is the tag kScopeTag (three bytes: 0xd9 and the tag's number)
    // around a byte string; what is not a whole, checked archive is passed over.
    const uint8_t tag[3] = {0xd9, uint8_t(kScopeTag >> 8), uint8_t(kScopeTag & 0xff)};
    // Three tag bytes plus at least one byte of string head must remain for a candidate.
    for (uint32_t at = 0; at + 4 <= d.n;) {
        const auto* hit = static_cast<const uint8_t*>(memmem(d.p + at, d.n - at, tag, sizeof tag));
        if (!hit)
            break;
        at = uint32_t(hit - d.p);
        uint32_t pos = at + 3;
        Head b;
        if (!d.head(pos, b) || b.major != 2 || b.indefinite || b.arg == 0 || b.arg > d.n - pos) {
            // A false hit moves on by one byte, so a scope starting inside a rejected candidate is
            // still found.
            ++at;
            continue;
        }
        auto inner = std::make_shared<Document>(whole, pos, uint32_t(b.arg));
        std::optional<KeyedUnarchiver> top;
        if (inner->index(nullptr) && inner->check == ArchiveCheck::intact)
            top = Document::top_object(std::move(inner), class_name, nullptr);
        if (!top) {
            ++at;
            continue;
        }
        found.append(std::move(*top));
        // After a good scope the scan resumes past its bytes, so scopes nested inside it are not
        // reported separately.
        at = pos + uint32_t(b.arg);
    }
    return found;
}

// The top item must be an array whose elements are all numbers; a missing top or any non-number
// element gives the same error text.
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
