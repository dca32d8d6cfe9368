/*
 * Checks conversion between UTF-8 and GBK, the counting of GBK bytes, and the EncodingError raised
 * for input that cannot be converted.
 */
#include "platform/text/text.h"

#include <gtest/gtest.h>

using namespace korvane::text;

TEST(TextTest, RoundTripsChineseThroughGbk) {
    const std::string s = "欢迎进入菜单管理 abc";
    std::string gbk = Utf8ToGbk(s);
    // Eight Chinese characters of two bytes each, plus a blank and "abc": 20 bytes.
    EXPECT_EQ(gbk.size(), 8 * 2 + 4u);
    EXPECT_EQ(GbkToUtf8(gbk), s);
    EXPECT_EQ(ToUtf8(gbk, "GB2312"), s);
    EXPECT_EQ(ToUtf8(Utf8ToGbk("菜单"), "gb18030"), "菜单");
}

TEST(TextTest, ByteLengthCountsGbkBytes) {
    EXPECT_EQ(GbkByteLength("abc"), 3u);
    EXPECT_EQ(GbkByteLength(std::string(20 * 3, 'x')), 60u);
    // Twenty characters, 60 bytes in UTF-8 but 40 in GBK.
    EXPECT_EQ(GbkByteLength("二十个汉字二十个汉字二十个汉字二十个汉字"), 40u);
}

TEST(TextTest, UnencodableCharacterIsNeverAQuestionMark) {
    const std::string s = "a😀b";  // U+1F600 has no GBK code
    EXPECT_THROW(Utf8ToGbk(s), EncodingError);
    // 128512 is 0x1F600 in decimal.
    EXPECT_EQ(Utf8ToGbkXml(s), "a&#128512;b");
    EXPECT_THROW(GbkByteLength(s), EncodingError);
}

TEST(TextTest, BadBytesAndUnknownEncodingsAreErrors) {
    EXPECT_THROW(GbkToUtf8("\x81"), EncodingError);      // lead byte without trail
    EXPECT_THROW(Utf8ToGbk("\xE6\xAC"), EncodingError);  // truncated UTF-8
    EXPECT_THROW(ToUtf8("\xFF", "utf-8"), EncodingError);
    EXPECT_THROW(ToUtf8("x", "latin-9"), EncodingError);
    EXPECT_FALSE(IsKnownEncoding("ebcdic"));
    EXPECT_TRUE(IsKnownEncoding("GBK"));
}
