// The recognition engines and the raw numbers that every stored form uses.
#pragma once

#include <QString>

#include <cstdint>
#include <optional>

enum class enumIdentification_engine : int {
    apple_Vision = 0, // platform text recognition on video frames
    whisperCPP = 1,   // speech recognition of the audio track
    pp_OCRCPP = 4,    // the PP-OCR library on video frames
};

// The engine of a raw value; none for anything but 0, 1 and 4.
std::optional<enumIdentification_engine> engine_from_raw(int64_t raw);
inline int raw_value(enumIdentification_engine e) { return int(e); }

// Name of the symbol image of the engine's pop-up item ("photo", "waveform.path", "aqi.low").
QString engine_symbol_name(enumIdentification_engine e);
// The engine's localised display name.
QString engine_display_name(enumIdentification_engine e);
