/*
 * Maps stored raw numbers to engines, and each engine to the symbol name and localised label of
 * its pop-up item. engine_from_raw is the only way back from a number to the enum, so unknown
 * numbers never become engines.
 */
#include "enumIdentification_engine.h"

#include <QCoreApplication>

std::optional<enumIdentification_engine> engine_from_raw(int64_t raw)
{
    // Numbers 2 and 3 name no engine here; like any other unlisted value, they give none.
    switch (raw) {
    case 0:
        return enumIdentification_engine::apple_Vision;
    case 1:
        return enumIdentification_engine::whisperCPP;
    case 4:
        return enumIdentification_engine::pp_OCRCPP;
    default:
        return std::nullopt;
    }
}

QString engine_symbol_name(enumIdentification_engine e)
{
    switch (e) {
    case enumIdentification_engine::apple_Vision:
        return QStringLiteral("photo");
    case enumIdentification_engine::whisperCPP:
        return QStringLiteral("waveform.path");
    case enumIdentification_engine::pp_OCRCPP:
        return QStringLiteral("aqi.low");
    }
    // Reached only by a value outside the three enumerators; the caller then gets an empty name.
    return {};
}

QString engine_display_name(enumIdentification_engine e)
{
    switch (e) {
    case enumIdentification_engine::apple_Vision:
        return QCoreApplication::translate("Localizable", "KIVOCR(光学识别)");
    case enumIdentification_engine::whisperCPP:
        return QCoreApplication::translate("Localizable", "Whisper模型(声学识别)");
    case enumIdentification_engine::pp_OCRCPP:
        return QCoreApplication::translate("Localizable", "PaddleOCR")
            + QCoreApplication::translate("Localizable", "(光学识别)");
    }
    return {};
}
