// User-defaults keys that the project window keeps: the output folder and the
// review request. The general switches it reads are in settings/settings_keys.h.
#pragma once

namespace general_settings_keys {
inline constexpr const char* output_folder_bookmark = "PermanentFolderBookmark";
inline constexpr const char* review_count = "requestReviewID";
inline constexpr const char* review_version = "lastVersionPromptedForReview";
} // namespace general_settings_keys
