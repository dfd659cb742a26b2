#include "platform/tesseract_line_text.h"

#include <gtest/gtest.h>

TEST(TesseractLineText, TidiesWhatTheModelsWrite)
{
    struct Row {
        const char* raw;
        const char* tidy;
    };
    const Row rows[] = {
        {"我 们 下 次 再 见 吧", "我们下次再见吧"},
        {"你 好 , 世 界 !", "你好，世界！"},
        {"Hello, world!", "Hello, world!"},
        {"他 说 OK 了", "他说OK了"},
        // A bar read for capital I.
        {"and | said so", "and I said so"},
        {"|'m here", "I'm here"},
        {"|t is raining", "It is raining"},
        // A short word's small i read as the capital, in the middle of a
        // sentence; a sentence's first word, a name and a title keep theirs.
        {"Room 12 Is on the left", "Room 12 is on the left"},
        {"Put It there, It is yours", "Put it there, it is yours"},
        {"What If we run?", "What if we run?"},
        {"Yes. It is.", "Yes. It is."},
        {"- Is it you?", "- Is it you?"},
        {"We flew to Italy", "We flew to Italy"},
        {"Room 12 Is On The Left", "Room 12 Is On The Left"},
        {"I said It was fine", "I said it was fine"},
        // Between CJK characters the bar is no letter.
        {"一 | 二", "一|二"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(tidy_line(QString::fromUtf8(r.raw)).toStdString(), r.tidy) << r.raw;
}

TEST(TesseractLineText, LeavesOutMarksNoLineOpensOrEndsWith)
{
    struct Row {
        const char* raw;
        const char* kept;
    };
    const Row rows[] = {
        // A speck beside a line read as a mark no line opens or ends with.
        {", 快 跑", "快跑"},
        {"。好 的", "好的"},
        {"His phone has been busy all day. \u2018", "His phone has been busy all day."},
        {"我 知 道 （", "我知道"},
        {"! Run", "Run"},
        // Marks that do open or end a line stay.
        {"- Is it you?", "- Is it you?"},
        {"\u201C走 吧 \u201D", "\u201C走吧\u201D"},
        {"...Really?", "...Really?"},
        {"（笑）", "（笑）"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(without_stray_marks(tidy_line(QString::fromUtf8(r.raw))).toStdString(), r.kept) << r.raw;
}
