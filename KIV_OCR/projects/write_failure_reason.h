// Why a text file could not be written, in words for the user: what is wrong
// with the place (no folder, a folder of that name, no permission, a full
// disk), else the system's own message.
#pragma once

#include <QString>

// `path`: the file that was to be written; `bytes`: its size; `system_error`:
// the writer's message (used when nothing better is found).
QString write_failure_reason(const QString& path, qint64 bytes, const QString& system_error);
