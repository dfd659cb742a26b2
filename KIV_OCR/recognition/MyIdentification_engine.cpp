/*
 * Keeps one engine-and-language choice in step with three engine descriptions. The selected engine
 * decides which list the language calls consult: speech is looked up by key and ID in the whisper
 * table, the others by list position. Display names use the locale picked in the constructor.
 * Keyed coding saves the selection and runnable engines; decoding starts from a freshly built
 * object, so engine descriptions are rebuilt rather than read.
 */
#include "MyIdentification_engine.h"

#include "platform/keyed_archive.h"
#include "platform/user_defaults.h"
#include "recognition/language_names.h"

#include <algorithm>

namespace {

// Gives a locale only when Qt maps the code to a real language; empty text, the C locale or no
// particular language give nothing, so callers fall back to the raw code.
std::optional<QLocale> locale_of(const QString& code)
{
    if (code.isEmpty())
        return std::nullopt;
    const QLocale l(code);
    if (l.language() == QLocale::C || l.language() == QLocale::AnyLanguage)
        return std::nullopt;
    return l;
}

} // namespace

MyIdentification_engine::MyIdentification_engine()
{
    // The program speaks Chinese whatever the system's locale: language names
    // are shown in it unless the user's preferred languages say otherwise.
    gbLocale = QLocale(QLocale::Chinese, QLocale::SimplifiedChineseScript);
    // Only the first preferred language counts; a missing or empty list, or an unrecognised first
    // code, keeps Chinese.
    const std::optional<QStringList> preferred = user_defaults::string_list_for(QStringLiteral("AppleLanguages"));
    if (preferred && !preferred->isEmpty())
        if (std::optional<QLocale> l = locale_of(preferred->first()))
            gbLocale = l;
}

void MyIdentification_engine::add_run_engine(enumIdentification_engine engine)
{
    // Keeps the list free of repeats, which decode relies on when an archive names an engine
    // twice.
    if (!is_run_Engine_list.contains(engine))
        is_run_Engine_list.append(engine);
}

QList<ShowEngineUI> MyIdentification_engine::engine_ui_list() const
{
    QList<ShowEngineUI> rows;
    for (enumIdentification_engine e : is_run_Engine_list) {
        QString name;
        switch (e) {
        case enumIdentification_engine::apple_Vision:
            name = vision_obj.name;
            break;
        case enumIdentification_engine::whisperCPP:
            name = whisper_obj.name;
            break;
        case enumIdentification_engine::pp_OCRCPP:
            name = pp_ocr_obj.name;
            break;
        }
        rows.append({name, e, engine_symbol_name(e)});
    }
    return rows;
}

bool MyIdentification_engine::set_recognitionLanguage(const QString& code)
{
    // On a miss the selection is still overwritten with the engine's default, so the stored code
    // belongs to the current engine's list unless that list is empty.
    switch (selected_engine) {
    case enumIdentification_engine::apple_Vision:
        if (vision_obj.all_lang_list.contains(code)) {
            selected_recognitionLanguages = code;
            return true;
        }
        selected_recognitionLanguages = vision_obj.all_lang_list.value(0);
        return false;
    case enumIdentification_engine::whisperCPP:
        for (const whisperLang& l : whisper_obj.all_lang_list)
            if (l.key_name == code) {
                selected_recognitionLanguages = code;
                return true;
            }
        // Speech defaults to ID 0, the "en" row; key_name_for_ID logs and gives empty text if no
        // row has that ID.
        selected_recognitionLanguages = whisper_obj.key_name_for_ID(0);
        return false;
    case enumIdentification_engine::pp_OCRCPP:
        if (pp_ocr_obj.all_lang_list.contains(code)) {
            selected_recognitionLanguages = code;
            return true;
        }
        selected_recognitionLanguages = pp_ocr_obj.all_lang_list.value(0);
        return false;
    }
    return false;
}

QString MyIdentification_engine::recognitionLanguage_at(int64_t index) const
{
    const QStringList* list = nullptr;
    switch (selected_engine) {
    // Speech positions are whisper IDs, which equal table positions, so the index goes through the
    // ID lookup.
    case enumIdentification_engine::whisperCPP:
        return whisper_obj.key_name_for_ID(index);
    case enumIdentification_engine::apple_Vision:
        list = &vision_obj.all_lang_list;
        break;
    case enumIdentification_engine::pp_OCRCPP:
        list = &pp_ocr_obj.all_lang_list;
        break;
    }
    if (!list || index < 0 || index >= list->size())
        return QStringLiteral("erorr"); // the text callers know, spelt as it always was
    return list->at(qsizetype(index));
}

int64_t MyIdentification_engine::selected_language_index() const
{
    switch (selected_engine) {
    case enumIdentification_engine::apple_Vision:
        // indexOf gives -1 for an unknown code, and max turns that into 0, the first row.
        return std::max<qsizetype>(0, vision_obj.all_lang_list.indexOf(selected_recognitionLanguages));
    case enumIdentification_engine::pp_OCRCPP:
        return std::max<qsizetype>(0, pp_ocr_obj.all_lang_list.indexOf(selected_recognitionLanguages));
    case enumIdentification_engine::whisperCPP:
        return whisper_obj.ID_for_key_name(selected_recognitionLanguages);
    }
    return 0;
}

QString MyIdentification_engine::display_name_of_language(const QString& code) const
{
    // decode leaves gbLocale empty, so a decoded choice shows raw codes until a locale is set.
    if (!gbLocale)
        return code;
    // Names in the display language: Chinese from our own table; Qt knows
    // names only in English or in each language itself, so any other display
    // language gets the English names rather than each language's own.
    if (gbLocale->language() == QLocale::Chinese) {
        const QString name = chinese_language_name(code);
        return name.isEmpty() ? code : name;
    }
    const std::optional<QLocale> l = locale_of(code);
    if (!l)
        return code;
    QString name = QLocale::languageToString(l->language());
    // Only codes naming the simplified or traditional script get the script name in parentheses,
    // so "zh-Hans" and "zh-Hant" show different names.
    if (code.contains(QLatin1String("Hans")) || code.contains(QLatin1String("Hant")))
        name += QStringLiteral(" (") + QLocale::scriptToString(l->script()) + QLatin1Char(')');
    return name;
}

KeyedArchiver MyIdentification_engine::encode() const
{
    KeyedArchiver coder(kClassName);
    coder.encode_int(QStringLiteral("selected_engine"), raw_value(selected_engine));
    coder.encode_string(QStringLiteral("selected_recognitionLanguages"), selected_recognitionLanguages);
    QList<double> engines;
    for (enumIdentification_engine e : is_run_Engine_list)
        engines.append(raw_value(e));
    coder.encode_numbers(QStringLiteral("is_run_Engine_list"), engines);
    return coder;
}

MyIdentification_engine MyIdentification_engine::decode(const KeyedUnarchiver& coder)
{
    MyIdentification_engine e;
    e.gbLocale.reset();
    if (const std::optional<qint64> raw = coder.decode_int(QStringLiteral("selected_engine")))
        e.selected_engine = engine_from_raw(*raw).value_or(enumIdentification_engine::apple_Vision);
    e.selected_recognitionLanguages = coder.decode_string(QStringLiteral("selected_recognitionLanguages")).value_or(QString());
    if (const std::optional<QList<double>> raws = coder.decode_numbers(QStringLiteral("is_run_Engine_list"))) {
        for (double r : *raws) {
            // The range test rejects NaN, infinities and values beyond int64_t before the cast;
            // 2.5 then fails the round-trip test and is skipped.
            if (!(r >= -1e18 && r <= 1e18) || r != double(int64_t(r)))
                continue; // not an integer: no engine
            if (const std::optional<enumIdentification_engine> engine = engine_from_raw(int64_t(r)))
                e.add_run_engine(*engine);
        }
    }
    return e;
}
