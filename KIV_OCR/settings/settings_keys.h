// User-defaults keys of the settings window, as stored.
#pragma once

namespace settings_keys {
// The general switches (Booleans; an absent key counts as on). Read by the batch run.
inline constexpr const char* AutoSaveOutSrt = "GeneralSettings_AutoSaveOutSrt_keyname";
inline constexpr const char* coverOutSrt = "GeneralSettings_coverOutSrt_keyname";
inline constexpr const char* AutoSaveProject = "GeneralSettings_AutoSaveProject_keyname";
} // namespace settings_keys
