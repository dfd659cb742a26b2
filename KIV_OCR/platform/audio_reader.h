// Decodes the audio of a media file into one mono stream of 16 kHz signed
// 16-bit samples: every audio track is decoded, resampled and mixed (summed,
// limited to the 16-bit range). Times are measured from the container's start.
#pragma once

#include "platform/media_time.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <optional>

namespace audio_reader {

inline constexpr int kSampleRate = 16000;

struct PcmReadResult {
    bool ok = false;
    QString error;       // why nothing could be read (empty when ok)
    qint64 samples = 0;  // samples appended to the output
    // Set when the audio stopped short of where it should have gone (the
    // range's end, or the end the container states for the audio when that
    // comes first): what happened and where. The samples read are kept.
    QString ended_early;
};

// Appends the samples (little-endian int16) within `range` to `out`; without a
// range, the whole audio. The first kept sample is the one at the range start;
// a range past the end of the audio appends nothing and still succeeds. Fails
// for a file that cannot be opened or that has no audio track. A damaged packet
// is skipped; data that cannot be read on ends the read with what was decoded
// so far, as does a file cut short (both reported in ended_early). Setting
// *cancel (when given) stops an open or a read that blocks in the file.
PcmReadResult read_pcm16_mono(const QString& path, const std::optional<MediaTimeRange>& range, QByteArray& out,
                              const std::atomic<bool>* cancel = nullptr);

} // namespace audio_reader
