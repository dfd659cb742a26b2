// Any bytes given to the SRT reader give a list of cues or a reason, never a
// crash or a hang; every cue it reads has finite, non-negative times and text.
#include "recognition/srt_reader.h"

#include <QByteArray>
#include <QString>

#include <cmath>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString text = QString::fromUtf8(bytes); // invalid bytes become U+FFFD
    const Subtitles subtitles = Subtitles::from_text(text);
    if (!subtitles.titles)
        std::abort();
    for (const Title& t : *subtitles.titles) {
        if (!t.texts || t.texts->size() != 1 || t.texts->first().isEmpty())
            std::abort();
        if (!t.start || !t.end || !std::isfinite(*t.start) || !std::isfinite(*t.end) || *t.start < 0 || *t.end < 0)
            std::abort();
        if (!t.index || *t.index < -1)
            std::abort();
    }
    // The times import as valid media times.
    for (const Title& t : *subtitles.titles)
        if (!MediaTime::from_seconds(*t.start, 600).is_numeric() || !MediaTime::from_seconds(*t.end, 600).is_numeric())
            std::abort();
    return 0;
}
