// User-defaults keys of the general settings that the project window reads,
// and of the output folder and the review request it keeps.
#pragma once

namespace general_settings_keys {
inline constexpr const char* auto_save_out_srt = "GeneralSettings_AutoSaveOutSrt_keyname";
inline constexpr const char* cover_out_srt = "GeneralSettings_coverOutSrt_keyname";
inline constexpr const char* auto_save_project = "GeneralSettings_AutoSaveProject_keyname";
inline constexpr const char* output_folder_bookmark = "PermanentFolderBookmark";
inline constexpr const char* review_count = "requestReviewID";
inline constexpr const char* review_version = "lastVersionPromptedForReview";
} // namespace general_settings_keys
