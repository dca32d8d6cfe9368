/*
 * Changes small in-memory datasets and compares the packet that GetDeltaPacket builds from their
 * change log with exact text. Make and Menu merge the log after loading the base rows, so only
 * what a test does afterwards counts as a change. Delta unpacks the response and turns its GBK
 * bytes into UTF-8, while tests about the bytes themselves read the unpacked response directly. In
 * the rows, RowState 1 and 8 mark the old and new image of a modified row, 2 a deleted row and 4
 * an inserted one. The last test copies a dataset together with its log.
 */
#include <gtest/gtest.h>

#include "platform/dataset/dataset.h"
#include "platform/text/text.h"
#include "server/BillXmlEx.h"
#include "server/ServerPackage.h"

using namespace korvane;
using namespace korvane::dataset;

namespace {

// The declaration names gb2312 even where a test compares UTF-8 text, because Delta converts the
// characters and leaves the declaration as it was.
constexpr char kHead[] =
    R"(<?xml version="1.0" encoding="gb2312" standalone="yes"?><DATAPACKET version="2.0">)";
// Matches the fields that Menu creates, in the same order. The comparison is exact, so the space
// before the end of a FIELD counts, as does its absence in PARAMS.
constexpr char kMenuFields[] =
    R"(<METADATA><FIELDS><FIELD attrname="BM" fieldtype="string" WIDTH="20" />)"
    R"(<FIELD attrname="MENUNAME" fieldtype="string" WIDTH="40" />)"
    R"(<FIELD attrname="FUNC" fieldtype="i4" /></FIELDS><PARAMS DATASET_DELTA="1"/></METADATA>)";

// The whole packet text expected for these metadata and rows.
std::string Packet(const std::string& metadata, const std::string& rows) {
    return kHead + metadata + "<ROWDATA>" + rows + "</ROWDATA></DATAPACKET>";
}

// The delta packet of `ds`, unpacked and read back from GBK.
std::string Delta(Dataset& ds) { return text::GbkToUtf8(UnpackResponse(GetDeltaPacket(ds))); }

// Fills fields by position. A list shorter than the field list leaves the remaining fields as they
// are, which in an appended row means null. The dataset must already be in an insertion or an
// edit.
void Put(Dataset& ds, const std::vector<Value>& values) {
    for (std::size_t i = 0; i < values.size(); ++i) ds.Fields(static_cast<int>(i)).SetValue(values[i]);
}

void AppendRow(Dataset& ds, const std::vector<Value>& values) {
    ds.Append();
    Put(ds, values);
    ds.Post();
}

// A failed ASSERT leaves only this function, and needs it to return void; the calling test goes
// on. The cursor stays on the edited row.
void EditRow(Dataset& ds, const std::string& bm, const std::vector<std::pair<std::string, Value>>& changes) {
    ASSERT_TRUE(ds.Locate("BM", bm)) << bm;
    ds.Edit();
    for (const auto& [name, v] : changes) ds.FieldByName(name).SetValue(v);
    ds.Post();
}

// A dataset with these fields and these base rows, no change pending.
std::unique_ptr<Dataset> Make(std::vector<FieldDef> defs, const std::vector<std::vector<Value>>& rows) {
    auto ds = std::make_unique<Dataset>();
    ds->CreateDataSet(std::move(defs));
    for (const auto& r : rows) AppendRow(*ds, r);
    // Turns the appended rows into base rows. Without it they would still be pending and go into
    // the packet as insertions with RowState 4.
    ds->MergeChangeLog();
    return ds;
}

std::unique_ptr<Dataset> Menu(int rows) {
    std::vector<std::vector<Value>> base;
    // Row 2 is "02", "m2", 2. The single leading zero keeps the codes two characters long up to
    // nine rows.
    for (int i = 1; i <= rows; ++i)
        base.push_back(
            {Value::Text("0" + std::to_string(i)), Value::Text("m" + std::to_string(i)), Value::Int(i)});
    return Make(
        {{"BM", FieldType::String, 20}, {"MENUNAME", FieldType::String, 40}, {"FUNC", FieldType::Integer}},
        base);
}

// The 10 and 2 are the same as in the definitions of the N fields that take these values.
Value Dec(const char* text) { return Value::Decimal(Bcd::FromText(text, 10, 2)); }

}  // namespace

TEST(DeltaPacketTest, ModifiedRowIsAnOldAndNewPair) {
    auto ds = Menu(2);
    // Only the name changes, yet both images carry every field of the row, so the expected pair
    // repeats BM and FUNC.
    EditRow(*ds, "02", {{"MENUNAME", Value::Text("z")}});
    EXPECT_EQ(Delta(*ds), Packet(kMenuFields, R"(<ROW RowState="1" BM="02" MENUNAME="m2" FUNC="2"/>)"
                                              R"(<ROW RowState="8" BM="02" MENUNAME="z" FUNC="2"/>)"));
}

TEST(DeltaPacketTest, ModifiedRowsFirstThenDeletionsAndInsertionsInChangeOrder) {
    auto ds = Menu(4);
    // The changes are made in the order delete 02, insert 05, edit 04, edit 01, delete 03. In the
    // packet the modified pairs come first and in row order, 01 before 04 although 04 was edited
    // first. The others follow in the order they were made: 02, 05, 03.
    ASSERT_TRUE(ds->Locate("BM", "02"));
    ds->Delete();
    AppendRow(*ds, {Value::Text("05"), Value::Text("new"), Value::Int(5)});
    EditRow(*ds, "04", {{"FUNC", Value::Int(44)}});
    EditRow(*ds, "01", {{"FUNC", Value::Int(11)}});
    ASSERT_TRUE(ds->Locate("BM", "03"));
    ds->Delete();
    const int cursorBefore = ds->CurrentRow();
    EXPECT_EQ(Delta(*ds), Packet(kMenuFields, R"(<ROW RowState="1" BM="01" MENUNAME="m1" FUNC="1"/>)"
                                              R"(<ROW RowState="8" BM="01" MENUNAME="m1" FUNC="11"/>)"
                                              R"(<ROW RowState="1" BM="04" MENUNAME="m4" FUNC="4"/>)"
                                              R"(<ROW RowState="8" BM="04" MENUNAME="m4" FUNC="44"/>)"
                                              R"(<ROW RowState="2" BM="02" MENUNAME="m2" FUNC="2"/>)"
                                              R"(<ROW RowState="4" BM="05" MENUNAME="new" FUNC="5"/>)"
                                              R"(<ROW RowState="2" BM="03" MENUNAME="m3" FUNC="3"/>)"));
    EXPECT_EQ(ds->CurrentRow(), cursorBefore);  // writing does not move the dataset
    // Two deletions, one insertion and two modifications, all still pending after the packet was
    // written.
    EXPECT_EQ(ds->ChangeCount(), 5);            // nor merge its changes
}

TEST(DeltaPacketTest, NothingToSendGivesEmptyText) {
    Dataset closed;
    // A dataset that was never opened gives empty text, not an error and not a packet without
    // rows.
    EXPECT_EQ(GetDeltaPacket(closed), "");
    auto ds = Menu(2);
    EXPECT_EQ(GetDeltaPacket(*ds), "");
    EditRow(*ds, "01", {{"FUNC", Value::Int(1)}});  // set to the value it had
    // Merging clears whatever the edit left in the log, so the last call again finds nothing
    // pending.
    ds->MergeChangeLog();
    EXPECT_EQ(GetDeltaPacket(*ds), "");
}

TEST(DeltaPacketTest, PendingEditIsPostedFirst) {
    auto ds = Menu(1);
    // The edit is deliberately left without a Post. GetDeltaPacket has to post it, or the new name
    // would be missing from the packet; the Browse state below shows that it did.
    ds->Edit();
    ds->FieldByName("MENUNAME").SetValue(Value::Text("edited"));
    EXPECT_EQ(Delta(*ds), Packet(kMenuFields, R"(<ROW RowState="1" BM="01" MENUNAME="m1" FUNC="1"/>)"
                                              R"(<ROW RowState="8" BM="01" MENUNAME="edited" FUNC="1"/>)"));
    EXPECT_EQ(ds->State(), DatasetState::Browse);
    // A pending insertion is posted too, and follows the modification already posted.
    ds->Append();
    Put(*ds, {Value::Text("02"), Value::Text("ins"), Value::Int(2)});
    EXPECT_EQ(Delta(*ds), Packet(kMenuFields, R"(<ROW RowState="1" BM="01" MENUNAME="m1" FUNC="1"/>)"
                                              R"(<ROW RowState="8" BM="01" MENUNAME="edited" FUNC="1"/>)"
                                              R"(<ROW RowState="4" BM="02" MENUNAME="ins" FUNC="2"/>)"));
    EXPECT_EQ(ds->State(), DatasetState::Browse);
    // Building a packet does not clear the log, so the second one carries the first modification
    // again beside the insertion.
    EXPECT_EQ(ds->ChangeCount(), 2);
}

TEST(DeltaPacketTest, TextValuesAreEscapedAndNamesAreNot) {
    auto ds = Menu(1);
    // Holds all five characters XML escapes, plus a line break. The break must become
    // &#013;&#010;, since an XML reader turns a literal one inside an attribute into a space.
    EditRow(*ds, "01", {{"MENUNAME", Value::Text("a<b&c \"q\" it's\r\nx>")}});
    // Null and zero differ: the null name gives no attribute at all, while the zero is written as
    // FUNC="0".
    AppendRow(*ds, {Value::Text("02"), Value::Null(), Value::Int(0)});  // a null text is left out
    EXPECT_EQ(
        Delta(*ds),
        Packet(
            kMenuFields,
            R"(<ROW RowState="1" BM="01" MENUNAME="m1" FUNC="1"/>)"
            R"(<ROW RowState="8" BM="01" MENUNAME="a&lt;b&amp;c &quot;q&quot; it&apos;s&#013;&#010;x&gt;" FUNC="1"/>)"
            R"(<ROW RowState="4" BM="02" FUNC="0"/>)"));
}

TEST(DeltaPacketTest, MetadataWritesEveryTypeFragmentRaw) {
    Dataset ds;
    // Several types share one packet type: Integer and Word give i4, Float, Currency and BCD give
    // r8, Date and DateTime give dateTime. The fourth member set to true makes the String field FS
    // come out as FixedChar, like FC.
    ds.CreateDataSet({
        {"S", FieldType::SmallInt},
        {"I", FieldType::Integer},
        {"W", FieldType::Word},
        {"A", FieldType::AutoInc},
        {"L", FieldType::LargeInt},
        {"B", FieldType::Boolean},
        {"F", FieldType::Float},
        {"C", FieldType::Currency},
        {"N", FieldType::BCD, 0, false, 10, 2},
        {"D", FieldType::Date},
        {"T", FieldType::Time},
        {"DT", FieldType::DateTime},
        {"BL", FieldType::Blob},
        {"G", FieldType::Graphic},
        {"M", FieldType::Memo},
        {"FM", FieldType::FmtMemo},
        {"FC", FieldType::FixedChar, 4},
        {"FS", FieldType::String, 6, true},
        {"VS", FieldType::String, 30},
        {"WS", FieldType::WideString, 8},
        {"BY", FieldType::Bytes, 16},
        {"a\"b", FieldType::String, 1},
    });
    std::string out;
    // Called directly on a dataset without rows, since the metadata depends on the field
    // definitions alone.
    WriteMetaData(ds, out);
    EXPECT_EQ(out, R"(<METADATA><FIELDS>)"
                   R"(<FIELD attrname="S" fieldtype="i2" />)"
                   R"(<FIELD attrname="I" fieldtype="i4" />)"
                   R"(<FIELD attrname="W" fieldtype="i4" />)"
                   R"(<FIELD attrname="A" fieldtype="i4" SUBTYPE="Autoinc" readonly="true" />)"
                   R"(<FIELD attrname="L" fieldtype="i8" />)"
                   R"(<FIELD attrname="B" fieldtype="boolean" />)"
                   R"(<FIELD attrname="F" fieldtype="r8" />)"
                   R"(<FIELD attrname="C" fieldtype="r8" />)"
                   R"(<FIELD attrname="N" fieldtype="r8" />)"
                   R"(<FIELD attrname="D" fieldtype="dateTime" />)"
                   R"(<FIELD attrname="T" fieldtype="time" />)"
                   R"(<FIELD attrname="DT" fieldtype="dateTime" />)"
                   R"(<FIELD attrname="BL" fieldtype="bin.hex" SUBTYPE="Binary" />)"
                   R"(<FIELD attrname="G" fieldtype="bin.hex" SUBTYPE="Binary" />)"
                   R"(<FIELD attrname="M" fieldtype="bin.hex" SUBTYPE="Text" />)"
                   R"(<FIELD attrname="FM" fieldtype="bin.hex" SUBTYPE="Text" />)"
                   R"(<FIELD attrname="FC" fieldtype="string" SUBTYPE="FixedChar" WIDTH="4" />)"
                   R"(<FIELD attrname="FS" fieldtype="string" SUBTYPE="FixedChar" WIDTH="6" />)"
                   R"(<FIELD attrname="VS" fieldtype="string" WIDTH="30" />)"
                   R"(<FIELD attrname="WS" fieldtype="string" WIDTH="8" />)"
                   R"(<FIELD attrname="BY" fieldtype="string" WIDTH="16" />)"
                   R"(<FIELD attrname="a"b" fieldtype="string" WIDTH="1" />)"
                   R"(</FIELDS><PARAMS DATASET_DELTA="1"/></METADATA>)");
}

TEST(DeltaPacketTest, ValueTextsOfEachType) {
    auto ds = Make({{"BM", FieldType::String, 10},
                    {"N", FieldType::BCD, 0, false, 10, 2},
                    {"B", FieldType::Boolean},
                    {"F", FieldType::Float},
                    {"C", FieldType::Currency},
                    {"L", FieldType::LargeInt},
                    {"D", FieldType::Date},
                    {"T", FieldType::Time},
                    {"DT", FieldType::DateTime}},
                   {});
    // -9007199254740993 is one beyond what a double can hold exactly, so a detour through floating
    // point would change its last digit. The time 9, 5, 7 is padded to 09:05:07, and the 250 at
    // the end of the last stamp is dropped.
    AppendRow(*ds, {Value::Text("01"), Dec("-7.25"), Value::Bool(true), Value::Float(0.1), Value::Float(12.5),
                    Value::Int(-9007199254740993LL), Value::Stamp({2004, 3, 5}),
                    Value::Stamp({0, 0, 0, 9, 5, 7}), Value::Stamp({2004, 3, 5, 14, 7, 9, 250})});
    // Only four values for nine fields, so the rest stay null. 1e21 shows the exponent form,
    // written as 1e+21.
    AppendRow(*ds, {Value::Text("02"), Value::Null(), Value::Bool(false), Value::Float(1e21)});
    // Only the rows are searched for, as the metadata has its own test; the whole packet is
    // printed on a failure.
    const std::string d = Delta(*ds);
    EXPECT_NE(d.find(R"(<ROW RowState="4" BM="01" N="-7.25" B="True" F="0.1" C="12.5" L="-9007199254740993")"
                     R"( D="2004-03-05" T="09:05:07" DT="2004-03-05T14:07:09"/>)"),
              std::string::npos)
        << d;
    // A null decimal is written, empty; other nulls are left out.
    EXPECT_NE(d.find(R"(<ROW RowState="4" BM="02" N="" B="False" F="1e+21"/>)"), std::string::npos) << d;
}

TEST(DeltaPacketTest, DecimalPairsWriteNullOldValuesEmpty) {
    auto ds = Make({{"BM", FieldType::String, 10}, {"N", FieldType::BCD, 0, false, 10, 2}},
                   {{Value::Text("01"), Value::Null()}, {Value::Text("02"), Dec("12.50")}});
    // One row goes from null to a number and the other from a number to null, so the empty N
    // appears once in an old image and once in a new one. Trailing zeros are dropped: 3.00 is
    // written as 3 and 12.50 as 12.5.
    EditRow(*ds, "01", {{"N", Dec("3.00")}});
    EditRow(*ds, "02", {{"N", Value::Null()}});
    const std::string meta =
        R"(<METADATA><FIELDS><FIELD attrname="BM" fieldtype="string" WIDTH="10" />)"
        R"(<FIELD attrname="N" fieldtype="r8" /></FIELDS><PARAMS DATASET_DELTA="1"/></METADATA>)";
    EXPECT_EQ(Delta(*ds),
              Packet(meta, R"(<ROW RowState="1" BM="01" N=""/><ROW RowState="8" BM="01" N="3"/>)"
                           R"(<ROW RowState="1" BM="02" N="12.5"/><ROW RowState="8" BM="02" N=""/>)"));
}

TEST(DeltaPacketTest, LargeObjects) {
    // The length is given because the bytes include a NUL, at which a plain C string would end. In
    // Base64 the six bytes become the eight characters iVBORwD/ without padding.
    const std::string image("\x89PNG\0\xff", 6);
    auto ds = Make({{"BM", FieldType::String, 10}, {"M", FieldType::Memo}, {"G", FieldType::Graphic}},
                   {{Value::Text("01"), Value::Text("x"), Value::Bytes("abc")},
                    {Value::Text("02"), Value::Null(), Value::Null()},
                    {Value::Text("03"), Value::Text("gone"), Value::Bytes("zz")}});
    // Three cases for large fields: row 01 has old values, row 02 starts from nulls, and row 03
    // has values but is deleted.
    EditRow(*ds, "01", {{"M", Value::Text("y<")}, {"G", Value::Bytes(image)}});
    EditRow(*ds, "02", {{"M", Value::Text("first")}});
    ASSERT_TRUE(ds->Locate("BM", "03"));
    ds->Delete();
    AppendRow(*ds, {Value::Text("04"), Value::Text("memo\r\n"), Value::Bytes(image)});
    const std::string meta =
        R"(<METADATA><FIELDS><FIELD attrname="BM" fieldtype="string" WIDTH="10" />)"
        R"(<FIELD attrname="M" fieldtype="bin.hex" SUBTYPE="Text" />)"
        R"(<FIELD attrname="G" fieldtype="bin.hex" SUBTYPE="Binary" /></FIELDS><PARAMS DATASET_DELTA="1"/></METADATA>)";
    // An old image never carries the content of a large field: if there was a value, a fixed text
    // says so, and if it was null the attribute is left out. A deleted row leaves large fields out
    // altogether, even though 03 had both. In new images and insertions a memo is plain escaped
    // text and an image is Base64.
    EXPECT_EQ(Delta(*ds),
              Packet(meta, R"(<ROW RowState="1" BM="01" M="big field has value." G="big field has value."/>)"
                           R"(<ROW RowState="8" BM="01" M="y&lt;" G="iVBORwD/"/>)"
                           R"(<ROW RowState="1" BM="02"/>)"
                           R"(<ROW RowState="8" BM="02" M="first"/>)"
                           R"(<ROW RowState="2" BM="03"/>)"
                           R"(<ROW RowState="4" BM="04" M="memo&#013;&#010;" G="iVBORwD/"/>)"));
}

TEST(DeltaPacketTest, PacketIsGbkAndReadsBack) {
    auto ds = Menu(2);
    // U+1F600 and U+0E01 have no GBK code; U+0E01 is in the basic plane, U+1F600 not.
    EditRow(*ds, "01", {{"MENUNAME", Value::Text("菜ก单 😀")}});
    ASSERT_TRUE(ds->Locate("BM", "02"));
    ds->Delete();
    // Delta is not used here because the GBK bytes themselves are checked.
    const std::string bytes = UnpackResponse(GetDeltaPacket(*ds));
    // The two Chinese characters become the byte pairs B2 CB and B5 A5. A character without a GBK
    // code becomes a decimal reference: U+0E01 is 3585 and U+1F600 is 128512.
    EXPECT_NE(bytes.find("MENUNAME=\"\xb2\xcb&#3585;\xb5\xa5 &#128512;\""), std::string::npos);

    std::vector<FieldDef> defs;
    std::vector<std::pair<int, std::string>> rows;
    // The first callback receives the field definitions, the second the values and RowState of one
    // row. The null test comes before std::get, which throws when the value holds anything but a
    // string.
    ReadPacket(
        bytes, [&](const std::vector<FieldDef>& d) { defs = d; },
        [&](std::vector<Value>&& v, int state) {
            rows.emplace_back(state, v[1].IsNull() ? "" : std::get<std::string>(v[1].storage()));
        });
    ASSERT_EQ(defs.size(), 3u);
    EXPECT_EQ(defs[1].size, 40);
    // The references read back as the original characters, so nothing is lost on the way through
    // GBK.
    const std::vector<std::pair<int, std::string>> expected{{1, "m1"}, {8, "菜ก单 😀"}, {2, "m2"}};
    EXPECT_EQ(rows, expected);
}

// A row longer than the writer's first room, with escapes and Chinese throughout, is written
// whole, as are the rows after it.
TEST(DeltaPacketTest, LongRowsAreWrittenWhole) {
    auto ds = Make({{"BM", FieldType::String, 20}, {"NOTE", FieldType::String, 30000}},
                   {{Value::Text("01"), Value::Text("a")}, {Value::Text("02"), Value::Text("b")}});
    std::string note, escaped;
    // One round adds 7 bytes of UTF-8 to the note and 19 to its escaped form, so 2000 rounds give
    // 14000 and 38000 bytes. The value fits its field of 30000, but the escaped text is longer
    // than that size.
    for (int i = 0; i < 2000; ++i) {
        note += "菜<&\"x";
        escaped += "菜&lt;&amp;&quot;x";
    }
    EditRow(*ds, "01", {{"NOTE", Value::Text(note)}});
    // A short row after the long one shows that writing goes on correctly once the long value is
    // done.
    EditRow(*ds, "02", {{"NOTE", Value::Text("c")}});
    EXPECT_NE(
        Delta(*ds).find(R"(<ROW RowState="1" BM="01" NOTE="a"/><ROW RowState="8" BM="01" NOTE=")" + escaped +
                        R"("/><ROW RowState="1" BM="02" NOTE="b"/><ROW RowState="8" BM="02" NOTE="c"/>)"),
        std::string::npos);
}

// The new image of a modified row takes what the old image wrote for each unchanged value:
// whatever changed (a value to null and back, another number, a text of the same length, an
// old image the converter had to write; X stays null throughout), it must read exactly as the
// same values written afresh, as for an inserted row.
TEST(DeltaPacketTest, NewImageOfAModifiedRowIsWrittenAsItsOwnValues) {
    const std::vector<FieldDef> defs{{"BM", FieldType::String, 10}, {"NOTE", FieldType::String, 200},
                                     {"N", FieldType::Integer},     {"X", FieldType::String, 10},
                                     {"S", FieldType::String, 10},  {"T", FieldType::String, 10},
                                     {"F", FieldType::Float}};
    // Needs both escaping and conversion to GBK, so its written form differs from the stored bytes
    // in content and in length.
    const std::string longText = "菜单<&\"" + std::string(40, 'x') + "单据";
    const std::vector<Value> base{Value::Text("01"), Value::Text(longText), Value::Int(12),
                                  Value::Null(),     Value::Text("abcdef"), Value::Text("abcdefghij"),
                                  Value::Float(1.5)};
    // One entry is one edit of the same base row. Some values keep their length, such as 12 to 21,
    // which a comparison by length alone would miss. One entry sets S to the text it already had,
    // so that only F really differs.
    const std::vector<std::vector<std::pair<std::string, Value>>> changes{
        {{"S", Value::Text("cd")}},
        {{"N", Value::Int(21)}, {"F", Value::Null()}},
        {{"NOTE", Value::Null()}, {"S", Value::Null()}},
        {{"NOTE", Value::Text(longText + "x")}, {"N", Value::Null()}},
        {{"NOTE", Value::Text("😀 " + longText)}},
        {{"S", Value::Text("abcdef")}, {"F", Value::Float(2.5)}},
        // The same length, one byte different: at the end, in the middle, at the start.
        {{"BM", Value::Text("0X")}, {"S", Value::Text("abcdeX")}, {"T", Value::Text("abcdefghiX")}},
        {{"S", Value::Text("abXdef")}, {"T", Value::Text("abcdeXghij")}},
        {{"BM", Value::Text("X1")}, {"S", Value::Text("Xbcdef")}, {"T", Value::Text("Xbcdefghij")}},
    };
    // Cuts the attributes out of the first row with the given RowState: it skips the two quotes
    // around the state and stops at the next "/>". For a row with state 8 the result starts at "
    // BM=". The end mark cannot occur inside a value, because > is escaped there.
    auto image = [](const std::string& delta, const char* state) {
        const std::size_t at = delta.find(std::string("<ROW RowState=\"") + state + "\"");
        EXPECT_NE(at, std::string::npos) << delta;
        const std::size_t values = delta.find('"', delta.find('"', at) + 1) + 1;
        return delta.substr(values, delta.find("/>", values) - values);
    };
    for (std::size_t k = 0; k < changes.size(); ++k) {
        SCOPED_TRACE(k);
        auto modified = Make(defs, {base});
        EditRow(*modified, "01", changes[k]);
        auto inserted = Make(defs, {});
        inserted->Append();
        Put(*inserted, base);
        // The changes go in before the Post, so the log holds one insertion with the final values,
        // written without any old image to take from.
        for (const auto& [name, v] : changes[k]) inserted->FieldByName(name).SetValue(v);
        inserted->Post();
        const std::string delta = Delta(*modified);
        EXPECT_EQ(image(delta, "8"), image(Delta(*inserted), "4"));
        auto deleted = Make(defs, {base});
        // No Locate is needed, as the cursor is on the only row. The old image can equal that of a
        // deletion because these fields include no large ones, which the two write differently.
        deleted->Delete();
        EXPECT_EQ(image(delta, "1"), image(Delta(*deleted), "2"));
    }
}

// Byte values are bytes already: they go into the GBK packet as they are (escaped), never
// through the UTF-8 to GBK conversion; a value the packet cannot carry unchanged is refused
// by field name.
TEST(DeltaPacketTest, ByteValuesReachThePacketUnchangedOrAreRefused) {
    // C3 A9 is a valid GBK pair and also the UTF-8 form of é, so a conversion by mistake would not
    // fail but would show up as other bytes.
    auto ds =
        Make({{"BM", FieldType::String, 10}, {"BY", FieldType::Bytes, 8}, {"VB", FieldType::VarBytes, 8}},
             {{Value::Text("01"), Value::Bytes("\xC3\xA9"), Value::Null()}});
    EditRow(*ds, "01", {{"BY", Value::Bytes("\xB2\xCB<\"")}, {"VB", Value::Bytes("\xC3\xA9\r")}});
    // Compares the raw bytes instead of using Delta. The expected text around the values is plain
    // ASCII, which is the same in GBK and UTF-8.
    EXPECT_EQ(
        UnpackResponse(GetDeltaPacket(*ds)),
        Packet(
            R"(<METADATA><FIELDS><FIELD attrname="BM" fieldtype="string" WIDTH="10" />)"
            R"(<FIELD attrname="BY" fieldtype="string" WIDTH="8" />)"
            R"(<FIELD attrname="VB" fieldtype="string" WIDTH="8" /></FIELDS><PARAMS DATASET_DELTA="1"/></METADATA>)",
            "<ROW RowState=\"1\" BM=\"01\" BY=\"\xC3\xA9\"/>"
            "<ROW RowState=\"8\" BM=\"01\" BY=\"\xB2\xCB&lt;&quot;\" VB=\"\xC3\xA9&#013;\"/>"));

    // Not GBK (a lone lead byte, a byte no GBK character starts with, a trail byte outside
    // GBK's range), a NUL (which a text would lose) or a control byte XML cannot hold.
    const std::string refused[] = {"a\xC3", "\xFF", "\x80", "\x81\x30", std::string("a\0b", 3), "\x01"};
    // A refusal leaves the edit in the dataset, and the next round simply overwrites the value in
    // the same row. BY keeps acceptable bytes throughout, so only VB can be the reason.
    for (const std::string& bytes : refused) {
        SCOPED_TRACE(::testing::PrintToString(bytes));
        EditRow(*ds, "01", {{"VB", Value::Bytes(bytes)}});
        try {
            // The result is not needed; reaching the next line means that the value was accepted.
            GetDeltaPacket(*ds);
            ADD_FAILURE() << "not refused";
        } catch (const PacketError& e) {
            EXPECT_NE(std::string(e.what()).find("VB"), std::string::npos) << e.what();
        }
    }
}

TEST(CdsDataTest, CopiesRowsAndChangeLog) {
    auto ds = Menu(2);
    EditRow(*ds, "02", {{"MENUNAME", Value::Text("z")}});
    Dataset copy;
    // Starts with a different field, so the three fields found afterwards show that the copy takes
    // over the definitions as well as the rows.
    copy.CreateDataSet({{"OTHER", FieldType::Integer}});
    setCDSData(copy, getCDSData(*ds));
    EXPECT_EQ(copy.FieldCount(), 3);
    EXPECT_EQ(copy.RecordCount(), 2);
    // The modified row counts as one change although it gives two images.
    EXPECT_EQ(copy.ChangeCount(), 1);
    // Equal packets need equal old images too, so the copied log must include the values from
    // before the edit.
    EXPECT_EQ(Delta(copy), Delta(*ds));
}
