// The engine-and-language choice of a job, a tool panel or the speech pane:
// the selected engine, ONE selected language code (the plural name is kept),
// the engines the media allows and each engine's language list.
#pragma once

#include "recognition/MyPPOCRUtils.h"
#include "recognition/MyVisionUtils.h"
#include "recognition/MyWhisperUtils.h"
#include "recognition/ShowEngineUI.h"
#include "recognition/enumIdentification_engine.h"

#include <QList>
#include <QLocale>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

class KeyedArchiver;
class KeyedUnarchiver;

class MyIdentification_engine {
public:
    // Builds the three engine descriptions (the platform list is asked for
    // here) and takes the display locale: the program's language, Chinese,
    // overridden by the first entry of the user-defaults list "AppleLanguages".
    MyIdentification_engine();

    // Appends the engine unless one with the same raw value is there.
    void add_run_engine(enumIdentification_engine engine);
    // One row per runnable engine, in list order.
    QList<ShowEngineUI> engine_ui_list() const;
    // Stores the code when the selected engine's list holds it and returns
    // true; otherwise stores the engine's default ("en" for speech, the first
    // entry for the others; empty when that list is empty) and returns false.
    bool set_recognitionLanguage(const QString& code);
    // The code at a position of the selected engine's list; "erorr" outside
    // the list (speech: the key of that ID, empty when no row has it).
    QString recognitionLanguage_at(int64_t index) const;
    // Position of the selected code in the selected engine's list; 0 when absent.
    int64_t selected_language_index() const;
    // How a language code is shown: its name in the display locale's language
    // (Chinese, else English), or the code itself when there is no display
    // locale or no name for it.
    QString display_name_of_language(const QString& code) const;

    // Keyed coding: "selected_engine" (raw value), "selected_recognitionLanguages"
    // (text), "is_run_Engine_list" (raw values). Reading defaults each missing or
    // mistyped value (apple_Vision, empty text, empty list), skips unknown or
    // repeated engines, and leaves gbLocale empty.
    static constexpr const char* kClassName = "KIV_OCR.MyIdentification_engine";
    KeyedArchiver encode() const;
    static MyIdentification_engine decode(const KeyedUnarchiver& coder);

    enumIdentification_engine selected_engine = enumIdentification_engine::apple_Vision;
    QString selected_recognitionLanguages;
    MyVisionUtils vision_obj;
    MyWhisperUtils whisper_obj;
    MyPPOCRUtils pp_ocr_obj;
    QList<enumIdentification_engine> is_run_Engine_list;
    std::optional<QLocale> gbLocale;
};
