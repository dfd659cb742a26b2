// User-defaults keys of subtitle recognition, as stored.
#pragma once

namespace recognition_keys {
inline constexpr const char* whisper_model_name = "setting_whispercpp_model_name";
inline constexpr const char* whisper_language = "setting_whispercpp_language_keyname";
// Base address the speech model files are downloaded from (the file name is appended).
inline constexpr const char* whisper_model_host = "setting_whispercpp_model_host";
inline constexpr const char* whisper_model_host_default = "https://huggingface.co/ggerganov/whisper.cpp/resolve/main/";
inline constexpr const char* ppocr_model_name = "setting_ppocr_model_name";
// The value of ppocr_model_name that names the built-in model (absent or empty means the same).
inline constexpr const char* ppocr_builtin_model = "ppocr_Comes_default_Special_markingsnebbit";
} // namespace recognition_keys
