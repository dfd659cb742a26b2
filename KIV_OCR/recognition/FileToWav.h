// The audio of a media file as PCM data for the speech recogniser: a 44-byte
// header area (placeholder bytes nothing reads), then mono 16 kHz signed 16-bit
// little-endian samples in time order.
#pragma once

#include "platform/media_time.h"

#include <QByteArray>
#include <QUrl>

#include <atomic>
#include <optional>
#include <vector>

class MediaAsset;

class FileToWav {
public:
    static constexpr int kHeaderBytes = 44;
    static constexpr int kSampleRate = 16000;

    // All audio tracks mixed to one channel within `range` (the whole audio
    // without one); the first sample is at the range start. Absent when the file
    // cannot be read or has no audio track. A range with no audio in it (empty,
    // or past the end) gives the header area alone. Audio that stops short (a
    // file cut short or unreadable midway) gives what was read, and *ended_early
    // (when given) says what happened and where; it is emptied otherwise.
    // Only a regular file is read; setting *cancel stops the read at once.
    static std::optional<QByteArray> extract_pcm_data(const QUrl& url, const std::optional<MediaTimeRange>& range,
                                                      QString* ended_early = nullptr,
                                                      const std::atomic<bool>* cancel = nullptr);
    static std::optional<QByteArray> extract_pcm_data(const MediaAsset& asset, const std::optional<MediaTimeRange>& range,
                                                      QString* ended_early = nullptr,
                                                      const std::atomic<bool>* cancel = nullptr);
};

// The samples of PCM data as floats: each sample / 32767, limited to -1..1.
// The header area is skipped; a trailing odd byte is ignored.
std::vector<float> load_wav_samples(const QByteArray& data);
