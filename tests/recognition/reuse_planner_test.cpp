// The reuse policy of frame runs over tables of detector verdicts and the
// readings an engine would give each sampled frame, without video: which
// frames are read, which copy a reading and which are read after all, and
// that the readings a run ends with are those of reading every frame.
#include "recognition/reuse_planner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One letter per sampled frame. Verdicts: 'c' changed, 'u' unchanged.
// Readings: '-' nothing, '!' a failed reading, '_' the text "A B", '=' the
// text "AB", any other letter that text.
ReusePlanner::Reading reading(char c)
{
    switch (c) {
    case '-':
        return QStringList{};
    case '!':
        return std::nullopt;
    case '_':
        return QStringList{"A B"};
    case '=':
        return QStringList{"AB"};
    default:
        return QStringList{QString(QChar(c))};
    }
}

struct Simulated {
    std::string actions; // per frame: 'R' read, 'C' copied, 'L' held and then read after all
    std::vector<ReusePlanner::Reading> results;
};

// Plans every frame before any reading is known (the engine threads may lag
// far behind the decoding), then hands the readings over in frame order, as
// the frame run does.
Simulated simulate(const std::string& verdicts, const std::string& truth)
{
    ReusePlanner p;
    std::vector<ReusePlanner::Step> steps;
    for (char v : verdicts)
        steps.push_back(p.plan(v == 'u'));
    for (int i = 0, n = p.finish(); i < n; ++i)
        steps[steps.size() - 1 - std::size_t(i)] = ReusePlanner::Step::read;

    Simulated run;
    for (std::size_t i = 0; i < truth.size();) {
        if (steps[i] == ReusePlanner::Step::read) {
            p.read(reading(truth[i]));
            run.actions += 'R';
            run.results.push_back(reading(truth[i]));
            ++i;
            continue;
        }
        std::size_t j = i; // the frame read after the held ones
        while (steps[j] == ReusePlanner::Step::hold)
            ++j;
        // All frames held for the same reading share the answer.
        const bool copies = p.copies(reading(truth[j]));
        for (; i < j; ++i) {
            run.actions += copies ? 'C' : 'L';
            run.results.push_back(copies ? p.copied() : reading(truth[i]));
            if (!copies)
                p.read(reading(truth[i]));
        }
    }
    return run;
}

} // namespace

TEST(ReusePlanner, ReadsCopiesAndLooksBack)
{
    const struct Row {
        const char* name;
        std::string verdicts, truth, actions;
    } rows[] = {
        {"every frame changed: all read", "cccc", "AABB", "RRRR"},
        {"unchanged frames: two held, the third read anyway", "cuuuuuuu", "AAAAAAAA", "RCCRCCRR"},
        {"a change the detector missed is found by the next reading", "cuuuuu", "AAABBB", "RLLRRR"},
        {"missed at the last held frame", "cuuuuuu", "AABBBBB", "RLLRCCR"},
        {"held frames before a change that kept the text copy it", "cuucuuc", "AAAAAAB", "RCCRLLR"},
        {"frames left held at the end are read", "cuu", "AAA", "RRR"},
        {"nothing read is never copied", "cuuuuu", "------", "RLLRRR"},
        {"two faint frames of a fade that read nothing confirm nothing", "cuuuuuu", "--AAAAA", "RLLRCCR"},
        {"fading out: the text read, then nothing", "cuuuuuu", "AAAA---", "RCCRLLR"},
        {"a failed reading confirms nothing", "cuuuuuu", "AAA!AAA", "RLLRLLR"},
        {"readings that differ in white space do not agree", "cuuuuu", "__==== ", "RLLRRR"},
        {"one character changed under an unchanged verdict", "cuuuuuu", "AAABAAA", "RLLRLLR"},
        {"a change the detector saw: the frames held before it are read", "cuucuuuuu", "AAABBBBBB", "RLLRCCRRR"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const std::string truth = r.truth.substr(0, r.verdicts.size());
        const Simulated run = simulate(r.verdicts, truth);
        EXPECT_EQ(run.actions, r.actions);
        // The readings are those of reading every frame.
        ASSERT_EQ(run.results.size(), truth.size());
        for (std::size_t i = 0; i < truth.size(); ++i)
            EXPECT_EQ(run.results[i], reading(truth[i])) << "frame " << i;
    }
}

// What the policy cannot see: a text that changes and changes back between
// two agreeing readings, under unchanged verdicts. The detector must call
// such a change (this is why it compares at stroke scale).
TEST(ReusePlanner, ALeapAndBackBetweenTwoReadingsIsLeftToTheDetector)
{
    const Simulated hidden = simulate("cuuuuu", "ABAAAA");
    EXPECT_EQ(hidden.actions, "RCCRRR");
    EXPECT_EQ(hidden.results[1], reading('A'));
    const Simulated seen = simulate("ccuuuu", "ABAAAA");
    EXPECT_EQ(seen.results[1], reading('B'));
    EXPECT_EQ(seen.results[2], reading('A'));
}

TEST(ReusePlanner, TextIsWhatIsNotWhiteSpace)
{
    EXPECT_FALSE(ReusePlanner::has_text(std::nullopt));
    EXPECT_FALSE(ReusePlanner::has_text(QStringList{}));
    EXPECT_FALSE(ReusePlanner::has_text(QStringList{" ", ""}));
    EXPECT_TRUE(ReusePlanner::has_text(QStringList{"", "x"}));
}
