#include "platform/text_recognizer.h"

#include "platform/openmp_threads.h"
#include "platform/recognition_languages.h"
#include "platform/subtitle_text_image.h"
#include "platform/tesseract_line_text.h"

#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <QImage>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>

namespace {

std::atomic<int> engines_made{0};

// Engines of this thread, by language set. Tesseract instances are not safe to
// share between threads, and costly to make. A set that fails to load is not
// kept: the next request tries again (a failed load is quick).
tesseract::TessBaseAPI* engine_for(const QString& languages, QString& error)
{
    thread_local std::map<QString, std::unique_ptr<tesseract::TessBaseAPI>> engines;
    auto it = engines.find(languages);
    if (it != engines.end())
        return it->second.get();
    if (engines.size() >= 4) // a thread rarely switches sets; keep memory bounded
        engines.erase(engines.begin());
    limit_openmp_threads();
    const QString folder = tessdata_folder();
    if (folder.isEmpty()) {
        error = "No Tesseract language data found (TESSDATA_PREFIX or the system tessdata folder)";
        return nullptr;
    }
    auto api = std::make_unique<tesseract::TessBaseAPI>();
    const QByteArray dir = folder.toLocal8Bit();
    const QByteArray lang = languages.toLatin1();
    ++engines_made;
    if (api->Init(dir.constData(), lang.constData(), tesseract::OEM_LSTM_ONLY) != 0) {
        error = QString("Tesseract could not load the language data \"%1\" from %2").arg(languages, folder);
        return nullptr;
    }
    api->SetVariable("debug_file", "/dev/null"); // no "Empty page" chatter on stderr
    return engines.emplace(languages, std::move(api)).first->second.get();
}

bool has_word_content(const QString& s)
{
    for (const uint c : s.toUcs4())
        if (QChar::isLetterOrNumber(c))
            return true;
    return false;
}

constexpr float min_line_confidence = 0.45f;

// Runs the engine over one grey image and appends its lines, leaving out
// garbage (no letter or digit, or low confidence). Boxes are mapped back to the
// source by box / scale + origin. `weakest`, when given, gets the lowest
// confidence (0..1) of any character read (1 when none was). A line of one
// character (`one_character`) has the confidence of its weakest character:
// Tesseract's confidence in such a line as a whole stays far below its
// confidence in the character, right readings included. False when the
// engine could not run.
bool read_lines(tesseract::TessBaseAPI& api, const QImage& grey, tesseract::PageSegMode mode, double scale,
                QPointF origin, QList<RecognizedTextObservation>& out, float* weakest = nullptr,
                bool one_character = false)
{
    api.SetPageSegMode(mode);
    // Isolated subtitle lines (read as single lines) come dark on white; a raw
    // picture may hold light text on dark.
    api.SetVariable("tessedit_do_invert", mode == tesseract::PSM_SINGLE_LINE ? "0" : "1");
    api.SetImage(grey.constBits(), grey.width(), grey.height(), 1, int(grey.bytesPerLine()));
    api.SetSourceResolution(300);
    if (api.Recognize(nullptr) != 0) {
        api.Clear();
        return false;
    }
    std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
    if (!it) { // nothing was laid out: no text
        api.Clear();
        return true;
    }
    float weakest_symbol = 1;
    if (weakest || one_character) {
        std::unique_ptr<tesseract::ResultIterator> symbols(api.GetIterator());
        do {
            if (!symbols->Empty(tesseract::RIL_SYMBOL))
                weakest_symbol = std::min(weakest_symbol, symbols->Confidence(tesseract::RIL_SYMBOL) / 100.0f);
        } while (symbols->Next(tesseract::RIL_SYMBOL));
        if (weakest)
            *weakest = weakest_symbol;
    }
    do {
        if (it->Empty(tesseract::RIL_TEXTLINE))
            continue;
        std::unique_ptr<char[]> text(it->GetUTF8Text(tesseract::RIL_TEXTLINE));
        if (!text)
            continue;
        RecognizedTextObservation o;
        o.text = tidy_line(QString::fromUtf8(text.get()));
        o.confidence = one_character ? weakest_symbol : it->Confidence(tesseract::RIL_TEXTLINE) / 100.0f;
        int l = 0, t = 0, r = 0, b = 0;
        if (it->BoundingBox(tesseract::RIL_TEXTLINE, &l, &t, &r, &b))
            o.box = QRectF(QPointF(l, t) / scale + origin, QPointF(r, b) / scale + origin).toAlignedRect();
        if (o.text.isEmpty() || !has_word_content(o.text) || o.confidence < min_line_confidence)
            continue;
        out.push_back(std::move(o));
    } while (it->Next(tesseract::RIL_TEXTLINE));
    it.reset();
    api.Clear();
    return true;
}

// A reading of a subtitle whose lines all reach this confidence ends the
// search: right readings of clean glyphs score above 0.85, readings of
// picture detail or of half-found glyphs far below.
constexpr float sure_reading = 0.8f;

// A character read with less confidence than this sends the line to a second
// reading at another size. Tesseract's misreadings of whole CJK characters
// (哭 as 闫) come with confidences around 0.8 and are mostly read right at the
// other size, where right readings score above 0.95.
constexpr float reread_below = 0.9f;
constexpr double reread_scale = 0.8;

// A line's image at a share of its size, for another reading of it.
QImage line_image_at(const SubtitleTextLine& line, double share)
{
    return line.image().scaled(QSize(int(line.image().width() * share), int(line.image().height() * share)),
                             Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// Reads one isolated subtitle line; when a character is doubtful, reads it
// again at a smaller size and keeps the reading whose weakest character is
// the more certain.
bool read_subtitle_line(tesseract::TessBaseAPI& api, const SubtitleTextLine& line,
                        QList<RecognizedTextObservation>& out)
{
    QList<RecognizedTextObservation> first;
    float first_weakest = 1;
    if (!read_lines(api, line.image(), tesseract::PSM_SINGLE_LINE, line.scale, line.origin, first, &first_weakest))
        return false;
    if (first_weakest < reread_below) {
        const QImage smaller = line_image_at(line, reread_scale);
        QList<RecognizedTextObservation> second;
        float second_weakest = 1;
        if (!smaller.isNull()
            && read_lines(api, smaller, tesseract::PSM_SINGLE_LINE, line.scale * reread_scale, line.origin, second,
                          &second_weakest)
            && second_weakest > first_weakest && !second.isEmpty())
            first = std::move(second);
    }
    out += first;
    return true;
}

int letters_in(const QString& text)
{
    int n = 0;
    for (const uint c : text.toUcs4())
        n += QChar::isLetterOrNumber(c);
    return n;
}

int east_asian_characters(const QList<RecognizedTextObservation>& lines)
{
    int n = 0;
    for (const auto& o : lines)
        for (const uint c : o.text.toUcs4())
            n += is_cjk(c) && QChar::isLetter(c);
    return n;
}

// Sizes a lone character is read at.
constexpr double character_scales[] = {1.0, 0.8, 0.65};

// A lone character's readings, one per size, with one page layout mode.
// False when the engine could not run.
bool read_character_sizes(tesseract::TessBaseAPI& api, const SubtitleTextLine& line, tesseract::PageSegMode mode,
                          QList<QList<RecognizedTextObservation>>& readings)
{
    for (const double s : character_scales) {
        const QImage image = s < 1 ? line_image_at(line, s) : line.image();
        QList<RecognizedTextObservation> got;
        if (image.isNull() || !read_lines(api, image, mode, line.scale * s, line.origin, got, nullptr, true))
            return false;
        readings.append(std::move(got));
    }
    return true;
}

bool one_east_asian_character(const QList<RecognizedTextObservation>& got)
{
    return got.size() == 1 && letters_in(got[0].text) == 1 && east_asian_characters(got) == 1;
}

// The character that at least two sizes read, none reading another, one of
// them surely; none when there is no such character.
std::optional<RecognizedTextObservation> agreed_character(const QList<QList<RecognizedTextObservation>>& readings)
{
    RecognizedTextObservation best;
    int agreeing = 0;
    for (const QList<RecognizedTextObservation>& got : readings) {
        if (got.isEmpty())
            continue;
        if (!one_east_asian_character(got) || (!best.text.isEmpty() && got[0].text != best.text))
            return std::nullopt;
        ++agreeing;
        if (got[0].confidence > best.confidence)
            best = got[0];
    }
    if (agreeing >= 2 && best.confidence >= sure_reading)
        return best;
    return std::nullopt;
}

// Characters said on their own: exclamations and one-word answers.
bool said_alone(const QString& character)
{
    static const QString characters = QString::fromUtf8("嗯啊哦噢喔喂好嘿哎唉呃呀哈嗨咦哇呵嘘对是行谁");
    return character.size() == 1 && characters.contains(character[0]);
}

// The surest reading, sure, of a character said on its own; none when no
// reading is one.
std::optional<RecognizedTextObservation> said_alone_character(const QList<QList<RecognizedTextObservation>>& readings)
{
    std::optional<RecognizedTextObservation> best;
    for (const QList<RecognizedTextObservation>& got : readings)
        if (one_east_asian_character(got) && said_alone(got[0].text) && got[0].confidence >= sure_reading
            && (!best || got[0].confidence > best->confidence))
            best = got[0];
    return best;
}

// Reads a lone character (an exclamation above a line, a one-character
// answer under it). Tesseract reads one character alone less steadily than a
// line: from size to size the same glyph reads as nothing, as itself or as a
// character of like shape (嗯 as 喂 or 咽), and picture detail as some
// character. So it is read at three sizes, and a reading counts when at
// least two of them give the same East Asian character, none gives another
// and one is sure of it. Where they do not agree, the glyph is read at the
// same sizes as a word too (the model then reads some exclamations more
// steadily), and a sure reading of a character said on its own counts: a
// lone character over or under a line is mostly that, and its look-alikes
// (咽 for 嗯) are mostly not.
bool read_lone_character(tesseract::TessBaseAPI& api, const SubtitleTextLine& line,
                         QList<RecognizedTextObservation>& out)
{
    QList<QList<RecognizedTextObservation>> readings;
    if (!read_character_sizes(api, line, tesseract::PSM_SINGLE_LINE, readings))
        return false;
    std::optional<RecognizedTextObservation> got = agreed_character(readings);
    if (!got) {
        if (!read_character_sizes(api, line, tesseract::PSM_SINGLE_WORD, readings))
            return false;
        got = said_alone_character(readings);
    }
    if (got)
        out.append(*got);
    return true;
}

constexpr float other_kind_line_confidence = 0.7f;
constexpr int short_line_letters = 4;
// Kinds read beyond the established reading when it is not sure.
constexpr int max_other_kinds = 2;

bool sure(const QList<RecognizedTextObservation>& lines)
{
    return !lines.isEmpty()
        && std::all_of(lines.begin(), lines.end(), [](const auto& o) { return o.confidence >= sure_reading; });
}

// A line of Chinese characters alone, long as a sentence, read a little
// unsurely: Tesseract is unsure of lines of text faded half in over a
// detailed picture, whose strokes the picture breaks here and there, while
// the detail it lets through reads as a few characters among signs and Latin
// letters.
constexpr float chinese_sentence_confidence = 0.6f;
constexpr int chinese_sentence_characters = 6;

bool chinese_sentence(const RecognizedTextObservation& o)
{
    if (o.confidence < chinese_sentence_confidence)
        return false;
    int chinese = 0, other = 0;
    for (const uint c : o.text.toUcs4())
        if (QChar::isLetterOrNumber(c))
            ++(is_cjk(c) ? chinese : other);
    return other == 0 && chinese >= chinese_sentence_characters;
}

// How sure a reading must be to count.
using Sureness = bool (*)(const QList<RecognizedTextObservation>&);

bool any_reading(const QList<RecognizedTextObservation>&)
{
    return true;
}

// Sure, or every line a Chinese sentence: how sure a reading of the kinds
// that see text faded half in must be where nothing else was read.
bool sure_as_faded(const QList<RecognizedTextObservation>& lines)
{
    return !lines.isEmpty() && std::all_of(lines.begin(), lines.end(), [](const auto& o) {
        return o.confidence >= sure_reading || chinese_sentence(o);
    });
}

// How much text a reading holds, weighed by how sure it is: characters count
// in favour above a confidence of one half and against below, so that a long
// garbled reading does not outweigh a short sure one.
double reading_weight(const QList<RecognizedTextObservation>& lines)
{
    double w = 0;
    for (const auto& o : lines)
        w += double(o.text.size()) * (double(o.confidence) - 0.5);
    return w;
}

int latin_letters(const QList<RecognizedTextObservation>& lines)
{
    int n = 0;
    for (const auto& o : lines)
        for (const QChar c : o.text)
            n += (c.unicode() | 0x20) >= 'a' && (c.unicode() | 0x20) <= 'z';
    return n;
}

// Reads isolated subtitle lines with the request's engines. East Asian models
// run Latin words together, so their language sets carry English too; but
// with a second language loaded, Tesseract reads every line it is not quite
// sure of again with the second model, which makes plain Chinese lines a third
// slower. So when the set starts with an East Asian language and holds
// English, a line is read without English first; a line read as Latin only, or
// not read, is read again with English alone, and one that mixes both scripts
// with the whole set (an engine made only when such a line comes, as each
// engine holds its models in memory).
class LineReader {
public:
    explicit LineReader(const QString& languages) : all_(languages), first_(languages)
    {
        QStringList parts = languages.split('+');
        static const QStringList east_asian = {"chi_sim", "chi_tra", "jpn", "kor"};
        if (parts.size() > 1 && east_asian.contains(parts.first()) && parts.removeAll("eng") > 0)
            first_ = parts.join('+');
    }

    // The engine that reads first; null with `error` when it cannot be loaded.
    tesseract::TessBaseAPI* first_engine(QString& error) const { return engine_for(first_, error); }

    // False when an engine could not run or load (with `error`).
    bool read(const SubtitleTextLine& line, QList<RecognizedTextObservation>& out, QString& error) const
    {
        QList<RecognizedTextObservation> lines;
        if (!read_with(first_, line, lines, error))
            return false;
        // A lone character reads as an East Asian one or as nothing.
        if (first_ != all_ && !line.lone_character && (lines.isEmpty() || latin_letters(lines) > 0)) {
            // Nothing read (Latin glyphs the East Asian model alone reads too
            // unsurely), or Latin read.
            const QString again = east_asian_characters(lines) >= 2 ? all_ : QStringLiteral("eng");
            QList<RecognizedTextObservation> second;
            if (!read_with(again, line, second, error))
                return false;
            // Where the first model saw no text at all, the second must be sure
            // of it: picture detail reads as something with either.
            if (lines.isEmpty() ? sure(second) : reading_weight(second) >= reading_weight(lines))
                lines = second;
        }
        out += lines;
        return true;
    }

private:
    static bool read_with(const QString& languages, const SubtitleTextLine& line,
                          QList<RecognizedTextObservation>& out, QString& error)
    {
        tesseract::TessBaseAPI* engine = engine_for(languages, error);
        if (!engine)
            return false;
        return line.lone_character ? read_lone_character(*engine, line, out) : read_subtitle_line(*engine, line, out);
    }

    QString all_;
    QString first_;
};

// The kinds of white text read after every other kind: each sees white text
// over pale grain without the grain, but also loses strokes of text that
// other kinds read whole.
bool read_last(SubtitleTextKind kind)
{
    return kind == SubtitleTextKind::smooth_white || kind == SubtitleTextKind::bright_white;
}

// The kinds of text without outline read with the others.
bool text_without_outline(SubtitleTextKind kind)
{
    return kind == SubtitleTextKind::light_contrast || kind == SubtitleTextKind::white_plain
        || kind == SubtitleTextKind::pure_white;
}

// Two boxes of much the same glyphs.
bool same_box(const QRect& x, const QRect& y)
{
    const QRect both = x & y;
    const double common = double(both.width()) * both.height();
    return !both.isEmpty() && common >= 0.8 * double(x.width()) * x.height() && common >= 0.8 * double(y.width()) * y.height();
}

// Two sets of lines with the same boxes read the same.
bool same_lines(const QList<const SubtitleTextLine*>& a, const QList<const SubtitleTextLine*>& b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (!same_box(a[i]->source_box, b[i]->source_box))
            return false;
    return true;
}

// Two sets of the same lines, one kind taking in the picture's specks at a
// line's side where the other does not: a line matches the other's where they
// stand at one height and the narrower lies within the wider, at least half
// as wide; for a line with specks far to its side, without them. With
// `above_below`, specks above and below a line count as well: the lower line
// lies within the taller, at least half as tall.
bool same_lines_but_specks(const QList<const SubtitleTextLine*>& a, const QList<const SubtitleTextLine*>& b,
                           bool above_below = false)
{
    if (a.size() != b.size())
        return false;
    auto boxes = [](const SubtitleTextLine* l) {
        QList<QRect> r{l->source_box};
        if (l->trimmed)
            r.append(l->trimmed->source_box);
        return r;
    };
    auto alike = [&](const QRect& x, const QRect& y) {
        const QRect both = x & y;
        const int narrower = std::min(x.width(), y.width()), wider = std::max(x.width(), y.width());
        const int lower = std::min(x.height(), y.height()), taller = std::max(x.height(), y.height());
        const bool one_height
            = above_below ? both.height() * 5 >= lower * 4 && lower * 2 >= taller : both.height() * 5 >= taller * 4;
        return !both.isEmpty() && one_height && both.width() * 5 >= narrower * 4 && narrower * 2 >= wider;
    };
    for (qsizetype i = 0; i < a.size(); ++i) {
        bool any = false;
        for (const QRect& x : boxes(a[i]))
            for (const QRect& y : boxes(b[i]))
                any = any || alike(x, y);
        if (!any)
            return false;
    }
    return true;
}

// Readings of single lines, so that a line image is read once. A line's
// reading depends only on its image, where that lies in the source (scale and
// origin) and whether it is a lone character; kinds that tell glyph from
// picture differently still often write the same image of a line (and a
// kind's groups of one colour write the same lines), so images are compared
// by their pixels, whichever kind wrote them.
class LineReadings {
public:
    explicit LineReadings(const LineReader& reader) : reader_(reader) {}

    // With `trimmed`, a line that has an image without the runs of glyphs
    // far to its side is read from that image.
    bool read(const SubtitleTextLine& line, QList<RecognizedTextObservation>& out, QString& error, bool trimmed = false)
    {
        const SubtitleTextLine& read = trimmed && line.trimmed ? *line.trimmed : line;
        for (const Entry& e : done_)
            if (e.scale == read.scale && e.origin == read.origin && e.lone_character == read.lone_character
                && e.image == read.image()) {
                out += e.lines;
                return true;
            }
        Entry e{read.image(), read.scale, read.origin, read.lone_character, {}};
        if (!reader_.read(read, e.lines, error))
            return false;
        out += e.lines;
        done_.append(std::move(e));
        return true;
    }

private:
    struct Entry {
        QImage image;
        double scale;
        QPointF origin;
        bool lone_character;
        QList<RecognizedTextObservation> lines;
    };
    const LineReader& reader_;
    QList<Entry> done_;
};

int letters_of(const QList<RecognizedTextObservation>& lines)
{
    int n = 0;
    for (const auto& o : lines)
        n += letters_in(o.text);
    return n;
}

// Picture detail that passes isolation reads as a few letters among signs
// ("3°", "x «", "oo =") or as a lone letter or digit. Subtitle lines hold
// words: signs other than punctuation are rare in them.
bool picture_detail(const RecognizedTextObservation& o)
{
    static const QString punctuation = QString::fromUtf8(".,!?'\"-:;…，。！？、：；“”‘’（）《》—·");
    int letters = 0, signs = 0, east_asian = 0;
    for (const uint c : o.text.toUcs4()) {
        if (QChar::isLetterOrNumber(c)) {
            ++letters;
            east_asian += is_cjk(c);
        } else if (!QChar::isSpace(c) && !punctuation.contains(QChar(char16_t(c)))) {
            ++signs;
        }
    }
    return (signs > 0 && signs * 2 >= letters) || (letters <= 1 && east_asian == 0);
}

// A reading of nothing but short lines carries little to tell text from
// detail, so it counts only when read surely: right readings of short lines
// ("OK.", "So?", "嗯", "走吧") score above 0.84, the detail read as a few
// letters ("ae", ". ro") below 0.75. Under or over a sentence, a short line
// is believed as read.
bool short_only(const QList<RecognizedTextObservation>& lines)
{
    return std::all_of(lines.begin(), lines.end(), [](const auto& o) { return letters_in(o.text) <= short_line_letters; });
}

void drop_unsure_short_reading(QList<RecognizedTextObservation>& lines)
{
    if (short_only(lines))
        lines.removeIf([](const auto& o) { return o.confidence < sure_reading; });
}

// Kinds that see text well above the picture right around it, or whitish
// where the picture is colourful grain: they see the picture's own light text
// (a test pattern's figures) as well as a subtitle's.
bool well_lifted(SubtitleTextKind kind)
{
    return kind == SubtitleTextKind::clearly_lifted || kind == SubtitleTextKind::faded_white;
}

// One set of lines of a kind read, with that kind's filters: kinds other than
// white or yellow outlined text let more picture detail through, which reads
// as short garbage of middling confidence, and so does outlined text whose
// glyphs mostly do not stand in line (a grainy picture's specks ringed by
// dark); faint text lets the most through, so only its sure lines count.
// Short lines beside the others are what picture detail passes for most
// often: whatever the kind, they are held to the other kinds' confidence and
// must read as words.
bool read_set(LineReadings& readings, const SubtitleTextHypothesis& h, const QList<const SubtitleTextLine*>& set,
              QList<RecognizedTextObservation>& lines, QString& error, bool trimmed = false)
{
    for (const SubtitleTextLine* line : set) {
        QList<RecognizedTextObservation> got;
        if (!readings.read(*line, got, error, trimmed))
            return false;
        if (line->beside_only)
            got.removeIf([](const auto& o) { return o.confidence < other_kind_line_confidence || picture_detail(o); });
        lines += got;
    }
    if (h.kind == SubtitleTextKind::faint)
        lines.removeIf([](const auto& o) { return o.confidence < sure_reading; });
    else if (h.kind != SubtitleTextKind::light_outlined || !h.text_like())
        lines.removeIf([&](const auto& o) {
            return o.confidence < other_kind_line_confidence && !(well_lifted(h.kind) && chinese_sentence(o));
        });
    return true;
}

QList<const SubtitleTextLine*> lines_of(const SubtitleTextHypothesis& h, bool with_beside)
{
    QList<const SubtitleTextLine*> set;
    for (const SubtitleTextLine& line : h.lines)
        if (with_beside || !line.beside_only)
            set.append(&line);
    return set;
}

bool has_beside(const SubtitleTextHypothesis& h)
{
    return std::any_of(h.lines.begin(), h.lines.end(), [](const auto& l) { return l.beside_only; });
}

// The line of a kind with the most glyphs standing in line, short lines beside
// others left out.
const SubtitleTextLine* lead_line(const SubtitleTextHypothesis& h)
{
    const SubtitleTextLine* lead = nullptr;
    for (const SubtitleTextLine& line : h.lines)
        if (!line.beside_only && (!lead || line.regular > lead->regular))
            lead = &line;
    return lead;
}

// A reading that may take the place of the established one: lines that read
// as picture detail left out, and short readings only when sure.
void drop_detail(QList<RecognizedTextObservation>& lines)
{
    lines.removeIf(picture_detail);
    drop_unsure_short_reading(lines);
}

// A kind's line images without the runs of glyph parts far to their side.
bool has_trimmed(const SubtitleTextHypothesis& h)
{
    return std::any_of(h.lines.begin(), h.lines.end(), [](const auto& l) { return l.trimmed != nullptr; });
}

// A kind's readings as the steps after the established reading take them:
// its leading line first (with `trimmed`, the lines without their far runs),
// and only when that reads as something, as sure as `lead_is_sure` asks, its
// lines with the short lines beside them, then without. `judge` gets each of
// these readings, picture detail left out, and says whether the kind is done.
// False when an engine could not run.
template <typename Judge>
bool read_kind(LineReadings& readings, const SubtitleTextHypothesis& h, bool trimmed, Sureness lead_is_sure, Judge judge,
               QString& error)
{
    const SubtitleTextLine* lead = lead_line(h);
    if (!lead)
        return true;
    QList<RecognizedTextObservation> lead_reading;
    if (!read_set(readings, h, {lead}, lead_reading, error, trimmed))
        return false;
    drop_detail(lead_reading);
    if (lead_reading.isEmpty() || !lead_is_sure(lead_reading))
        return true;
    for (const bool with_beside : {true, false}) {
        if (with_beside && !has_beside(h))
            continue;
        QList<RecognizedTextObservation> lines;
        if (!read_set(readings, h, lines_of(h, with_beside), lines, error, trimmed))
            return false;
        drop_detail(lines);
        if (judge(lines))
            return true;
    }
    return true;
}

// A kind's own lines, then (where it has them) its lines without their far
// runs, each as read_kind takes them (`lead_is_sure` for its own lines only,
// the trimmed ones' leading line read surely),
// until `judge`, told which of the two it gets, says the kind is done
// (`done`). False when an engine could not run.
template <typename Judge>
bool read_kind_then_trimmed(LineReadings& readings, const SubtitleTextHypothesis& h, Sureness lead_is_sure, Judge judge,
                            bool& done, QString& error)
{
    done = false;
    for (const bool trimmed : {false, true}) {
        if (trimmed && !has_trimmed(h))
            continue;
        if (!read_kind(readings, h, trimmed, trimmed ? sure : lead_is_sure,
                       [&](const auto& lines) { return done = judge(lines, trimmed); }, error))
            return false;
        if (done)
            return true;
    }
    return true;
}

// Whether a reading of a late step takes the place of the reading so far:
// sure, heavier and with more letters (the same text read again with a speck
// beside it read as a sign is no better reading). Where the reading so far is
// not sure, fewer letters will do, but not fewer lines: its extra letters are
// then mostly the picture's specks beside the text read as letters
// ("Ea不要相信任何人说的话oS ies"), while a line it has that the sure one
// lacks is mostly a short line of the text. `is_sure` says how sure.
bool better_reading(const QList<RecognizedTextObservation>& lines, const QList<RecognizedTextObservation>& so_far,
                    Sureness is_sure = sure)
{
    const bool holds_more = letters_of(lines) > letters_of(so_far) || (!sure(so_far) && lines.size() >= so_far.size());
    return is_sure(lines) && reading_weight(lines) > reading_weight(so_far) && holds_more;
}

// Each of `candidates` in turn, its own lines then its trimmed ones, until a
// reading that `may_take` allows is a better reading than the one so far, as
// sure as `is_sure` asks (its leading line too), and takes its place. False
// when an engine could not run.
template <typename MayTake>
bool read_in_turn_until_better(LineReadings& readings, const std::vector<const SubtitleTextHypothesis*>& candidates,
                               MayTake may_take, QList<RecognizedTextObservation>& out, QString& error,
                               Sureness is_sure = sure)
{
    for (const SubtitleTextHypothesis* h : candidates) {
        bool done = false;
        const bool ran = read_kind_then_trimmed(readings, *h, is_sure, [&](const auto& lines, bool) {
            const bool taken = may_take(lines) && better_reading(lines, out, is_sure);
            if (taken)
                out = lines;
            return taken;
        }, done, error);
        if (!ran)
            return false;
        if (done)
            return true;
    }
    return true;
}

// Another kind may find a short line beside the read ones cleaner (the
// picture's specks next to its glyphs pass one kind's test and not
// another's), or find it where the kind read saw none. Its short lines count
// when it found the same other lines as the kind read (`from`), one of them
// taking in the picture's specks at a line's side or not, and they read
// surely as words where no line was read yet (the clearly lifted kind's
// never: it sees the picture's own bright text as well). Where the kind read
// and the other are both kinds of text without outline, so does a line of
// the other's at the height of a line of the kind read that read as nothing
// (a short second line taken in among the picture's pale specks around it,
// above and below it too): the lines compared are then those where something
// was read, specks above and below them allowed. A line at the same place as
// one read already is written much the same: reading it again would only
// draw another of the same misreadings.
bool read_beside_of_other_kinds(LineReadings& readings, const QList<SubtitleTextHypothesis>& hypotheses,
                                const SubtitleTextHypothesis* from, QList<RecognizedTextObservation>& out,
                                QString& error)
{
    if (!from || out.isEmpty())
        return true;
    auto read_there = [&](const SubtitleTextLine& line) {
        const int top = line.source_box.top(), bottom = line.source_box.bottom();
        return std::any_of(out.begin(), out.end(), [&](const auto& o) {
            return o.box.center().y() >= top && o.box.center().y() <= bottom;
        });
    };
    auto without_outline_kind = [](const SubtitleTextHypothesis& h) {
        return text_without_outline(h.kind) || read_last(h.kind);
    };
    const bool without_outline = without_outline_kind(*from);
    QList<const SubtitleTextLine*> established, unread, tried;
    for (const SubtitleTextLine* line : lines_of(*from, false))
        (!without_outline || read_there(*line) ? established : unread).append(line);
    for (const SubtitleTextLine& line : from->lines)
        if (line.beside_only)
            tried.append(&line);
    tried += unread;
    // A line of another kind at the height of one that read as nothing.
    auto at_unread = [&](const SubtitleTextLine& line) {
        const int y = line.source_box.center().y();
        return std::any_of(unread.begin(), unread.end(), [&](const auto* u) {
            return y >= u->source_box.top() && y <= u->source_box.bottom();
        });
    };
    // The kinds of white text read last, last here too: a short line they
    // write without the specks around it may be a word cut short ("Let's" of
    // "Let's go.").
    QList<const SubtitleTextHypothesis*> order;
    for (const bool smooth : {false, true})
        for (const SubtitleTextHypothesis& h : hypotheses)
            if (read_last(h.kind) == smooth)
                order.append(&h);
    for (const SubtitleTextHypothesis* kind : order) {
        const SubtitleTextHypothesis& h = *kind;
        if (&h == from || well_lifted(h.kind) || h.ringed_colour || !h.text_like())
            continue;
        // Only a kind of text without outline too: the outlined kinds' lines
        // there are mostly the picture's specks of another colour.
        const bool plain_too = without_outline_kind(h);
        QList<const SubtitleTextLine*> compared;
        bool any_unread = false;
        for (const SubtitleTextLine* line : lines_of(h, false)) {
            const bool there = plain_too && at_unread(*line);
            any_unread = any_unread || there;
            if (!there)
                compared.append(line);
        }
        if ((!has_beside(h) && !any_unread) || !same_lines_but_specks(compared, established, without_outline))
            continue;
        for (const SubtitleTextLine& line : h.lines) {
            if ((!line.beside_only && !(plain_too && at_unread(line))) || read_there(line)
                || std::any_of(tried.begin(), tried.end(), [&](const auto* t) { return same_lines({t}, {&line}); }))
                continue;
            tried.append(&line);
            QList<RecognizedTextObservation> got;
            if (!read_set(readings, h, {&line}, got, error))
                return false;
            got.removeIf([](const auto& o) { return o.confidence < sure_reading || picture_detail(o); });
            if (got.isEmpty())
                continue;
            out += got;
            std::stable_sort(out.begin(), out.end(),
                             [](const auto& a, const auto& b) { return a.box.center().y() < b.box.center().y(); });
        }
    }
    return true;
}

// The lifted kind loses glyphs that touch bright picture detail (grain joins
// them to itself), and the boxed kind those beyond a quiet part of the picture
// taken for a box: a sure reading of either with fewer letters than the
// reading so far is that, not a better reading.
bool loses_glyphs(const SubtitleTextHypothesis& h, const QList<RecognizedTextObservation>& so_far,
                  const QList<RecognizedTextObservation>& lines)
{
    const bool may_lose = h.kind == SubtitleTextKind::lifted || h.kind == SubtitleTextKind::clearly_lifted
        || h.kind == SubtitleTextKind::in_box;
    return may_lose && letters_of(so_far) > letters_of(lines);
}

// A kind with a ring test finds only the glyphs ringed well enough: white text
// with a drop shadow is ringed on one side only, and in a box blended with a
// busy picture the picture's light detail shows through beside some glyphs.
// A white kind read last that sees half as many glyphs again standing in line
// sees the glyphs it lost.
bool sees_lost_glyphs(const SubtitleTextHypothesis& ringed, const SubtitleTextHypothesis& white)
{
    return white.regular() * 2 >= ringed.regular() * 3;
}

// The light outlined kind looks for the white the white kinds see: where they
// see more glyphs standing in line, it lost some. Other kinds with a ring
// test see glyphs of other colours too, and lost glyphs only where the white
// kinds see half as many again.
bool sees_more_white_glyphs(const SubtitleTextHypothesis& ringed, const SubtitleTextHypothesis& white)
{
    return ringed.kind == SubtitleTextKind::light_outlined ? white.regular() > ringed.regular()
                                                           : sees_lost_glyphs(ringed, white);
}

// Last, where nothing was read surely, the kinds of white text read last
// (smooth and bright white), in the order of the hypotheses: their lines
// without the pale grain that touches the strokes, their own first, then
// those without the runs far to their side. They are read only where nothing
// was read or only a kind of text without outline read something (over
// outlined text they read the picture detail touching the outline surely as
// letters, Why as vihy, where the outlined kind's unsure reading was right),
// or where an outlined kind read only the glyphs a drop shadow rings,
// and after every other kind, so that what they read stays. Their reading
// takes the place of the one so far as another kind's does: sure and heavier,
// or as it is where nothing was read.
bool read_smooth_white(LineReadings& readings, const QList<SubtitleTextHypothesis>& hypotheses,
                       QList<RecognizedTextObservation>& out, const SubtitleTextHypothesis*& best_from,
                       double best_weight, QString& error)
{
    if (sure(out))
        return true;
    const bool outlined_read = !out.isEmpty() && !text_without_outline(best_from->kind);
    const bool nothing_read = out.isEmpty();
    for (const SubtitleTextHypothesis& h : hypotheses) {
        if (!read_last(h.kind) || !h.text_like() || (outlined_read && !sees_lost_glyphs(*best_from, h)))
            continue;
        bool done = false;
        const Sureness lead_is_sure = nothing_read ? any_reading : sure;
        const bool ran = read_kind_then_trimmed(readings, h, lead_is_sure, [&](const auto& lines, bool trimmed) {
            const double weight = reading_weight(lines);
            if ((sure(lines) || (nothing_read && !trimmed)) && weight > best_weight) {
                best_weight = weight;
                best_from = &h;
                out = lines;
            }
            return sure(lines);
        }, done, error);
        if (!ran)
            return false;
        if (done)
            return true;
    }
    return true;
}

// A sure reading of a kind other than those of text without outline may
// still hold only the glyphs its ring test let through (天的天气 of
// 今天的天气真不错, "The have been waitingf r hree ours"): the white kinds
// read last that see the glyphs it lost are read, and take its place only
// with a better reading.
bool read_white_seeing_more(LineReadings& readings, const QList<SubtitleTextHypothesis>& hypotheses,
                            const SubtitleTextHypothesis* from, QList<RecognizedTextObservation>& out, QString& error)
{
    if (!sure(out) || !from || text_without_outline(from->kind) || read_last(from->kind))
        return true;
    std::vector<const SubtitleTextHypothesis*> white;
    for (const SubtitleTextHypothesis& h : hypotheses)
        if (read_last(h.kind) && h.text_like() && sees_more_white_glyphs(*from, h))
            white.push_back(&h);
    return read_in_turn_until_better(readings, white, [](const auto&) { return true; }, out, error);
}

// Text in a box drawn over the picture that stands out by its edges (over
// grain at its top and bottom at least): inside it the picture is dimmed and
// the text stands clear of it, where other kinds find its glyphs among the
// picture's detail or broken (grey text, a little brighter than what the
// outlined kinds take for glyphs). Its reading
// takes the place of a sure one of another kind when it is sure too, heavier
// and holds no fewer letters: the box's text read whole, where the other
// reading lost a part of it.
bool read_in_edged_box(LineReadings& readings, const QList<SubtitleTextHypothesis>& hypotheses,
                       QList<RecognizedTextObservation>& out, const SubtitleTextHypothesis*& best_from,
                       double best_weight, QString& error)
{
    for (const SubtitleTextHypothesis& h : hypotheses) {
        if (h.kind != SubtitleTextKind::in_box || !h.box_edges || !h.text_like())
            continue;
        const bool ran = read_kind(readings, h, false, sure, [&](const auto& lines) {
            const bool taken = sure(lines) && reading_weight(lines) > best_weight && letters_of(lines) >= letters_of(out)
                && lines.size() >= out.size();
            if (taken) {
                best_weight = reading_weight(lines);
                best_from = &h;
                out = lines;
            }
            return taken;
        }, error);
        if (!ran)
            return false;
    }
    return true;
}

// Last of all, where still nothing was read surely, white text faded half in
// over a picture of fine colourful grain: its lines where the weakest channel
// stays well up over two pixels both ways. Its reading takes the place of the
// one so far only when sure, heavier and with more letters: the same text
// read again with a speck beside it read as a sign is no better reading.
bool read_faded_white(LineReadings& readings, const QList<SubtitleTextHypothesis>& hypotheses,
                      QList<RecognizedTextObservation>& out, QString& error)
{
    if (sure(out))
        return true;
    std::vector<const SubtitleTextHypothesis*> faded;
    for (const SubtitleTextHypothesis& h : hypotheses)
        if (h.kind == SubtitleTextKind::faded_white && h.text_like())
            faded.push_back(&h);
    return read_in_turn_until_better(readings, faded, [](const auto&) { return true; }, out, error,
                                     out.isEmpty() ? sure_as_faded : sure);
}

// Last of all, where nothing was read surely yet, grey text of one even level
// near the brightness of a colourful or grainy picture, found only here: its
// lines at each level of grey tried, for as many levels as other kinds are
// read beyond the established reading, the level whose glyphs stand most in
// line first. Its reading takes the place of the one so far only when sure,
// heavier and with more letters, and never when it is only short lines: where
// a smooth picture crosses the level, its specks read surely as a letter or
// two ("t 5").
bool read_even_grey(LineReadings& readings, const QImage& image, const SubtitleTextOptions& options,
                    QList<RecognizedTextObservation>& out, QString& error)
{
    if (sure(out))
        return true;
    const QList<SubtitleTextHypothesis> levels = even_grey_hypotheses(image, options);
    std::vector<const SubtitleTextHypothesis*> tried;
    for (qsizetype i = 0; i < levels.size() && i < max_other_kinds; ++i)
        tried.push_back(&levels[i]);
    return read_in_turn_until_better(readings, tried, [](const auto& lines) { return !short_only(lines); }, out, error);
}

// The reading that read_subtitle (below) makes before it looks for other
// kinds' short lines, and the kind it was read from (`best_from`, left alone
// when no kind's reading was kept).
bool choose_reading(LineReadings& readings, const QList<SubtitleTextHypothesis>& hypotheses,
                    QList<RecognizedTextObservation>& out, const SubtitleTextHypothesis*& best_from, QString& error)
{
    // Line sets read so far. The lifted kinds write their lines from another
    // plane at full contrast, each with its own glyphs: where another kind's
    // lines of the same boxes read as nothing or unsurely, theirs may still
    // read well, and the other way round; so their sets and the others' are
    // told apart.
    struct ReadSet {
        SubtitleTextKind kind;
        QList<const SubtitleTextLine*> lines;
    };
    QList<ReadSet> read;
    auto written_as = [](SubtitleTextKind kind) {
        return kind == SubtitleTextKind::lifted || kind == SubtitleTextKind::clearly_lifted ? int(kind) : -1;
    };
    auto already_read = [&](const SubtitleTextHypothesis& h, const QList<const SubtitleTextLine*>& set) {
        return std::any_of(read.begin(), read.end(), [&](const ReadSet& r) {
            return written_as(r.kind) == written_as(h.kind) && same_lines(r.lines, set);
        });
    };
    auto mark_read = [&](const SubtitleTextHypothesis& h, const QList<const SubtitleTextLine*>& set) {
        read.append({h.kind, set});
    };
    auto read_by_kind = [&](const SubtitleTextHypothesis& h, const QList<const SubtitleTextLine*>& set) {
        return std::any_of(read.begin(), read.end(), [&](const ReadSet& r) { return r.kind == h.kind && same_lines(r.lines, set); });
    };

    QList<const SubtitleTextHypothesis*> by_glyphs;
    for (const SubtitleTextHypothesis& h : hypotheses)
        if (h.kind != SubtitleTextKind::faint && h.kind != SubtitleTextKind::lifted && h.kind != SubtitleTextKind::in_box
            && !well_lifted(h.kind) && !read_last(h.kind) && !h.second_colour
            && !lines_of(h, false).isEmpty())
            by_glyphs.append(&h);
    auto glyph_rank = [](const SubtitleTextHypothesis* h) {
        return h->glyphs * (h->kind == SubtitleTextKind::light_outlined ? 12 : h->kind == SubtitleTextKind::colour_outlined ? 11 : 10);
    };
    std::sort(by_glyphs.begin(), by_glyphs.end(), [&](auto* a, auto* b) {
        return glyph_rank(a) != glyph_rank(b) ? glyph_rank(a) > glyph_rank(b) : a->kind < b->kind;
    });
    double best_weight = 0;
    bool established_sure = false;
    int attempts = 0;
    for (const SubtitleTextHypothesis* h : by_glyphs) {
        if (attempts >= 2 || h->glyphs * 2 < by_glyphs.first()->glyphs)
            break;
        const QList<const SubtitleTextLine*> set = lines_of(*h, false);
        if (already_read(*h, set))
            continue;
        mark_read(*h, set);
        ++attempts;
        QList<RecognizedTextObservation> lines;
        if (!read_set(readings, *h, set, lines, error))
            return false;
        const double weight = reading_weight(lines);
        if (weight > best_weight) {
            best_weight = weight;
            best_from = h;
            out = lines;
        }
        // A sure reading of fewer letters than half the glyph parts that stand
        // in line read glyphs this kind found broken (grey text in a grey
        // box, found by its brightest pixels): other kinds are read as well.
        if (sure(lines) && letters_of(lines) * 2 >= h->regular()) {
            established_sure = true;
            break;
        }
    }

    // Short lines beside those read: the established lines stay as read, a
    // beside line joins them only when it reads surely as words.
    if (best_from && has_beside(*best_from)) {
        QList<RecognizedTextObservation> lines;
        mark_read(*best_from, lines_of(*best_from, true)); // judged here, not again as another reading
        if (!read_set(readings, *best_from, read.last().lines, lines, error))
            return false;
        QList<RecognizedTextObservation> joined;
        bool all_kept = true;
        for (const RecognizedTextObservation& o : lines) {
            const bool established = std::any_of(out.begin(), out.end(), [&](const auto& e) { return e.box == o.box && e.text == o.text; });
            if (established || (o.confidence >= sure_reading && !picture_detail(o)))
                joined.append(o);
        }
        for (const RecognizedTextObservation& e : out)
            all_kept = all_kept && std::any_of(joined.begin(), joined.end(), [&](const auto& o) { return e.box == o.box && e.text == o.text; });
        if (all_kept && joined.size() > out.size()) {
            out = joined;
            best_weight = reading_weight(out);
        }
    }
    if (established_sure)
        return read_in_edged_box(readings, hypotheses, out, best_from, best_weight, error);

    // Where the established reading holds nothing, the heaviest reading of a
    // text-like kind stands even when not sure; where it holds something,
    // only a sure reading replaces it. Text in a box blended with the picture
    // comes last, beyond the other kinds read, and only when sure: it is read
    // where no other kind read surely. Right before it, and also only when
    // sure, text well lifted over a textured picture, where the established
    // reading holds nothing (elsewhere that kind reads the picture's own text
    // as surely as a subtitle); a sure reading of it that is not taken ends
    // nothing, the other images of the lines below are still read, and
    // neither does a sure reading that loses glyphs (see loses_glyphs). A
    // sure reading that ends the search may still lose a part of the text of
    // a box found by its edges, read then.
    const bool established_empty = out.isEmpty();
    int extra = 0;
    for (const SubtitleTextHypothesis& h : hypotheses) {
        const bool clearly_lifted = h.kind == SubtitleTextKind::clearly_lifted;
        const bool last = h.kind == SubtitleTextKind::in_box || clearly_lifted;
        if ((extra >= max_other_kinds && !last) || !h.text_like() || h.ringed_colour
            || read_last(h.kind) || h.kind == SubtitleTextKind::faded_white
            || (clearly_lifted && !established_empty))
            continue;
        const bool unsure_stands = established_empty && !last;
        // The clearly lifted kind is read here only where nothing was read.
        const Sureness is_sure = clearly_lifted ? sure_as_faded : sure;
        // Its leading line reads first: a kind whose leading line reads as
        // nothing, or (when something was read) not surely, holds no better
        // reading, and its other lines are not read.
        const SubtitleTextLine* lead = lead_line(h);
        if (!lead || already_read(h, {lead}))
            continue;
        QList<RecognizedTextObservation> lead_reading;
        if (!read_set(readings, h, {lead}, lead_reading, error))
            return false;
        drop_detail(lead_reading);
        if (lead_reading.isEmpty() || (!unsure_stands && !is_sure(lead_reading))) {
            mark_read(h, {lead});
            ++extra;
            continue;
        }
        for (const bool with_beside : {true, false}) {
            const QList<const SubtitleTextLine*> set = lines_of(h, with_beside);
            if (set.isEmpty() || already_read(h, set))
                continue;
            mark_read(h, set);
            ++extra;
            QList<RecognizedTextObservation> lines;
            if (!read_set(readings, h, set, lines, error))
                return false;
            drop_detail(lines);
            const double weight = reading_weight(lines);
            const bool lost = loses_glyphs(h, out, lines);
            const bool taken = (is_sure(lines) || unsure_stands) && weight > best_weight && !lost;
            if (taken) {
                best_weight = weight;
                best_from = &h;
                out = lines;
            }
            if (sure(lines) && (taken || (!clearly_lifted && !lost)))
                return read_in_edged_box(readings, hypotheses, out, best_from, best_weight, error);
        }
    }
    if (sure(out))
        return true;

    // Where nothing was read surely, other images of the lines, each way for
    // as many kinds as above: first a kind's own lines where only another
    // kind's lines of the same boxes were read (one kind loses strokes that
    // another keeps), then lines written without the runs of glyphs far to
    // their side (the picture's specks at the line's height read as letters
    // around the text). The readings so far stay; one of these takes their
    // place only as another kind's does: sure and heavier. The faint kind
    // lets the most picture through, and what is left of its lines without
    // their far runs read surely as a wrong character (好 as 子) where
    // nothing was read before: its lines are not read that way. The clearly
    // lifted kind was read above wherever it may be.
    for (const bool trimmed : {false, true}) {
        int more = 0;
        for (const SubtitleTextHypothesis& h : hypotheses) {
            if (more >= max_other_kinds)
                break;
            if (!h.text_like() || h.ringed_colour || well_lifted(h.kind) || read_last(h.kind))
                continue;
            if (!lead_line(h))
                continue;
            if (trimmed ? !has_trimmed(h) || h.kind == SubtitleTextKind::faint : read_by_kind(h, {lead_line(h)}))
                continue;
            ++more;
            bool taken = false;
            const Sureness lead_is_sure = established_empty ? any_reading : sure;
            const bool ran = read_kind(readings, h, trimmed, lead_is_sure, [&](const auto& lines) {
                taken = sure(lines) && reading_weight(lines) > best_weight && !loses_glyphs(h, out, lines);
                if (taken) {
                    best_from = &h;
                    out = lines;
                }
                return taken;
            }, error);
            if (!ran)
                return false;
            if (taken)
                return true;
        }
    }
    return read_smooth_white(readings, hypotheses, out, best_from, best_weight, error);
}

// Outlined text among more picture detail of another colour: the lines of
// the parts of the colour the outline rings. The other kinds find such text
// broken among the specks, and may read what they find surely ("ankyo for
// tayin bymy" of "Thank you for staying by my side."), or miss a short line
// beside it. These lines take the place of the reading so far only when they
// read surely, heavier and with more letters: the same text read again only
// to another misreading stays as it was.
bool read_ringed_colour(LineReadings& readings, const QList<SubtitleTextHypothesis>& hypotheses,
                        QList<RecognizedTextObservation>& out, QString& error)
{
    // The parts near the colour first: those close to it leave out the glyphs
    // tinted by the picture.
    for (const bool close : {false, true})
        for (const SubtitleTextHypothesis& h : hypotheses) {
            if (!h.ringed_colour || h.close_colour != close || !h.text_like())
                continue;
            const bool ran = read_kind(readings, h, false, sure, [&](const auto& lines) {
                const bool better = better_reading(lines, out);
                if (better)
                    out = lines;
                return better;
            }, error);
            if (!ran)
                return false;
        }
    return true;
}

// Reads the subtitle in the image in three steps.
// First the established reading: the kinds by glyph count (the faint kind
// left out, the kinds higher in the kind list first when they see nearly as
// many), at most two, each without the short lines beside its others, until
// one reads surely; the heaviest reading is kept. Outlined text is read once,
// as the first kind finds it and reads it surely.
// Then what that reading may miss: short lines beside the lines it read, kept
// when they read surely as words; where it was sure, the text of a box
// found by its edges (see read_in_edged_box); and where it was not sure,
// other kinds in the order of how text-like their glyphs stand, until one
// reads surely, and then again the text of such a box. One
// of them takes its place only when it reads surely and holds more, or when
// the established reading holds nothing (picture detail outnumbered the
// glyphs in the kinds by glyph count). The lifted kind's lines are read even
// where another kind's lines of the same boxes were, since it writes them
// from another plane; but a sure reading of it takes the place of the
// established one only when it holds as many letters.
// Last, where still nothing was read surely, other images of the same lines
// (see choose_reading), which take the place of the reading so far only as the
// other kinds do, and after them the lines of the white kinds read last,
// where only text without outline was read (see read_smooth_white). And then
// short lines that other kinds find beside the same lines, where none was
// read, those white kinds' last; those white kinds where they see glyphs the
// kind read surely lost (see read_white_seeing_more); and the lines of the
// colour an outline rings where picture detail of another colour outnumbers
// the glyphs (see read_ringed_colour); where nothing was read surely yet,
// white text faded half in over colourful grain (see read_faded_white), and
// last grey text of one even level (see read_even_grey).
bool read_subtitle(const LineReader& reader, const QImage& image, const SubtitleTextOptions& options,
                   QList<RecognizedTextObservation>& out, QString& error)
{
    const QList<SubtitleTextHypothesis> hypotheses = subtitle_text_hypotheses(image, options);
    LineReadings readings(reader);
    const SubtitleTextHypothesis* read_from = nullptr;
    return choose_reading(readings, hypotheses, out, read_from, error)
        && read_beside_of_other_kinds(readings, hypotheses, read_from, out, error)
        && read_white_seeing_more(readings, hypotheses, read_from, out, error)
        && read_ringed_colour(readings, hypotheses, out, error) && read_faded_white(readings, hypotheses, out, error)
        && read_even_grey(readings, image, options, out, error);
}

// The chosen lines without the stray marks at their ends; a line left with
// no letter is no line.
void drop_stray_marks(QList<RecognizedTextObservation>& lines)
{
    for (RecognizedTextObservation& o : lines)
        o.text = without_stray_marks(o.text);
    lines.removeIf([](const auto& o) { return !has_word_content(o.text); });
}

} // namespace

QStringList TextRecognitionResult::lines() const
{
    QStringList l;
    for (const auto& o : observations)
        l << o.text;
    return l;
}

QString TextRecognitionRequest::engine_languages() const
{
    const QStringList& installed = supported_recognition_languages().codes;
    QStringList langs;
    for (const QString& code : recognitionLanguages) {
        const QString t = tesseract_language_of(code);
        if (!t.isEmpty() && !langs.contains(t) && installed.contains(code))
            langs << t;
    }
    // The platform's Chinese, Japanese and Korean recognition reads the Latin
    // text mixed into such subtitles (names, bilingual lines) as well; these
    // models alone run English words together, so English comes second.
    const bool east_asian = std::any_of(langs.begin(), langs.end(), [](const QString& l) {
        return l == "chi_sim" || l == "chi_tra" || l == "jpn" || l == "kor";
    });
    if (east_asian && !langs.contains("eng") && installed.contains("en-US"))
        langs << "eng";
    if (langs.isEmpty())
        langs << "eng";
    return langs.join('+');
}

int TextRecognitionRequest::engines_created()
{
    return engines_made.load();
}

TextRecognitionResult TextRecognitionRequest::perform(const QImage& image) const
{
    TextRecognitionResult result;
    if (image.isNull()) {
        result.reason = "The image is empty";
        return result;
    }
    if (subtitle_text) {
        const LineReader reader(engine_languages());
        if (!reader.first_engine(result.reason))
            return result;
        SubtitleTextOptions options;
        if (recognitionLevel == TextRecognitionLevel::fast)
            options.target_glyph_height = 32;
        if (!read_subtitle(reader, image, options, result.observations, result.reason)) {
            result.observations.clear();
            if (result.reason.isEmpty())
                result.reason = "Tesseract could not recognise the image";
            return result;
        }
    } else {
        tesseract::TessBaseAPI* engine = engine_for(engine_languages(), result.reason);
        if (!engine)
            return result;
        const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
        if (!read_lines(*engine, grey, tesseract::PSM_AUTO, 1.0, QPointF(0, 0), result.observations)) {
            result.observations.clear();
            result.reason = "Tesseract could not recognise the image";
            return result;
        }
    }
    drop_stray_marks(result.observations);
    result.ok = true;
    return result;
}
