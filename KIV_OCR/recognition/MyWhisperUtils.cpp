/*
 * Holds the whisper.cpp language table as a constant array, turned once into a shared QList. Each
 * MyWhisperUtils gets a copy to search by key or by numeric ID. Lookups scan linearly: an unknown
 * ID logs and yields empty text, and an unknown key yields ID 0, the "en" row.
 */
#include "MyWhisperUtils.h"

#include "platform/stdout_log.h"

#include <QCoreApplication>

#include <iterator>

namespace {

// One table row: key is the short code stored as the selected language, id its number, name the
// lower-case English name.
struct LangRow {
    const char* key;
    int id;
    const char* name;
};

// whisper.cpp's languages 0 to 98 in number order (its "yue", 99, is left
// out), so a row's position equals its number.
constexpr LangRow kLangRows[] = {
    {"en", 0, "english"},
    {"zh", 1, "chinese"},
    {"de", 2, "german"},
    {"es", 3, "spanish"},
    {"ru", 4, "russian"},
    {"ko", 5, "korean"},
    {"fr", 6, "french"},
    {"ja", 7, "japanese"},
    {"pt", 8, "portuguese"},
    {"tr", 9, "turkish"},
    {"pl", 10, "polish"},
    {"ca", 11, "catalan"},
    {"nl", 12, "dutch"},
    {"ar", 13, "arabic"},
    {"sv", 14, "swedish"},
    {"it", 15, "italian"},
    {"id", 16, "indonesian"},
    {"hi", 17, "hindi"},
    {"fi", 18, "finnish"},
    {"vi", 19, "vietnamese"},
    {"he", 20, "hebrew"},
    {"uk", 21, "ukrainian"},
    {"el", 22, "greek"},
    {"ms", 23, "malay"},
    {"cs", 24, "czech"},
    {"ro", 25, "romanian"},
    {"da", 26, "danish"},
    {"hu", 27, "hungarian"},
    {"ta", 28, "tamil"},
    {"no", 29, "norwegian"},
    {"th", 30, "thai"},
    {"ur", 31, "urdu"},
    {"hr", 32, "croatian"},
    {"bg", 33, "bulgarian"},
    {"lt", 34, "lithuanian"},
    {"la", 35, "latin"},
    {"mi", 36, "maori"},
    {"ml", 37, "malayalam"},
    {"cy", 38, "welsh"},
    {"sk", 39, "slovak"},
    {"te", 40, "telugu"},
    {"fa", 41, "persian"},
    {"lv", 42, "latvian"},
    {"bn", 43, "bengali"},
    {"sr", 44, "serbian"},
    {"az", 45, "azerbaijani"},
    {"sl", 46, "slovenian"},
    {"kn", 47, "kannada"},
    {"et", 48, "estonian"},
    {"mk", 49, "macedonian"},
    {"br", 50, "breton"},
    {"eu", 51, "basque"},
    {"is", 52, "icelandic"},
    {"hy", 53, "armenian"},
    {"ne", 54, "nepali"},
    {"mn", 55, "mongolian"},
    {"bs", 56, "bosnian"},
    {"kk", 57, "kazakh"},
    {"sq", 58, "albanian"},
    {"sw", 59, "swahili"},
    {"gl", 60, "galician"},
    {"mr", 61, "marathi"},
    {"pa", 62, "punjabi"},
    {"si", 63, "sinhala"},
    {"km", 64, "khmer"},
    {"sn", 65, "shona"},
    {"yo", 66, "yoruba"},
    {"so", 67, "somali"},
    {"af", 68, "afrikaans"},
    {"oc", 69, "occitan"},
    {"ka", 70, "georgian"},
    {"be", 71, "belarusian"},
    {"tg", 72, "tajik"},
    {"sd", 73, "sindhi"},
    {"gu", 74, "gujarati"},
    {"am", 75, "amharic"},
    {"yi", 76, "yiddish"},
    {"lo", 77, "lao"},
    {"uz", 78, "uzbek"},
    {"fo", 79, "faroese"},
    {"ht", 80, "haitian creole"},
    {"ps", 81, "pashto"},
    {"tk", 82, "turkmen"},
    {"nn", 83, "nynorsk"},
    {"mt", 84, "maltese"},
    {"sa", 85, "sanskrit"},
    {"lb", 86, "luxembourgish"},
    {"my", 87, "myanmar"},
    {"bo", 88, "tibetan"},
    {"tl", 89, "tagalog"},
    {"mg", 90, "malagasy"},
    {"as", 91, "assamese"},
    {"tt", 92, "tatar"},
    {"haw", 93, "hawaiian"},
    {"ln", 94, "lingala"},
    {"ha", 95, "hausa"},
    {"ba", 96, "bashkir"},
    {"jw", 97, "javanese"},
    {"su", 98, "sundanese"},
};

} // namespace

// Built from kLangRows on the first call and shared for the program's life; C++ runs the
// initialiser once even with concurrent first callers.
const QList<whisperLang>& whisper_lang_table()
{
    static const QList<whisperLang> table = [] {
        QList<whisperLang> rows;
        // Reserving the full count of 99 rows avoids regrowth while appending.
        rows.reserve(qsizetype(std::size(kLangRows)));
        for (const LangRow& r : kLangRows)
            rows.append({QString::fromLatin1(r.key), r.id, QString::fromLatin1(r.name)});
        return rows;
    }();
    return table;
}

// The constructor fills the list at once, so each description starts with every row.
MyWhisperUtils::MyWhisperUtils()
    : name(QCoreApplication::translate("Localizable", "Whisper模型(声学识别)"))
{
    load_lang_list();
}

void MyWhisperUtils::load_lang_list()
{
    // Appends to whatever is there; the constructor calls it on an empty list.
    all_lang_list.append(whisper_lang_table());
}

// Keys in table order, one per row, so a key's position equals its ID.
QStringList MyWhisperUtils::lang_key_list() const
{
    QStringList keys;
    keys.reserve(all_lang_list.size());
    for (const whisperLang& l : all_lang_list)
        keys.append(l.key_name);
    return keys;
}

// Linear search by ID; IDs equal positions, so ID 7 gives "ja".
QString MyWhisperUtils::key_name_for_ID(int64_t id) const
{
    for (const whisperLang& l : all_lang_list)
        if (l.ID == id)
            return l.key_name;
    // The miss is logged before the empty result, which recognitionLanguage_at and
    // set_recognitionLanguage pass on.
    log_line(QStringLiteral("错误 获取语言关键名称没有找到"));
    return {};
}

int MyWhisperUtils::ID_for_key_name(const QString& key) const
{
    for (const whisperLang& l : all_lang_list)
        if (l.key_name == key)
            return l.ID;
    // 0 is both the "en" ID and the not-found result, so callers cannot tell them apart;
    // selected_language_index thereby falls back to the first row.
    return 0;
}
