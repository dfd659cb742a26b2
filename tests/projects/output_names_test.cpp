// The names a batch gives its tasks' subtitle files in the one output folder.
#include "projects/OutputNames.h"

#include <gtest/gtest.h>

namespace {

struct NamesCase {
    const char* name;
    QStringList tasks;
    QStringList files;
};

class OutputNamesTest : public ::testing::TestWithParam<NamesCase> {};

TEST_P(OutputNamesTest, EachTaskGetsItsOwnName)
{
    const NamesCase& k = GetParam();
    EXPECT_EQ(OutputNames::of(k.tasks), k.files);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OutputNamesTest,
    ::testing::Values(NamesCase{"none", {}, {}},
                      NamesCase{"distinct", {"a", "b"}, {"a", "b"}},
                      NamesCase{"twice", {"clip", "clip"}, {"clip", "clip_1"}},
                      NamesCase{"three_times", {"clip", "x", "clip", "clip"}, {"clip", "x", "clip_1", "clip_2"}},
                      // A later task's own name is not given to an earlier duplicate.
                      NamesCase{"suffix_taken_later", {"clip", "clip", "clip_1"}, {"clip", "clip_2", "clip_1"}},
                      NamesCase{"suffix_taken_before", {"clip_1", "clip", "clip"}, {"clip_1", "clip", "clip_2"}},
                      // File systems that ignore letter case would make these one file.
                      NamesCase{"letter_case", {"Clip", "clip"}, {"Clip", "clip_1"}},
                      NamesCase{"chinese", {"第一集", "第一集"}, {"第一集", "第一集_1"}},
                      NamesCase{"empty_name", {"", ""}, {"", "_1"}}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

} // namespace
