// Languages of the platform text recognition, which Tesseract stands in for:
// the platform's language codes ("zh-Hans", "en-US", ...) mapped to
// Tesseract's ("chi_sim", "eng", ...) and back, and the codes whose Tesseract
// language data is installed.
#pragma once

#include <QString>
#include <QStringList>

// Tesseract's code for a platform code; empty when there is none.
QString tesseract_language_of(const QString& platform_code);
// The platform code for a Tesseract code; empty when there is none.
QString platform_language_of(const QString& tesseract_code);
// Every platform code that has a Tesseract code, "zh-Hans" first and then in
// the platform's order.
QStringList known_platform_languages();

// The folder of Tesseract's language data: TESSDATA_PREFIX (the folder itself
// or its parent), else the folder this system's Tesseract was built for. Empty
// when none holds language data.
QString tessdata_folder();
// The platform codes whose ".traineddata" file is in the folder, in the order
// of known_platform_languages().
QStringList installed_platform_languages(const QString& tessdata_dir);

struct SupportedRecognitionLanguages {
    QStringList codes;
    QString error; // why the list could not be made; empty on success
};
// installed_platform_languages of tessdata_folder(), worked out once per process.
const SupportedRecognitionLanguages& supported_recognition_languages();
