/*
 * Describes the platform text engine: the constructor sets the translated name and at once fills
 * the language codes from the platform query.
 */
#include "MyVisionUtils.h"

#include "platform/recognition_languages.h"
#include "platform/stdout_log.h"

#include <QCoreApplication>

MyVisionUtils::MyVisionUtils()
    : name(QCoreApplication::translate("Localizable", "KIVOCR(光学识别)"))
{
    load_lang_list();
}

void MyVisionUtils::load_lang_list()
{
    const SupportedRecognitionLanguages& supported = supported_recognition_languages();
    if (!supported.error.isEmpty()) {
        log_line(QStringLiteral("Unexpected error: ") + supported.error + QLatin1Char('.'));
        // A failed query clears any earlier list instead of keeping stale codes.
        all_lang_list.clear();
        return;
    }
    all_lang_list = supported.codes;
}
