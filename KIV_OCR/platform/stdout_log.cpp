/*
 * Writes each diagnostic line to standard output in one locked write and flush, so concurrent
 * callers never interleave.
 */
#include "stdout_log.h"

#include <QByteArray>
#include <QMutex>
#include <QString>

#include <cstdio>

void log_line(const QString& text)
{
    static QMutex mutex; // keeps lines from several queues whole
    QByteArray bytes = text.toUtf8();
    bytes.append('\n');
    // Encoding happens before the lock, so only the write and flush are serialised.
    const QMutexLocker lock(&mutex);
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}
