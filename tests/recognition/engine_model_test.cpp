/*
 * Exercises the recognition engine model through its public calls: turning raw integers into
 * engines and names, keeping the list of engines to run, choosing a recognition language for the
 * selected engine, indexing languages, the speech language table, keyed-archive round trips and
 * language display names. Every test builds its own MyIdentification_engine, and
 * model_with_platform_list pins the platform language list so results do not depend on the
 * machine. Crafted archives are built on a KeyedArchiver's own map so that decode sees values laid
 * out as a file would give them. Display names are checked with the model's default locale and
 * with gbLocale set or cleared by hand.
 */
#include "platform/keyed_archive.h"
#include "platform/recognition_languages.h"
#include "recognition/MyIdentification_engine.h"

#include <gtest/gtest.h>

#include <QCborArray>
#include <QCborMap>
#include <QRegularExpression>
#include <QSet>

#include <functional>

namespace {

using E = enumIdentification_engine;

QString captured_stdout_of(const std::function<void()>& fn)
{
    testing::internal::CaptureStdout();
    fn();
    return QString::fromStdString(testing::internal::GetCapturedStdout());
}

// An engine model with a fixed platform list, whatever is installed here.
MyIdentification_engine model_with_platform_list(const QStringList& codes)
{
    // Only vision_obj's list is replaced, so the platform engine's choices are exactly `codes`,
    // while the speech engine keeps its own table.
    MyIdentification_engine m;
    m.vision_obj.all_lang_list = codes;
    return m;
}

} // namespace

TEST(EngineModel, RawValues)
{
    // Raws 0, 1 and 4 are the only engines; the gaps 2 and 3, the next value 5 and negative values
    // down to INT64_MIN must give nullopt rather than a cast enum.
    struct Row {
        int64_t raw;
        std::optional<E> engine;
    } rows[] = {
        {0, E::apple_Vision}, {1, E::whisperCPP}, {4, E::pp_OCRCPP},
        {2, std::nullopt},    {3, std::nullopt},  {5, std::nullopt}, {-1, std::nullopt}, {INT64_MIN, std::nullopt},
    };
    for (const Row& r : rows)
        EXPECT_EQ(engine_from_raw(r.raw), r.engine) << r.raw;
    // raw_value goes the other way, so pp_OCRCPP gives back the 4 that engine_from_raw accepted
    // above.
    EXPECT_EQ(raw_value(E::pp_OCRCPP), 4);
    EXPECT_EQ(engine_symbol_name(E::apple_Vision), QStringLiteral("photo"));
    EXPECT_EQ(engine_symbol_name(E::whisperCPP), QStringLiteral("waveform.path"));
    EXPECT_EQ(engine_symbol_name(E::pp_OCRCPP), QStringLiteral("aqi.low"));
    EXPECT_EQ(engine_display_name(E::pp_OCRCPP), QStringLiteral("PaddleOCR(光学识别)"));
}

TEST(EngineModel, RunnableEnginesKeepFirstAddedOrderWithoutRepeats)
{
    MyIdentification_engine m;
    EXPECT_TRUE(m.engine_ui_list().isEmpty());
    m.add_run_engine(E::apple_Vision);
    m.add_run_engine(E::pp_OCRCPP);
    // Adding an engine already present leaves the list alone, so apple_Vision and pp_OCRCPP keep
    // the places of their first add.
    m.add_run_engine(E::apple_Vision);
    m.add_run_engine(E::whisperCPP);
    m.add_run_engine(E::pp_OCRCPP);
    EXPECT_EQ(m.is_run_Engine_list, (QList<E>{E::apple_Vision, E::pp_OCRCPP, E::whisperCPP}));

    // An audio-only file: one row.
    MyIdentification_engine audio;
    audio.add_run_engine(E::whisperCPP);
    const QList<ShowEngineUI> rows = audio.engine_ui_list();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].name, QStringLiteral("Whisper模型(声学识别)"));
    EXPECT_EQ(rows[0].type, E::whisperCPP);
    EXPECT_EQ(rows[0].iamge, QStringLiteral("waveform.path"));
    // UI rows follow is_run_Engine_list order, so m's row 0 is apple_Vision's name and row 1
    // pp_OCRCPP's.
    EXPECT_EQ(m.engine_ui_list()[0].name, QStringLiteral("KIVOCR(光学识别)"));
    EXPECT_EQ(m.engine_ui_list()[1].name, QStringLiteral("PaddleOCR(光学识别)"));
}

TEST(EngineModel, SetRecognitionLanguageByEngine)
{
    struct Row {
        E engine;
        QString code;
        bool accepted;
        QString stored;
    } rows[] = {
        {E::whisperCPP, QStringLiteral("ja"), true, QStringLiteral("ja")},
        {E::whisperCPP, QStringLiteral("yue"), false, QStringLiteral("en")}, // row 99 is not in the table
        {E::whisperCPP, QStringLiteral("zh-Hans"), false, QStringLiteral("en")},
        {E::pp_OCRCPP, QStringLiteral("zh-Hans"), false, QStringLiteral("跟模型有关联")},
        {E::pp_OCRCPP, QStringLiteral("跟模型有关联"), true, QStringLiteral("跟模型有关联")},
        {E::apple_Vision, QStringLiteral("en-US"), true, QStringLiteral("en-US")},
        {E::apple_Vision, QStringLiteral("en"), false, QStringLiteral("zh-Hans")},
    };
    // Each row starts from a fresh model whose platform list is zh-Hans, en-US, ja-JP; a rejected
    // code leaves the engine's fallback: en for the speech engine, the model-bound code for
    // PP-OCR, and the first platform code, zh-Hans, for apple_Vision.
    for (const Row& r : rows) {
        MyIdentification_engine m = model_with_platform_list({"zh-Hans", "en-US", "ja-JP"});
        m.selected_engine = r.engine;
        EXPECT_EQ(m.set_recognitionLanguage(r.code), r.accepted) << r.code.toStdString();
        EXPECT_EQ(m.selected_recognitionLanguages, r.stored) << r.code.toStdString();
    }
    // No platform languages at all: nothing to fall back to.
    MyIdentification_engine none = model_with_platform_list({});
    // With an empty platform list there is no first code, so a rejected code leaves the selection
    // empty.
    EXPECT_FALSE(none.set_recognitionLanguage(QStringLiteral("zh-Hans")));
    EXPECT_TRUE(none.selected_recognitionLanguages.isEmpty());
}

TEST(EngineModel, LanguageAtIndexAndIndexOfLanguage)
{
    const QStringList codes{"zh-Hans", "en-US", "ja-JP"};
    MyIdentification_engine m = model_with_platform_list(codes);
    const int64_t n = codes.size();
    // Indices from n = 3 upward, and all negatives, are out of range and give the literal "erorr"
    // instead of a language.
    for (int64_t i : {n, n + 1, int64_t(-1), INT64_MIN, INT64_MAX})
        EXPECT_EQ(m.recognitionLanguage_at(i), QStringLiteral("erorr")) << i;
    EXPECT_EQ(m.recognitionLanguage_at(n - 1), QStringLiteral("ja-JP"));
    m.selected_recognitionLanguages = QStringLiteral("ja-JP");
    EXPECT_EQ(m.selected_language_index(), 2);
    m.selected_recognitionLanguages = QStringLiteral("xx");
    // A selected code that is not in the list maps to index 0, not to -1.
    EXPECT_EQ(m.selected_language_index(), 0);

    m.selected_engine = E::pp_OCRCPP;
    // PP-OCR offers a single language, so only index 0 is valid.
    EXPECT_EQ(m.recognitionLanguage_at(0), QStringLiteral("跟模型有关联"));
    EXPECT_EQ(m.recognitionLanguage_at(1), QStringLiteral("erorr"));

    m.selected_engine = E::whisperCPP;
    // Index 98 is the last speech row; 99 gives an empty string and a log line on stdout instead
    // of "erorr", hence the capture.
    EXPECT_EQ(m.recognitionLanguage_at(98), QStringLiteral("su"));
    QString missing = QStringLiteral("<unset>");
    const QString log = captured_stdout_of([&] { missing = m.recognitionLanguage_at(99); });
    EXPECT_TRUE(missing.isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("错误 获取语言关键名称没有找到")));
    m.selected_recognitionLanguages = QStringLiteral("zh");
    // The speech engine indexes its own table, where zh has ID 1, not the platform list.
    EXPECT_EQ(m.selected_language_index(), 1);
    m.selected_recognitionLanguages = QStringLiteral("klingon");
    EXPECT_EQ(m.selected_language_index(), 0);
}

TEST(EngineModel, SpeechLanguageTable)
{
    const QList<whisperLang>& table = whisper_lang_table();
    // IDs must equal row positions and keys must be distinct, since lookups go both from ID to key
    // and from key to ID.
    ASSERT_EQ(table.size(), 99);
    QSet<QString> keys;
    for (qsizetype i = 0; i < table.size(); ++i) {
        EXPECT_EQ(table[i].ID, i);
        keys.insert(table[i].key_name);
    }
    EXPECT_EQ(keys.size(), 99);
    struct Row {
        int id;
        const char* key;
        const char* name;
    } rows[] = {{0, "en", "english"},   {1, "zh", "chinese"},    {2, "de", "german"},    {7, "ja", "japanese"},
                {80, "ht", "haitian creole"}, {93, "haw", "hawaiian"}, {97, "jw", "javanese"}, {98, "su", "sundanese"}};
    for (const Row& r : rows) {
        EXPECT_EQ(table[r.id].key_name, QLatin1String(r.key));
        EXPECT_EQ(table[r.id].show_name, QLatin1String(r.name));
    }
    MyWhisperUtils w;
    EXPECT_EQ(w.lang_key_list().size(), 99);
    EXPECT_EQ(w.lang_key_list().first(), QStringLiteral("en"));
    EXPECT_EQ(w.ID_for_key_name(QStringLiteral("haw")), 93);
    // An unknown key gives 0, the same ID as en, so a miss cannot be told apart from English.
    EXPECT_EQ(w.ID_for_key_name(QStringLiteral("nope")), 0);
    EXPECT_EQ(w.key_name_for_ID(97), QStringLiteral("jw"));
}

TEST(EngineModel, KeyedCodingRoundTripsAndDefaultsCraftedValues)
{
    MyIdentification_engine m;
    m.selected_engine = E::whisperCPP;
    m.selected_recognitionLanguages = QStringLiteral("ja");
    m.add_run_engine(E::apple_Vision);
    m.add_run_engine(E::pp_OCRCPP);
    m.add_run_engine(E::whisperCPP);
    // Full round trip: encode, serialise to bytes, read back under the class name, then decode.
    const auto data = keyed_archive::archived_data(m.encode());
    const auto top = keyed_archive::unarchive_object(data, MyIdentification_engine::kClassName);
    ASSERT_TRUE(top);
    const MyIdentification_engine back = MyIdentification_engine::decode(*top);
    EXPECT_EQ(back.selected_engine, E::whisperCPP);
    EXPECT_EQ(back.selected_recognitionLanguages, QStringLiteral("ja"));
    EXPECT_EQ(back.is_run_Engine_list, m.is_run_Engine_list);
    // The decoded model still carries the full 99-row speech list.
    EXPECT_EQ(back.whisper_obj.all_lang_list.size(), 99);
    // Read back, codes are shown untranslated.
    EXPECT_FALSE(back.gbLocale);
    EXPECT_EQ(back.display_name_of_language(QStringLiteral("zh-Hans")), QStringLiteral("zh-Hans"));

    // Crafted rows: a missing or unknown engine (7) falls back to apple_Vision, a value of the
    // wrong type is ignored, and the run list keeps only whole known raws in first-seen order, so
    // {4, 2, 4, 1.5, 0, -1, 1e300} gives pp_OCRCPP then apple_Vision.
    struct Row {
        const char* name;
        QCborMap values;
        E engine;
        QString language;
        QList<E> engines;
    } rows[] = {
        {"nothing", {}, E::apple_Vision, QString(), {}},
        {"engine 7", {{QStringLiteral("selected_engine"), 7}}, E::apple_Vision, QString(), {}},
        {"engine 4", {{QStringLiteral("selected_engine"), 4}}, E::pp_OCRCPP, QString(), {}},
        {"mistyped values",
         {{QStringLiteral("selected_engine"), QStringLiteral("1")},
          {QStringLiteral("selected_recognitionLanguages"), 12},
          {QStringLiteral("is_run_Engine_list"), QStringLiteral("0,1")}},
         E::apple_Vision, QString(), {}},
        {"unknown, repeated and fractional engines",
         {{QStringLiteral("is_run_Engine_list"), QCborArray{4, 2, 4, 1.5, 0, -1, 1e300}}},
         E::apple_Vision, QString(), {E::pp_OCRCPP, E::apple_Vision}},
    };
    for (const Row& r : rows) {
        // Built through the archive itself so that the values are read as a file would give them.
        KeyedArchiver coder(MyIdentification_engine::kClassName);
        // Starting from coder.map() keeps the entries the archiver writes itself, so
        // KeyedUnarchiver accepts the map and only the row's keys are added.
        const QCborMap crafted = [&] {
            QCborMap map = coder.map();
            for (auto it = r.values.constBegin(); it != r.values.constEnd(); ++it)
                map.insert(it.key(), it.value());
            return map;
        }();
        const MyIdentification_engine d = MyIdentification_engine::decode(KeyedUnarchiver(crafted));
        EXPECT_EQ(d.selected_engine, r.engine) << r.name;
        EXPECT_EQ(d.selected_recognitionLanguages, r.language) << r.name;
        EXPECT_EQ(d.is_run_Engine_list, r.engines) << r.name;
    }
}

TEST(EngineModel, LanguagesAreNamedInTheProgramsLanguage)
{
    // A default model must name languages in Chinese whatever locale the system has.
    const MyIdentification_engine m; // whatever the system's locale
    const struct {
        const char* code;
        const char* name;
    } rows[] = {
        {"zh-Hans", "中文（简体）"}, {"zh-Hant", "中文（繁体）"}, {"en-US", "英语"}, {"ja-JP", "日语"},
        {"vi-VT", "越南语"},         {"en", "英语"},             {"ja", "日语"},     {"haw", "夏威夷语"},
        {"jw", "爪哇语"},            {"su", "巽他语"},           {"跟模型有关联", "跟模型有关联"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(m.display_name_of_language(QString::fromUtf8(row.code)), QString::fromUtf8(row.name)) << row.code;
    // Every code the menus offer has a name of its own.
    QStringList codes = known_platform_languages();
    // The codes under test are every platform language plus every speech key, the full set the
    // menus can offer.
    for (const whisperLang& l : m.whisper_obj.all_lang_list)
        codes.append(l.key_name);
    QSet<QString> names;
    for (const QString& code : codes) {
        const QString name = m.display_name_of_language(code);
        // A name equal to its code, or containing Latin letters, means no translated name was
        // found.
        EXPECT_NE(name, code);
        EXPECT_FALSE(name.contains(QRegularExpression("[A-Za-z]"))) << code.toStdString() << " " << name.toStdString();
        names.insert(name);
    }
    EXPECT_EQ(names.size(), m.whisper_obj.all_lang_list.size() + 2); // and the two Chinese scripts; en-US is en
}

TEST(EngineModel, LanguageDisplayNames)
{
    MyIdentification_engine m;
    // With no locale set, codes come back unchanged.
    m.gbLocale.reset();
    EXPECT_EQ(m.display_name_of_language(QStringLiteral("en")), QStringLiteral("en"));
    // An English locale gives English names; jw has no locale of its own, so it is returned
    // unchanged.
    m.gbLocale = QLocale(QLocale::English);
    EXPECT_EQ(m.display_name_of_language(QStringLiteral("ja")), QStringLiteral("Japanese"));
    EXPECT_EQ(m.display_name_of_language(QStringLiteral("jw")), QStringLiteral("jw")); // no locale of that code
    EXPECT_EQ(m.display_name_of_language(QStringLiteral("跟模型有关联")), QStringLiteral("跟模型有关联"));
}
