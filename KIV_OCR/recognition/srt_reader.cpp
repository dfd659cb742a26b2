#include "srt_reader.h"

#include "platform/stdout_log.h"
#include "recognition/ParseSubtitleError.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <functional>
#include <limits>

namespace {

// The text as UTF-8 bytes (valid UTF-8: checked when read from a file, made
// by Qt from a text). Scanning steps over whole characters: the character
// classes below (decimal digits, white space) are Unicode ones. Working on the
// bytes, rather than on a decoded copy, keeps the reader's memory near the
// size of the cues it gives.
struct Utf8Text {
    const char* p = nullptr;
    size_t n = 0;

    size_t size() const { return n; }
    unsigned char byte(size_t i) const { return static_cast<unsigned char>(p[i]); }
    // The character at i (a character boundary before the end) and its length in bytes.
    char32_t at(size_t i, size_t* len) const
    {
        const unsigned char b = byte(i);
        if (b < 0x80) {
            *len = 1;
            return b;
        }
        const size_t l = b >= 0xf0 ? 4 : b >= 0xe0 ? 3 : 2;
        if (i + l > n) { // never for valid UTF-8
            *len = 1;
            return 0xfffd;
        }
        char32_t c = b & (0xff >> (l + 1));
        for (size_t k = 1; k < l; ++k)
            c = (c << 6) | (byte(i + k) & 0x3f);
        *len = l;
        return c;
    }
    char32_t at(size_t i) const
    {
        size_t len;
        return at(i, &len);
    }
    size_t next(size_t i) const
    {
        size_t len;
        at(i, &len);
        return i + len;
    }
    // The characters of [from, to) as a text made in the size it needs (a
    // decoder's room for one unit per byte would stay with every cue).
    QString text(size_t from, size_t to) const
    {
        qsizetype units = 0;
        for (size_t i = from; i < to;) {
            size_t len;
            units += at(i, &len) > 0xffff ? 2 : 1;
            i += len;
        }
        QString out(units, Qt::Uninitialized);
        QChar* d = out.data();
        for (size_t i = from; i < to;) {
            size_t len;
            const char32_t c = at(i, &len);
            if (c > 0xffff) {
                *d++ = QChar::highSurrogate(c);
                *d++ = QChar::lowSurrogate(c);
            } else {
                *d++ = QChar(char16_t(c));
            }
            i += len;
        }
        return out;
    }
    // The start of the character before boundary i (i > 0).
    size_t previous(size_t i) const
    {
        size_t j = i - 1;
        while (j > 0 && i - j < 4 && (byte(j) & 0xc0) == 0x80)
            --j;
        return j;
    }
};

bool is_digit(char32_t c) { return c < 0x80 ? (c >= '0' && c <= '9') : QChar::isDigit(c); } // Unicode Nd
bool is_space(char32_t c) { return QChar::isSpace(c); }                                     // Unicode White_Space
bool is_time_char(char32_t c) { return is_digit(c) || c == ':' || c == ',' || c == '.'; }
bool is_line_terminator(char32_t c) { return (c >= 0x0a && c <= 0x0d) || c == 0x85 || c == 0x2028 || c == 0x2029; }

// End of input, or a position before one line terminator that ends the input
// (a CR LF pair counts as one terminator, and the point between its two
// characters does not count).
bool at_end_of_input(const Utf8Text& t, size_t i)
{
    const size_t n = t.size();
    if (i >= n)
        return true;
    size_t len;
    const char32_t c = t.at(i, &len);
    if (i + len == n)
        return is_line_terminator(c) && !(c == '\n' && i > 0 && t.byte(i - 1) == '\r');
    return i + 2 == n && c == '\r' && t.byte(i + 1) == '\n';
}

template <typename Class>
size_t skip(const Utf8Text& t, size_t i, Class cls)
{
    size_t len;
    while (i < t.size() && cls(t.at(i, &len)))
        i += len;
    return i;
}

// A cue block starting at s: digits, LF, a time run, white space, "-->",
// white space, a time run, LF, then the text up to (not including) two or
// more LFs or the end of input. A blank line right after the time line ends
// an empty cue there. Every part is a maximal run, so no backtracking can
// make a failed attempt match. Returns the end of the block, or 0 on failure.
size_t match_block(const Utf8Text& t, size_t s)
{
    const size_t n = t.size();
    size_t i = skip(t, s, is_digit);
    if (i == s || i >= n || t.byte(i) != '\n')
        return 0;
    ++i;
    size_t a = i;
    if ((i = skip(t, i, is_time_char)) == a)
        return 0;
    a = i;
    if ((i = skip(t, i, is_space)) == a)
        return 0;
    if (i >= n || t.byte(i) != '-' || t.next(i) >= n || t.byte(i + 1) != '-' || i + 2 >= n || t.byte(i + 2) != '>'
        || t.next(i + 2) >= n)
        return 0;
    i += 3;
    a = i;
    if ((i = skip(t, i, is_space)) == a)
        return 0;
    a = i;
    if ((i = skip(t, i, is_time_char)) == a)
        return 0;
    if (i >= n || t.byte(i) != '\n')
        return 0;
    ++i;
    if (i < n && t.byte(i) == '\n')
        return i; // empty cue: do not let it run into the next cue
    for (;; i = t.next(i)) {
        if (at_end_of_input(t, i))
            return i;
        if (i + 1 < n && t.byte(i) == '\n' && t.byte(i + 1) == '\n')
            return i;
    }
}

// One or two digits followed by the given separator test; returns the
// position after the separator, or 0.
size_t time_field(const Utf8Text& t, size_t i, size_t end, bool (*separator)(char32_t))
{
    size_t j = i;
    size_t digits = 0;
    size_t len;
    while (j < end && digits < 3 && is_digit(t.at(j, &len))) {
        j += len;
        ++digits;
    }
    if (digits < 1 || digits > 2 || j >= end || !separator(t.at(j, &len)))
        return 0;
    return j + len;
}

bool is_colon(char32_t c) { return c == ':'; }
bool is_ms_separator(char32_t c) { return c == ',' || c == '.'; }

// A time h:m:s,ms (one or two digits each, one to three for ms, "," or "."
// before ms) at i; returns its end, or 0.
size_t match_time(const Utf8Text& t, size_t i, size_t end)
{
    if ((i = time_field(t, i, end, is_colon)) == 0)
        return 0;
    if ((i = time_field(t, i, end, is_colon)) == 0)
        return 0;
    if ((i = time_field(t, i, end, is_ms_separator)) == 0)
        return 0;
    size_t digits = 0;
    size_t len;
    while (i < end && digits < 3 && is_digit(t.at(i, &len))) {
        i += len;
        ++digits;
    }
    return digits == 0 ? 0 : i;
}

// Reads a time text the way a string scanner does: number ":" number ":"
// number "," number, where a number is digits with an optional "." part. A
// step that does not match reads nothing and leaves its number as it was.
class TimeScanner {
public:
    double hours = 0, minutes = 0, seconds = 0, milliseconds = 0;

    double read(const Utf8Text& t, size_t begin, size_t end)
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
    void scan_literal(const Utf8Text& t, size_t end, char c)
    {
        if (pos_ < end && t.byte(pos_) == static_cast<unsigned char>(c))
            ++pos_;
    }
    // Appends the digits at i (as ASCII) while they fit; returns the position after them.
    static size_t digits(const Utf8Text& t, size_t i, size_t end, char* ascii, size_t& len, size_t room)
    {
        size_t l;
        char32_t c;
        while (i < end && len < room && is_digit(c = t.at(i, &l))) {
            ascii[len++] = char('0' + QChar::digitValue(c));
            i += l;
        }
        return i;
    }
    void scan_number(const Utf8Text& t, size_t end, double& out)
    {
        // A time text is at most a dozen characters, so the number fits.
        char ascii[32];
        size_t len = 0;
        size_t i = digits(t, pos_, end, ascii, len, sizeof ascii);
        if (len == 0)
            return;
        if (i < end && t.byte(i) == '.' && i + 1 < end && is_digit(t.at(i + 1)) && len < sizeof ascii) {
            ascii[len++] = '.';
            i = digits(t, i + 1, end, ascii, len, sizeof ascii);
        }
        std::from_chars(ascii, ascii + len, out); // locale-independent, "." as decimal point
        pos_ = i;
    }

    size_t pos_ = 0;
};

// LF line breaks only, in one pass and in place: CR LF (and any run of CRs
// before an LF, left by converting CR LF twice) becomes one LF, and every
// other CR (old CR-only files) one LF. Runs of blank lines are kept: cues end
// at the first blank line whatever follows. Returns the new length.
size_t normalize_line_breaks(char* p, size_t n)
{
    size_t i = 0;
    while (i < n && p[i] != '\r')
        ++i;
    size_t o = i;
    while (i < n) {
        if (p[i] != '\r') {
            p[o++] = p[i++];
            continue;
        }
        size_t j = i;
        while (j < n && p[j] == '\r')
            ++j;
        if (j < n && p[j] == '\n') {
            p[o++] = '\n';
            i = j + 1;
        } else {
            for (; i < j; ++i)
                p[o++] = '\n';
        }
    }
    return o;
}

// The cue of a block, or none when the block is not one. With `count_only`
// the cue is only checked: its text is not made.
std::optional<Title> read_block(const Utf8Text& t, size_t s, size_t end, bool count_only = false)
{
    // Index: the ASCII digits at the start of the block.
    size_t i = s;
    int64_t index = 0;
    bool overflow = false;
    while (i < end && t.byte(i) >= '0' && t.byte(i) <= '9') {
        const int d = int(t.byte(i) - '0');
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
        size_t len;
        const bool candidate = is_digit(t.at(j, &len)) && !(j > 0 && is_digit(t.at(t.previous(j))));
        const size_t m = candidate ? match_time(t, j, end) : 0;
        if (m == 0 || (m < end && is_digit(t.at(m)))) {
            j += len;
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

    // Text: after the end time and the character (the line feed) that follows it.
    if (ends[1] >= end)
        return std::nullopt;
    const size_t text_begin = t.next(ends[1]);
    if (text_begin >= end)
        return std::nullopt;
    if (count_only)
        return Title(std::nullopt, start, stop, index);
    return Title(QStringList{t.text(text_begin, end)}, start, stop, index);
}

// Calls `cue` for each cue block of normalised UTF-8 text that reads as a cue,
// in order. `done_before` (when given) is told, now and then, that the bytes
// before a position will not be read again.
template <class Cue>
void each_cue(const Utf8Text& t, bool count_only, const std::function<void(size_t)>& done_before, Cue&& cue)
{
    const size_t n = t.size();
    size_t pos = 0;
    size_t reported = 0;
    constexpr size_t kReportEvery = size_t(4) << 20;
    while (pos < n) {
        if (done_before && pos - reported >= kReportEvery) {
            // The character before a block's start is looked at: keep a little.
            done_before(pos - 16);
            reported = pos;
        }
        size_t s = pos;
        size_t len;
        while (s < n && !is_digit(t.at(s, &len)))
            s += len;
        if (s >= n)
            break;
        const size_t end = match_block(t, s);
        if (end == 0) {
            // Every start inside this digit run fails the same way.
            pos = skip(t, s, is_digit);
            continue;
        }
        if (std::optional<Title> title = read_block(t, s, end, count_only))
            cue(std::move(*title));
        pos = end;
    }
}

// The cues of normalised UTF-8 text. The cues are counted first, so that
// the list is made once in its size: a growing list would stand twice in
// memory each time it grows.
QList<Title> parse_utf8(const Utf8Text& t, const std::function<void(size_t)>& done_before)
{
    qsizetype count = 0;
    each_cue(t, true, {}, [&count](Title&&) { ++count; });
    QList<Title> titles;
    titles.reserve(count);
    each_cue(t, false, done_before, [&titles](Title&& title) { titles.append(std::move(title)); });
    return titles;
}

// The bytes of a file, mapped so that what has been read can be let go, or
// read whole where the file cannot be mapped.
class FileBytes {
public:
    explicit FileBytes(QFile& file)
    {
        const qint64 size = file.size();
        if (size > 0) {
            void* m = mmap(nullptr, size_t(size), PROT_READ | PROT_WRITE, MAP_PRIVATE, file.handle(), 0);
            if (m != MAP_FAILED) {
                map_ = static_cast<char*>(m);
                n_ = size_t(size);
                return;
            }
        }
        copy_ = file.readAll();
        n_ = size_t(copy_.size());
    }
    ~FileBytes()
    {
        if (map_)
            munmap(map_, n_);
    }
    FileBytes(const FileBytes&) = delete;
    FileBytes& operator=(const FileBytes&) = delete;
    char* data() { return map_ ? map_ : copy_.data(); }
    size_t size() const { return n_; }
    // The pages wholly before pos are given back (a private mapping's pages
    // read again would come from the file, but they are not read again).
    void release_before(size_t pos)
    {
        if (!map_)
            return;
        const size_t page = size_t(sysconf(_SC_PAGESIZE));
        const size_t upto = pos / page * page;
        if (upto > released_) {
            madvise(map_ + released_, upto - released_, MADV_DONTNEED);
            released_ = upto;
        }
    }

private:
    char* map_ = nullptr;
    size_t n_ = 0;
    size_t released_ = 0;
    QByteArray copy_;
};

// Whether bytes are UTF-8, without keeping a decoded copy. A sequence cut
// short at the very end counts as UTF-8 and is left out, as the decoder leaves
// it: *n becomes the length without it.
bool is_utf8(const char* p, size_t* n)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    constexpr size_t kChunk = size_t(1) << 20;
    for (size_t i = 0; i < *n && !decoder.hasError(); i += kChunk) {
        // Decoded into a piece that is let go at once (decode() alone decodes nothing).
        const QString piece = decoder.decode(QByteArrayView(p + i, qsizetype(std::min(kChunk, *n - i))));
    }
    if (decoder.hasError())
        return false;
    for (size_t back = 1; back <= 3 && back <= *n; ++back) {
        const auto b = static_cast<unsigned char>(p[*n - back]);
        if ((b & 0xc0) == 0x80)
            continue; // a continuation byte: look further back for its lead
        const size_t need = b >= 0xf0 ? 4 : b >= 0xe0 ? 3 : b >= 0xc0 ? 2 : 1;
        if (need > back)
            *n -= back;
        break;
    }
    return true;
}

} // namespace

QString localized_description(ParseSubtitleError error)
{
    const int code = int(error);
    return QStringLiteral("The operation couldn’t be completed. (KIV_OCR.ParseSubtitleError error %1.)").arg(code);
}

std::optional<QList<Title>> parse_srt(const QString& input)
{
    QByteArray bytes = input.toUtf8();
    const size_t n = normalize_line_breaks(bytes.data(), size_t(bytes.size()));
    return parse_utf8(Utf8Text{bytes.constData(), n}, {});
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
    FileBytes bytes(file);
    if (file.error() != QFileDevice::NoError) {
        log_line(QStringLiteral("Error reading \"%1\": %2").arg(path, file.errorString()));
        result.outinfo = QStringLiteral("The file “%1” couldn’t be read: %2.").arg(name, file.errorString());
        return result;
    }
    size_t n = bytes.size();
    if (!is_utf8(bytes.data(), &n)) {
        log_line(QStringLiteral("Error reading \"%1\": not UTF-8 text").arg(path));
        result.outinfo =
            QStringLiteral("The file “%1” couldn’t be opened because its contents are not UTF-8 text.").arg(name);
        return result;
    }
    // A leading byte order mark is no part of the text.
    size_t from = 0;
    if (n >= 3 && std::memcmp(bytes.data(), "\xef\xbb\xbf", 3) == 0)
        from = 3;
    n = from + normalize_line_breaks(bytes.data() + from, n - from);
    result.titles = parse_utf8(Utf8Text{bytes.data() + from, n - from},
                               [&bytes, from](size_t pos) { bytes.release_before(from + pos); });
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
