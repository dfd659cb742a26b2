/*
 * The language layer is checked in four ways. Platform language tags and Tesseract codes must map
 * both ways. A folder's .traineddata files must give the installed languages. The tessdata folder
 * must follow TESSDATA_PREFIX in both its folder and parent forms, falling back otherwise. The
 * supported list for this system must be worked out once and kept.
 */
#include "platform/recognition_languages.h"

#include "test_media.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <cstdlib>

TEST(RecognitionLanguages, PlatformAndTesseractCodesMapBothWays)
{
    struct Row {
        const char* platform;
        const char* tesseract;
    } rows[] = {
        {"zh-Hans", "chi_sim"}, {"zh-Hant", "chi_tra"}, {"en-US", "eng"}, {"fr-FR", "fra"}, {"it-IT", "ita"},
        {"de-DE", "deu"},       {"es-ES", "spa"},       {"pt-BR", "por"}, {"ja-JP", "jpn"}, {"ko-KR", "kor"},
        {"ru-RU", "rus"},       {"uk-UA", "ukr"},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(tesseract_language_of(QLatin1String(r.platform)), QLatin1String(r.tesseract));
        EXPECT_EQ(platform_language_of(QLatin1String(r.tesseract)), QLatin1String(r.platform));
    }
    // Unknown input maps to an empty string. This covers a bare "zh" with no script and any
    // unknown text. Tesseract's osd data has no platform language either.
    EXPECT_TRUE(tesseract_language_of(QStringLiteral("zh")).isEmpty());
    EXPECT_TRUE(tesseract_language_of(QStringLiteral("跟模型有关联")).isEmpty());
    EXPECT_TRUE(platform_language_of(QStringLiteral("osd")).isEmpty());
    EXPECT_EQ(known_platform_languages().first(), QStringLiteral("zh-Hans"));
}

TEST(RecognitionLanguages, InstalledAreThoseWithLanguageData)
{
    const QString dir = kivtest::scratch_dir();
    // Only eng, chi_tra and chi_sim should count. osd and xyz map to no platform language, and the
    // .bak name does not end in .traineddata.
    for (const char* name : {"eng.traineddata", "chi_tra.traineddata", "chi_sim.traineddata", "osd.traineddata",
                             "xyz.traineddata", "jpn.traineddata.bak"})
        kivtest::write_file(QLatin1String(name), "data");
    kivtest::write_file("kor.traineddata", ""); // an empty file is no language data
    // The expected list is compared in its exact order.
    EXPECT_EQ(installed_platform_languages(dir), (QStringList{"zh-Hans", "en-US", "zh-Hant"}));
    // A missing folder or an empty path gives an empty list rather than an error.
    EXPECT_TRUE(installed_platform_languages(dir + "/missing").isEmpty());
    EXPECT_TRUE(installed_platform_languages(QString()).isEmpty());
}

TEST(RecognitionLanguages, TessdataFolderFollowsTheEnvironment)
{
    const QString dir = kivtest::scratch_dir();
    QDir().mkpath(dir + "/tessdata");
    QFile f(dir + "/tessdata/eng.traineddata");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("x");
    f.close();

    // qgetenv returns a null array when the variable is unset, which lets the restore below tell
    // unset apart from set-but-empty.
    const QByteArray saved = qgetenv("TESSDATA_PREFIX");
    qputenv("TESSDATA_PREFIX", QFile::encodeName(dir + "/tessdata"));
    EXPECT_EQ(tessdata_folder(), QDir(dir + "/tessdata").absolutePath());
    qputenv("TESSDATA_PREFIX", QFile::encodeName(dir)); // the parent form
    EXPECT_EQ(tessdata_folder(), QDir(dir + "/tessdata").absolutePath());
    // A prefix naming no existing folder is not used; the system folder is returned instead.
    qputenv("TESSDATA_PREFIX", QFile::encodeName(dir + "/nowhere")); // falls back to the system folder
    const QString system = tessdata_folder();
    // The environment is put back before the last check, so later tests see the original
    // TESSDATA_PREFIX.
    if (saved.isNull())
        qunsetenv("TESSDATA_PREFIX");
    else
        qputenv("TESSDATA_PREFIX", saved);
    EXPECT_NE(system, QDir(dir + "/tessdata").absolutePath());
}

TEST(RecognitionLanguages, SupportedListOfThisSystem)
{
    // The set-up installs English and both Chinese language packs.
    const SupportedRecognitionLanguages& s = supported_recognition_languages();
    ASSERT_TRUE(s.error.isEmpty()) << s.error.toStdString();
    ASSERT_FALSE(s.codes.isEmpty());
    EXPECT_EQ(s.codes.first(), QStringLiteral("zh-Hans"));
    EXPECT_TRUE(s.codes.contains(QStringLiteral("en-US")));
    EXPECT_TRUE(s.codes.contains(QStringLiteral("zh-Hant")));
    // A second call returns the same object, so the list is computed once and then reused.
    EXPECT_EQ(&supported_recognition_languages(), &s); // worked out once
}
