/*
 * Maps the platform's language codes to Tesseract's and back through one table, finds the folder
 * holding Tesseract's language data, and lists the table's languages whose data file is there.
 * supported_recognition_languages() chains tessdata_folder() and installed_platform_languages()
 * once and caches the codes or the error for the process.
 */
#include "recognition_languages.h"

#include <QDir>
#include <QFileInfo>

#include <iterator>

namespace {

struct LanguagePair {
    const char* platform;
    const char* tesseract;
};

// The platform recogniser's codes in its order, with the app's default first.
constexpr LanguagePair kLanguages[] = {
    {"zh-Hans", "chi_sim"}, {"en-US", "eng"}, {"fr-FR", "fra"}, {"it-IT", "ita"},   {"de-DE", "deu"},
    {"es-ES", "spa"},       {"pt-BR", "por"}, {"zh-Hant", "chi_tra"}, {"ko-KR", "kor"}, {"ja-JP", "jpn"},
    {"ru-RU", "rus"},       {"uk-UA", "ukr"}, {"th-TH", "tha"},   {"vi-VT", "vie"},   {"ar-SA", "ara"},
};

// An empty string is rejected first, since QDir would read it as the current folder; any one
// readable ".traineddata" file, known to the table or not, is enough.
bool holds_language_data(const QString& dir)
{
    return !dir.isEmpty()
        && !QDir(dir).entryList({QStringLiteral("*.traineddata")}, QDir::Files | QDir::Readable).isEmpty();
}

} // namespace

QString tesseract_language_of(const QString& platform_code)
{
    // A linear, case-sensitive scan that returns the first match, so "en-us" gives an empty
    // string.
    for (const LanguagePair& p : kLanguages)
        if (platform_code == QLatin1String(p.platform))
            return QString::fromLatin1(p.tesseract);
    return {};
}

QString platform_language_of(const QString& tesseract_code)
{
    for (const LanguagePair& p : kLanguages)
        if (tesseract_code == QLatin1String(p.tesseract))
            return QString::fromLatin1(p.platform);
    return {};
}

QStringList known_platform_languages()
{
    QStringList codes;
    for (const LanguagePair& p : kLanguages)
        codes.append(QString::fromLatin1(p.platform));
    return codes;
}

// Tried in order: TESSDATA_PREFIX itself, then its "tessdata" subfolder, then each built-in folder
// as written, not made absolute.
QString tessdata_folder()
{
    const QString prefix = qEnvironmentVariable("TESSDATA_PREFIX");
    if (!prefix.isEmpty()) {
        if (holds_language_data(prefix))
            return QDir(prefix).absolutePath();
        const QString sub = QDir(prefix).filePath(QStringLiteral("tessdata"));
        if (holds_language_data(sub))
            return QDir(sub).absolutePath();
    }
    const QStringList built_for = QString::fromUtf8(KIV_TESSDATA_DIRS).split(QLatin1Char('|'), Qt::SkipEmptyParts);
    for (const QString& dir : built_for)
        if (holds_language_data(dir))
            return dir;
    return {};
}

QStringList installed_platform_languages(const QString& tessdata_dir)
{
    QStringList codes;
    if (tessdata_dir.isEmpty())
        return codes;
    const QDir dir(tessdata_dir);
    for (const LanguagePair& p : kLanguages) {
        const QFileInfo file(dir.filePath(QString::fromLatin1(p.tesseract) + QStringLiteral(".traineddata")));
        // Empty files are skipped here though holds_language_data accepts them, so a found folder
        // can still give no codes.
        if (file.isFile() && file.isReadable() && file.size() > 0)
            codes.append(QString::fromLatin1(p.platform));
    }
    return codes;
}

const SupportedRecognitionLanguages& supported_recognition_languages()
{
    // A function-local static is built once, on first call; later changes to TESSDATA_PREFIX are
    // not seen.
    static const SupportedRecognitionLanguages result = [] {
        SupportedRecognitionLanguages r;
        const QString dir = tessdata_folder();
        if (dir.isEmpty())
            r.error = QStringLiteral("no Tesseract language data found (TESSDATA_PREFIX or the system tessdata folder)");
        else
            r.codes = installed_platform_languages(dir);
        return r;
    }();
    return result;
}
