// Keyed archive: objects with a class name and named, typed values, stored as
// CBOR. Reading is typed and allow-listed: a reader asks for a key as one kind
// of value (and for objects, one class name); anything else reads as absent,
// so a crafted file can never make the program build an object it did not ask for.
#pragma once

#include "platform/media_time.h"

#include <QByteArray>
#include <QCborMap>
#include <QCborValue>
#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

class KeyedArchiver {
public:
    explicit KeyedArchiver(const QString& class_name);

    void encode_int(const QString& key, qint64 v);
    void encode_double(const QString& key, double v);
    void encode_float(const QString& key, float v);
    void encode_bool(const QString& key, bool v);
    void encode_string(const QString& key, const QString& v);
    void encode_data(const QString& key, const QByteArray& v);
    void encode_url(const QString& key, const QUrl& v);
    void encode_null(const QString& key);
    void encode_time(const QString& key, const MediaTime& v);
    void encode_time_range(const QString& key, const MediaTimeRange& v);
    void encode_rect(const QString& key, const QRectF& v);
    void encode_size(const QString& key, const QSizeF& v);
    void encode_strings(const QString& key, const QStringList& v);
    void encode_numbers(const QString& key, const QList<double>& v);
    void encode_object(const QString& key, const KeyedArchiver& v);
    void encode_objects(const QString& key, const QList<KeyedArchiver>& v);

    const QCborMap& map() const { return map_; }

private:
    QCborMap map_;
};

class KeyedUnarchiver {
public:
    explicit KeyedUnarchiver(QCborMap map = {});

    QString class_name() const;
    bool contains(const QString& key) const;
    bool is_null(const QString& key) const;

    std::optional<qint64> decode_int(const QString& key) const;
    std::optional<double> decode_double(const QString& key) const; // integers too
    std::optional<bool> decode_bool(const QString& key) const;
    std::optional<QString> decode_string(const QString& key) const;
    std::optional<QByteArray> decode_data(const QString& key) const;
    // Only well-formed URLs; the caller decides which schemes it accepts.
    std::optional<QUrl> decode_url(const QString& key) const;
    // Zero when absent, malformed, or when its timescale is not above 0.
    MediaTime decode_time(const QString& key) const;
    std::optional<MediaTimeRange> decode_time_range(const QString& key) const;
    std::optional<QRectF> decode_rect(const QString& key) const;
    std::optional<QSizeF> decode_size(const QString& key) const;
    // An array whose every element is a string; anything else is absent.
    std::optional<QStringList> decode_strings(const QString& key) const;
    std::optional<QList<double>> decode_numbers(const QString& key) const;
    // An object of exactly this class.
    std::optional<KeyedUnarchiver> decode_object(const QString& key, const QString& class_name) const;
    // An array whose every element is an object of exactly this class.
    std::optional<QList<KeyedUnarchiver>> decode_objects(const QString& key, const QString& class_name) const;

private:
    QCborMap map_;
};

namespace keyed_archive {

// The bytes of an archive whose top value is the given object, or array.
QByteArray archived_data(const KeyedArchiver& root);
QByteArray archived_data(const QList<double>& numbers);

// The top object of an archive, when it is an object of the given class. Any
// other bytes give an empty optional and, when asked, the reason.
std::optional<KeyedUnarchiver> unarchive_object(const QByteArray& data, const QString& class_name,
                                                QString* error = nullptr);
// The top value of an archive when it is an array of numbers.
std::optional<QList<double>> unarchive_numbers(const QByteArray& data, QString* error = nullptr);

// Value forms, exposed for the archive's own tests and fuzzing.
QCborValue time_value(const MediaTime& t);
std::optional<MediaTime> time_from(const QCborValue& v);

} // namespace keyed_archive
