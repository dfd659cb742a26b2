/*
 * Reads and writes key–value settings through QSettings, over either the user's native settings or
 * an INI file chosen by use_file. Every call opens its own store object. Each writer syncs before
 * returning, so the next call's new store sees the change. The typed getters read through value()
 * and give none when the stored type differs.
 */
#include "platform/user_defaults.h"

#include <QMutex>
#include <QSettings>

#include <memory>

namespace {

QMutex g_mutex;
QString g_file; // empty: the user's native settings

// QSettings is reentrant, not shared: each call makes its own over the same store.
std::unique_ptr<QSettings> open_store()
{
    // The lock guards only the read of g_file; the returned store is used after the lock is
    // released.
    QMutexLocker lock(&g_mutex);
    if (!g_file.isEmpty())
        return std::make_unique<QSettings>(g_file, QSettings::IniFormat);
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                       QStringLiteral("KIV_OCR"), QStringLiteral("KIV_OCR"));
}

} // namespace

namespace user_defaults {

bool contains(const QString& key) { return open_store()->contains(key); }
QVariant value(const QString& key) { return open_store()->value(key); }

void set_value(const QString& key, const QVariant& value)
{
    auto s = open_store();
    s->setValue(key, value);
    s->sync();
}

void remove(const QString& key)
{
    auto s = open_store();
    s->remove(key);
    s->sync();
}

bool bool_switch(const QString& key)
{
    const QVariant v = value(key);
    // An absent key gives an invalid QVariant, so the switch reads as on; only a stored false-like
    // value turns it off.
    return v.isValid() ? v.toBool() : true;
}

std::optional<QString> string_for(const QString& key)
{
    const QVariant v = value(key);
    if (v.typeId() == QMetaType::QString)
        return v.toString();
    return std::nullopt;
}

std::optional<QStringList> string_list_for(const QString& key)
{
    const QVariant v = value(key);
    if (v.typeId() == QMetaType::QStringList)
        return v.toStringList();
    // A list read back may come as a QVariantList; it counts only when every element is a string,
    // so a list holding one number gives none.
    if (v.typeId() == QMetaType::QVariantList) {
        QStringList out;
        for (const QVariant& e : v.toList()) {
            if (e.typeId() != QMetaType::QString)
                return std::nullopt;
            out.append(e.toString());
        }
        return out;
    }
    return std::nullopt;
}

std::optional<QByteArray> data_for(const QString& key)
{
    const QVariant v = value(key);
    if (v.typeId() == QMetaType::QByteArray)
        return v.toByteArray();
    return std::nullopt;
}

std::optional<qint64> integer_for(const QString& key)
{
    const QVariant v = value(key);
    bool ok = false;
    const qint64 n = v.toLongLong(&ok);
    // A stored "12" converts and is returned; "abc" fails the conversion and gives none.
    if (v.isValid() && ok)
        return n;
    return std::nullopt;
}

void use_file(const QString& path)
{
    QMutexLocker lock(&g_mutex);
    g_file = path;
}

} // namespace user_defaults
