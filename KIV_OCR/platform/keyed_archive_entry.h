// One value of an archiver as it was handed over, kept until the archive is
// written.
#pragma once

#include "platform/keyed_archive.h"

#include <memory>
#include <variant>

namespace keyed_archive::detail {

struct Null {};
using Value = std::variant<Null, qint64, double, float, bool, QString, QByteArray, QUrl, MediaTime, MediaTimeRange, QRectF,
                           QSizeF, QStringList, QList<double>, std::shared_ptr<const KeyedArchiver>, QList<KeyedArchiver>,
                           SharedList>;
struct Entry {
    uint32_t key;
    Value value;
};

} // namespace keyed_archive::detail
