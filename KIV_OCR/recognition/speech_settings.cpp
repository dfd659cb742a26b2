/*
 * Each call makes a fresh default QSettings, so reads and writes go to the application's default
 * settings store.
 */
#include "recognition/speech_settings.h"

#include <QSettings>

namespace speech_settings {

QVariant read_default(const QString& key, const QVariant& fallback)
{
    return QSettings().value(key, fallback);
}

void write_default(const QString& key, const QVariant& value)
{
    QSettings().setValue(key, value);
}

} // namespace speech_settings
