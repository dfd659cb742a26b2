#include "platform/keyed_archive.h"

#include <QCborArray>

#include <cmath>

namespace {

// Reserved keys and tags of the format.
const QString kClassKey = QStringLiteral("$class");
const QString kFormatKey = QStringLiteral("$archiver");
const QString kTopKey = QStringLiteral("$top");
const QString kFormatName = QStringLiteral("KIV_OCR.keyed");
constexpr auto kTimeTag = QCborTag(40100);
constexpr auto kRangeTag = QCborTag(40101);
constexpr auto kRectTag = QCborTag(40102);
constexpr auto kSizeTag = QCborTag(40103);

QCborValue tagged_numbers(QCborTag tag, std::initializer_list<double> values)
{
    QCborArray a;
    for (double v : values)
        a.append(v);
    return QCborValue(tag, a);
}

// The numbers of a tagged array of exactly n finite numbers.
std::optional<QList<double>> tagged_numbers_from(const QCborValue& v, QCborTag tag, qsizetype n)
{
    if (!v.isTag() || v.tag() != tag || !v.taggedValue().isArray())
        return std::nullopt;
    const QCborArray a = v.taggedValue().toArray();
    if (a.size() != n)
        return std::nullopt;
    QList<double> out;
    for (const QCborValue& e : a) {
        if (!e.isDouble() && !e.isInteger())
            return std::nullopt;
        const double d = e.toDouble();
        if (!std::isfinite(d))
            return std::nullopt;
        out.append(d);
    }
    return out;
}

std::optional<QCborValue> top_value(const QByteArray& data, QString* error)
{
    auto fail = [error](const QString& why) -> std::optional<QCborValue> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    if (data.isEmpty())
        return fail(QStringLiteral("the archive is empty"));
    QCborParserError perr;
    const QCborValue root = QCborValue::fromCbor(data, &perr);
    if (perr.error != QCborError::NoError)
        return fail(QStringLiteral("the archive is damaged (%1 at byte %2)").arg(perr.errorString()).arg(perr.offset));
    if (!root.isMap() || root.toMap().value(kFormatKey).toString() != kFormatName)
        return fail(QStringLiteral("the data is not a keyed archive"));
    return root.toMap().value(kTopKey);
}

QByteArray wrap(const QCborValue& top)
{
    QCborMap root;
    root.insert(kFormatKey, kFormatName);
    root.insert(QStringLiteral("$version"), 1);
    root.insert(kTopKey, top);
    return root.toCborValue().toCbor();
}

} // namespace

namespace keyed_archive {

QCborValue time_value(const MediaTime& t)
{
    QCborArray a{qint64(t.value), qint64(t.timescale), qint64(t.flags), qint64(t.epoch)};
    return QCborValue(kTimeTag, a);
}

std::optional<MediaTime> time_from(const QCborValue& v)
{
    if (!v.isTag() || v.tag() != kTimeTag || !v.taggedValue().isArray())
        return std::nullopt;
    const QCborArray a = v.taggedValue().toArray();
    if (a.size() != 4)
        return std::nullopt;
    for (const QCborValue& e : a)
        if (!e.isInteger())
            return std::nullopt;
    const qint64 ts = a.at(1).toInteger();
    if (ts <= 0 || ts > MediaTime::kMaxTimescale)
        return MediaTime::zero();
    MediaTime t;
    t.value = a.at(0).toInteger();
    t.timescale = int32_t(ts);
    t.flags = uint32_t(a.at(2).toInteger()) & 0x1f;
    t.epoch = a.at(3).toInteger();
    if (!t.is_valid() || !t.is_numeric())
        return MediaTime::zero();
    return t;
}

QByteArray archived_data(const KeyedArchiver& root) { return wrap(root.map()); }

QByteArray archived_data(const QList<double>& numbers)
{
    QCborArray a;
    for (double d : numbers)
        a.append(d);
    return wrap(a);
}

std::optional<KeyedUnarchiver> unarchive_object(const QByteArray& data, const QString& class_name, QString* error)
{
    const auto top = top_value(data, error);
    if (!top)
        return std::nullopt;
    if (!top->isMap() || top->toMap().value(kClassKey).toString() != class_name) {
        if (error)
            *error = QStringLiteral("the archive does not hold a %1").arg(class_name);
        return std::nullopt;
    }
    return KeyedUnarchiver(top->toMap());
}

std::optional<QList<double>> unarchive_numbers(const QByteArray& data, QString* error)
{
    const auto top = top_value(data, error);
    if (!top)
        return std::nullopt;
    if (!top->isArray()) {
        if (error)
            *error = QStringLiteral("the archive does not hold an array of numbers");
        return std::nullopt;
    }
    QList<double> out;
    for (const QCborValue& e : top->toArray()) {
        if (!e.isDouble() && !e.isInteger()) {
            if (error)
                *error = QStringLiteral("the archive does not hold an array of numbers");
            return std::nullopt;
        }
        out.append(e.toDouble());
    }
    return out;
}

} // namespace keyed_archive

KeyedArchiver::KeyedArchiver(const QString& class_name) { map_.insert(kClassKey, class_name); }

void KeyedArchiver::encode_int(const QString& key, qint64 v) { map_.insert(key, v); }
void KeyedArchiver::encode_double(const QString& key, double v) { map_.insert(key, v); }
void KeyedArchiver::encode_float(const QString& key, float v) { map_.insert(key, double(v)); }
void KeyedArchiver::encode_bool(const QString& key, bool v) { map_.insert(key, v); }
void KeyedArchiver::encode_string(const QString& key, const QString& v) { map_.insert(key, v); }
void KeyedArchiver::encode_data(const QString& key, const QByteArray& v) { map_.insert(key, v); }
void KeyedArchiver::encode_url(const QString& key, const QUrl& v) { map_.insert(key, QCborValue(v)); }
void KeyedArchiver::encode_null(const QString& key) { map_.insert(key, QCborValue(nullptr)); }
void KeyedArchiver::encode_time(const QString& key, const MediaTime& v) { map_.insert(key, keyed_archive::time_value(v)); }

void KeyedArchiver::encode_time_range(const QString& key, const MediaTimeRange& v)
{
    map_.insert(key, QCborValue(kRangeTag, QCborArray{keyed_archive::time_value(v.start), keyed_archive::time_value(v.duration)}));
}

void KeyedArchiver::encode_rect(const QString& key, const QRectF& v)
{
    map_.insert(key, tagged_numbers(kRectTag, {v.x(), v.y(), v.width(), v.height()}));
}

void KeyedArchiver::encode_size(const QString& key, const QSizeF& v)
{
    map_.insert(key, tagged_numbers(kSizeTag, {v.width(), v.height()}));
}

void KeyedArchiver::encode_strings(const QString& key, const QStringList& v)
{
    map_.insert(key, QCborArray::fromStringList(v));
}

void KeyedArchiver::encode_numbers(const QString& key, const QList<double>& v)
{
    QCborArray a;
    for (double d : v)
        a.append(d);
    map_.insert(key, a);
}

void KeyedArchiver::encode_object(const QString& key, const KeyedArchiver& v) { map_.insert(key, v.map()); }

void KeyedArchiver::encode_objects(const QString& key, const QList<KeyedArchiver>& v)
{
    QCborArray a;
    for (const KeyedArchiver& o : v)
        a.append(o.map());
    map_.insert(key, a);
}

KeyedUnarchiver::KeyedUnarchiver(QCborMap map) : map_(std::move(map)) {}

QString KeyedUnarchiver::class_name() const { return map_.value(kClassKey).toString(); }
bool KeyedUnarchiver::contains(const QString& key) const { return map_.contains(key); }
bool KeyedUnarchiver::is_null(const QString& key) const { return map_.value(key).isNull(); }

std::optional<qint64> KeyedUnarchiver::decode_int(const QString& key) const
{
    const QCborValue v = map_.value(key);
    if (v.isInteger())
        return v.toInteger();
    return std::nullopt;
}

std::optional<double> KeyedUnarchiver::decode_double(const QString& key) const
{
    const QCborValue v = map_.value(key);
    if (v.isDouble() || v.isInteger())
        return v.toDouble();
    return std::nullopt;
}

std::optional<bool> KeyedUnarchiver::decode_bool(const QString& key) const
{
    const QCborValue v = map_.value(key);
    if (v.isBool())
        return v.toBool();
    return std::nullopt;
}

std::optional<QString> KeyedUnarchiver::decode_string(const QString& key) const
{
    const QCborValue v = map_.value(key);
    if (v.isString())
        return v.toString();
    return std::nullopt;
}

std::optional<QByteArray> KeyedUnarchiver::decode_data(const QString& key) const
{
    const QCborValue v = map_.value(key);
    if (v.isByteArray())
        return v.toByteArray();
    return std::nullopt;
}

std::optional<QUrl> KeyedUnarchiver::decode_url(const QString& key) const
{
    const QCborValue v = map_.value(key);
    if (!v.isUrl())
        return std::nullopt;
    const QUrl u = v.toUrl();
    if (!u.isValid())
        return std::nullopt;
    return u;
}

MediaTime KeyedUnarchiver::decode_time(const QString& key) const
{
    return keyed_archive::time_from(map_.value(key)).value_or(MediaTime::zero());
}

std::optional<MediaTimeRange> KeyedUnarchiver::decode_time_range(const QString& key) const
{
    const QCborValue v = map_.value(key);
    if (!v.isTag() || v.tag() != kRangeTag || !v.taggedValue().isArray())
        return std::nullopt;
    const QCborArray a = v.taggedValue().toArray();
    if (a.size() != 2)
        return std::nullopt;
    const auto start = keyed_archive::time_from(a.at(0));
    const auto duration = keyed_archive::time_from(a.at(1));
    if (!start || !duration)
        return std::nullopt;
    return MediaTimeRange{*start, *duration};
}

std::optional<QRectF> KeyedUnarchiver::decode_rect(const QString& key) const
{
    const auto n = tagged_numbers_from(map_.value(key), kRectTag, 4);
    if (!n)
        return std::nullopt;
    return QRectF((*n)[0], (*n)[1], (*n)[2], (*n)[3]);
}

std::optional<QSizeF> KeyedUnarchiver::decode_size(const QString& key) const
{
    const auto n = tagged_numbers_from(map_.value(key), kSizeTag, 2);
    if (!n)
        return std::nullopt;
    return QSizeF((*n)[0], (*n)[1]);
}

std::optional<QStringList> KeyedUnarchiver::decode_strings(const QString& key) const
{
    const QCborValue v = map_.value(key);
    if (!v.isArray())
        return std::nullopt;
    QStringList out;
    for (const QCborValue& e : v.toArray()) {
        if (!e.isString())
            return std::nullopt;
        out.append(e.toString());
    }
    return out;
}

std::optional<QList<double>> KeyedUnarchiver::decode_numbers(const QString& key) const
{
    const QCborValue v = map_.value(key);
    if (!v.isArray())
        return std::nullopt;
    QList<double> out;
    for (const QCborValue& e : v.toArray()) {
        if (!e.isDouble() && !e.isInteger())
            return std::nullopt;
        out.append(e.toDouble());
    }
    return out;
}

std::optional<KeyedUnarchiver> KeyedUnarchiver::decode_object(const QString& key, const QString& class_name) const
{
    const QCborValue v = map_.value(key);
    if (!v.isMap() || v.toMap().value(kClassKey).toString() != class_name)
        return std::nullopt;
    return KeyedUnarchiver(v.toMap());
}

std::optional<QList<KeyedUnarchiver>> KeyedUnarchiver::decode_objects(const QString& key, const QString& class_name) const
{
    const QCborValue v = map_.value(key);
    if (!v.isArray())
        return std::nullopt;
    QList<KeyedUnarchiver> out;
    for (const QCborValue& e : v.toArray()) {
        if (!e.isMap() || e.toMap().value(kClassKey).toString() != class_name)
            return std::nullopt;
        out.append(KeyedUnarchiver(e.toMap()));
    }
    return out;
}
