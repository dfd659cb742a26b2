/*
 * Tests the subtitle output helpers: SRT and display time texts made from rational media times,
 * the SRT and plain texts built from a list of subtitle items, the export that orders cues and
 * reports those it leaves out, and save_text_file writing text to a local URL. Items come from the
 * local item helper, and saved files are read back through read_all. The last test lowers the
 * process file size limit inside a scoped guard so a save fails part-way, then checks that the
 * earlier file content is still there and nothing else was written beside it.
 */
#include "recognition/srt_output.h"

#include "test_media.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <sys/resource.h>

#include <csignal>

namespace {

// Builds a shared item spanning in to out with the given text and an empty my_sub_list, so each
// row only has to state times and text.
My_sub_ok_ptr item(MediaTime in, MediaTime out, const QString& text)
{
    return std::make_shared<My_sub_ok>(in, out, text, my_sub_list_t{});
}

// Returns the file's bytes, or the marker text when it cannot be opened, so a missing file never
// compares equal to an expected empty file.
QByteArray read_all(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

} // namespace

// Each row traces one rounding or range rule, e.g. 7447/2 is 3723.5 s, which splits as 1 h, 2 min,
// 3 s and 500 ms. The value/timescale pair is streamed on failure to name the row.
TEST(SrtTime, ExactMillisecondsFromTheRationalTime)
{
    struct Row {
        MediaTime time;
        const char* text;
    } rows[] = {
        {MediaTime::make(7447, 2), "01:02:03,500"},        // 3723.5 s
        {MediaTime::make(7447, 600), "00:00:12,412"},      // 12.41167 s
        {MediaTime::make(59988, 30000), "00:00:02,000"},   // 1.9996 s: the rounding carries into the seconds
        {MediaTime::make(360001, 1), "00:00:01,000"},      // 100 h 1 s: hours keep their last two digits
        {MediaTime::make(1, 49), "00:00:00,020"},          // 20.4 ms; the floating-point formula gave 000
        {MediaTime::make(1, 2000), "00:00:00,001"},        // half a millisecond rounds up
        {MediaTime::make(2999, 2000000), "00:00:00,001"},  // 1.4995 ms rounds down
        {MediaTime::make(3599999, 1000), "00:59:59,999"},
        {MediaTime::make(0, 1), "00:00:00,000"},
        {MediaTime::make(INT64_MAX, 1), "15:30:07,000"},   // no overflow: 9223372036854775807 s
        // Not a finite, non-negative time: the zero text.
        {MediaTime::make(-1500, 1000), "00:00:00,000"},
        {MediaTime::invalid(), "00:00:00,000"},
        {MediaTime::indefinite(), "00:00:00,000"},
        {MediaTime::positive_infinity(), "00:00:00,000"},
        {MediaTime::negative_infinity(), "00:00:00,000"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(srt_time_of(r.time), QString::fromLatin1(r.text)) << r.time.value << "/" << r.time.timescale;
}

TEST(SrtTime, DisplayClockText)
{
    struct Row {
        MediaTime time;
        const char* text;
    } rows[] = {
        {MediaTime::from_seconds(65.9, 600), "01:05"},
        {MediaTime::make(3725, 1), "1:02:05"},
        {MediaTime::make(0, 1), "00:00"},
        {MediaTime::make(35999, 10), "59:59"},
        {MediaTime::make(360000 + 61, 1), "100:01:01"},
        {MediaTime::invalid(), "0"},
        {MediaTime::indefinite(), "0"},
        {MediaTime::positive_infinity(), "0"},
        {MediaTime::make(INT64_MAX, 1), "2147483647:30:08"}, // hours clamped, never converted out of range
    };
    for (const Row& r : rows)
        EXPECT_EQ(display_time_of(r.time), QString::fromLatin1(r.text)) << r.time.value << "/" << r.time.timescale;
}

// The first text already ends in LF, so its block gets only one more LF to make the blank line,
// while "second" gets two. The plain text adds a LF only to the text lacking one. 1800/600 is 3 s.
TEST(SrtText, BlocksByteForByte)
{
    const My_sub_ok_list_t items = {
        item(MediaTime::make(1, 1), MediaTime::make(2500, 1000), QStringLiteral("第一条\n")),
        item(MediaTime::make(1800, 600), MediaTime::make(4, 1), QStringLiteral("second")),
    };
    EXPECT_EQ(make_srt_text(items).value_or("<none>"),
              QStringLiteral("1\n00:00:01,000 --> 00:00:02,500\n第一条\n\n"
                             "2\n00:00:03,000 --> 00:00:04,000\nsecond\n\n"));
    EXPECT_EQ(make_plain_text(items).value_or("<none>"), QStringLiteral("第一条\nsecond\n"));
}

TEST(SrtText, CuesInTimeOrderLeavingOutThoseNoPlayerCanShow)
{
    // Builds an item from seconds at timescale 600, so rows can be written as plain decimal times.
    const auto at = [](double in, double out, const char* text) {
        return item(MediaTime::from_seconds(in, 600), MediaTime::from_seconds(out, 600), QString::fromUtf8(text));
    };
    struct Row {
        const char* name;
        My_sub_ok_list_t items;
        QStringList texts; // the cues' texts in the order written
        // Position of each dropped item in the input list, paired with the reason it was dropped.
        QList<SrtLeftOutItem> left_out;
    } rows[] = {
        {"in time order", {at(5, 6, "b"), at(1, 2, "a"), at(3, 4, "c")}, {"a", "c", "b"}, {}},
        {"equal starts keep the list order", {at(1, 3, "x"), at(1, 2, "y")}, {"x", "y"}, {}},
        {"no text", {at(1, 2, "a"), at(0, 0, ""), at(3, 4, " \n ")}, {"a"},
         {{1, SrtLeftOut::no_text}, {2, SrtLeftOut::no_text}}},
        {"ends before it starts", {at(9, 8, "late"), at(1, 2, "a")}, {"a"}, {{0, SrtLeftOut::ends_before_start}}},
        {"nothing left", {at(0, 0, "")}, {}, {{0, SrtLeftOut::no_text}}},
    };
    // The expected SRT is rebuilt from the expected text order, finding each text's item to take
    // its times, so the check covers both numbering from 1 and the sort.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const SrtExport out = make_srt_export(r.items);
        EXPECT_EQ(out.left_out, r.left_out);
        // An export that keeps no cue has no text at all rather than an empty string.
        ASSERT_EQ(out.text.has_value(), !r.texts.isEmpty());
        QString expected;
        for (qsizetype i = 0; i < r.texts.size(); ++i) {
            const auto it = std::find_if(r.items.begin(), r.items.end(),
                                         [&](const My_sub_ok_ptr& p) { return p->text == r.texts[i]; });
            expected += QString::number(i + 1) + "\n" + srt_time_of((*it)->in_time) + " --> " + srt_time_of((*it)->out_time)
                + "\n" + r.texts[i] + "\n\n";
        }
        EXPECT_EQ(out.text.value_or(QString()), expected);
        // make_srt_text has to agree with the text part of the full export.
        EXPECT_EQ(make_srt_text(r.items), out.text);
    }
}

// A text ending in a bare LF gets one LF more, any other text gets two. Empty and absent lists
// give no text rather than an empty one.
TEST(SrtText, LineFeedRuleAndEmptyLists)
{
    struct Row {
        QString text;
        QString srt_text_part; // what follows the time line
    } rows[] = {
        {QStringLiteral("ends in LF\n"), QStringLiteral("ends in LF\n\n")},
        {QStringLiteral("crlf\r\n"), QStringLiteral("crlf\r\n\n\n")},          // CR LF is not a line feed
        {QStringLiteral("two\nlines"), QStringLiteral("two\nlines\n\n")},
    };
    for (const Row& r : rows) {
        // One cue from 0 to 1 s, so only the part after the time line differs between rows.
        const auto srt = make_srt_text(My_sub_ok_list_t{item(MediaTime::zero(), MediaTime::make(1, 1), r.text)});
        ASSERT_TRUE(srt);
        EXPECT_EQ(*srt, QStringLiteral("1\n00:00:00,000 --> 00:00:01,000\n") + r.srt_text_part) << r.text.toStdString();
    }
    EXPECT_TRUE(ends_with_line_feed(QStringLiteral("a\n")));
    EXPECT_FALSE(ends_with_line_feed(QStringLiteral("a\r\n")));
    EXPECT_FALSE(ends_with_line_feed(QString()));
    EXPECT_FALSE(make_srt_text(My_sub_ok_list_t{}));
    EXPECT_FALSE(make_plain_text(My_sub_ok_list_t{}));
    EXPECT_FALSE(make_srt_text(std::optional<My_sub_ok_list_t>{}));
    EXPECT_FALSE(make_plain_text(std::optional<My_sub_ok_list_t>{}));
}

// Separates an absent text, which fails and writes nothing, from an empty text, which succeeds and
// leaves an empty file.
TEST(SaveTextFile, WritesUtf8ReplacesWholeAndReportsFailures)
{
    const QString dir = kivtest::scratch_dir();
    const QString path = dir + "/out.srt";
    const QUrl url = QUrl::fromLocalFile(path);

    // gtest's stdout capture collects the failure message that save_text_file prints.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(save_text_file(url, std::nullopt));
    EXPECT_NE(testing::internal::GetCapturedStdout().find("保存失败 内容为空"), std::string::npos);
    EXPECT_FALSE(QFile::exists(path));

    ASSERT_TRUE(save_text_file(url, QStringLiteral("a much longer first text 第一\n")));
    // A shorter second save must leave no bytes of the longer first text behind.
    ASSERT_TRUE(save_text_file(url, QStringLiteral("短\n")));
    EXPECT_EQ(read_all(path), QByteArray("\xe7\x9f\xad\n")); // replaced whole, no BOM
    ASSERT_TRUE(save_text_file(url, QString()));
    EXPECT_EQ(read_all(path), QByteArray());

    // A folder that does not exist.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(save_text_file(QUrl::fromLocalFile(dir + "/missing/out.srt"), QStringLiteral("x")));
    EXPECT_NE(testing::internal::GetCapturedStdout().find("保存失败"), std::string::npos);
    // A URL that is not a local file cannot be saved to.
    EXPECT_FALSE(save_text_file(QUrl("https://example.com/out.srt"), QStringLiteral("x")));
    // The target is a folder.
    EXPECT_FALSE(save_text_file(QUrl::fromLocalFile(dir), QStringLiteral("x")));
    // The failed save must not have removed or replaced the folder it was pointed at.
    EXPECT_TRUE(QDir(dir).exists());
}

namespace {

// Writes of more than `bytes` bytes to any one file fail (EFBIG) while it
// lives, for root too; the signal such a write raises is ignored meanwhile.
class FileSizeLimit {
public:
    // Lowers only the soft limit and keeps the hard one, so the destructor can raise it back.
    // SIGXFSZ is ignored first so that an oversized write returns an error instead of ending the
    // test process.
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &old_);
        old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lower = old_;
        lower.rlim_cur = bytes;
        // ok() lets the test skip the check when the limit could not be set, rather than reporting
        // a save that was never limited.
        ok_ = setrlimit(RLIMIT_FSIZE, &lower) == 0;
    }
    // Restores the saved limit and then the saved handler, once, which is why copying is deleted.
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, old_handler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    bool ok() const { return ok_; }

private:
    rlimit old_{};
    // Handler that was in place before SIGXFSZ was ignored, given back on destruction.
    void (*old_handler_)(int) = nullptr;
    bool ok_ = false;
};

} // namespace

TEST(SaveTextFile, AFailedWriteLeavesTheTargetAsItWas)
{
    // The new text cannot be written whole (the disk is full, as it were).
    const QString path = kivtest::scratch_dir() + "/out.srt";
    // The four-byte old text fits below the 16-byte limit set later, while the new text is far
    // longer.
    ASSERT_TRUE(save_text_file(QUrl::fromLocalFile(path), QStringLiteral("old\n")));
    const QString longer = QStringLiteral("1\n00:00:01,000 --> 00:00:02,000\nnew text, longer than the limit\n\n");
    {
        // The limit lives only in this block, so the later unlimited save and the reads run
        // without it.
        FileSizeLimit limit(16);
        ASSERT_TRUE(limit.ok());
        EXPECT_FALSE(save_text_file(QUrl::fromLocalFile(path), longer));
    }
    EXPECT_EQ(read_all(path), QByteArray("old\n"));
    // No temporary file is left beside it.
    EXPECT_EQ(QDir(kivtest::scratch_dir()).entryList(QDir::Files), QStringList{"out.srt"});
    // Without the limit the same write goes through.
    EXPECT_TRUE(save_text_file(QUrl::fromLocalFile(path), longer));
    // The saved bytes are the UTF-8 of the text, with nothing added.
    EXPECT_EQ(read_all(path), longer.toUtf8());
}
