// KeyedArchiver: the values of an object, kept until the archive is written.
#include "platform/keyed_archive.h"

#include "platform/keyed_archive_entry.h"
#include "platform/keyed_archive_format.h"
#include "platform/keyed_archive_names.h"

#include <QCborArray>

using namespace keyed_archive::detail;

// The class name is interned once at construction; map() turns the id back into UTF-8 text for the
// "$class" entry.
KeyedArchiver::KeyedArchiver(QAnyStringView class_name) : class_id_(intern(class_name)) {}
KeyedArchiver::KeyedArchiver(const KeyedArchiver&) = default;
KeyedArchiver::KeyedArchiver(KeyedArchiver&&) noexcept = default;
KeyedArchiver& KeyedArchiver::operator=(const KeyedArchiver&) = default;
KeyedArchiver& KeyedArchiver::operator=(KeyedArchiver&&) noexcept = default;
KeyedArchiver::~KeyedArchiver() = default;

// Each encode_* call appends one key/value entry, in call order, to entries_. Keys are not checked
// for duplicates: encoding the same key twice keeps both entries, and in map() the later one
// overwrites the earlier.
void KeyedArchiver::encode_int(QAnyStringView key, qint64 v) { entries_.push_back({intern(key), v}); }
void KeyedArchiver::encode_double(QAnyStringView key, double v) { entries_.push_back({intern(key), v}); }
// The float is stored as a float here and only widened to double when map() writes it.
void KeyedArchiver::encode_float(QAnyStringView key, float v) { entries_.push_back({intern(key), v}); }
void KeyedArchiver::encode_bool(QAnyStringView key, bool v) { entries_.push_back({intern(key), v}); }
void KeyedArchiver::encode_string(QAnyStringView key, const QString& v) { entries_.push_back({intern(key), v}); }
void KeyedArchiver::encode_data(QAnyStringView key, const QByteArray& v) { entries_.push_back({intern(key), v}); }
void KeyedArchiver::encode_url(QAnyStringView key, const QUrl& v) { entries_.push_back({intern(key), v}); }
// The Null marker stands for a key that is present but has no value; map() writes it as CBOR null.
void KeyedArchiver::encode_null(QAnyStringView key) { entries_.push_back({intern(key), keyed_archive::detail::Null{}}); }
void KeyedArchiver::encode_time(QAnyStringView key, const MediaTime& v) { entries_.push_back({intern(key), v}); }
void KeyedArchiver::encode_time_range(QAnyStringView key, const MediaTimeRange& v) { entries_.push_back({intern(key), v}); }
void KeyedArchiver::encode_rect(QAnyStringView key, const QRectF& v) { entries_.push_back({intern(key), v}); }
void KeyedArchiver::encode_size(QAnyStringView key, const QSizeF& v) { entries_.push_back({intern(key), v}); }
void KeyedArchiver::encode_strings(QAnyStringView key, const QStringList& v) { entries_.push_back({intern(key), v}); }
void KeyedArchiver::encode_numbers(QAnyStringView key, const QList<double>& v) { entries_.push_back({intern(key), v}); }

void KeyedArchiver::encode_object(QAnyStringView key, const KeyedArchiver& v)
{
    // The child is copied once into a const shared_ptr, so copies of this archiver share that
    // child rather than copying it again.
    entries_.push_back({intern(key), std::make_shared<const KeyedArchiver>(v)});
}

void KeyedArchiver::encode_object(QAnyStringView key, KeyedArchiver&& v)
{
    // Moving the child in avoids copying its entries; the moved-from archiver is left as its move
    // constructor leaves it.
    entries_.push_back({intern(key), std::make_shared<const KeyedArchiver>(std::move(v))});
}

// The list is kept by value, and each element's map() is built only when this archiver's map()
// runs.
void KeyedArchiver::encode_objects(QAnyStringView key, const QList<KeyedArchiver>& v) { entries_.push_back({intern(key), v}); }

// A SharedList carries its own size, list pointer and identity/encode callbacks; map() calls them
// per index in its final branch.
void KeyedArchiver::add_shared(QAnyStringView key, keyed_archive::detail::SharedList s)
{
    entries_.push_back({intern(key), std::move(s)});
}

// map() builds the CBOR map recursively: nested archivers, object lists and shared lists call
// map() on each child in turn.
QCborMap KeyedArchiver::map() const
{
    QCborMap m;
    // "$class" is inserted before any entry, so an entry keyed "$class" would replace the class
    // name.
    m.insert(QStringLiteral("$class"), QString::fromUtf8(interned_name(class_id_)));
    // Builds a tagged array of doubles; a rect (1, 2, 3, 4) becomes tag kRectTag around [1.0, 2.0,
    // 3.0, 4.0], and the reader checks both the tag and the count.
    auto numbers = [](uint64_t tag, std::initializer_list<double> v) {
        QCborArray a;
        for (double d : v)
            a.append(d);
        return QCborValue(QCborTag(tag), a);
    };
    for (const auto& e : entries_) {
        const QString key = QString::fromUtf8(interned_name(e.key));
        // std::visit picks the branch by the stored alternative; the if constexpr chain must name
        // every alternative before the final else, which handles the shared-list type.
        const QCborValue value = std::visit(
            [&](const auto& v) -> QCborValue {
                using V = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<V, keyed_archive::detail::Null>) {
                    return QCborValue(nullptr);
                } else if constexpr (std::is_same_v<V, float>) {
                    return QCborValue(double(v));
                } else if constexpr (std::is_same_v<V, qint64> || std::is_same_v<V, double> || std::is_same_v<V, bool>
                                     || std::is_same_v<V, QString> || std::is_same_v<V, QByteArray>) {
                    return QCborValue(v);
                } else if constexpr (std::is_same_v<V, QUrl>) {
                    // The URL is written in its encoded form as text under kUrlTag; decode_url
                    // parses it back in tolerant mode.
                    return QCborValue(QCborTag(kUrlTag), QString::fromUtf8(v.toEncoded()));
                } else if constexpr (std::is_same_v<V, MediaTime>) {
                    return keyed_archive::time_value(v);
                } else if constexpr (std::is_same_v<V, MediaTimeRange>) {
                    // A range is tag kRangeTag around a two-element array: start, then duration,
                    // each a tagged time value.
                    return QCborValue(QCborTag(kRangeTag),
                                      QCborArray{keyed_archive::time_value(v.start), keyed_archive::time_value(v.duration)});
                } else if constexpr (std::is_same_v<V, QRectF>) {
                    return numbers(kRectTag, {v.x(), v.y(), v.width(), v.height()});
                } else if constexpr (std::is_same_v<V, QSizeF>) {
                    return numbers(kSizeTag, {v.width(), v.height()});
                } else if constexpr (std::is_same_v<V, QStringList>) {
                    // String and number lists are written as plain untagged arrays.
                    return QCborArray::fromStringList(v);
                } else if constexpr (std::is_same_v<V, QList<double>>) {
                    QCborArray a;
                    for (double d : v)
                        a.append(d);
                    return a;
                } else if constexpr (std::is_same_v<V, std::shared_ptr<const KeyedArchiver>>) {
                    // A nested object becomes its full map, including its own "$class" entry.
                    return v->map();
                } else if constexpr (std::is_same_v<V, QList<KeyedArchiver>>) {
                    QCborArray a;
                    for (const KeyedArchiver& c : v)
                        a.append(c.map());
                    return a;
                } else {
                    // For each index the identity callback decides whether an element is there:
                    // present ones are encoded through the encode callback and written as maps,
                    // absent ones as null, so size 3 with the middle one absent gives [map, null,
                    // map].
                    QCborArray a;
                    for (qsizetype i = 0; i < v.size; ++i)
                        a.append(v.identity(v.list.get(), i) ? QCborValue(v.encode(v.list.get(), i).map()) : QCborValue(nullptr));
                    // A single shared value is written as its first element, or null when the list
                    // is empty, instead of as an array.
                    if (v.single)
                        return a.isEmpty() ? QCborValue(nullptr) : a.at(0);
                    return a;
                }
            },
            e.value);
        // QCborMap::insert overwrites an existing key, so for repeated keys the last encoded value
        // is the one kept.
        m.insert(key, value);
    }
    return m;
}
