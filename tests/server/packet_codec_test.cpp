/*
 * Tests the steps a packet goes through between text and bytes: Base64, XML escaping, BCD
 * formatting and zlib packing. PackPacket compresses and then Base64-encodes; UnpackResponse
 * reverses both, but returns text that already starts with '<' unchanged. The cap on unpacked size
 * is shared by the whole process, so tests that change it hold a LimitGuard. Malformed input must
 * raise the error type of the step that refused it, PacketError for Base64 and ZlibError for
 * compression.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>

#include "server/BillXmlEx.h"
#include "server/ServerPackage.h"

using namespace korvane;
using korvane::dataset::Bcd;

namespace {

// Expects `f` to throw E whose what() contains `needle`.
template <typename E, typename F>
void ExpectError(F f, const std::string& needle) {
    // Only E is caught. An exception of another type leaves this helper and GoogleTest reports it
    // as a failure of the calling test.
    try {
        f();
        ADD_FAILURE() << "no error, expected one containing: " << needle;
    } catch (const E& e) {
        EXPECT_NE(std::string(e.what()).find(needle), std::string::npos) << e.what();
    }
}

// Restores the process-wide limit after a test changes it.
struct LimitGuard {
    // Zero drops the explicit limit instead of forbidding all output. Being a destructor, this
    // also runs when an ASSERT returns early from the test.
    ~LimitGuard() { SetDecompressLimit(0); }
};

// A zlib stream of `n` zero bytes, written without holding them in memory.
std::string ZerosStream(std::size_t n) {
    // The zeroed struct matters: deflateInit reads the allocator fields, and the loop relies on
    // avail_in starting at 0.
    z_stream zs{};
    deflateInit(&zs, 1);
    static const char zeros[1 << 16] = {};
    std::string out(1 << 20, '\0');
    std::size_t used = 0;
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
        // `n` counts bytes not yet handed to zlib. The same 64 KiB block is fed repeatedly, so 300
        // MiB takes 4800 refills.
        if (zs.avail_in == 0 && n > 0) {
            std::size_t take = std::min(n, sizeof zeros);
            zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros));
            zs.avail_in = static_cast<uInt>(take);
            n -= take;
        }
        // Growing may move the storage, so next_out is worked out again from `used` on each pass.
        if (used == out.size()) out.resize(out.size() * 2);
        zs.next_out = reinterpret_cast<Bytef*>(out.data() + used);
        zs.avail_out = static_cast<uInt>(out.size() - used);
        // Z_FINISH is passed only once all input is consumed, and then on every pass until
        // Z_STREAM_END, as zlib requires when the output fills up midway.
        rc = deflate(&zs, n == 0 && zs.avail_in == 0 ? Z_FINISH : Z_NO_FLUSH);
        used = out.size() - zs.avail_out;
    }
    deflateEnd(&zs);
    out.resize(used);
    return out;
}

}  // namespace

// The inputs cover each remainder modulo three: one leftover byte gives "==", two give "=", none
// gives no padding. The last case needs its explicit length 5 because it starts with a NUL, and
// its output contains both '/' and '+'.
TEST(Base64Test, EncodesAndDecodesBothWays) {
    struct Case {
        std::string bytes, text;
    } cases[] = {
        {"", ""},        {"a", "YQ=="},        {"ab", "YWI="},
        {"abc", "YWJj"}, {"abcd", "YWJjZA=="}, {std::string("\0\xff\xfe\x80?", 5), "AP/+gD8="},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Base64Encode(c.bytes), c.text);
        EXPECT_EQ(Base64Decode(c.text), c.bytes);
    }
}

TEST(Base64Test, DecodingSkipsForeignCharactersAndAcceptsShortTail) {
    EXPECT_EQ(Base64Decode("YW Jj"), "abc");
    EXPECT_EQ(Base64Decode("YW\r\nJj\n"), "abc");
    EXPECT_EQ(Base64Decode("Y!W*J-j"), "abc");
    EXPECT_EQ(Base64Decode("YWI"), "ab");
    EXPECT_EQ(Base64Decode("YQ"), "a");
    EXPECT_EQ(Base64Decode("YQ==YWJj"), "aabc");  // groups are read one by one
}

// Three kinds fail: text with no Base64 characters at all, a lone leftover character (6 bits, less
// than a byte), and padding before a group has two characters. Empty text is not among them; it
// decodes to empty bytes.
TEST(Base64Test, UndecodableTextIsAnError) {
    for (const char* text : {" ", "\r\n", "!!!!", "Y", "YWJjZ", "==YQ", "Y=Jj"}) {
        SCOPED_TRACE(text);
        ExpectError<PacketError>([&] { Base64Decode(text); }, "Base64解码失败！");
    }
}

// Tabs and line breaks become numeric references because an XML parser turns raw ones in attribute
// values into spaces. A NUL ends the text, so the six bytes of "ab\0<cd" give just "ab".
TEST(XmlEscapeTest, EscapesMarkupAndLineBreaks) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"", ""},
        {"plain 菜单", "plain 菜单"},
        {"a<b&c", "a&lt;b&amp;c"},
        {"x\r\ny", "x&#013;&#010;y"},
        {"a\tb", "a&#009;b"},
        {"say \"hi\"", "say &quot;hi&quot;"},
        {"it's > 2", "it&apos;s &gt; 2"},
        {"&amp;", "&amp;amp;"},  // an existing reference is escaped again, once
        {std::string("ab\0<cd", 6), "ab"},
        {std::string("\0x", 2), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.out);
        EXPECT_EQ(XmlEscape(c.in), c.out);
    }
}

TEST(BcdToTextTest, TrimsZerosAndKeepsSign) {
    struct Case {
        Bcd in;
        std::string out;
    } cases[] = {
        {{4, 2, false, "1250"}, "12.5"},   {{3, 2, false, "005"}, "0.05"},    {{3, 2, false, "300"}, "3"},
        {{5, 2, false, "10000"}, "100"},   {{3, 2, false, "000"}, "0"},       {{3, 2, true, "725"}, "-7.25"},
        {{3, 2, true, "000"}, "0"},        {{0, 0, false, ""}, ""},           {{3, 0, false, "042"}, "42"},
        {{4, 4, false, "0001"}, "0.0001"}, {{6, 2, true, "001230"}, "-12.3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.out);
        EXPECT_EQ(BcdToText(c.in), c.out);
    }
}

TEST(PackingTest, PackedPacketUnpacksToTheSameBytes) {
    // The MENUNAME bytes are GB2312 and not valid UTF-8, so the round trip holds only if no step
    // converts characters.
    const std::string packet =
        "<?xml version=\"1.0\" encoding=\"gb2312\" standalone=\"yes\"?><DATAPACKET version=\"2.0\">"
        "<ROWDATA><ROW MENUNAME=\"\xb2\xcb\xb5\xa5\"/></ROWDATA></DATAPACKET>";
    std::string packed = PackPacket(packet);
    EXPECT_EQ(packed.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
              std::string::npos);
    EXPECT_EQ(static_cast<unsigned char>(Base64Decode(packed)[0]), 0x78);  // a zlib header
    EXPECT_EQ(UnpackResponse(packed), packet);
    // A plain packet is taken as it is, even when it is not well-formed.
    EXPECT_EQ(UnpackResponse(packet), packet);
    EXPECT_EQ(UnpackResponse("<x"), "<x");
    // The server may wrap its packed text in line breaks.
    std::string wrapped = packed.substr(0, 10) + "\r\n" + packed.substr(10);
    EXPECT_EQ(UnpackResponse(wrapped), packet);
}

TEST(PackingTest, BadResponsesAreClearErrors) {
    // Empty text passes Base64 as zero bytes and fails in zlib, while bare line breaks already
    // fail in Base64.
    ExpectError<ZlibError>([] { UnpackResponse(""); }, "no compressed data");
    ExpectError<PacketError>([] { UnpackResponse(" \r\n"); }, "Base64解码失败！");
    ExpectError<ZlibError>([] { UnpackResponse(Base64Encode("not zlib at all")); }, "incorrect header check");
    std::string z = CompressBuf(std::string(5000, 'x') + "tail");
    // Six bytes remove the 4-byte checksum and the end of the compressed data before it.
    ExpectError<ZlibError>([&] { DecompressBuf(z.substr(0, z.size() - 6)); }, "truncated");
    // Damage in the middle may break decoding or only the checksum, so just the error type is
    // checked.
    z[z.size() / 2] ^= 0x55;
    EXPECT_THROW(DecompressBuf(z), ZlibError);
}

TEST(ZlibBufferTest, RoundTripsAtEveryLevel) {
    std::string data;
    for (int i = 0; i < 20000; ++i) data += "<ROW BM=\"" + std::to_string(i) + "\"/>";
    for (int level : {-1, 0, 1, 6, 9}) {
        SCOPED_TRACE(level);
        std::string z = CompressBuf(data, level);
        EXPECT_EQ(DecompressBuf(z), data);
    }
    EXPECT_EQ(DecompressBuf(CompressBuf("")), "");
    // A reused buffer is replaced, whatever it held or could hold.
    std::string reused(data.size() * 3, 'q');
    DecompressBuf(CompressBuf(data), reused);
    EXPECT_EQ(reused, data);
    UnpackResponse("<tiny/>", reused);
    EXPECT_EQ(reused, "<tiny/>");
    // Whatever zlib's own uncompress accepts, DecompressBuf accepts too.
    uLongf len = compressBound(data.size());
    std::string z(len, '\0');
    // compress() reads `len` as the capacity and writes back the real size, hence the resize
    // afterwards.
    ASSERT_EQ(compress(reinterpret_cast<Bytef*>(z.data()), &len, reinterpret_cast<const Bytef*>(data.data()),
                       data.size()),
              Z_OK);
    z.resize(len);
    EXPECT_EQ(DecompressBuf(z + "trailing"), data);
    EXPECT_THROW(CompressBuf(data, 42), ZlibError);
}

TEST(ZlibBufferTest, UnpackedSizeIsCapped) {
    LimitGuard guard;
    SetDecompressLimit(1000);
    EXPECT_EQ(DecompressLimit(), 1000u);
    // The limit is inclusive: 1000 bytes pass, 1001 are refused.
    EXPECT_EQ(DecompressBuf(CompressBuf(std::string(1000, 'a'))).size(), 1000u);
    ExpectError<ZlibError>([] { DecompressBuf(CompressBuf(std::string(1001, 'a'))); },
                           "exceed the limit of 1000 bytes");
    ExpectError<ZlibError>([] { UnpackResponse(PackPacket(std::string(5000, 'a'))); }, "limit");
    SetDecompressLimit(0);
    EXPECT_EQ(DecompressLimit(), std::size_t{256} << 20);
}

// Run by CTest a second time with KORVANE_MAX_UNPACKED set (packet_codec_env_test).
TEST(ZlibBufferTest, CapComesFromTheEnvironment) {
    const char* env = std::getenv("KORVANE_MAX_UNPACKED");
    if (!env) GTEST_SKIP() << "KORVANE_MAX_UNPACKED is not set";
    // An explicit limit left by an earlier test in the same process would win here.
    EXPECT_EQ(DecompressLimit(), std::stoull(env));
    ExpectError<ZlibError>([] { DecompressBuf(CompressBuf(std::string(DecompressLimit() + 1, 'a'))); },
                           "limit");
    LimitGuard guard;
    SetDecompressLimit(10);
    EXPECT_EQ(DecompressLimit(), 10u);  // the setting wins over the environment
}

TEST(ZlibBufferTest, BombIsRefusedAtTheDefaultCap) {
    if (std::getenv("KORVANE_MAX_UNPACKED")) GTEST_SKIP() << "the cap comes from the environment";
    // 300 MiB of zeros packs into about a megabyte.
    std::string bomb = ZerosStream(std::size_t{300} << 20);
    // Shows that the packed input is small, so the refusal below concerns the unpacked size.
    ASSERT_LT(bomb.size(), 4u << 20);
    ExpectError<ZlibError>([&] { UnpackResponse(Base64Encode(bomb)); },
                           "exceed the limit of 268435456 bytes");
}

TEST(CheckExceptionTest, CarriesRoutineAndMessage) {
    TARVOCheckException two("BtnOkClick", "请输入菜单名称！");
    EXPECT_EQ(two.Routine(), "BtnOkClick");
    EXPECT_EQ(two.Message(), "请输入菜单名称！");
    EXPECT_STREQ(two.what(), "请输入菜单名称！");
    EXPECT_EQ(two.Extra(), "");
    TARVOCheckException three("GetKeyID", "msg", "more");
    EXPECT_EQ(three.Routine(), "GetKeyID");
    EXPECT_EQ(three.Extra(), "more");
    // Callers that know only standard errors still see the message.
    try {
        throw TARVOCheckException("r", "m", "");
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "m");
    }
}
