#include "platform/tesseract_line_text.h"

#include <QList>
#include <QRegularExpression>

#include <algorithm>
#include <map>

bool is_cjk(uint c)
{
    return (c >= 0x2E80 && c <= 0x9FFF)    // radicals, CJK punctuation, kana, ideographs
        || (c >= 0xF900 && c <= 0xFAFF)    // compatibility ideographs
        || (c >= 0xFE30 && c <= 0xFE4F)    // compatibility forms
        || (c >= 0xFF00 && c <= 0xFF65)    // full-width forms
        || (c >= 0x20000 && c <= 0x3FFFF); // ideograph extensions
}

bool is_han(uint c)
{
    return (c >= 0x3400 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0x20000 && c <= 0x3FFFF);
}

namespace {

// The models read the small i of a short word as the capital more often than
// the other way round ("Room 12 Is on the left"). In the middle of a sentence of
// small words, these are the small words; a proper name is none of them, and in
// a title every word is capital.
QString small_words_in_sentence(const QString& line)
{
    static const QRegularExpression capital(QStringLiteral("(?<=[a-z0-9,] )I(?=(?:s|t|n|f|ts|nto) [a-z])"));
    QString out = line;
    out.replace(capital, QStringLiteral("i"));
    return out;
}

} // namespace

QString tidy_line(const QString& raw)
{
    const QList<uint> in = raw.simplified().toUcs4();
    QList<uint> out;
    out.reserve(in.size());
    for (qsizetype i = 0; i < in.size(); ++i) {
        const uint c = in[i];
        if (c == ' ' && i > 0 && i + 1 < in.size() && (is_cjk(in[i - 1]) || is_cjk(in[i + 1])))
            continue;
        out.push_back(c);
    }
    static const std::map<uint, uint> full = {
        {',', 0xFF0C}, {'?', 0xFF1F}, {'!', 0xFF01}, {':', 0xFF1A}, {';', 0xFF1B}, {'(', 0xFF08}, {')', 0xFF09},
    };
    // Sans-serif capital I is a plain bar, which the models often read as '|'.
    const bool latin = std::any_of(out.begin(), out.end(), [](uint c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; });
    for (qsizetype i = 0; i < out.size(); ++i) {
        if (latin && out[i] == '|')
            out[i] = 'I';
        const auto f = full.find(out[i]);
        if (f == full.end())
            continue;
        const bool han_before = i > 0 && is_han(out[i - 1]);
        const bool han_after = i + 1 < out.size() && is_han(out[i + 1]);
        if (han_before || han_after)
            out[i] = f->second;
    }
    const QString tidy = QString::fromUcs4(reinterpret_cast<const char32_t*>(out.constData()), out.size());
    return latin ? small_words_in_sentence(tidy) : tidy;
}

QString without_stray_marks(const QString& text)
{
    QList<uint> line = text.toUcs4();
    static const QList<uint> never_first = {',', ';', ':', '!', '?', ')', ']', 0xFF0C, 0x3002, 0x3001, 0xFF1B,
                                            0xFF1A, 0xFF01, 0xFF1F, 0xFF09, 0x300B, 0x300D, 0x300F};
    static const QList<uint> never_last = {'(', '[', 0xFF08, 0x300A, 0x300C, 0x300E, 0x2018, 0x201C};
    while (!line.isEmpty() && (never_first.contains(line.front()) || line.front() == ' '))
        line.removeFirst();
    while (!line.isEmpty() && (never_last.contains(line.back()) || line.back() == ' '))
        line.removeLast();
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(line.constData()), line.size());
}
