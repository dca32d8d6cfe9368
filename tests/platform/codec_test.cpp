#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <random>
#include <vector>

#include "platform/text/base64.h"
#include "platform/text/gbkxml.h"
#include "platform/text/text.h"
#include "platform/text/zbuffer.h"

using namespace korvane::text;

namespace {

std::string RandomBytes(std::size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(gen());
    return s;
}

// A line break every `every` characters, out of step with the groups of four.
std::string Wrapped(const std::string& text, std::size_t every) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); i += every) out += text.substr(i, every) + "\r\n";
    return out;
}

}  // namespace

// The decoder's four-character fast path must hand over to the character loop wherever a
// skipped character falls, and leave nothing of what `out` held before.
TEST(Base64CodecTest, WrappedTextDecodesInBothModes) {
    std::string out(1000, 'x');
    for (std::size_t n = 0; n < 70; ++n) {
        SCOPED_TRACE(n);
        const std::string bytes = RandomBytes(n, static_cast<unsigned>(n));
        const std::string wrapped = Wrapped(Base64Encode(bytes), 7);
        ASSERT_TRUE(Base64Decode(wrapped, out, Base64Junk::SkipSpaces));
        EXPECT_EQ(out, bytes);
        ASSERT_TRUE(Base64Decode(Wrapped(Base64Encode(bytes), 5), out));
        EXPECT_EQ(out, bytes);
    }
    std::string text = "prefix:";
    AppendBase64(text, "abcd");
    EXPECT_EQ(text, "prefix:YWJjZA==");
}

TEST(Base64CodecTest, JunkModeDecidesOverStrayCharacters) {
    struct Case {
        const char* text;
        const char* skip;    // nullptr: refused
        const char* spaces;  // same, with only whitespace skipped
    } cases[] = {
        {"YW\tJj", "abc", "abc"},
        {"YW.Jj", "abc", nullptr},
        {"big field has value.", "n(\x1f\x89\xe9]\x85\xab/j[\x9e", nullptr},
        {"!!", nullptr, nullptr},
        {"YQ==YQ==", "aa", "aa"},  // '=' ends a group, not the text
        {"YQ=", "a", "a"},
        {"=YQ=", nullptr, nullptr},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        for (auto [junk, want] :
             {std::pair{Base64Junk::Skip, c.skip}, std::pair{Base64Junk::SkipSpaces, c.spaces}}) {
            std::string out;
            bool ok = Base64Decode(c.text, out, junk);
            EXPECT_EQ(ok, want != nullptr);
            if (ok && want) {
                EXPECT_EQ(out, want);
            }
        }
    }
}

// The reference server picks its own texts by the kind of failure.
TEST(ZlibBufferTest, FailuresCarryTheirKind) {
    using Kind = ZlibError::Kind;
    const std::string data(1000, 'a');
    const std::string z = ZlibCompress(data, 6);
    auto kindOf = [](auto&& f) {
        try {
            f();
        } catch (const ZlibError& e) {
            return e.kind();
        }
        ADD_FAILURE() << "no ZlibError";
        return Kind::Refused;
    };
    EXPECT_EQ(kindOf([&] { ZlibDecompress("", 100); }), Kind::NotZlib);
    EXPECT_EQ(kindOf([&] { ZlibDecompress("not zlib at all", 100); }), Kind::NotZlib);
    EXPECT_EQ(kindOf([&] { ZlibDecompress(z.substr(0, z.size() - 6), 5000); }), Kind::Truncated);
    EXPECT_EQ(kindOf([&] { ZlibDecompress(z, 999); }), Kind::OverLimit);
    EXPECT_EQ(kindOf([&] { ZlibCompress(data, 42); }), Kind::Refused);

    // Exactly at the cap is fine, trailing bytes are ignored, and a reused buffer keeps nothing
    // of its old content.
    std::string out(1u << 20, 'x');
    ZlibDecompress(z + "trailing", out, 1000);
    EXPECT_EQ(out, data);
}

// The wire's packed form is the zlib format, whichever library writes it: zlib reads what we
// write at every level, and we read what zlib writes, including a stream that unpacks to far
// more than the first guess of its size.
TEST(ZlibBufferTest, InteroperatesWithZlib) {
    std::string xml;
    for (int i = 0; i < 20000; ++i)
        xml += "<ROW BM=\"" + std::to_string(i) + "\" MENUNAME=\"\xb2\xcb\xb5\xa5\"/>";
    const std::string inputs[] = {"", "x", xml, std::string(3u << 20, 'a'), RandomBytes(100000, 3)};
    for (const std::string& data : inputs) {
        SCOPED_TRACE(data.size());
        for (int level : {-1, 0, 1, 6, 9}) {
            SCOPED_TRACE(level);
            const std::string ours = ZlibCompress(data, level);
            std::string back(data.size(), '\0');
            uLongf n = back.size();
            ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(back.data()), &n,
                                 reinterpret_cast<const Bytef*>(ours.data()), ours.size()),
                      Z_OK);
            EXPECT_EQ(n, data.size());
            EXPECT_TRUE(back == data);

            uLongf len = compressBound(data.size());
            std::string theirs(len, '\0');
            ASSERT_EQ(compress2(reinterpret_cast<Bytef*>(theirs.data()), &len,
                                reinterpret_cast<const Bytef*>(data.data()), data.size(), level),
                      Z_OK);
            theirs.resize(len);
            std::string out = "stale";
            ZlibDecompress(theirs, out, data.size());
            EXPECT_TRUE(out == data);
        }
    }
}

// The one-pass writer must give exactly what escaping and then converting the whole text
// gives, wherever the escaped bytes and the characters GBK lacks fall.
TEST(GbkXmlTest, MatchesEscapingThenConverting) {
    XmlEntities entities{};
    entities['&'] = "&amp;";
    entities['<'] = "&lt;";
    entities['\t'] = "&#009;";
    auto reference = [](std::string_view s) {
        std::string escaped;
        for (char c : s.substr(0, s.find('\0')))
            escaped += c == '&' ? "&amp;" : c == '<' ? "&lt;" : c == '\t' ? "&#009;" : std::string(1, c);
        return Utf8ToGbkXml(escaped);
    };
    const char* cases[] = {
        "",
        "plain ascii",
        "凭证录入&<审核>\t",
        "caf\xc3\xa9 \xe2\x82\xac \xe0\xb8\x81 \xf0\x9f\x98\x80 end",  // e-acute, euro, Thai, emoji
        "\xe0\xb8\x81\xe0\xb8\x81&",                                   // two characters GBK lacks
        "菜单",
        // Past the 16-byte blocks: a hit in every position of a block, and a plain tail.
        "0123456789abcdef0123456789abcde&0123456789abcdef<x\t0123456789abcdef\x7f"
        "0123456789abcdef菜单"
        "/KxARVOWeb/faces/workflow/wfworklist.jsp?^KXWORKFLOWBC/WFTYPE=101&paramothermethod=getWaitDataSet",
    };
    for (const char* c : cases) {
        SCOPED_TRACE(c);
        std::string out = "head:";
        AppendGbkXml(out, c, entities);
        EXPECT_EQ(out, "head:" + reference(c));
    }
    std::string cut;
    AppendGbkXml(cut, std::string_view("ab\0cd", 5), entities);
    EXPECT_EQ(cut, "ab");
    cut.clear();
    AppendGbkXml(cut, std::string_view("0123456789abcdefghij\0cd", 23), entities);
    EXPECT_EQ(cut, "0123456789abcdefghij");
    for (const char* bad : {"ok \xff", "\xe5\x87", "\x80"}) {
        std::string out;
        EXPECT_THROW(AppendGbkXml(out, bad, entities), EncodingError) << bad;
    }
}

// Every text length around the 16-byte blocks, with one byte or character that is not copied
// as it is at every position; WriteGbkXml, which writes into raw room, must stay inside its 6
// bytes an input byte and give AppendGbkXml's result, or nullptr where that needs the converter.
TEST(GbkXmlTest, EveryLengthAndPositionInRawRoom) {
    const XmlEntities entities = PacketEntities();
    const std::string_view stops[] = {"&",
                                      "\"",
                                      "\t",
                                      "'",
                                      "\x01",
                                      std::string_view("\0", 1),
                                      "菜",
                                      "\xc3\xa9",
                                      "\xe0\xb8\x81",
                                      "\xf0\x9f\x98\x80"};
    for (std::string_view stop : stops) {
        for (std::size_t len = 1; len <= 40; ++len) {
            for (std::size_t at = 0; at < len; ++at) {
                std::string text(at, 'a');
                text += stop;
                text.append(len - at - 1, '0' + static_cast<char>(len % 10));
                SCOPED_TRACE(::testing::Message() << "stop " << testing::PrintToString(std::string(stop))
                                                  << " length " << len << " at " << at);
                std::string escaped;
                for (char c : std::string_view(text).substr(0, text.find('\0'))) {
                    const unsigned char u = static_cast<unsigned char>(c);
                    escaped += u < 0x80 && entities[u] ? entities[u] : std::string(1, c);
                }
                const std::string expected = Utf8ToGbkXml(escaped);
                std::string appended;
                AppendGbkXml(appended, text, entities);
                EXPECT_EQ(appended, expected);
                constexpr char kGuard = 0x55;
                std::vector<char> room(text.size() * 6 + 16, kGuard);
                const char* end = WriteGbkXml(room.data(), text, entities);
                if (stop == "\xf0\x9f\x98\x80") {
                    EXPECT_EQ(end, nullptr);
                } else {
                    ASSERT_NE(end, nullptr);
                    EXPECT_EQ(std::string(const_cast<const char*>(room.data()), end), expected);
                }
                EXPECT_EQ(std::count(room.end() - 16, room.end(), kGuard), 16);
            }
        }
    }
}
