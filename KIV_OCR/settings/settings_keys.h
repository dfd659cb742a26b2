// User-defaults keys of the settings window, as stored.
#pragma once

namespace settings_keys {
// The general switches (Booleans; an absent key counts as on). Read by the batch run.
inline constexpr const char* AutoSaveOutSrt = "GeneralSettings_AutoSaveOutSrt_keyname";
inline constexpr const char* coverOutSrt = "GeneralSettings_coverOutSrt_keyname";
inline constexpr const char* AutoSaveProject = "GeneralSettings_AutoSaveProject_keyname";

// Address of the maker's web site that holds the help pages (a setting so that
// it can be moved without a new build).
inline constexpr const char* help_site = "setting_help_site";
inline constexpr const char* help_site_default = "https://kivocr.app";
} // namespace settings_keys
