// User-defaults keys of subtitle recognition, as stored.
#pragma once

namespace recognition_keys {
inline constexpr const char* whisper_model_name = "setting_whispercpp_model_name";
inline constexpr const char* whisper_language = "setting_whispercpp_language_keyname";
inline constexpr const char* ppocr_model_name = "setting_ppocr_model_name";
// The value of ppocr_model_name that names the built-in model (absent or empty means the same).
inline constexpr const char* ppocr_builtin_model = "ppocr_Comes_default_Special_markingsnebbit";
} // namespace recognition_keys
