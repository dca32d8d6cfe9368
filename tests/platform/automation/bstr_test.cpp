/*
 * Checks the building blocks that carry text, identifiers and errors across the automation
 * interfaces. Text enters as UTF-8, travels as a length-prefixed UTF-16 BSTR and comes back as
 * UTF-8, with malformed input replaced and not rejected. GUIDs go through their braced text form
 * in both directions. The last test follows an exception through Guarded, which turns it into a
 * result code and leaves a description in the error slot that GetErrorInfo empties.
 */
#include "platform/automation/bstr.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/automation/errorinfo.h"
#include "platform/automation/guid.h"

using namespace korvane::automation;

TEST(BstrTest, LayoutIsLengthPrefixedAndNullTerminated) {
    const char16_t text[] = u"a\0b";
    // The length is passed explicitly because a scan for the terminator would stop at the embedded
    // null after one character.
    BSTR s = SysAllocStringLen(text, 3);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(SysStringLen(s), 3u);
    std::uint32_t bytes = 0;
    std::memcpy(&bytes, reinterpret_cast<char*>(s) - 4, 4);
    EXPECT_EQ(bytes, 6u);  // the prefix counts bytes, embedded nulls included
    EXPECT_EQ(s[3], u'\0');
    EXPECT_EQ(std::u16string(View(s)), std::u16string(text, 3));
    SysFreeString(s);

    BSTR z = SysAllocString(u"xyz");
    EXPECT_EQ(SysStringLen(z), 3u);
    SysFreeString(z);
    EXPECT_EQ(SysAllocString(nullptr), nullptr);
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    SysFreeString(nullptr);
    EXPECT_EQ(Utf8FromBstr(nullptr), "");
    // That many characters need about 8 GB, more than the four-byte prefix can express. The call
    // must return null and not allocate a wrapped-around size.
    EXPECT_EQ(SysAllocStringLen(nullptr, 0xFFFFFFFFu), nullptr);
}

TEST(BstrTest, Utf8RoundTrips) {
    const struct {
        const char* utf8;
        std::u16string utf16;
    } cases[] = {
        {"", u""},
        {"MAIN", u"MAIN"},
        {"菜单维护", u"菜单维护"},
        {"\xF0\x9F\x98\x80", u"\U0001F600"},  // a surrogate pair
        {"é€", u"é€"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.utf8);
        EXPECT_EQ(Utf8ToUtf16(c.utf8), c.utf16);
        Bstr b(c.utf8);
        // The length counts UTF-16 units, not characters or UTF-8 bytes: the emoji is four bytes
        // in UTF-8 and has length 2 here.
        EXPECT_EQ(SysStringLen(b.Get()), c.utf16.size());
        EXPECT_EQ(b.Utf8(), c.utf8);
    }
}

TEST(BstrTest, MalformedTextBecomesReplacementCharacters) {
    // The literal is split because "\xFFb" would be read as one hexadecimal escape, b being a hex
    // digit.
    EXPECT_EQ(Utf8ToUtf16("a\xFF"
                          "b"),
              u"a\uFFFDb");
    EXPECT_EQ(Utf8ToUtf16("\xE8\x8F"), u"\uFFFD\uFFFD");            // cut off
    EXPECT_EQ(Utf8ToUtf16("\xC0\xAF"), u"\uFFFD\uFFFD");            // overlong '/'
    EXPECT_EQ(Utf8ToUtf16("\xED\xA0\x80"), u"\uFFFD\uFFFD\uFFFD");  // encoded surrogate
    const char16_t lone[] = {u'x', 0xD800, u'y', 0xDC00};
    // Each lone surrogate becomes one replacement character and its neighbours survive. The length
    // is given because the array has no terminator.
    EXPECT_EQ(Utf16ToUtf8(std::u16string_view(lone, 4)), "x\uFFFDy\uFFFD");
}

TEST(GuidTest, TextFormRoundTripsAndRejectsOtherShapes) {
    const GUID g = {0x15F18C5A, 0x007E, 0x4E24, {0x81, 0x3A, 0x35, 0xB4, 0x12, 0x0A, 0xA1, 0xC4}};
    EXPECT_EQ(GuidToString(g), "{15F18C5A-007E-4E24-813A-35B4120AA1C4}");
    // Lower-case digits are accepted on input, while the output above is upper case.
    auto parsed = GuidFromString("{15f18c5a-007e-4e24-813a-35b4120aa1c4}");
    ASSERT_TRUE(parsed);
    EXPECT_TRUE(*parsed == g);
    for (const char* bad : {"15F18C5A-007E-4E24-813A-35B4120AA1C4", "{15F18C5A-007E-4E24-813A-35B4120AA1CG}",
                            "{15F18C5A-007E-4E24813A-35B4120AA1C4}", "", "{}"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(GuidFromString(bad));
    }
}

TEST(ErrorInfoTest, GuardedTurnsExceptionsIntoResultsAndDescriptions) {
    // Takes the pending error object, which also empties the slot, so each call sees only the
    // failure just before it. The object then belongs to the caller and must be released.
    auto takeDescription = []() {
        IErrorInfo* info = nullptr;
        EXPECT_EQ(GetErrorInfo(0, &info), S_OK);
        if (!info) return std::string("<none>");
        Bstr d;
        EXPECT_EQ(info->GetDescription(d.Out()), S_OK);
        Bstr src;
        EXPECT_EQ(info->GetSource(src.Out()), S_OK);
        EXPECT_EQ(src.Utf8(), "T.Source");
        info->Release();
        return d.Utf8();
    };
    const IID iid = IID_IDispatch;

    EXPECT_EQ(Guarded(iid, "T.Source", [] { throw std::runtime_error("连接失败！\n\rx"); }), E_UNEXPECTED);
    EXPECT_EQ(takeDescription(), "连接失败！\n\rx");

    EXPECT_EQ(Guarded(iid, "T.Source", [] { throw ComError(E_INVALIDARG, "bad"); }), E_INVALIDARG);
    EXPECT_EQ(takeDescription(), "bad");

    // A thrown value that is no std::exception has no text to pass on, so a fixed description
    // stands in.
    EXPECT_EQ(Guarded(iid, "T.Source", [] { throw 42; }), E_UNEXPECTED);
    EXPECT_EQ(takeDescription(), "Unknown error");

    // Taking the error object clears the slot; a success leaves nothing behind.
    IErrorInfo* none = reinterpret_cast<IErrorInfo*>(1);
    // The pointer starts as a non-null dummy, which shows that it is set to null even when there
    // is no error to return.
    EXPECT_EQ(GetErrorInfo(0, &none), S_FALSE);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(Guarded(iid, "T.Source", [] {}), S_OK);
    EXPECT_EQ(GetErrorInfo(0, &none), S_FALSE);
}
