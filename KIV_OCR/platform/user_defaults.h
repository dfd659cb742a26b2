// The user-defaults store: settings under the program's fixed keys, kept by
// QSettings. A Boolean switch whose key is absent counts as on.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

namespace user_defaults {

bool contains(const QString& key);
QVariant value(const QString& key);
void set_value(const QString& key, const QVariant& value);
void remove(const QString& key);

// Absent counts as on; a stored value that is not a Boolean is read as QVariant does.
bool bool_switch(const QString& key);
// The string under the key, or none when absent or not a string.
std::optional<QString> string_for(const QString& key);
std::optional<QStringList> string_list_for(const QString& key);
std::optional<QByteArray> data_for(const QString& key);
std::optional<qint64> integer_for(const QString& key);

// Keeps the store in the given file (INI form) instead of the user's settings:
// used by tests and benchmarks so they never touch a real user's settings.
void use_file(const QString& path);

} // namespace user_defaults
