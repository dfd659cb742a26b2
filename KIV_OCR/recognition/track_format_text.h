// Texts of a track's four-character codes, for a task's media information.
#pragma once

#include "platform/media_asset.h"

#include <QString>

#include <cstdint>

// A four-character code as text: its bytes from the most significant to the
// least, up to the first zero byte, decoded as UTF-8 (invalid bytes replaced),
// with spaces and tabs trimmed at both ends ('aac ' gives "aac").
QString four_char_code_text(uint32_t code);

// The track's format codes as texts joined with ","; empty without any.
QString track_format_text(const MediaTrack& track);
