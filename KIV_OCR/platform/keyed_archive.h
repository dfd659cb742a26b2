// Keyed archive: objects with a class name and named, typed values, stored as
// CBOR. Reading is typed and allow-listed: a reader asks for a key as one kind
// of value (and for objects, one class name); anything else reads as absent,
// so a crafted file can never make the program build an object it did not ask for.
//
// Every object is written once into an object table and referred to by its
// number; objects handed over as shared pointers (encode_shared_objects) are
// written once however often they occur, and decode_shared_objects gives back
// one shared object per stored one, so sharing survives a round trip. Writing
// streams: the objects of a shared list are encoded one at a time while the
// archive is written, never held as a tree.
#pragma once

#include "platform/media_time.h"

#include <QAnyStringView>
#include <QByteArray>
#include <QCborMap>
#include <QCborValue>
#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <typeinfo>
#include <vector>

class QIODevice;
class KeyedArchiver;

// Whether an archive's bytes match the checksum written with them: archives
// written before checksums were have none.
enum class ArchiveCheck { unchecked, intact, damaged };

namespace keyed_archive::detail {
struct Entry;
struct Document;
class Writer;

// A list of shared objects, kept as it was handed over and encoded when the
// archive is written.
struct SharedList {
    std::shared_ptr<const void> list; // the caller's list, copied
    qsizetype size = 0;
    const void* (*identity)(const void* list, qsizetype i) = nullptr; // null for a null element
    KeyedArchiver (*encode)(const void* list, qsizetype i) = nullptr;
    bool single = false; // one object, not an array
};
} // namespace keyed_archive::detail

class KeyedArchiver {
public:
    explicit KeyedArchiver(QAnyStringView class_name);
    KeyedArchiver(const KeyedArchiver&);
    KeyedArchiver(KeyedArchiver&&) noexcept;
    KeyedArchiver& operator=(const KeyedArchiver&);
    KeyedArchiver& operator=(KeyedArchiver&&) noexcept;
    ~KeyedArchiver();

    void encode_int(QAnyStringView key, qint64 v);
    void encode_double(QAnyStringView key, double v);
    void encode_float(QAnyStringView key, float v);
    void encode_bool(QAnyStringView key, bool v);
    void encode_string(QAnyStringView key, const QString& v);
    void encode_data(QAnyStringView key, const QByteArray& v);
    void encode_url(QAnyStringView key, const QUrl& v);
    void encode_null(QAnyStringView key);
    void encode_time(QAnyStringView key, const MediaTime& v);
    void encode_time_range(QAnyStringView key, const MediaTimeRange& v);
    void encode_rect(QAnyStringView key, const QRectF& v);
    void encode_size(QAnyStringView key, const QSizeF& v);
    void encode_strings(QAnyStringView key, const QStringList& v);
    void encode_numbers(QAnyStringView key, const QList<double>& v);
    void encode_object(QAnyStringView key, const KeyedArchiver& v);
    void encode_object(QAnyStringView key, KeyedArchiver&& v);
    void encode_objects(QAnyStringView key, const QList<KeyedArchiver>& v);

    // Objects with `KeyedArchiver encode() const`, stored once per object
    // however many lists hold them. Encoded when the archive is written, so the
    // objects must stay unchanged until then.
    template <class T>
    void encode_shared_objects(QAnyStringView key, const QList<std::shared_ptr<T>>& v)
    {
        using L = QList<std::shared_ptr<T>>;
        keyed_archive::detail::SharedList s;
        s.list = std::make_shared<const L>(v);
        s.size = v.size();
        s.identity = [](const void* l, qsizetype i) -> const void* { return static_cast<const L*>(l)->at(i).get(); };
        s.encode = [](const void* l, qsizetype i) { return static_cast<const L*>(l)->at(i)->encode(); };
        add_shared(key, std::move(s));
    }
    template <class T>
    void encode_shared_object(QAnyStringView key, const std::shared_ptr<T>& v)
    {
        using P = std::shared_ptr<T>;
        keyed_archive::detail::SharedList s;
        s.list = std::make_shared<const P>(v);
        s.size = 1;
        s.single = true;
        s.identity = [](const void* p, qsizetype) -> const void* { return static_cast<const P*>(p)->get(); };
        s.encode = [](const void* p, qsizetype) { return (*static_cast<const P*>(p))->encode(); };
        add_shared(key, std::move(s));
    }

    // The object as one CBOR map in the in-place form the reader also takes
    // (class under "$class", objects nested as maps, shared ones copied), for
    // tests that craft archives from a real object.
    QCborMap map() const;

    // Marks this object as the scope of its shared objects: those it holds
    // (at any depth) are written once within it and forgotten when it is
    // written, so the writer's identity table stays as small as one such
    // object. An object also held outside the scope is written once more there.
    // Held by another object (encode_object, encode_objects), a scope is
    // written as an archive of its own inside the outer one: scopes are then
    // encoded on worker threads, and read each into its own table, so that
    // KeyedUnarchiver::for_each_in_parallel can decode them side by side.
    void share_within() { share_within_ = true; }

private:
    friend class keyed_archive::detail::Writer;
    void add_shared(QAnyStringView key, keyed_archive::detail::SharedList s);

    uint32_t class_id_ = 0;
    bool share_within_ = false;
    std::vector<keyed_archive::detail::Entry> entries_;
};

class KeyedUnarchiver {
public:
    // An object with no keys: every read gives its default.
    KeyedUnarchiver();
    // An object given as a CBOR map with its class under "$class".
    explicit KeyedUnarchiver(const QCborMap& map);

    QString class_name() const;
    bool contains(QAnyStringView key) const;
    bool is_null(QAnyStringView key) const;

    std::optional<qint64> decode_int(QAnyStringView key) const;
    std::optional<double> decode_double(QAnyStringView key) const; // integers too
    std::optional<bool> decode_bool(QAnyStringView key) const;
    std::optional<QString> decode_string(QAnyStringView key) const;
    std::optional<QByteArray> decode_data(QAnyStringView key) const;
    // Only well-formed URLs; the caller decides which schemes it accepts.
    std::optional<QUrl> decode_url(QAnyStringView key) const;
    // Zero when absent, malformed, or when its timescale is not above 0.
    MediaTime decode_time(QAnyStringView key) const;
    std::optional<MediaTimeRange> decode_time_range(QAnyStringView key) const;
    std::optional<QRectF> decode_rect(QAnyStringView key) const;
    std::optional<QSizeF> decode_size(QAnyStringView key) const;
    // An array whose every element is a string; anything else is absent.
    std::optional<QStringList> decode_strings(QAnyStringView key) const;
    std::optional<QList<double>> decode_numbers(QAnyStringView key) const;
    // How many elements the array (or list of objects) under a key holds,
    // for reserving room ahead: never more than the archive could hold
    // distinct values, whatever a crafted file claims. Zero when absent.
    qsizetype element_count(QAnyStringView key) const;
    // An object of exactly this class.
    std::optional<KeyedUnarchiver> decode_object(QAnyStringView key, QAnyStringView class_name) const;
    // An array whose every element is an object of exactly this class.
    std::optional<QList<KeyedUnarchiver>> decode_objects(QAnyStringView key, QAnyStringView class_name) const;

    // An array whose every element is an object of exactly this class, each
    // made by `decode` (a callable taking a KeyedUnarchiver and returning a
    // std::shared_ptr<T>, never null). An object stored once and referred to
    // from several places is decoded once: every list gets the same pointer.
    template <class T, class F>
    std::optional<QList<std::shared_ptr<T>>> decode_shared_objects(QAnyStringView key, QAnyStringView class_name,
                                                                   F&& decode) const
    {
        QList<std::shared_ptr<T>> out;
        const bool ok = shared_objects(
            key, class_name, typeid(T), sizeof(T), false,
            [&](const KeyedUnarchiver& c) -> std::shared_ptr<void> {
                return std::const_pointer_cast<std::remove_const_t<T>>(std::shared_ptr<T>(decode(c)));
            },
            [&](qsizetype n) { out.reserve(n); },
            [&](const std::shared_ptr<void>& p) { out.append(std::static_pointer_cast<T>(p)); });
        if (!ok)
            return std::nullopt;
        return out;
    }
    template <class T, class F>
    std::shared_ptr<T> decode_shared_object(QAnyStringView key, QAnyStringView class_name, F&& decode) const
    {
        std::shared_ptr<T> out;
        shared_objects(
            key, class_name, typeid(T), sizeof(T), true,
            [&](const KeyedUnarchiver& c) -> std::shared_ptr<void> {
                return std::const_pointer_cast<std::remove_const_t<T>>(std::shared_ptr<T>(decode(c)));
            },
            [](qsizetype) {}, [&](const std::shared_ptr<void>& p) { out = std::static_pointer_cast<T>(p); });
        return out;
    }

    // Ends a scope of shared objects (see KeyedArchiver::share_within) once
    // it has been read: the objects made so far are no longer kept for later
    // references, which a scope's objects never get from outside it. An
    // object referred to again after this is made anew.
    void forget_shared_objects() const;

    // True once reading this archive, through any of its objects and scopes,
    // has gone past the work its size allows (references handed out, scopes
    // indexed): a crafted file. What was refused read as absent; the caller
    // should refuse the whole file.
    bool over_limits() const;

    // The checksum state of the archive this object was read from: for the
    // top object, the whole file. An object held in a scope that does not
    // match its own checksum is never read (it reads as absent).
    ArchiveCheck check() const;

    // Runs fn(0) ... fn(n - 1) on worker threads (as many as the machine has
    // cores) and returns when all have run. Reading this archive from them is
    // safe; objects that are scopes of their own (see
    // KeyedArchiver::share_within) are read without any lock, the rest of the
    // archive's shared objects and repeated texts under one.
    void for_each_in_parallel(qsizetype n, const std::function<void(qsizetype)>& fn) const;

private:
    friend struct keyed_archive::detail::Document;
    KeyedUnarchiver(std::shared_ptr<const keyed_archive::detail::Document> doc, uint32_t offset, uint32_t limit, bool table);
    // Offset of the value under a key, or 0 when absent.
    uint32_t find(QAnyStringView key) const;
    std::optional<KeyedUnarchiver> object_at(uint32_t value_offset, QAnyStringView class_name) const;
    // Each object made is counted in the load's memory at object_bytes.
    bool shared_objects(QAnyStringView key, QAnyStringView class_name, const std::type_info& type, size_t object_bytes,
                        bool single,
                        const std::function<std::shared_ptr<void>(const KeyedUnarchiver&)>& make,
                        const std::function<void(qsizetype)>& reserve,
                        const std::function<void(const std::shared_ptr<void>&)>& sink) const;

    std::shared_ptr<const keyed_archive::detail::Document> doc_;
    uint32_t offset_ = 0; // the object's CBOR item (array in the table, or map), 0 for none
    uint32_t limit_ = 0;  // objects it may refer to have numbers below this
    bool table_ = false;  // a table entry [class, key, value, ...] rather than a map
};

namespace keyed_archive {

// The bytes of an archive whose top value is the given object, or array.
QByteArray archived_data(const KeyedArchiver& root);
QByteArray archived_data(const QList<double>& numbers);
// Streams the archive of the given object to a device. False, with the
// device's reason, when a write fails.
bool write_archive(QIODevice& out, const KeyedArchiver& root, QString* error = nullptr);

// The top object of an archive, when it is an object of the given class. Any
// other bytes give an empty optional and, when asked, the reason.
std::optional<KeyedUnarchiver> unarchive_object(const QByteArray& data, QAnyStringView class_name,
                                                QString* error = nullptr);
// The same for an archive file, which is mapped into memory while it is read.
// A file that cannot be opened, or is empty, gives the reason too.
std::optional<KeyedUnarchiver> unarchive_file(const QString& path, QAnyStringView class_name, QString* error = nullptr);
// What can still be read of an archive that cannot be read as a whole (cut
// short, overwritten in places): the scopes written in it, each an archive of
// its own with its own checksum, that are found whole and match their sum and
// whose top object is of the given class, in the order they stand.
QList<KeyedUnarchiver> salvage_scopes(const QByteArray& data, QAnyStringView class_name);
// The top value of an archive when it is an array of numbers.
std::optional<QList<double>> unarchive_numbers(const QByteArray& data, QString* error = nullptr);

// Value forms, exposed for the archive's own tests and fuzzing.
QCborValue time_value(const MediaTime& t);
std::optional<MediaTime> time_from(const QCborValue& v);

} // namespace keyed_archive
