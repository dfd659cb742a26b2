#include "recognition/track_format_text.h"

#include <gtest/gtest.h>

TEST(TrackFormatText, FourCharacterCodes)
{
    struct Row {
        uint32_t code;
        QString text;
    } rows[] = {
        {fourcc("avc1"), "avc1"},
        {fourcc("mp4a"), "mp4a"},
        {fourcc("aac "), "aac"},          // trailing space trimmed
        {fourcc(" \tx "), "x"},           // spaces and tabs at both ends
        {fourcc("a b "), "a b"},          // inner space kept
        {fourcc(".mp3"), ".mp3"},
        {0x61006263u, "a"},               // ends at the first zero byte
        {0, ""},
        {0x0a616263u, "\nabc"},           // only spaces and tabs are trimmed
        {0x41ff4243u, QString("A") + QChar(0xfffd) + "BC"}, // invalid UTF-8 replaced
    };
    for (const auto& r : rows)
        EXPECT_EQ(four_char_code_text(r.code), r.text) << std::hex << r.code;
}

TEST(TrackFormatText, JoinsTheTrackCodes)
{
    MediaTrack t;
    EXPECT_EQ(track_format_text(t), "");
    t.format_codes = {fourcc("avc1")};
    EXPECT_EQ(track_format_text(t), "avc1");
    t.format_codes = {fourcc("avc1"), fourcc("aac ")};
    EXPECT_EQ(track_format_text(t), "avc1,aac");
}
