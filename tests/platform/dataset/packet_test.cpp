/*
 * Checks both directions of the XML data packet: loading one into a dataset and writing a dataset
 * out again. Most tests build a packet from a field list and a row list, load it, and compare the
 * rendered rows or the error text. Rendering puts commas between fields, a semicolon after each
 * row and a tilde for null. LoadFromPacket either replaces the contents or throws and leaves them
 * as they were, while ReadPacket hands the fields and then each row with its RowState to
 * callbacks. The writer tests compare exact text first and then load written text back.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/dataset/dataset.h"
#include "platform/text/text.h"
#include "test_util.h"

using namespace korvane::dataset;
using korvane::dataset::testing::ErrorOf;
using korvane::dataset::testing::Render;
using ::testing::HasSubstr;

namespace {

std::string Packet(std::string_view fields, std::string_view rows, std::string_view encoding = "gb2312") {
    return "<?xml version=\"1.0\" encoding=\"" + std::string(encoding) +
           "\" standalone=\"yes\"?><DATAPACKET Version=\"2.0\"><METADATA><FIELDS>" + std::string(fields) +
           "</FIELDS><PARAMS/></METADATA><ROWDATA>" + std::string(rows) + "</ROWDATA></DATAPACKET>";
}

const char* kMenuFields =
    "<FIELD attrname=\"BM\" fieldtype=\"string\" WIDTH=\"20\"/>"
    "<FIELD attrname=\"MENUNAME\" fieldtype=\"string\" WIDTH=\"40\"/>"
    "<FIELD attrname=\"FUNC\" fieldtype=\"i4\"/>";

}  // namespace

// Each case loads one field with two rows: the first carries the value, the second has no
// attribute at all and must read as null. Loading leaves the cursor on the first row, so its value
// is read without moving.
TEST(PacketLoadTest, EveryFieldTypeAndItsValues) {
    struct Case {
        const char* field;  // FIELD attributes after attrname
        const char* value;  // attribute value in the row
        FieldType type;
        std::string shown;  // AsString
        // Stays 0 for types that do not keep WIDTH as a size. A fixed field with WIDTH 10 still
        // has size 0, because its width becomes the precision.
        int size = 0;
    };
    // Integer cases sit at the edges of their types. The top ui4 value, 4294967295, does not fit a
    // signed 32-bit integer, so the field becomes LargeInt; ui8 shares that signed type, so its
    // largest usable value is 9223372036854775807. Shown text is normalised rather than copied:
    // 12.50 gives 12.5, and 1.5E3 gives 1500.
    const Case cases[] = {
        {"fieldtype=\"i1\"", "-5", FieldType::SmallInt, "-5"},
        {"fieldtype=\"i2\"", "-32768", FieldType::SmallInt, "-32768"},
        {"fieldtype=\"ui1\"", "255", FieldType::Word, "255"},
        {"fieldtype=\"ui2\"", "65535", FieldType::Word, "65535"},
        {"fieldtype=\"i4\"", "2147483647", FieldType::Integer, "2147483647"},
        {"fieldtype=\"i4\" SUBTYPE=\"Autoinc\" readonly=\"true\"", "7", FieldType::AutoInc, "7"},
        {"fieldtype=\"ui4\"", "4294967295", FieldType::LargeInt, "4294967295"},
        {"fieldtype=\"ui8\"", "9223372036854775807", FieldType::LargeInt, "9223372036854775807"},
        {"fieldtype=\"r4\"", "0.5", FieldType::Float, "0.5"},
        {"fieldtype=\"i8\"", "-9223372036854775808", FieldType::LargeInt, "-9223372036854775808"},
        {"fieldtype=\"r8\"", "1.5E3", FieldType::Float, "1500"},
        {"fieldtype=\"r8\" SUBTYPE=\"Money\"", "12.25", FieldType::Currency, "12.25"},
        {"fieldtype=\"fixed\" WIDTH=\"10\" DECIMALS=\"2\"", "12.50", FieldType::BCD, "12.5"},
        {"fieldtype=\"fixedFMT\" WIDTH=\"20\" DECIMALS=\"4\"", "-0.0500", FieldType::BCD, "-0.05"},
        {"fieldtype=\"boolean\"", "tRuE", FieldType::Boolean, "True"},
        {"fieldtype=\"boolean\"", "0", FieldType::Boolean, "False"},
        {"fieldtype=\"date\"", "20040305", FieldType::Date, "2004-03-05"},
        {"fieldtype=\"time\"", "14:07:09", FieldType::Time, "14:07:09"},
        {"fieldtype=\"dateTime\"", "2004-03-05T14:07:09", FieldType::DateTime, "2004-03-05 14:07:09"},
        {"fieldtype=\"dateTime\"", "20040305T14:07:09123", FieldType::DateTime, "2004-03-05 14:07:09"},
        {"fieldtype=\"SQLdateTime\"", "2004-03-05", FieldType::DateTime, "2004-03-05 00:00:00"},
        {"fieldtype=\"string\" WIDTH=\"20\"", "a&lt;b&amp;c&#13;&#x0A;&quot;&apos;", FieldType::String,
         "a<b&c\r\n\"'", 20},
        {"fieldtype=\"string\" SUBTYPE=\"FixedChar\" WIDTH=\"4\"", "ab", FieldType::FixedChar, "ab", 4},
        {"fieldtype=\"string.uni\" WIDTH=\"10\"", "wide", FieldType::WideString, "wide", 10},
        {"fieldtype=\"string.uni\" SUBTYPE=\"FixedWideChar\" WIDTH=\"6\"", "w6", FieldType::WideString, "w6",
         6},
        {"fieldtype=\"bin.hex\" SUBTYPE=\"Text\"", "line1&#10;line2", FieldType::Memo, "line1\nline2"},
        {"fieldtype=\"bin.hex\" SUBTYPE=\"WideText\"", "w", FieldType::Memo, "w"},
        {"fieldtype=\"bin.hex\" SUBTYPE=\"Formatted\"", "{rtf}", FieldType::FmtMemo, "{rtf}"},
        {"fieldtype=\"bin.hex\" SUBTYPE=\"Binary\"", "YWJj", FieldType::Blob, "abc"},
        {"fieldtype=\"bin.hex\" SUBTYPE=\"Graphics\"", "AAEC", FieldType::Graphic, std::string("\0\1\2", 3)},
        {"fieldtype=\"bin.hex\" WIDTH=\"8\"", "eA==", FieldType::VarBytes, "x", 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        Dataset ds;
        ds.LoadFromPacket(Packet(std::string("<FIELD attrname=\"F\" ") + c.field + "/>",
                                 std::string("<ROW F=\"") + c.value + "\"/><ROW/>"));
        ASSERT_EQ(ds.FieldCount(), 1);
        EXPECT_EQ(ds.FieldDefs()[0].type, c.type);
        EXPECT_EQ(ds.FieldDefs()[0].size, c.size);
        ASSERT_EQ(ds.RecordCount(), 2);
        EXPECT_EQ(ds.Fields(0).AsString(), c.shown);
        ds.Next();
        EXPECT_TRUE(ds.Fields(0).IsNull());
        // Loaded rows are the starting state and must not count as edits.
        EXPECT_EQ(ds.ChangeCount(), 0);
    }
    Dataset ds;
    ds.LoadFromPacket(Packet("<FIELD attrname=\"P\" fieldtype=\"fixed\" WIDTH=\"12\" DECIMALS=\"3\"/>", ""));
    EXPECT_EQ(ds.FieldDefs()[0].precision, 12);
    EXPECT_EQ(ds.FieldDefs()[0].scale, 3);
    EXPECT_EQ(ds.RecordCount(), 0);
}

// The same text arrives in different byte encodings, in a field name as well as in values, and
// must come out as UTF-8 each time. GBK bytes are used for the three Chinese encodings, since
// these characters have the same bytes in all of them.
TEST(PacketLoadTest, DeclaredEncodingsAndNulls) {
    const std::string name = "菜单管理";
    struct Case {
        const char* encoding;
        std::string bytes;
    };
    const Case cases[] = {
        {"gb2312", korvane::text::Utf8ToGbk(name)},
        {"GBK", korvane::text::Utf8ToGbk(name)},
        {"GB18030", korvane::text::Utf8ToGbk(name)},
        {"UTF-8", name},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.encoding);
        // The field name has to be in the same encoding as the rest of the packet, or the loader
        // would decode it to another name or refuse it.
        const std::string gbkName =
            c.encoding == std::string("UTF-8") ? "名称" : korvane::text::Utf8ToGbk("名称");
        Dataset ds;
        // The emoji is written as a character reference because GBK has no bytes for it. FUNC and
        // the second MENUNAME are present but empty, and an empty attribute loads as null just as
        // a missing one does.
        ds.LoadFromPacket(Packet(std::string(kMenuFields) + "<FIELD attrname=\"" + gbkName +
                                     "\" fieldtype=\"string\" WIDTH=\"8\"/>",
                                 "<ROW BM=\"01\" MENUNAME=\"" + c.bytes + "&#128512;\" FUNC=\"\" " + gbkName +
                                     "=\"x" + c.bytes + "\"/><ROW BM=\"02\" MENUNAME=\"\"/>",
                                 c.encoding));
        EXPECT_EQ(Render(ds), "01," + name + "😀,~,x" + name + ";02,~,~,~;");
        EXPECT_EQ(ds.FieldDefs()[3].name, "名称");
    }
}

// The scanner reads values eight bytes at a time: put each kind of special byte at every
// offset of values of every length around a word.
TEST(PacketLoadTest, SpecialBytesAtEveryOffsetOfAValue) {
    const std::string gbkHan = korvane::text::Utf8ToGbk("汉");
    struct Special {
        std::string raw, decoded;
    };
    const Special specials[] = {{"", ""}, {"&amp;", "&"}, {"\t", " "}, {gbkHan, "汉"}, {"&#x6C49;", "汉"}};
    for (const Special& sp : specials) {
        for (int len = 0; len <= 18; ++len) {
            for (int at = 0; at <= len; ++at) {
                // With len 3, at 1 and the ampersand, the raw value is x&amp;yy and the expected
                // one x&yy.
                std::string value = std::string(at, 'x') + sp.raw + std::string(len - at, 'y');
                std::string expected = std::string(at, 'x') + sp.decoded + std::string(len - at, 'y');
                SCOPED_TRACE(value);
                Dataset ds;
                // BM uses double quotes and MENUNAME single ones, so the search for either closing
                // quote is exercised at the same offsets.
                ds.LoadFromPacket(
                    Packet(kMenuFields, "<ROW BM=\"" + value + "\" MENUNAME='" + value + "'/>"));
                EXPECT_EQ(ds.FieldByName("BM").AsString(), expected);
                EXPECT_EQ(ds.FieldByName("MENUNAME").AsString(), expected);
                // A raw '<' is not allowed in an attribute value, so it must be found at each
                // offset too and not skipped as plain text within a word.
                std::string bad = std::string(at, 'x') + "<" + std::string(len - at, 'y');
                EXPECT_THROW(ds.LoadFromPacket(Packet(kMenuFields, "<ROW BM=\"" + bad + "\"/>")),
                             DatasetError);
            }
        }
    }
}

// The packet mixes forms that XML permits but the writer does not produce: a byte order mark,
// single quotes, comments, spaces around '=', separate end tags and a trailing processing
// instruction. Attributes may come in any order, since values are placed by field name: n precedes
// bm in the first row, yet bm is rendered first. The second row lacks n, which loads as null
// although the field is marked required.
TEST(PacketLoadTest, LayoutVariantsThatAreStillWellFormed) {
    const std::string packet =
        "\xEF\xBB\xBF<?xml version='1.0' encoding='UTF-8'?>\n<!-- made by hand -->\n"
        "<DATAPACKET Version=\"2.0\">\n  <METADATA>\n    <FIELDS>\n"
        "      <FIELD attrname='bm' fieldtype='string' WIDTH='20'><PARAM Name='x' Value='1'/></FIELD>\n"
        "      <FIELD attrname=\"n\" fieldtype=\"i4\" required=\"true\"/>\n    </FIELDS>\n"
        "    <PARAMS LCID=\"2052\" CHANGE_LOG=\"1 0 4\"><PARAM Name=\"a\"/></PARAMS>\n  </METADATA>\n"
        "  <ROWDATA>\n    <ROW RowState=\"4\" n = \"2\" bm=\"a\tb\"></ROW>\n    <ROW BM=\"c\"/>\n  "
        "</ROWDATA>\n"
        "</DATAPACKET>\n<?done?>\n";
    Dataset ds;
    ds.LoadFromPacket(packet);
    EXPECT_EQ(Render(ds), "a b,2;c,~;");  // attribute values normalise tabs; names match without case
    std::vector<int> states;
    // Reads the packet again without a dataset to see the RowState values. A row without that
    // attribute reports 0.
    ReadPacket(
        packet, [](const std::vector<FieldDef>&) {},
        [&](std::vector<Value>&&, int s) { states.push_back(s); });
    EXPECT_EQ(states, (std::vector<int>{4, 0}));
}

// One dataset is loaded once and then offered each bad packet in turn. Because it is never
// reloaded, a case that changed it even partly would show up in the checks that follow.
TEST(PacketLoadTest, BadInputIsAClearErrorAndKeepsTheDataset) {
    const std::string f = kMenuFields;
    struct Case {
        std::string packet;
        const char* error;
    };
    // The cases run from the document level down to single values. Row numbers in messages count
    // from 1, so the overflow in the second ROW is reported in row 2. The truncated packet is cut
    // right after its row, leaving open elements and no closing tags. Byte 81 starts a two-byte
    // GBK character, but the closing quote follows it and cannot be the second byte.
    const Case cases[] = {
        {"", "no root element"},
        {"not xml", "unexpected text"},
        {"<?xml version=\"1.0\"?><!DOCTYPE x [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><DATAPACKET/>",
         "DOCTYPE is not allowed"},
        {"<ROOT/>", "root element is <ROOT>"},
        {Packet(f, "<ROW/>").substr(0, Packet(f, "<ROW/>").find("<ROW/>") + 6), "unexpected end"},
        {Packet(f, "<ROW BM=\"01\"/>", "latin1"), "unsupported encoding 'latin1'"},
        {Packet("<FIELD attrname=\"X\" fieldtype=\"r16\"/>", ""), "field 'X' has an unknown type 'r16'"},
        {Packet("<FIELD attrname=\"X\" fieldtype=\"nested\"/>", ""),
         "field 'X' has an unknown type 'nested'"},
        {Packet("<FIELD attrname=\"X\" fieldtype=\"ui8\"/>", "<ROW X=\"18446744073709551615\"/>"),
         "'18446744073709551615' is not an integer in row 1"},
        {Packet("<FIELD attrname=\"X\" fieldtype=\"string\" SUBTYPE=\"Odd\"/>", ""), "SUBTYPE 'Odd'"},
        {Packet("<FIELD attrname=\"X\" fieldtype=\"string\" WIDTH=\"-1\"/>", ""), "WIDTH is not a count"},
        {Packet("<FIELD fieldtype=\"i4\"/>", ""), "FIELD without attrname"},
        {Packet(f + "<FIELD attrname=\"bm\" fieldtype=\"i4\"/>", ""), "duplicate field 'bm'"},
        {Packet("", ""), "declares no fields"},
        {Packet(f, "<ROW BM=\"01\" FUNC=\"x1\"/>"), "field 'FUNC': 'x1' is not an integer in row 1"},
        {Packet(f, "<ROW/><ROW FUNC=\"99999999999\"/>"), "out of range in row 2"},
        {Packet(f, "<ROW PAGEURL=\"x\"/>"), "ROW attribute 'PAGEURL' names no field"},
        {Packet(f, "<ROW BM=\"1\" BM=\"2\"/>"), "duplicate attribute 'BM'"},
        {Packet(f, "<ROW BM=\"a&nbsp;b\"/>"), "unknown entity '&nbsp;'"},
        {Packet(f, "<ROW BM=\"a&#0;\"/>"), "names no character"},
        {Packet(f, "<ROW BM=\"a&#xZZ;\"/>"), "bad character reference"},
        {Packet(f, "<ROW BM=\"a & b\"/>"), "unterminated entity"},
        {Packet(f, "<ROW BM=\"a<b\"/>"), "'<' inside an attribute value"},
        {Packet(f, "<ROW BM=\"\x81\"/>"), "bad GBK bytes"},
        {Packet(f, "<ROW BM=\"\xFF\"/>", "utf-8"), "bad bytes for the declared encoding"},
        {Packet(f, "<ROW BM=01/>"), "quoted attribute value"},
        {Packet(f, "<ROW><ROW/></ROW>"), "nested datasets"},
        {Packet(f, "<ROWS/>"), "unexpected element <ROWS> in <ROWDATA>"},
        {Packet(f, "</ROWDATA><ROWDATA>"), "a second <ROWDATA>"},
        {Packet(f, "") + "<extra/>", "content after the root element"},
        {Packet(f, "<ROW BM=\"01\"/></ROW>"), "</ROW> closes <ROWDATA>"},
        {Packet(f, "<!-- a -- b -->"), "'--' inside a comment"},
        {Packet(f, "<![CDATA[x]]>"), "CDATA"},
        {"<DATAPACKET><ROWDATA/></DATAPACKET>", "<ROWDATA> before <METADATA>"},
        {"<DATAPACKET><METADATA><PARAMS/></METADATA></DATAPACKET>", "<FIELDS> is missing"},
        {Packet("<FIELD attrname=\"X\" fieldtype=\"bin.hex\" SUBTYPE=\"Binary\"/>", "<ROW X=\"!!\"/>"),
         "not Base64"},
    };
    Dataset ds;
    ds.LoadFromPacket(Packet(f, "<ROW BM=\"01\" MENUNAME=\"a\" FUNC=\"1\"/>"));
    // The index is part of what must survive a failed load, so it is set before the loop and
    // compared after each case.
    ds.SetIndexFieldNames("FUNC");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.packet);
        std::string err = ErrorOf([&] { ds.LoadFromPacket(c.packet); });
        EXPECT_THAT(err, HasSubstr(c.error));
        EXPECT_THAT(err, HasSubstr("line 1, column"));
        EXPECT_EQ(Render(ds), "01,a,1;");
        EXPECT_EQ(ds.IndexFieldNames(), "FUNC");
    }
    // A kept index that the new fields lack is refused the same way.
    EXPECT_THAT(ErrorOf([&] { ds.LoadFromPacket(Packet("<FIELD attrname=\"X\" fieldtype=\"i4\"/>", "")); }),
                HasSubstr("unknown field 'FUNC'"));
    // That packet is well formed and fails only on the index, so the old rows must be kept until
    // the index has been matched with the new fields, not just until parsing ends.
    EXPECT_EQ(Render(ds), "01,a,1;");
}

// A delta carries only a placeholder as the old value of a large object; the server reads it
// as such, from old-value rows only.
TEST(PacketLoadTest, LargeObjectPlaceholderIsAnOldValueOnly) {
    const std::string fields =
        "<FIELD attrname=\"ID\" fieldtype=\"i4\"/>"
        "<FIELD attrname=\"B\" fieldtype=\"bin.hex\" SUBTYPE=\"Binary\"/>"
        "<FIELD attrname=\"G\" fieldtype=\"bin.hex\" SUBTYPE=\"Graphics\"/>";
    // The reader returns the placeholder as the bytes of its own text, not as decoded Base64, so
    // the receiver can compare it with this constant.
    const Value mark = Value::Bytes(std::string(kLargeObjectPlaceholder));
    std::vector<std::pair<int, std::vector<Value>>> rows;
    // Row one has placeholders in an old-value row. Row two has real content: AAH/ decodes to the
    // bytes 00 01 FF, and the absent G is null. In row three RowState follows G, so the reader
    // cannot judge G until it knows the state of the whole row.
    ReadPacket(
        Packet(fields,
               "<ROW RowState=\"1\" ID=\"1\" B=\"big field has value.\" G=\"big field has value.\"/>"
               "<ROW RowState=\"8\" ID=\"1\" B=\"AAH/\"/>"
               "<ROW ID=\"2\" G=\"big field has value.\" RowState=\"1\"/>"),
        [](const std::vector<FieldDef>&) {},
        [&](std::vector<Value>&& v, int s) { rows.emplace_back(s, std::move(v)); });
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].first, 1);
    EXPECT_EQ(rows[0].second, (std::vector<Value>{Value::Int(1), mark, mark}));
    EXPECT_EQ(rows[1].second,
              (std::vector<Value>{Value::Int(1), Value::Bytes(std::string("\x00\x01\xFF", 3)), Value()}));
    EXPECT_EQ(rows[2].second,
              (std::vector<Value>{Value::Int(2), Value(), mark}));  // RowState after the field

    // The first four rows have the exact text but the wrong state: 8, 2, 4 or none. The last two
    // have the right state but differ by one extra dot or by a capital letter, so the match must
    // be exact. Refused text falls through to normal Base64 decoding and gets its error.
    const std::string rowsRefused[] = {
        "<ROW RowState=\"8\" B=\"big field has value.\"/>",
        "<ROW RowState=\"2\" G=\"big field has value.\"/>",
        "<ROW RowState=\"4\" B=\"big field has value.\"/>",
        "<ROW B=\"big field has value.\"/>",
        "<ROW RowState=\"1\" B=\"big field has value..\"/>",
        "<ROW RowState=\"1\" B=\"Big field has value.\"/>",
    };
    for (const std::string& row : rowsRefused) {
        SCOPED_TRACE(row);
        std::string err = ErrorOf([&] {
            ReadPacket(
                Packet(fields, row), [](auto&) {}, [](auto&&, int) {});
        });
        EXPECT_THAT(err, HasSubstr("is not Base64 in row 1"));
        EXPECT_THAT(err, HasSubstr("line 1, column"));
    }
    // A dataset never takes it for content.
    Dataset ds;
    // Even RowState 1 does not help here: the placeholder is accepted by ReadPacket but not when a
    // dataset is loaded.
    EXPECT_THAT(ErrorOf([&] {
                    ds.LoadFromPacket(Packet(fields, "<ROW RowState=\"1\" B=\"big field has value.\"/>"));
                }),
                HasSubstr("not Base64"));
}

// Compares the output character by character, down to the space before the end of each FIELD and
// its absence in ROW. Several types are written as broader ones: Word as i4, Currency and BCD as
// r8, Date as dateTime, Graphic as Binary and FmtMemo as Text. A reader of the packet therefore
// cannot recover the original type.
TEST(PacketWriteTest, WritesTheWireForm) {
    Dataset ds;
    ds.CreateDataSet({{"BM", FieldType::String, 20},
                      {"K", FieldType::FixedChar, 4},
                      {"N", FieldType::SmallInt},
                      {"W", FieldType::Word},
                      {"A", FieldType::AutoInc},
                      {"L", FieldType::LargeInt},
                      {"B", FieldType::Boolean},
                      {"F", FieldType::Float},
                      {"C", FieldType::Currency},
                      {"D", FieldType::BCD, 0, false, 10, 2},
                      {"DA", FieldType::Date},
                      {"TI", FieldType::Time},
                      {"DT", FieldType::DateTime},
                      {"BL", FieldType::Blob},
                      {"G", FieldType::Graphic},
                      {"M", FieldType::Memo},
                      {"FM", FieldType::FmtMemo},
                      {"WS", FieldType::WideString, 10, true},
                      {"BY", FieldType::Bytes, 3}});
    ds.Append();
    // One value per field, in field order; the two lists must stay the same length, because the
    // loop runs to FieldCount. Empty strings become null, and null fields get no attribute, so G,
    // FM, WS and BY are missing from the expected ROW.
    const char* values[] = {"a<b&c\r\n\"'",
                            "ab",
                            "-2",
                            "3",
                            "4",
                            "5",
                            "true",
                            "0.1",
                            "1.5",
                            "12.50",
                            "2004-03-05",
                            "14:07:09",
                            "2004-03-05T14:07:09",
                            "abc",
                            "",
                            "菜单😀",
                            "",
                            "",
                            ""};
    for (int i = 0; i < ds.FieldCount(); ++i) ds.Fields(i).SetAsString(values[i]);
    ds.Post();
    // Line breaks in BM are written as references because an XML reader turns raw ones in an
    // attribute into spaces. The emoji becomes a decimal reference, as the declared encoding
    // cannot hold it, while the Chinese text stays as GBK bytes. The blob abc is written as YWJj.
    const std::string expected =
        "<?xml version=\"1.0\" encoding=\"gb2312\" standalone=\"yes\"?><DATAPACKET "
        "version=\"2.0\"><METADATA><FIELDS>"
        "<FIELD attrname=\"BM\" fieldtype=\"string\" WIDTH=\"20\" />"
        "<FIELD attrname=\"K\" fieldtype=\"string\" SUBTYPE=\"FixedChar\" WIDTH=\"4\" />"
        "<FIELD attrname=\"N\" fieldtype=\"i2\" />"
        "<FIELD attrname=\"W\" fieldtype=\"i4\" />"
        "<FIELD attrname=\"A\" fieldtype=\"i4\" SUBTYPE=\"Autoinc\" readonly=\"true\" />"
        "<FIELD attrname=\"L\" fieldtype=\"i8\" />"
        "<FIELD attrname=\"B\" fieldtype=\"boolean\" />"
        "<FIELD attrname=\"F\" fieldtype=\"r8\" />"
        "<FIELD attrname=\"C\" fieldtype=\"r8\" />"
        "<FIELD attrname=\"D\" fieldtype=\"r8\" />"
        "<FIELD attrname=\"DA\" fieldtype=\"dateTime\" />"
        "<FIELD attrname=\"TI\" fieldtype=\"time\" />"
        "<FIELD attrname=\"DT\" fieldtype=\"dateTime\" />"
        "<FIELD attrname=\"BL\" fieldtype=\"bin.hex\" SUBTYPE=\"Binary\" />"
        "<FIELD attrname=\"G\" fieldtype=\"bin.hex\" SUBTYPE=\"Binary\" />"
        "<FIELD attrname=\"M\" fieldtype=\"bin.hex\" SUBTYPE=\"Text\" />"
        "<FIELD attrname=\"FM\" fieldtype=\"bin.hex\" SUBTYPE=\"Text\" />"
        "<FIELD attrname=\"WS\" fieldtype=\"string\" SUBTYPE=\"FixedChar\" WIDTH=\"10\" />"
        "<FIELD attrname=\"BY\" fieldtype=\"string\" WIDTH=\"3\" />"
        "</FIELDS><PARAMS/></METADATA><ROWDATA>"
        "<ROW BM=\"a&lt;b&amp;c&#013;&#010;&quot;&apos;\" K=\"ab\" N=\"-2\" W=\"3\" A=\"4\" L=\"5\" "
        "B=\"TRUE\" "
        "F=\"0.1\" C=\"1.5\" D=\"12.5\" DA=\"2004-03-05\" TI=\"14:07:09\" DT=\"2004-03-05T14:07:09\" "
        "BL=\"YWJj\" "
        "M=\"" +
        korvane::text::Utf8ToGbk("菜单") +
        "&#128512;\"/>"
        "</ROWDATA></DATAPACKET>";
    EXPECT_EQ(ds.SaveToPacket(), expected);

    // A name that would break every ROW is refused up front.
    EXPECT_THROW(PacketWriter({{"1BAD", FieldType::String}}), DatasetError);
    // AddRow needs one value for each field, so the row of one is taken and the empty row refused.
    PacketWriter w({{"BM", FieldType::String}});
    w.AddRow({Value::Text("x")});
    EXPECT_THROW(w.AddRow({}), DatasetError);
}

// Writes a dataset that has a deleted row, an index and an active filter, then loads the text into
// a second one. The first row carries markup characters, a line break and control bytes to prove
// that escaping and Base64 undo themselves; the second has nulls in all fields but bm.
TEST(PacketWriteTest, RoundTripKeepsValuesAndOrder) {
    Dataset ds;
    ds.CreateDataSet({{"bm", FieldType::String, 20},
                      {"名称", FieldType::String, 40},
                      {"n", FieldType::Integer},
                      {"d", FieldType::BCD, 0, false, 10, 2},
                      {"t", FieldType::DateTime},
                      {"m", FieldType::Memo},
                      {"b", FieldType::Blob}});
    const char* rows[][7] = {{"02", "菜单 <二>", "2", "-7.25", "2004-03-05T14:07:09", "x\r\ny", "\x01\x02"},
                             {"01", "", "", "", "", "", ""},
                             {"03", "\"q\" & 'a'", "-1", "0.05", "1999-12-31", "", "bytes"}};
    for (auto& r : rows) {
        ds.Append();
        for (int f = 0; f < 7; ++f) ds.Fields(f).SetAsString(r[f]);
        ds.Post();
    }
    // Positions count from 0 and no index is set yet, so this is the third appended row, 03. With
    // an index or filter set earlier, the number could mean another row.
    ds.MoveTo(2);
    ds.Delete();  // deleted rows are not written
    ds.SetIndexFieldNames("bm");
    ds.SetFilter("bm = '01'");
    ds.SetFiltered(true);  // the filter does not narrow what is written; the index orders it

    Dataset back;
    back.LoadFromPacket(ds.SaveToPacket());
    // Both remaining rows are present although the filter shows only 01, and they come in bm order
    // although 02 was appended first.
    EXPECT_EQ(Render(back), "01,~,~,~,~,~,~;02,菜单 <二>,2,-7.25,2004-03-05 14:07:09,x\r\ny,\x01\x02;");
    EXPECT_EQ(back.FieldDefs()[3].type, FieldType::Float);  // decimals travel as r8
}
