// The platform text recognition: one request reads the lines of text in an
// image, in reading order (top to bottom, left to right), with the languages it
// is given. Written on Tesseract; each thread keeps one engine per language set,
// made on first use and reused, so a request is cheap to make and perform.
#pragma once

#include <QList>
#include <QRect>
#include <QString>
#include <QStringList>

class QImage;

enum class TextRecognitionLevel {
    accurate = 0,
    fast = 1, // smaller working scale: quicker, less exact on small text
};

// One recognised line: its top candidate, with confidence (0..1) and where it
// lies in the image.
struct RecognizedTextObservation {
    QString text;
    float confidence = 0;
    QRect box;
};

// The outcome of performing a request: done (possibly with no lines) or failed
// with a reason.
struct TextRecognitionResult {
    bool ok = false;
    QString reason;                              // why it failed; empty when ok
    QList<RecognizedTextObservation> observations; // reading order
    QStringList lines() const;                   // the observations' texts
};

class TextRecognitionRequest {
public:
    // Platform language codes in order of preference ("zh-Hans", "en-US").
    // Codes without installed language data are skipped; none left reads English.
    // Chinese, Japanese and Korean also read English, as the platform does.
    QStringList recognitionLanguages;
    TextRecognitionLevel recognitionLevel = TextRecognitionLevel::accurate;
    // Isolate subtitle text before reading (outlined, plain, shadowed, boxed;
    // any colour), trying each look and keeping the surest reading; false
    // reads the picture as it is.
    bool subtitle_text = true;

    // Reads the image synchronously on the calling thread. Any QImage format;
    // Format_ARGB32 / Format_RGB32 (BGRA frames) and Format_Grayscale8 are read
    // without conversion. A null image fails.
    TextRecognitionResult perform(const QImage& image) const;

    // The engine's language set for recognitionLanguages: "chi_sim+eng" for
    // {"zh-Hans"}, "fra+deu" for {"fr-FR", "de-DE"}.
    QString engine_languages() const;

    // Engines made so far in this process (each costs ~150 ms); for tests.
    static int engines_created();
};
