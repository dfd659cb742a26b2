#include "srt_reader.h"

#include "platform/stdout_log.h"
#include "recognition/ParseSubtitleError.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <algorithm>
#include <charconv>
#include <limits>
#include <vector>

namespace {

// The text as code points, so that scanning sees whole characters: the
// character classes below (decimal digits, white space) are Unicode ones.
// Pieces are cut from the text by UTF-16 offset, which differs from the code
// point index by the number of surrogate pairs before it.
struct CodePoints {
    std::vector<char32_t> cp;
    std::vector<size_t> pairs; // code point indices of the characters written as surrogate pairs

    explicit CodePoints(const QString& s)
    {
        cp.reserve(size_t(s.size()));
        for (qsizetype i = 0; i < s.size();) {
            const QChar c = s.at(i);
            if (c.isHighSurrogate() && i + 1 < s.size() && s.at(i + 1).isLowSurrogate()) {
                pairs.push_back(cp.size());
                cp.push_back(QChar::surrogateToUcs4(c, s.at(i + 1)));
                i += 2;
            } else {
                cp.push_back(c.unicode());
                i += 1;
            }
        }
    }
    size_t size() const { return cp.size(); }
    // UTF-16 offset of code point i (i == size(): the end of the text).
    qsizetype offset(size_t i) const
    {
        return qsizetype(i + size_t(std::lower_bound(pairs.begin(), pairs.end(), i) - pairs.begin()));
    }
};

bool is_digit(char32_t c) { return QChar::isDigit(c); }                      // Unicode Nd
bool is_space(char32_t c) { return QChar::isSpace(c); }                      // Unicode White_Space
bool is_time_char(char32_t c) { return is_digit(c) || c == ':' || c == ',' || c == '.'; }
bool is_line_terminator(char32_t c) { return (c >= 0x0a && c <= 0x0d) || c == 0x85 || c == 0x2028 || c == 0x2029; }

// End of input, or a position before one line terminator that ends the input
// (a CR LF pair counts as one terminator, and the point between its two
// characters does not count).
bool at_end_of_input(const CodePoints& t, size_t i)
{
    const size_t n = t.size();
    if (i >= n)
        return true;
    if (i == n - 1)
        return is_line_terminator(t.cp[i]) && !(t.cp[i] == '\n' && i > 0 && t.cp[i - 1] == '\r');
    return i == n - 2 && t.cp[i] == '\r' && t.cp[i + 1] == '\n';
}

template <typename Class>
size_t skip(const CodePoints& t, size_t i, Class cls)
{
    while (i < t.size() && cls(t.cp[i]))
        ++i;
    return i;
}

// A cue block starting at s: digits, LF, a time run, white space, "-->",
// white space, a time run, LF, then the text up to (not including) two or
// more LFs or the end of input. A blank line right after the time line ends
// an empty cue there. Every part is a maximal run, so no backtracking can
// make a failed attempt match. Returns the end of the block, or 0 on failure.
size_t match_block(const CodePoints& t, size_t s)
{
    const size_t n = t.size();
    size_t i = skip(t, s, is_digit);
    if (i == s || i >= n || t.cp[i] != '\n')
        return 0;
    ++i;
    size_t a = i;
    if ((i = skip(t, i, is_time_char)) == a)
        return 0;
    a = i;
    if ((i = skip(t, i, is_space)) == a)
        return 0;
    if (i + 2 >= n || t.cp[i] != '-' || t.cp[i + 1] != '-' || t.cp[i + 2] != '>')
        return 0;
    i += 3;
    a = i;
    if ((i = skip(t, i, is_space)) == a)
        return 0;
    a = i;
    if ((i = skip(t, i, is_time_char)) == a)
        return 0;
    if (i >= n || t.cp[i] != '\n')
        return 0;
    ++i;
    if (i < n && t.cp[i] == '\n')
        return i; // empty cue: do not let it run into the next cue
    for (;; ++i) {
        if (at_end_of_input(t, i))
            return i;
        if (i + 1 < n && t.cp[i] == '\n' && t.cp[i + 1] == '\n')
            return i;
    }
}

// One or two digits followed by the given separator test; returns the
// position after the separator, or 0.
size_t time_field(const CodePoints& t, size_t i, size_t end, bool (*separator)(char32_t))
{
    size_t j = i;
    while (j < end && j - i < 3 && is_digit(t.cp[j]))
        ++j;
    const size_t len = j - i;
    if (len < 1 || len > 2 || j >= end || !separator(t.cp[j]))
        return 0;
    return j + 1;
}

bool is_colon(char32_t c) { return c == ':'; }
bool is_ms_separator(char32_t c) { return c == ',' || c == '.'; }

// A time h:m:s,ms (one or two digits each, one to three for ms, "," or "."
// before ms) at i; returns its end, or 0.
size_t match_time(const CodePoints& t, size_t i, size_t end)
{
    if ((i = time_field(t, i, end, is_colon)) == 0)
        return 0;
    if ((i = time_field(t, i, end, is_colon)) == 0)
        return 0;
    if ((i = time_field(t, i, end, is_ms_separator)) == 0)
        return 0;
    const size_t a = i;
    while (i < end && i - a < 3 && is_digit(t.cp[i]))
        ++i;
    return i == a ? 0 : i;
}

// Reads a time text the way a string scanner does: number ":" number ":"
// number "," number, where a number is digits with an optional "." part. A
// step that does not match reads nothing and leaves its number as it was.
class TimeScanner {
public:
    double hours = 0, minutes = 0, seconds = 0, milliseconds = 0;

    double read(const CodePoints& t, size_t begin, size_t end)
    {
        pos_ = begin;
        scan_number(t, end, hours);
        scan_literal(t, end, ':');
        scan_number(t, end, minutes);
        scan_literal(t, end, ':');
        scan_number(t, end, seconds);
        scan_literal(t, end, ',');
        scan_number(t, end, milliseconds);
        return hours * 3600 + minutes * 60 + seconds + milliseconds / 1000;
    }

private:
    void scan_literal(const CodePoints& t, size_t end, char32_t c)
    {
        if (pos_ < end && t.cp[pos_] == c)
            ++pos_;
    }
    void scan_number(const CodePoints& t, size_t end, double& out)
    {
        // A time text is at most a dozen characters, so the number fits.
        char ascii[32];
        size_t len = 0;
        size_t i = pos_;
        while (i < end && is_digit(t.cp[i]) && len < sizeof ascii)
            ascii[len++] = char('0' + QChar::digitValue(t.cp[i++]));
        if (len == 0)
            return;
        if (i + 1 < end && t.cp[i] == '.' && is_digit(t.cp[i + 1]) && len < sizeof ascii) {
            ascii[len++] = '.';
            ++i;
            while (i < end && is_digit(t.cp[i]) && len < sizeof ascii)
                ascii[len++] = char('0' + QChar::digitValue(t.cp[i++]));
        }
        std::from_chars(ascii, ascii + len, out); // locale-independent, "." as decimal point
        pos_ = i;
    }

    size_t pos_ = 0;
};

// LF line breaks only, in one pass: CR LF (and any run of CRs before an LF,
// left by converting CR LF twice) becomes one LF, and every other CR (old
// CR-only files) one LF. Runs of blank lines are kept: cues end at the first
// blank line whatever follows.
QString normalized_line_breaks(const QString& in)
{
    const qsizetype n = in.size();
    const QChar* src = in.constData();
    qsizetype i = 0;
    while (i < n && src[i] != u'\r')
        ++i;
    if (i == n)
        return in; // nothing to change: share the text
    QString out(n, Qt::Uninitialized);
    QChar* dst = out.data();
    std::copy(src, src + i, dst);
    qsizetype o = i;
    while (i < n) {
        if (src[i] != u'\r') {
            dst[o++] = src[i++];
            continue;
        }
        qsizetype j = i;
        while (j < n && src[j] == u'\r')
            ++j;
        if (j < n && src[j] == u'\n') {
            dst[o++] = u'\n';
            i = j + 1;
        } else {
            for (; i < j; ++i)
                dst[o++] = u'\n';
        }
    }
    out.truncate(o);
    return out;
}

std::optional<Title> read_block(const QString& text, const CodePoints& t, size_t s, size_t end)
{
    // Index: the ASCII digits at the start of the block.
    size_t i = s;
    int64_t index = 0;
    bool overflow = false;
    while (i < end && t.cp[i] >= '0' && t.cp[i] <= '9') {
        const int d = int(t.cp[i] - '0');
        if (index > (std::numeric_limits<int64_t>::max() - d) / 10)
            overflow = true;
        else
            index = index * 10 + d;
        ++i;
    }
    if (i == s)
        return std::nullopt;
    if (overflow)
        index = -1;

    // Times: exactly two in the whole block. A time must stand alone: one cut
    // from inside a longer run of digits (a twelve-digit hour, four digits of
    // milliseconds) is not the time that was written, so it is not taken.
    size_t begins[2] = {0, 0}, ends[2] = {0, 0};
    int count = 0;
    for (size_t j = s; j < end && count <= 2;) {
        // A time starts with a digit that follows no digit.
        const bool candidate = is_digit(t.cp[j]) && !(j > 0 && is_digit(t.cp[j - 1]));
        const size_t m = candidate ? match_time(t, j, end) : 0;
        if (m == 0 || (m < end && is_digit(t.cp[m]))) {
            ++j;
            continue;
        }
        if (count < 2) {
            begins[count] = j;
            ends[count] = m;
        }
        ++count;
        j = m;
    }
    if (count != 2)
        return std::nullopt;

    TimeScanner scanner;
    const double start = scanner.read(t, begins[0], ends[0]);
    const double stop = scanner.read(t, begins[1], ends[1]);

    // Text: after the end time and the line feed that follows it.
    const size_t text_begin = ends[1] + 1;
    if (text_begin >= end)
        return std::nullopt;
    const qsizetype from = t.offset(text_begin);
    const QString cue_text = text.mid(from, t.offset(end) - from);
    return Title(QStringList{cue_text}, start, stop, index);
}

} // namespace

QString localized_description(ParseSubtitleError error)
{
    const int code = int(error);
    return QStringLiteral("The operation couldn’t be completed. (KIV_OCR.ParseSubtitleError error %1.)").arg(code);
}

std::optional<QList<Title>> parse_srt(const QString& input)
{
    const QString text = normalized_line_breaks(input);

    const CodePoints t(text);
    const size_t n = t.size();
    QList<Title> titles;
    size_t pos = 0;
    while (pos < n) {
        size_t s = pos;
        while (s < n && !is_digit(t.cp[s]))
            ++s;
        if (s >= n)
            break;
        const size_t end = match_block(t, s);
        if (end == 0) {
            // Every start inside this digit run fails the same way.
            pos = skip(t, s, is_digit);
            continue;
        }
        if (std::optional<Title> title = read_block(text, t, s, end))
            titles.append(std::move(*title));
        pos = end;
    }
    return titles;
}

Subtitles Subtitles::load_srt_file(const QString& path)
{
    Subtitles result;
    QFile file(path);
    const QString name = QFileInfo(path).fileName();
    if (!file.open(QIODevice::ReadOnly)) {
        log_line(QStringLiteral("Error reading \"%1\": %2").arg(path, file.errorString()));
        result.outinfo = QStringLiteral("The file “%1” couldn’t be opened: %2.").arg(name, file.errorString());
        return result;
    }
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        log_line(QStringLiteral("Error reading \"%1\": %2").arg(path, file.errorString()));
        result.outinfo = QStringLiteral("The file “%1” couldn’t be read: %2.").arg(name, file.errorString());
        return result;
    }
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(bytes);
    bytes = QByteArray(); // the bytes are not needed while the text is parsed
    if (decoder.hasError()) {
        log_line(QStringLiteral("Error reading \"%1\": not UTF-8 text").arg(path));
        result.outinfo =
            QStringLiteral("The file “%1” couldn’t be opened because its contents are not UTF-8 text.").arg(name);
        return result;
    }
    result.parse(text);
    return result;
}

Subtitles Subtitles::load_srt_file(const QUrl& file_url)
{
    if (!file_url.isLocalFile()) {
        Subtitles result;
        log_line(QStringLiteral("Error reading \"%1\": not a local file").arg(file_url.toString()));
        result.outinfo = QStringLiteral("The file “%1” couldn’t be opened because it is not a local file.")
                             .arg(file_url.fileName());
        return result;
    }
    return load_srt_file(file_url.toLocalFile());
}

Subtitles Subtitles::from_text(const QString& text)
{
    Subtitles result;
    result.parse(text);
    return result;
}

void Subtitles::parse(const QString& text)
{
    std::optional<QList<Title>> parsed = parse_srt(text);
    if (!parsed) {
        log_line(QStringLiteral("请提供正确的文件"));
        const ParseSubtitleError error = ParseSubtitleError::SRT_file_Error;
        log_line(QStringLiteral("ParseSubtitleError.SRT_file_Error"));
        outinfo = localized_description(error);
        return;
    }
    titles = std::move(parsed);
}

namespace {

bool has_titles(const Subtitles& subtitles)
{
    return subtitles.titles && !subtitles.titles->isEmpty();
}

QString nothing_to_add_message(const Subtitles& subtitles)
{
    return subtitles.outinfo ? *subtitles.outinfo : QStringLiteral("获取内容为空");
}

} // namespace

std::optional<QString> import_titles(My_sub_ok_list_t& list, const Subtitles& subtitles)
{
    if (!has_titles(subtitles))
        return nothing_to_add_message(subtitles);
    for (const Title& title : *subtitles.titles) {
        const MediaTime in = MediaTime::from_seconds(title.start.value_or(0), 600);
        const MediaTime out = MediaTime::from_seconds(title.end.value_or(0), 600);
        const QString text = title.texts ? title.texts->join(QString()) : QString();
        list.append(std::make_shared<My_sub_ok>(in, out, text, my_sub_list_t{}));
    }
    log_line(QStringLiteral("%1 items").arg(list.size()));
    log_line(QStringLiteral("添加成功"));
    return std::nullopt;
}

std::optional<QString> import_titles(std::optional<My_sub_ok_list_t>& list, const Subtitles& subtitles)
{
    if (!has_titles(subtitles))
        return nothing_to_add_message(subtitles);
    if (!list)
        list.emplace();
    return import_titles(*list, subtitles);
}
