// User-defaults keys of the speech path and the one place that reads them.
#pragma once

#include <QString>
#include <QVariant>

namespace speech_settings {

// Relative path, inside the models folder, of the model file to load.
inline constexpr char kModelNameKey[] = "setting_whispercpp_model_name";
// Language that an audio-only file starts with.
inline constexpr char kLanguageKey[] = "setting_whispercpp_language_keyname";
// Base address the model files are downloaded from (file name appended).
inline constexpr char kModelHostKey[] = "setting_whispercpp_model_host";
inline constexpr char kDefaultModelHost[] = "https://huggingface.co/ggerganov/whisper.cpp/resolve/main/";

// The user-defaults value under `key`, or `fallback` when absent.
QVariant read_default(const QString& key, const QVariant& fallback = {});
void write_default(const QString& key, const QVariant& value);

} // namespace speech_settings
