#include "recognition/merge_frames.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace {

// Frames at whole seconds (timescale 600) unless a time is given.
my_sub_ptr frame(double seconds, QStringList lines)
{
    return std::make_shared<const my_sub>(MediaTime::from_seconds(seconds, 600), std::move(lines));
}

my_sub_list_t frames_of(const QList<QStringList>& texts, double step = 1.0)
{
    my_sub_list_t out;
    for (qsizetype i = 0; i < texts.size(); ++i)
        out.append(frame(double(i) * step, texts[i]));
    return out;
}

merge_candidate candidate(double start, double end, QStringList lines)
{
    return {MediaTime::from_seconds(start, 600), MediaTime::from_seconds(end, 600), std::move(lines), {}};
}

QString captured_stdout_of(const std::function<void()>& fn)
{
    testing::internal::CaptureStdout();
    fn();
    return QString::fromStdString(testing::internal::GetCapturedStdout());
}

} // namespace

TEST(MergeSimilarity, RatiosAndThresholds)
{
    struct Row {
        const char* a;
        const char* b;
        int lcs;
        bool grouping;
        bool extension;
    } rows[] = {
        {"ABC", "ABD", 2, true, true},      // 2/3
        {"ABC", "AXY", 1, false, false},    // 1/3
        {"ABCDE", "ABC", 3, true, false},   // exactly 0.6: linked, but the extension walk stops
        {"ABCD", "ABC", 3, true, true},     // 0.75
        {"ABC", "", 0, false, false},       // a text against the empty text gives 0
        {"", "", 0, true, false},           // both empty: alike for grouping only
        {"XY", "X Y", 2, true, true},       // 2/3
        {"字幕测试", "字幕测式", 3, true, true},
    };
    for (const Row& r : rows) {
        const QString a = QString::fromUtf8(r.a), b = QString::fromUtf8(r.b);
        EXPECT_EQ(lcs_length(a, b), r.lcs) << r.a << " / " << r.b;
        EXPECT_EQ(grouping_alike(a, b), r.grouping) << r.a << " / " << r.b;
        EXPECT_EQ(extension_alike(a, b), r.extension) << r.a << " / " << r.b;
    }
}

TEST(MergeSimilarity, CountsGraphemeClustersUpToCanonicalEquivalence)
{
    struct Row {
        QString a, b;
        int count_a;
        int lcs;
    } rows[] = {
        {QStringLiteral("caf\u00e9"), QStringLiteral("cafe\u0301"), 4, 4},           // é precomposed vs combining
        {QStringLiteral("\U0001F44D\U0001F3FD!"), QStringLiteral("\U0001F44D!"), 2, 1}, // emoji + skin tone is one character
        {QStringLiteral("\U0001F1E8\U0001F1F3\U0001F1EF\U0001F1F5"), QStringLiteral("\U0001F1EF\U0001F1F5"), 2, 1}, // two flags
        {QStringLiteral("a\r\nb"), QStringLiteral("a\nb"), 3, 2},                     // CR LF is one character
        {QStringLiteral("\u1100\u1161\u11A8"), QStringLiteral("\uAC01"), 1, 1},       // Hangul jamo vs syllable
    };
    for (const Row& r : rows) {
        EXPECT_EQ(character_count(r.a), r.count_a) << r.a.toStdString();
        EXPECT_EQ(lcs_length(r.a, r.b), r.lcs) << r.a.toStdString() << " / " << r.b.toStdString();
        EXPECT_EQ(lcs_length(r.b, r.a), r.lcs);
    }
    EXPECT_TRUE(texts_equivalent(QStringLiteral("caf\u00e9"), QStringLiteral("cafe\u0301")));
    EXPECT_FALSE(texts_equivalent(QStringLiteral("cafe"), QStringLiteral("caf\u00e9")));
}

TEST(MergeFrames, WholeListRunNeedsFourFrames)
{
    // Four alike frames: the last frame of the list is left out, the item ends
    // one step after frame 2. Times at timescale 30000 keep the arithmetic exact.
    my_sub_list_t four;
    for (int i = 0; i < 4; ++i)
        four.append(std::make_shared<const my_sub>(MediaTime::make(1001 * i, 30000), QStringList{"字幕"}));
    const auto items = build_sub_ok_list(four);
    ASSERT_TRUE(items);
    ASSERT_EQ(items->size(), 1);
    const My_sub_ok& item = *items->first();
    EXPECT_EQ(item.in_time, MediaTime::make(0, 30000));
    EXPECT_EQ(item.out_time, MediaTime::make(3003, 30000));
    EXPECT_EQ(item.text, QStringLiteral("字幕\n"));
    ASSERT_EQ(item.my_sub_list.size(), 3);
    EXPECT_EQ(item.my_sub_list[0], four[0]);
    EXPECT_EQ(item.my_sub_list[2], four[2]);

    EXPECT_FALSE(build_sub_ok_list(four.mid(0, 3)));
    EXPECT_FALSE(build_sub_ok_list({}));
    EXPECT_FALSE(build_sub_ok_list({four[0]}));
}

TEST(MergeFrames, GroupsTakeBackTheirFirstFrameThroughTheExtensionWalk)
{
    // A A A A B B B B B: A from frames 0-3, B from frames 5-7 starting at frame 4.
    const my_sub_list_t frames = frames_of({{"A"}, {"A"}, {"A"}, {"A"}, {"B"}, {"B"}, {"B"}, {"B"}, {"B"}});
    const auto c = merge_frames(frames);
    ASSERT_EQ(c.size(), 2);
    EXPECT_EQ(c[0].lines, QStringList{"A"});
    EXPECT_EQ(c[0].start_time, MediaTime::make(0, 1));
    EXPECT_EQ(c[0].end_time, MediaTime::make(4, 1));
    EXPECT_EQ(c[0].frames, frames.mid(0, 4));
    EXPECT_EQ(c[1].lines, QStringList{"B"});
    EXPECT_EQ(c[1].start_time, MediaTime::make(4, 1));
    EXPECT_EQ(c[1].end_time, MediaTime::make(8, 1));
    EXPECT_EQ(c[1].frames, frames.mid(5, 3)); // frame 8, the last of the list, is in no item
}

TEST(MergeFrames, RunLengthsThatMakeAnItem)
{
    struct Row {
        QList<QStringList> texts;
        QList<QStringList> expected_lines;
    } rows[] = {
        // Three alike frames between two other runs give nothing; four give one.
        {{{"AAA"}, {"AAA"}, {"AAA"}, {"AAA"}, {"BBB"}, {"BBB"}, {"BBB"}, {"CCC"}, {"CCC"}, {"CCC"}, {"CCC"}, {"CCC"}, {"CCC"}},
         {{"AAA"}, {"CCC"}}},
        {{{"AAA"}, {"AAA"}, {"AAA"}, {"AAA"}, {"BBB"}, {"BBB"}, {"BBB"}, {"BBB"}, {"CCC"}, {"CCC"}, {"CCC"}, {"CCC"}, {"CCC"}, {"CCC"}},
         {{"AAA"}, {"BBB"}, {"CCC"}}},
        // A run that begins the list needs three frames, one that ends it five.
        {{{"AAA"}, {"AAA"}, {"AAA"}, {"BBB"}, {"BBB"}, {"BBB"}, {"BBB"}}, {{"AAA"}}},
        {{{"AAA"}, {"AAA"}, {"AAA"}, {"BBB"}, {"BBB"}, {"BBB"}, {"BBB"}, {"BBB"}}, {{"AAA"}, {"BBB"}}},
    };
    for (const Row& r : rows) {
        const auto c = merge_frames(frames_of(r.texts));
        QList<QStringList> got;
        for (const merge_candidate& m : c)
            got.append(m.lines);
        EXPECT_EQ(got, r.expected_lines) << r.texts.size() << " frames";
    }
}

TEST(MergeFrames, TextlessGroupsAreDroppedWithALogLine)
{
    const my_sub_list_t empty = frames_of({{}, {}, {}, {}, {}});
    std::optional<My_sub_ok_list_t> items;
    const QString out = captured_stdout_of([&] { items = build_sub_ok_list(empty); });
    EXPECT_FALSE(items);
    EXPECT_TRUE(out.contains(QStringLiteral("判断为空")));

    // Empty lines count as no text too.
    EXPECT_TRUE(merge_frames(frames_of({{""}, {""}, {""}, {""}, {""}})).isEmpty());
}

TEST(MergeFrames, ASpaceOnlyFrameLinksWithEmptyFramesButMakesNoBlankItem)
{
    // The grouping text is trimmed, so " " links with empty frames, and the
    // untrimmed concatenation " " passes the text test: a candidate is made.
    // Its text would be a blank line, which is not written into an item.
    const my_sub_list_t frames = frames_of({{" "}, {" "}, {" "}, {}, {}});
    QString out;
    std::optional<My_sub_ok_list_t> items;
    out = captured_stdout_of([&] {
        EXPECT_EQ(merge_frames(frames).size(), 1);
        items = build_sub_ok_list(frames);
    });
    EXPECT_FALSE(out.contains(QStringLiteral("判断为空")));
    ASSERT_TRUE(items); // a candidate existed, so the caller's list is replaced...
    EXPECT_TRUE(items->isEmpty()); // ...by an empty one
}

TEST(MergeFrames, MostFrequentLineListWinsAndTiesGoToTheEarliest)
{
    // XY and X,Y are alike for grouping but different line lists.
    const auto c = merge_frames(frames_of({{"XY"}, {"X", "Y"}, {"X", "Y"}, {"XY"}, {"X", "Y"}, {"Z"}}));
    ASSERT_EQ(c.size(), 1);
    EXPECT_EQ(c[0].lines, (QStringList{"X", "Y"}));

    const auto tie = merge_frames(frames_of({{"XY"}, {"X", "Y"}, {"XY"}, {"X", "Y"}, {"Z"}}));
    ASSERT_EQ(tie.size(), 1);
    EXPECT_EQ(tie[0].lines, QStringList{"XY"});

    // Canonically equivalent lines are the same line list.
    const QString pre = QStringLiteral("caf\u00e9"), comb = QStringLiteral("cafe\u0301");
    const auto eq = merge_frames(frames_of({{"cafe"}, {comb}, {pre}, {pre}, {"QQQQ"}}));
    ASSERT_EQ(eq.size(), 1);
    EXPECT_EQ(eq[0].lines, QStringList{comb});
}

TEST(MergeFrames, ExtensionWalkStopsAtExactlySixTenths)
{
    // Q run, then ABCDE + ABC ABC ABC ABC (one run: ratio 0.6), then W. The
    // group starts at the first ABC; the walk back does not take ABCDE (0.6),
    // but does take ABCD (0.75).
    auto starts = [](const char* first) {
        const auto c = merge_frames(frames_of(
            {{"QQQQQ"}, {"QQQQQ"}, {"QQQQQ"}, {"QQQQQ"}, {first}, {"ABC"}, {"ABC"}, {"ABC"}, {"ABC"}, {"WWWWW"}}));
        return c;
    };
    const auto a = starts("ABCDE");
    ASSERT_EQ(a.size(), 2);
    EXPECT_EQ(a[1].start_time, MediaTime::make(5, 1));
    const auto b = starts("ABCD");
    ASSERT_EQ(b.size(), 2);
    EXPECT_EQ(b[1].start_time, MediaTime::make(4, 1));
}

TEST(MergeFrames, EndWalkExtendsOverAlikeFramesButNeverComparesTheLastTwo)
{
    // Lines A,B,C,D are not alike ABCD for grouping ("A B C D", 4/7) but equal
    // for extension ("ABCD"): the ABCD item's end walks over them.
    const QStringList one{"ABCD"};
    const QStringList split{"A", "B", "C", "D"};
    const auto c = merge_frames(frames_of({one, one, one, one, split, split, {"QQ"}, {"QQ"}}));
    ASSERT_EQ(c.size(), 1);
    EXPECT_EQ(c[0].end_time, MediaTime::make(6, 1)); // frame 5 plus one step

    // With the alike tail reaching the end of the list the walk stops at n-2.
    const auto d = merge_frames(frames_of({one, one, one, one, split, split, split, split}));
    ASSERT_EQ(d.size(), 1);
    EXPECT_EQ(d[0].end_time, MediaTime::make(7, 1)); // frame 6 plus one step

    // A different text right after the group: one step after the group's last frame.
    const auto e = merge_frames(frames_of({{"ABC"}, {"ABC"}, {"ABC"}, {"XYZ"}, {"XYZ"}}));
    ASSERT_EQ(e.size(), 1);
    EXPECT_EQ(e[0].end_time, MediaTime::make(3, 1));
}

TEST(MergeFrames, SortsACopyByTimeAndLeavesTheInputAlone)
{
    my_sub_list_t frames = frames_of({{"A"}, {"A"}, {"A"}, {"A"}, {"B"}, {"B"}, {"B"}, {"B"}, {"B"}});
    my_sub_list_t shuffled = {frames[8], frames[3], frames[0], frames[5], frames[1], frames[7], frames[2], frames[6], frames[4]};
    const my_sub_list_t before = shuffled;
    const auto c = merge_frames(shuffled);
    EXPECT_EQ(shuffled, before);
    ASSERT_EQ(c.size(), 2);
    EXPECT_EQ(c[0].frames, frames.mid(0, 4));
    EXPECT_EQ(c[1].frames, frames.mid(5, 3));

    // Equal times keep their order; frames without a numeric time go last.
    my_sub_list_t ties = {frame(1, {"x"}), frame(0, {"y"}), frame(1, {"z"}),
                          std::make_shared<const my_sub>(MediaTime::invalid(), QStringList{"n"}), frame(0.5, {"w"})};
    sort_by_time(ties);
    QStringList order;
    for (const auto& f : ties)
        order.append(f->text_list);
    EXPECT_EQ(order, (QStringList{"y", "w", "x", "z", "n"}));
}

TEST(MergeFrames, BackToBackSubtitlesDifferingByOneCharacterStayTwoItems)
{
    // Five samples of each text one second apart, then another subtitle: the
    // pairs are alike (one character differs) and form one run, which is split
    // where the second reading takes over.
    struct Row {
        QString first, second;
    } rows[] = {
        {QString::fromUtf8("我们下午两点见"), QString::fromUtf8("我们下午三点见")},
        {"Room 12", "Room 13"},
        {QString::fromUtf8("他走了吗"), QString::fromUtf8("她走了吗")},
    };
    for (const Row& r : rows) {
        QList<QStringList> texts;
        for (int i = 0; i < 5; ++i)
            texts.append({r.first});
        for (int i = 0; i < 5; ++i)
            texts.append({r.second});
        for (int i = 0; i < 5; ++i)
            texts.append({"QQQQQQQQ"});
        const my_sub_list_t frames = frames_of(texts);
        const auto items = build_sub_ok_list(frames);
        ASSERT_TRUE(items);
        ASSERT_EQ(items->size(), 3) << r.first.toStdString();
        EXPECT_EQ((*items)[0]->text, r.first + "\n");
        EXPECT_EQ((*items)[0]->in_time, MediaTime::make(0, 1));
        EXPECT_EQ((*items)[0]->out_time, MediaTime::make(5, 1));
        EXPECT_EQ((*items)[0]->my_sub_list, frames.mid(0, 5));
        EXPECT_EQ((*items)[1]->text, r.second + "\n") << r.first.toStdString();
        EXPECT_EQ((*items)[1]->in_time, MediaTime::make(5, 1));
        EXPECT_EQ((*items)[1]->out_time, MediaTime::make(10, 1));
        EXPECT_EQ((*items)[1]->my_sub_list, frames.mid(5, 5));
    }
}

TEST(MergeFrames, ReadingNoiseInsideASubtitleStillMerges)
{
    const QString a = QString::fromUtf8("我们下午两点见"), b = QString::fromUtf8("我们下午三点见"), odd = QString::fromUtf8("我们下午二点见");
    struct Row {
        const char* name;
        QList<QString> texts; // one line per frame; a run of Z follows
        QStringList items;    // expected item texts
    } rows[] = {
        {"one odd frame inside", {a, a, a, a, odd, a, a, a, a}, {a}},
        {"alternating readings", {a, b, a, b, a, b, a, b, a, b}, {a}},
        {"pairs of readings", {a, a, b, b, a, a, b, b, a, a}, {a}},
        {"a reading held twice inside", {a, a, a, b, b, a, a, a}, {a}},
        {"an odd frame between two subtitles", {a, a, a, a, odd, b, b, b, b}, {a, b}},
        {"the second reading held just three frames", {a, a, a, b, b, b}, {a, b}},
        // An engine places spaces differently from frame to frame: the same reading.
        {"readings differing only in spaces", {"We leave at 8 pm", "We leave at 8 pm", "We leave at 8 pm",
                                               "We leave at8 pm", "We leave at8 pm", "We leave at8 pm"},
         {"We leave at 8 pm"}},
    };
    for (const Row& r : rows) {
        QList<QStringList> texts;
        for (const QString& t : r.texts)
            texts.append({t});
        for (int i = 0; i < 5; ++i)
            texts.append({"ZZZZZZZZ"});
        const auto items = build_sub_ok_list(frames_of(texts));
        ASSERT_TRUE(items) << r.name;
        QStringList got;
        for (const My_sub_ok_ptr& item : *items)
            got.append(item->text.chopped(1));
        EXPECT_EQ(got, r.items + QStringList{"ZZZZZZZZ"}) << r.name << ": " << got.join(" | ").toStdString();
        // Items never overlap and the first starts at frame 0.
        EXPECT_EQ(items->first()->in_time, MediaTime::make(0, 1)) << r.name;
        for (qsizetype i = 1; i < items->size(); ++i)
            EXPECT_LE((*items)[i - 1]->out_time, (*items)[i]->in_time) << r.name;
    }
}

TEST(MergeAdjacentEqual, JoinsEqualTextsCloserThanTheGap)
{
    struct Row {
        const char* name;
        QList<merge_candidate> in;
        QList<std::pair<double, double>> expected; // start, end of each result
    } rows[] = {
        {"0.4 s apart join", {candidate(0, 1, {"T"}), candidate(1.4, 2, {"T"})}, {{0, 2}}},
        {"0.5 s apart stay", {candidate(0, 1, {"T"}), candidate(1.5, 2, {"T"})}, {{0, 1}, {1.5, 2}}},
        {"overlapping equal texts join", {candidate(0, 3, {"T"}), candidate(1, 4, {"T"})}, {{0, 4}}},
        {"overlap with another text is cut", {candidate(0, 3, {"T"}), candidate(2, 4, {"U"})}, {{0, 2}, {2, 4}}},
        {"a joined item meets its next neighbour", {candidate(0, 1, {"T"}), candidate(1.2, 2, {"T"}), candidate(2.3, 3, {"T"})}, {{0, 3}}},
        {"XY and X,Y have equal extension texts", {candidate(0, 1, {"XY"}), candidate(1.1, 2, {"X", "Y"})}, {{0, 2}}},
        {"one item unchanged", {candidate(5, 1, {"T"})}, {{5, 1}}},
    };
    for (const Row& r : rows) {
        const auto out = merge_adjacent_equal(r.in, 0.5);
        ASSERT_EQ(out.size(), r.expected.size()) << r.name;
        for (qsizetype i = 0; i < out.size(); ++i) {
            EXPECT_DOUBLE_EQ(out[i].start_time.seconds(), r.expected[i].first) << r.name;
            EXPECT_DOUBLE_EQ(out[i].end_time.seconds(), r.expected[i].second) << r.name;
        }
    }
    // The joined item keeps the first lines and both frame lists.
    QList<merge_candidate> two = {candidate(0, 1, {"XY"}), candidate(1.1, 2, {"X", "Y"})};
    two[0].frames = {frame(0, {"XY"})};
    two[1].frames = {frame(1.1, {"X", "Y"})};
    const auto joined = merge_adjacent_equal(two, 0.5);
    ASSERT_EQ(joined.size(), 1);
    EXPECT_EQ(joined[0].lines, QStringList{"XY"});
    EXPECT_EQ(joined[0].frames, two[0].frames + two[1].frames);
}

TEST(FixOverlaps, CutsOverlapsAndRemovesEveryEmptyItem)
{
    struct Row {
        const char* name;
        QList<merge_candidate> in;
        QList<std::pair<double, double>> expected;
    } rows[] = {
        {"an item ending after the next starts is cut", {candidate(0, 3, {"a"}), candidate(2, 4, {"b"})}, {{0, 2}, {2, 4}}},
        {"an empty item is removed", {candidate(0, 1, {"a"}), candidate(2, 2, {"b"}), candidate(3, 4, {"c"})}, {{0, 1}, {3, 4}}},
        // The item that moves into a removed item's place is checked too.
        {"two empty items in a row", {candidate(0, 2, {"a"}), candidate(3, 3, {"b"}), candidate(4, 4, {"c"}), candidate(5, 6, {"d"})},
         {{0, 2}, {5, 6}}},
        {"an empty last item", {candidate(0, 1, {"a"}), candidate(2, 2, {"b"})}, {{0, 1}}},
        {"an item cut to zero length by its own start stays", {candidate(2, 3, {"a"}), candidate(2, 4, {"b"})}, {{2, 2}, {2, 4}}},
    };
    for (const Row& r : rows) {
        const auto out = fix_overlaps(r.in);
        ASSERT_EQ(out.size(), r.expected.size()) << r.name;
        for (qsizetype i = 0; i < out.size(); ++i) {
            EXPECT_DOUBLE_EQ(out[i].start_time.seconds(), r.expected[i].first) << r.name;
            EXPECT_DOUBLE_EQ(out[i].end_time.seconds(), r.expected[i].second) << r.name;
        }
    }
}

TEST(BuildSubOkList, ItemTextsEndEachLineWithALineFeedAndSkipBlankLines)
{
    struct Row {
        QStringList lines;
        QString text;
    } rows[] = {
        {{"第一行", "second"}, QStringLiteral("第一行\nsecond\n")},
        {{"one"}, QStringLiteral("one\n")},
        {{"第一行", "", "   ", "second"}, QStringLiteral("第一行\nsecond\n")},
        {{"a\n\nb"}, QStringLiteral("a\nb\n")},
        {{"", " "}, QString()},
        {{}, QString()},
    };
    for (const Row& r : rows)
        EXPECT_EQ(item_text_of(r.lines), r.text) << r.lines.join('|').toStdString();

    const auto items = build_sub_ok_list(frames_of({{"第一行", "", "second"}, {"第一行", "", "second"},
                                                    {"第一行", "", "second"}, {"第一行", "", "second"}}));
    ASSERT_TRUE(items);
    ASSERT_EQ(items->size(), 1);
    EXPECT_EQ(items->first()->text, QStringLiteral("第一行\nsecond\n"));
}

TEST(BuildSubOkList, ManyFramesOfOneTextStayFast)
{
    // An hour of one unchanging text at five samples a second.
    my_sub_list_t frames;
    for (int i = 0; i < 18000; ++i)
        frames.append(std::make_shared<const my_sub>(MediaTime::make(i * 120, 600), QStringList{"固定的文字 fixed text"}));
    const auto items = build_sub_ok_list(frames);
    ASSERT_TRUE(items);
    ASSERT_EQ(items->size(), 1);
    EXPECT_EQ(items->first()->my_sub_list.size(), 17999);
}
