/*
 * Tests the SRT reader: parse_srt turning text into titles, Subtitles loading from files, URLs and
 * strings, and import_titles appending parsed cues to an item list. Parsed titles are flattened by
 * cues_of into Cue rows with sentinel values for absent fields and compared by expect_cues.
 * Further tests cover line-ending variants and malformed cues, a time limit on large repeated
 * hostile inputs, a peak-memory bound for reading a 24 MB file measured through /proc on Linux,
 * and the messages import_titles returns when nothing is added.
 */
#include "recognition/srt_reader.h"

#include "test_media.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>

#include <malloc.h>

#include <cstdio>
#include <cstring>

namespace {

struct Cue {
    int64_t index;
    double start;
    double end;
    QString text;
};

// Gives an empty list when parse_srt returns nothing, so a failed parse and a parse with no cues
// look alike here. A title's texts are joined with "|", so an entry holding several lines shows as
// one string with LF inside.
QList<Cue> cues_of(const QString& srt)
{
    QList<Cue> out;
    const auto titles = parse_srt(srt);
    if (!titles)
        return out;
    for (const Title& t : *titles)
        out.append({t.index.value_or(-99), t.start.value_or(-99), t.end.value_or(-99),
                    t.texts ? t.texts->join(QStringLiteral("|")) : QStringLiteral("<none>")});
    return out;
}

void expect_cues(const QString& srt, const QList<Cue>& expected, const char* name)
{
    const QList<Cue> got = cues_of(srt);
    // ASSERT stops this helper at a count mismatch before indexing past the shorter list. The name
    // marks which row or variant failed.
    ASSERT_EQ(got.size(), expected.size()) << name;
    for (qsizetype i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].index, expected[i].index) << name << " cue " << i;
        EXPECT_DOUBLE_EQ(got[i].start, expected[i].start) << name << " cue " << i;
        EXPECT_DOUBLE_EQ(got[i].end, expected[i].end) << name << " cue " << i;
        EXPECT_EQ(got[i].text, expected[i].text) << name << " cue " << i;
    }
}

// Two cues with a multi-line text, no blank line after the last cue, and an hour in the second end
// time, reused by later tests as a known good file.
const QString kTwoCues = QStringLiteral("1\n00:00:01,000 --> 00:00:02,500\n第一行\nline two\n\n"
                                        "2\n00:01:03,040 --> 01:00:04,000\nsecond\n");

} // namespace

// Each variant swaps every LF of kTwoCues, so all must give the same two cues. 00:01:03,040 is 60
// + 3.04 = 63.04 s, and 01:00:04,000 is 3600 + 4 = 3604 s.
TEST(ParseSrt, WellFormedFilesInAnyLineEnding)
{
    QString crlf = kTwoCues, cr = kTwoCues, crcrlf = kTwoCues;
    crlf.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    cr.replace(QStringLiteral("\n"), QStringLiteral("\r"));
    crcrlf.replace(QStringLiteral("\n"), QStringLiteral("\r\r\n")); // CR LF converted twice
    // The first cue's two lines arrive as one entry with LF between them; separate entries would
    // show a "|" after joining.
    const QList<Cue> expected = {{1, 1.0, 2.5, QStringLiteral("第一行\nline two")}, {2, 63.04, 3604.0, QStringLiteral("second")}};
    expect_cues(kTwoCues, expected, "LF");
    expect_cues(crlf, expected, "CR LF");
    expect_cues(cr, expected, "CR");
    expect_cues(crcrlf, expected, "CR CR LF");
    expect_cues(QStringLiteral("\ufeff") + cr, expected, "CR with a byte order mark");
    expect_cues(QStringLiteral("\ufeff") + kTwoCues, expected, "byte order mark");
    expect_cues(QStringLiteral("junk before\n\n") + kTwoCues, expected, "text before the first cue");
    expect_cues(kTwoCues + QStringLiteral("\n\n\n"), expected, "blank lines at the end");
}

// Milliseconds are read as a count, not a decimal fraction: "0:0:1,5" is 1 s + 5 ms = 1.005 and
// "0:0:2,25" is 2.025. A cue number too large for int64 gives index -1, unlike the -99 used for an
// absent index. Non-ASCII digits are taken in times but not in cue numbers.
TEST(ParseSrt, EdgeCases)
{
    struct Row {
        const char* name;
        QString srt;
        QList<Cue> expected;
    } rows[] = {
        // An empty cue ends at its blank line and is skipped alone; the next cue is kept.
        {"empty cue before a good one",
         QStringLiteral("1\n00:00:01,000 --> 00:00:02,000\n\n2\n00:00:03,000 --> 00:00:04,000\ntext\n"),
         {{2, 3, 4, QStringLiteral("text")}}},
        {"two empty cues before a good one",
         QStringLiteral("1\n00:00:01,000 --> 00:00:02,000\n\n2\n00:00:03,000 --> 00:00:04,000\n\n3\n00:00:05,000 --> 00:00:06,000\nz\n"),
         {{3, 5, 6, QStringLiteral("z")}}},
        {"empty cue at the end", QStringLiteral("1\n00:00:01,000 --> 00:00:02,000\nok\n\n2\n00:00:03,000 --> 00:00:04,000\n"),
         {{1, 1, 2, QStringLiteral("ok")}}},
        {"empty cue at the very end without a line break",
         QStringLiteral("1\n00:00:01,000 --> 00:00:02,000\nok\n\n2\n00:00:03,000 --> 00:00:04,000"),
         {{1, 1, 2, QStringLiteral("ok")}}},
        {"trailing space after the end time",
         QStringLiteral("1\n00:00:01,000 --> 00:00:02,000 \nskipped\n\n2\n00:00:03,000 --> 00:00:04,000\nkept\n"),
         {{2, 3, 4, QStringLiteral("kept")}}},
        {"position settings after the end time",
         QStringLiteral("1\n00:00:01,000 --> 00:00:02,000 X1:10\nskipped\n"), {}},
        {"arrow without white space", QStringLiteral("1\n00:00:01,000-->00:00:02,000\nno\n"), {}},
        {"times without milliseconds", QStringLiteral("1\n00:00:01 --> 00:00:02\nno\n"), {}},
        {"one-digit fields", QStringLiteral("7\n0:0:1,5 --> 0:0:2,25\nshort\n"), {{7, 1.005, 2.025, QStringLiteral("short")}}},
        {"a time inside the text", QStringLiteral("1\n00:00:01,000 --> 00:00:02,000\nat 00:00:05,000\n"), {}},
        {"comma start, full-stop end",
         QStringLiteral("1\n00:00:01,500 --> 00:00:03.250\nx\n"), {{1, 1.5, 3.75, QStringLiteral("x")}}},
        {"full stops in both", QStringLiteral("1\n00:00:01.500 --> 00:00:03.250\nx\n"), {{1, 1.5, 3.25, QStringLiteral("x")}}},
        {"twenty-digit cue number", QStringLiteral("12345678901234567890\n00:00:01,000 --> 00:00:02,000\nx\n"),
         {{-1, 1, 2, QStringLiteral("x")}}},
        {"largest cue number", QStringLiteral("9223372036854775807\n00:00:01,000 --> 00:00:02,000\nx\n"),
         {{INT64_MAX, 1, 2, QStringLiteral("x")}}},
        {"single cue without a final line break", QStringLiteral("1\n00:00:01,000 --> 00:00:02,000\nto the end"),
         {{1, 1, 2, QStringLiteral("to the end")}}},
        {"a final CR LF is not part of the text", QStringLiteral("1\n00:00:01,000 --> 00:00:02,000\nx\r\n"),
         {{1, 1, 2, QStringLiteral("x")}}},
        {"a lone final CR is not part of the text", QStringLiteral("1\n00:00:01,000 --> 00:00:02,000\nx\r"),
         {{1, 1, 2, QStringLiteral("x")}}},
        {"white space around the arrow may hold line breaks",
         QStringLiteral("1\n00:00:01,000\n-->\t00:00:02,000\nx\n"), {{1, 1, 2, QStringLiteral("x")}}},
        // A time cut from inside a longer run of digits is not taken.
        {"twelve-digit hours",
         QStringLiteral("1\n000000000001:00:00,000 --> 000000000001:00:05,000\nx\n\n2\n00:00:03,000 --> 00:00:04,000\nkept\n"),
         {{2, 3, 4, QStringLiteral("kept")}}},
        {"three-digit end hour", QStringLiteral("1\n00:00:01,000 --> 100:00:00,000\nx\n"), {}},
        {"four-digit milliseconds", QStringLiteral("1\n00:00:01,0000 --> 00:00:02,000\nx\n"), {}},
        {"digits glued to a time in the text are not a time",
         QStringLiteral("1\n00:00:01,000 --> 00:00:02,000\nref 900:00:05,0001\n"),
         {{1, 1, 2, QStringLiteral("ref 900:00:05,0001")}}},
        {"a CR inside a line breaks it", QStringLiteral("1\n00:00:01,000 --> 00:00:02,000\na\rb\n"),
         {{1, 1, 2, QStringLiteral("a\nb")}}},
        {"characters outside the basic plane",
         QStringLiteral("\U0001F600\n1\n00:00:01,000 --> 00:00:02,000\n\U0001F600a\U0001F600\n\n2\n00:00:03,000 --> 00:00:04,000\nb\U0001F600\n"),
         {{1, 1, 2, QStringLiteral("\U0001F600a\U0001F600")}, {2, 3, 4, QStringLiteral("b\U0001F600")}}},
        {"non-ASCII digits as cue number", QStringLiteral("\u0661\n00:00:01,000 --> 00:00:02,000\nx\n"), {}},
        {"a digit outside the basic plane in a time",
         QStringLiteral("1\n00:00:0\U0001D7CF,000 --> 00:00:02,\u0665\u0660\u0660\nx\n"), {{1, 1, 2.5, QStringLiteral("x")}}},
        {"a final line separator is not part of the text", QStringLiteral("1\n00:00:01,000 --> 00:00:02,000\nx\u2028"),
         {{1, 1, 2, QStringLiteral("x")}}},
        {"not SRT at all", QStringLiteral("hello world\n\n12 monkeys\n"), {}},
        {"empty text", QString(), {}},
    };
    for (const Row& r : rows)
        expect_cues(r.srt, r.expected, r.name);
}

// Each unit is repeated to about 400000 characters and must parse within 5 s, so a reader whose
// work grows faster than the input length fails on at least one row.
TEST(ParseSrt, HostileInputStaysLinear)
{
    struct Row {
        const char* name;
        QString unit;
    } rows[] = {
        {"number lines", QStringLiteral("1\n")},
        {"digits", QStringLiteral("9")},
        {"half time lines", QStringLiteral("1\n1:1 ")},
        {"arrows", QStringLiteral("1\n1 --> ")},
        {"cues without blank lines", QStringLiteral("1\n0:0:1,0 --> 0:0:2,0\n")},
        {"time soup", QStringLiteral("1:1:1,1")},
        {"line feeds", QStringLiteral("\n")},
        {"carriage returns", QStringLiteral("\r\n\r")},
        // A reader that looks ahead from each carriage return for a line feed
        // takes minutes here, and nowhere else in this table.
        {"lone carriage returns", QStringLiteral("\r")},
        {"LF CR LF", QStringLiteral("\n\r\n")},
        {"CR CR LF", QStringLiteral("\r\r\n")},
        {"empty cues", QStringLiteral("1\n00:00:01,000 --> 00:00:02,000\n\n")},
        {"long digit runs in times", QStringLiteral("1\n0000000000000:00:01,000 --> 00:00:02,000\nx\n\n")},
    };
    for (const Row& r : rows) {
        // 400000 / unit size repeats, e.g. 133333 copies of the three-character carriage return
        // unit.
        const QString text = r.unit.repeated(400000 / r.unit.size());
        QElapsedTimer timer;
        timer.start();
        const auto titles = parse_srt(text);
        // Input with nothing SRT-like still yields an engaged list.
        EXPECT_TRUE(titles) << r.name;
        EXPECT_LT(timer.elapsed(), 5000) << r.name;
    }
}

// load_srt_file is called here with both a QUrl and a plain path. A readable file with no cues
// gives an empty list and no message, while a file that cannot be read or decoded gives no list
// and a non-empty message.
TEST(Subtitles, FromFilesAndTexts)
{
    const QString good = kivtest::write_file("good.srt", kTwoCues.toUtf8());
    const Subtitles s = Subtitles::load_srt_file(QUrl::fromLocalFile(good));
    ASSERT_TRUE(s.titles);
    EXPECT_EQ(s.titles->size(), 2);
    EXPECT_FALSE(s.outinfo);

    const QString junk = kivtest::write_file("junk.srt", "not subtitles at all");
    const Subtitles j = Subtitles::load_srt_file(junk);
    ASSERT_TRUE(j.titles);
    EXPECT_TRUE(j.titles->isEmpty());
    EXPECT_FALSE(j.outinfo);

    struct Row {
        const char* name;
        QString path;
    } failures[] = {
        {"missing file", kivtest::scratch_dir() + "/missing.srt"},
        {"bytes that are not UTF-8", kivtest::write_file("latin1.srt", "1\n00:00:01,000 --> 00:00:02,000\ncaf\xe9\n")},
        {"a folder", kivtest::scratch_dir()},
    };
    for (const Row& r : failures) {
        const Subtitles f = Subtitles::load_srt_file(r.path);
        EXPECT_FALSE(f.titles) << r.name;
        ASSERT_TRUE(f.outinfo) << r.name;
        EXPECT_FALSE(f.outinfo->isEmpty()) << r.name;
    }
    // A remote URL is not read and is reported through outinfo.
    EXPECT_TRUE(Subtitles::load_srt_file(QUrl("https://example.com/a.srt")).outinfo);

    // from_text parses a string directly, with no file involved.
    const Subtitles t = Subtitles::from_text(kTwoCues);
    ASSERT_TRUE(t.titles);
    EXPECT_EQ(t.titles->size(), 2);
}

namespace {

// Reads a "Field: value kB" line of /proc/self/status and returns the number after the field name,
// or -1 if the file or field is absent.
qint64 status_kilobytes(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qsizetype(std::strlen(field))).trimmed().split(' ').first().toLongLong();
    return -1;
}

} // namespace

// An instrumented build keeps freed memory aside and pads every block: its
// memory figures say nothing about the reader's.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kInstrumentedMemory = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kInstrumentedMemory = true;
#else
constexpr bool kInstrumentedMemory = false;
#endif
#else
constexpr bool kInstrumentedMemory = false;
#endif

// Builds a 24 MB file of cues, frees the build buffer, resets the peak resident size, and compares
// the peak reached while loading with the resident size before it.
TEST(Subtitles, ReadingAFileTakesAtMostThreeTimesItsSize)
{
    if (kInstrumentedMemory)
        GTEST_SKIP() << "memory figures of a sanitizer build";
    // Ordinary cues with CR LF line ends, Chinese and English lines: 24 MB.
    QByteArray bytes;
    int cues = 0;
    // 24 << 20 is 24 MiB. The loop stops at the first cue that passes that size, and cues counts
    // the cues written.
    for (int i = 1; bytes.size() < (24 << 20); ++i, ++cues) {
        // Seconds step by 3 and wrap below 360000, i.e. 100 hours, so every hour field fits in two
        // digits.
        const int s = i * 3 % 360000; // below 100 hours
        const QByteArray t = QString("%1:%2:%3,500").arg(s / 3600, 2, 10, QChar('0')).arg(s / 60 % 60, 2, 10, QChar('0'))
                                 .arg(s % 60, 2, 10, QChar('0')).toUtf8();
        bytes += QByteArray::number(i) + "\r\n" + t + " --> " + t + "\r\n"
            + QString("第%1句：这是一行字幕文字\r\nand a second line of the cue\r\n\r\n").arg(i).toUtf8();
    }
    const QString path = kivtest::write_file("big.srt", bytes);
    const qint64 size = bytes.size();
    bytes = QByteArray();
    // Hands freed heap back to the system so the resident size taken as the baseline does not
    // include the build buffer.
    malloc_trim(0);
    // Writing 5 to clear_refs resets VmHWM, the peak resident size, to the current size; without
    // that the peak could be left over from building the file.
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (!clear.open(QIODevice::WriteOnly) || clear.write("5") != 1)
        GTEST_SKIP() << "the peak memory cannot be measured here";
    clear.close();
    const qint64 before = status_kilobytes("VmRSS:") * 1024;
    const Subtitles subtitles = Subtitles::load_srt_file(path);
    // Peak during the load minus the resident size before it, both in bytes, since the status
    // figures are in kilobytes.
    const qint64 taken = status_kilobytes("VmHWM:") * 1024 - before;
    ASSERT_TRUE(subtitles.titles);
    EXPECT_EQ(subtitles.titles->size(), cues);
    // The last cue's second line confirms the reader reached the end of the file.
    EXPECT_EQ(subtitles.titles->last().texts->first().section('\n', 1), "and a second line of the cue");
    std::printf("%lld bytes read into %lld bytes (%.1f times)\n", (long long)size, (long long)taken, double(taken) / double(size));
    EXPECT_LE(taken, 3 * size);
}

// import_titles returns no message on success and prints a success message instead. Parsed seconds
// become timescale-600 values rounded to the nearest tick, e.g. 1.005 × 600 = 603 and 2.025 × 600
// = 1215.
TEST(ImportTitles, AppendsItemsAfterTheExistingOnes)
{
    My_sub_ok_list_t list = {std::make_shared<My_sub_ok>(MediaTime::make(9, 1), MediaTime::make(10, 1), "old\n", my_sub_list_t{})};
    const Subtitles s = Subtitles::from_text(QStringLiteral("1\n0:0:1,5 --> 0:0:2,25\nfirst\nline\n\n2\n00:00:00,001 --> 00:00:00,002\nx\n"));

    testing::internal::CaptureStdout();
    // The item already in the list stays first, and the two cues follow it in file order.
    EXPECT_FALSE(import_titles(list, s));
    EXPECT_NE(testing::internal::GetCapturedStdout().find("添加成功"), std::string::npos);
    ASSERT_EQ(list.size(), 3);
    EXPECT_EQ(list[0]->text, QStringLiteral("old\n"));
    EXPECT_EQ(list[1]->text, QStringLiteral("first\nline"));
    EXPECT_EQ(list[1]->in_time.value, 603);
    EXPECT_EQ(list[1]->in_time.timescale, 600);  // 1.005 s
    EXPECT_EQ(list[1]->out_time.value, 1215);
    EXPECT_EQ(list[1]->out_time.timescale, 600); // 2.025 s
    EXPECT_TRUE(list[1]->my_sub_list.isEmpty());
    // 0.001 s × 600 = 0.6 ticks rounds to 1, and 0.002 s × 600 = 1.2 also rounds to 1, so both
    // ends land on the same tick.
    EXPECT_EQ(list[2]->in_time.value, 1);
    EXPECT_EQ(list[2]->in_time.timescale, 600);  // 0.6 rounds to 1
    EXPECT_EQ(list[2]->out_time.value, 1);
    EXPECT_EQ(list[2]->out_time.timescale, 600); // 1.2 rounds to 1

    // A second import adds the cues again.
    EXPECT_FALSE(import_titles(list, s));
    // Nothing is merged or deduplicated: the same two cues are appended again, 3 + 2 = 5.
    EXPECT_EQ(list.size(), 5);
}

// When no cue is added, import_titles returns a message: a fixed one for an empty parse, or the
// load's own outinfo for a failed load.
TEST(ImportTitles, MessagesWhenNothingIsAdded)
{
    My_sub_ok_list_t list;
    EXPECT_EQ(import_titles(list, Subtitles::from_text(QStringLiteral("nothing here"))), QStringLiteral("获取内容为空"));
    const Subtitles missing = Subtitles::load_srt_file(kivtest::scratch_dir() + "/none.srt");
    EXPECT_EQ(import_titles(list, missing), missing.outinfo);
    EXPECT_TRUE(list.isEmpty());

    // An absent list stays absent when nothing is added, and is made when cues are.
    std::optional<My_sub_ok_list_t> absent;
    // Text with no cues returns a message and leaves the optional list disengaged.
    EXPECT_TRUE(import_titles(absent, Subtitles::from_text(QString())));
    EXPECT_FALSE(absent);
    // Adding cues engages the optional list and fills it with the two cues.
    EXPECT_FALSE(import_titles(absent, Subtitles::from_text(kTwoCues)));
    ASSERT_TRUE(absent);
    EXPECT_EQ(absent->size(), 2);
}
