// Why a media file cannot be shown or played, for the user in the program's
// language: missing, unreadable, or without a picture and sound.
#pragma once

#include <QString>

#include <memory>

class MediaAsset;

// The message, naming the file; the technical reason (FFmpeg's, in English)
// is not part of it.
QString media_failure_text(const std::shared_ptr<const MediaAsset>& asset);
