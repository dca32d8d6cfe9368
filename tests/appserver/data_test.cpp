// The data operations over real HTTP: getData (packed and plain, field types, refusals),
// updateData (insert, modify, delete, with and without keys, rollback), the counter and
// the workflow process id.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <set>
#include <thread>

#include "soap_test_util.h"
#include "sqlite_exec.h"

namespace korvane::testing {
namespace {

using dataset::FieldType;

// All tests of the fixture share one server and its data folder, so what one test writes stays
// there for the tests after it. Each therefore works on rows of its own, such as BM 07xx or QXDM
// 3999 and 7777. A new test should pick unused keys too, or it may upset the row counts expected
// elsewhere.
class DataTest : public ::testing::Test {
protected:
    // Runs once before the first test of the suite rather than before each test, so the cost of
    // starting a server process is paid once.
    static void SetUpTestSuite() { server_ = new AppServerProcess(); }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }

    // Direct access to a data source's file, to set up and inspect rows.
    static void Sql(const std::string& source, const std::string& sql) {
        // Goes to the database file without passing through the server, so the server sees such a
        // write as a commit made by someone else.
        SqliteExec(server_->DataDir(), source, sql);
    }

    // Reads through the server's getData, so it checks the reply as well as the data. A failed
    // request is recorded as a test failure but does not stop the test: the caller gets empty
    // Rows. Check the row count with ASSERT before indexing where a missing row is possible.
    static Rows Query(const std::string& source, const std::string& sql) {
        SoapReply r = GetData(*server_, source, sql);
        EXPECT_EQ(r.status, 200) << sql << ": " << r.faultString;
        return r.status == 200 ? ReadRows(r.result) : Rows{};
    }

    // Static because the suite-level set-up and tear-down are static; the suite owns the process
    // and deletes it after the last test.
    static AppServerProcess* server_;
};
AppServerProcess* DataTest::server_ = nullptr;

// One column for each declared type, with a full first row and a second row that sets v alone, to
// the empty text. The other columns of that second row are therefore null, which the last checks
// rely on.
TEST_F(DataTest, GetDataTypesFieldsFromDeclaredColumnTypes) {
    Sql("DW01",
        "CREATE TABLE typed (v VARCHAR(12), c CHAR(3), i INTEGER, s SMALLINT, b BIGINT, n NUMERIC(12,2), "
        "n9 NUMBER(9), r REAL, t TEXT, d DATETIME, dd DATE, bl BLOB);"
        "INSERT INTO typed VALUES ('汉字', 'AB', 7, 3, 5000000000, 12.50, 42, 1.5, 'long text', "
        "'2004-03-05 14:07:09', '2004-03-05', x'00ff');"
        "INSERT INTO typed (v) VALUES ('');");
    // The three added columns are expressions with no declared type, so their field types cannot
    // come from the table definition. The unnamed count also tests the renaming: in "count(*) over
    // ()" the four characters "(*) " become four underscores and the final " ()" becomes three,
    // giving count____over___.
    Rows rows = Query("DW01", "select typed.*, 0 as CHOOSE, upper(v) as UV, count(*) over () from typed");
    // What one field must look like. A size of 0 and a null text mean "not compared here", used
    // where a size is not pinned down or where the value is checked through its storage further
    // below.
    struct Expect {
        const char* name;
        FieldType type;
        int size;
        const char* text;
    };
    // Listed in select order, since the loop compares by position. v reports its declared width of
    // 12, while UV, which has no declaration, is expected with 4 for its two characters. NUMBER(9)
    // has no decimals and becomes an integer, whereas NUMERIC(12,2) becomes a float and loses its
    // trailing zero: 12.50 reads as 12.5.
    const std::vector<Expect> expected = {
        {"v", FieldType::String, 12, "汉字"},
        {"c", FieldType::FixedChar, 3, "AB"},
        {"i", FieldType::Integer, 0, "7"},
        {"s", FieldType::SmallInt, 0, "3"},
        {"b", FieldType::LargeInt, 0, "5000000000"},
        {"n", FieldType::Float, 0, "12.5"},  // decimals travel as r8
        {"n9", FieldType::Integer, 0, "42"},
        {"r", FieldType::Float, 0, "1.5"},
        {"t", FieldType::Memo, 0, "long text"},
        {"d", FieldType::DateTime, 0, nullptr},
        {"dd", FieldType::DateTime, 0, nullptr},  // dates travel as dateTime
        {"bl", FieldType::Blob, 0, nullptr},
        {"CHOOSE", FieldType::Integer, 0, "0"},
        {"UV", FieldType::String, 4, "汉字"},
        {"count____over___", FieldType::Integer, 0, "2"},  // an expression's name made a valid XML name
    };
    // Fatal checks, because the code below indexes fields and rows by these counts.
    ASSERT_EQ(rows.fields.size(), expected.size());
    ASSERT_EQ(rows.rows.size(), 2u);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const auto& e = expected[i];
        EXPECT_EQ(rows.fields[i].name, e.name);
        EXPECT_EQ(rows.fields[i].type, e.type) << e.name;
        if (e.size) {
            EXPECT_EQ(rows.fields[i].size, e.size) << e.name;
        }
        if (e.text) {
            EXPECT_EQ(rows.Text(0, e.name), e.text) << e.name;
        }
    }
    // std::get throws if the value holds another type, so this checks the stored type together
    // with the value.
    EXPECT_EQ(std::get<dataset::DateTime>(rows.rows[0][rows.Index("d")].storage()),
              (dataset::DateTime{2004, 3, 5, 14, 7, 9, 0}));
    // The length 2 is needed: the first byte is NUL, and a string built from the bare literal
    // would stop there and be empty.
    EXPECT_EQ(std::get<std::string>(rows.rows[0][rows.Index("bl")].storage()), std::string("\0\xff", 2));
    EXPECT_TRUE(rows.rows[1][rows.Index("i")].IsNull());
    EXPECT_TRUE(rows.rows[1][rows.Index("v")].IsNull()) << "the empty text travels as null";
}

// Starts a second server with --plain and runs the same query on both. The plain result is loaded
// as it arrives and the packed one after Unpack; from there both must read the same.
TEST_F(DataTest, PlainResultsCarryTheSameCharactersAsUtf8) {
    AppServerProcess plain({"--plain"});
    const std::string sql = "select MKDM, MKMC, PLUGCLSID from xtmk order by MKDM";
    SoapReply r = GetData(plain, "MAIN", sql);
    ASSERT_EQ(r.status, 200) << r.body;
    // rfind with position 0 can match at the very start alone, so this is a prefix test: the
    // result must open with the XML declaration and not with packed text.
    ASSERT_EQ(r.result.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"", 0), 0u) << r.result.substr(0, 80);
    dataset::Dataset fromPlain, fromPacked;
    fromPlain.LoadFromPacket(r.result);
    fromPacked.LoadFromPacket(appserver::Unpack(GetData(*server_, "MAIN", sql).result, 1u << 26));
    ASSERT_EQ(fromPlain.RecordCount(), 10);
    ASSERT_EQ(fromPacked.RecordCount(), 10);
    // Both results are ordered by MKDM, so the same position means the same record in each.
    for (int i = 0; i < 10; ++i) {
        fromPlain.MoveTo(i);
        fromPacked.MoveTo(i);
        EXPECT_EQ(fromPlain.FieldByName("MKMC").AsString(), fromPacked.FieldByName("MKMC").AsString());
    }
    // The loop leaves the cursor on the last record, so it has to go back before the first name is
    // read. The literal check is needed as well: two results garbled in the same way would still
    // equal each other.
    fromPlain.First();
    EXPECT_EQ(fromPlain.FieldByName("MKMC").AsString(), "资金管理");
}

// Results are kept between identical queries; a commit by anyone must show at once.
TEST_F(DataTest, RepeatedQueriesFollowEveryCommit) {
    const std::string sql = "select csz from xtcs where csmc='CURRENT YEAR'";
    EXPECT_EQ(Query("DW01", sql).Text(0, "csz"), "2026");
    // The same text again with no commit in between, so a kept result may answer it. The queries
    // after each commit below must not get that kept result.
    EXPECT_EQ(Query("DW01", sql).Text(0, "csz"), "2026");
    Sql("DW01", "UPDATE xtcs SET csz='2027' WHERE csmc='CURRENT YEAR'");  // another process
    EXPECT_EQ(Query("DW01", sql).Text(0, "csz"), "2027");
    // The old value 2027 is the one written directly just above; with 2026 here the save would be
    // refused as a conflict. The source, table and key are given in another case than in the
    // queries, and the next query must still see the change.
    std::string delta = DeltaPacket(
        "<FIELD attrname=\"csmc\" fieldtype=\"string\" WIDTH=\"40\" />"
        "<FIELD attrname=\"csz\" fieldtype=\"string\" WIDTH=\"200\" />",
        "<ROW RowState=\"1\" csmc=\"CURRENT YEAR\" csz=\"2027\"/>"
        "<ROW RowState=\"8\" csmc=\"CURRENT YEAR\" csz=\"2028\"/>");
    ASSERT_EQ(UpdateData(*server_, "dw01", "XTCS", "CSMC", delta).status, 200);
    EXPECT_EQ(Query("DW01", sql).Text(0, "csz"), "2028");
    // A query whose result does not follow from the data is run every time.
    const std::string random = "select random() as r";
    // SQLite's random() yields a 64-bit integer, so two separate runs practically cannot agree;
    // equal values mean that a kept result was returned.
    EXPECT_NE(Query("DW01", random).Text(0, "r"), Query("DW01", random).Text(0, "r"));
}

TEST_F(DataTest, DataSourceNamesAreCaseInsensitiveAndNeverPaths) {
    for (const char* ok : {"MAIN", "main", "Main", "dw01"})
        EXPECT_EQ(GetData(*server_, ok, "select count(*) from xtmk").status, 200) << ok;
    // Two kinds of refusal: names that are empty or contain a dot, slash or space fail as invalid,
    // while NOPE is well formed and fails because no such source exists. The SQL sent with them is
    // valid, so the fault can come from the name alone.
    const std::vector<std::pair<const char*, const char*>> bad = {
        {"../MAIN", "invalid data source name"},   {"MAIN.db", "invalid data source name"},
        {"/tmp/MAIN", "invalid data source name"}, {"", "invalid data source name"},
        {"MAIN DW01", "invalid data source name"}, {"NOPE", "unknown data source 'NOPE'"}};
    for (const auto& [name, says] : bad) {
        SoapReply r = GetData(*server_, name, "select 1");
        EXPECT_EQ(r.status, 500) << name;
        EXPECT_NE(r.faultString.find(says), std::string::npos) << name << ": " << r.faultString;
    }
}

TEST_F(DataTest, GetDataRunsExactlyOneReadOnlyStatement) {
    // ATTACH can create a missing file, so the absence of this one afterwards shows that the
    // statement was refused before it ran.
    const std::string attached = (server_->DataDir() / "attached.db").string();
    const std::vector<std::pair<std::string, const char*>> cases = {
        {"delete from xtcs", "read-only"},
        {"update xtcs set csz='X'", "read-only"},
        {"insert into xtcs (csmc) values ('X')", "read-only"},
        {"drop table xtcs", "read-only"},
        {"create table t (x)", "read-only"},
        {"attach database '" + attached + "' as x", "read-only"},
        {"pragma journal_mode=delete", "read-only"},
        {"begin", "read-only"},
        {"select * from xtcs; delete from xtcs", "exactly one statement"},
        {"select * from xtcs; select 1", "exactly one statement"},
        {"select * from no_such_table", "no such table"},
        {"select nosuch from xtcs", "no such column"},
        {"   ", "no SQL statement"},
    };
    for (const auto& [sql, says] : cases) {
        SoapReply r = GetData(*server_, "MAIN", sql);
        EXPECT_EQ(r.status, 500) << sql;
        EXPECT_NE(r.faultString.find(says), std::string::npos) << sql << ": " << r.faultString;
    }
    EXPECT_FALSE(std::filesystem::exists(attached));
    EXPECT_EQ(Query("MAIN", "select * from xtcs").rows.size(), 2u) << "nothing was changed";
    // The text after the semicolon holds no statement, so this still counts as exactly one.
    EXPECT_EQ(Query("MAIN", "select * from xtcs; -- a trailing comment").rows.size(), 2u);
}

// Menu fields as the module's delta writer declares them.
const std::string kMenuFields =
    "<FIELD attrname=\"BM\" fieldtype=\"string\" WIDTH=\"20\" />"
    "<FIELD attrname=\"MENUNAME\" fieldtype=\"string\" WIDTH=\"64\" />"
    "<FIELD attrname=\"FUNC\" fieldtype=\"i4\" />"
    "<FIELD attrname=\"PAGEURL\" fieldtype=\"string\" WIDTH=\"800\" />"
    "<FIELD attrname=\"HIDE\" fieldtype=\"i4\" />";

TEST_F(DataTest, UpdateDataWithKeysInsertsModifiesAndDeletes) {
    // RowState 1 carries the old values of a row and the RowState 8 after it the new ones; 2
    // deletes and 4 inserts. The old MENUNAME, PAGEURL and HIDE of 0101 must equal the stored
    // ones, because the pair changes all three.
    std::string delta =
        DeltaPacket(kMenuFields,
                    "<ROW RowState=\"1\" BM=\"0101\" MENUNAME=\"资金计划编制\" FUNC=\"10070002\" "
                    "PAGEURL=\"/KxARVOWeb/faces/workflow/wfnewprocess.jsp?^KxWorkFlowNewBC/"
                    "defaultFenlei=0202\" HIDE=\"0\"/>"
                    "<ROW RowState=\"8\" BM=\"0101\" MENUNAME=\"资金计划编制（新）\" FUNC=\"10070002\" "
                    "PAGEURL=\"/a&amp;b\" HIDE=\"1\"/>"
                    "<ROW RowState=\"2\" BM=\"0102\" MENUNAME=\"资金计划审批\" FUNC=\"10070003\" HIDE=\"0\"/>"
                    "<ROW RowState=\"4\" BM=\"0103\" MENUNAME=\"新菜单\" FUNC=\"10070051\" HIDE=\"0\"/>");
    SoapReply r = UpdateData(*server_, "DW01", "zjmainmenu", "BM", delta);
    ASSERT_EQ(r.status, 200) << r.faultString;
    Rows rows = Query("DW01",
                      "select BM, MENUNAME, PAGEURL, HIDE, imageUrl, OPENMODEL from ZJMAINMENU where BM like "
                      "'01%' order by BM");
    // The pattern also matches the parent entry 01, which sorts first. With 0101 modified, 0102
    // deleted and 0103 inserted, that leaves 01, 0101 and 0103.
    ASSERT_EQ(rows.rows.size(), 3u);
    EXPECT_EQ(rows.Text(0, "BM"), "01");
    EXPECT_EQ(rows.Text(1, "MENUNAME"), "资金计划编制（新）");
    // The packet writes the ampersand as an XML entity; the table must hold the plain character.
    EXPECT_EQ(rows.Text(1, "PAGEURL"), "/a&b");
    EXPECT_EQ(rows.Text(1, "HIDE"), "1");
    EXPECT_EQ(rows.Text(2, "BM"), "0103");
    EXPECT_EQ(rows.Text(2, "OPENMODEL"), "0") << "columns the packet leaves out take their defaults";
}

// Under a key list a modified row must still hold the old values of the fields it changes:
// a second administrator's save of the same field is refused whole, naming table, row and
// field; fields the change leaves alone are matched by the keys only.
TEST_F(DataTest, UpdateDataWithKeysRefusesToOverwriteAnotherUsersChange) {
    Sql("DW01",
        "INSERT INTO ZJMAINMENU (BM, MENUNAME, FUNC, HIDE) VALUES ('0701', '甲', 1, 0), ('0702', '乙', 2, "
        "0)");
    const std::string before =
        "select BM, MENUNAME, FUNC, HIDE from ZJMAINMENU where BM like '07%' order by BM";
    // Reads the file directly, as one text with columns split by "|" and rows by ";", so a single
    // comparison covers both rows.
    const std::string original = SqliteExec(server_->DataDir(), "DW01", before);
    // The pair for 0702 is valid and comes first, so refusing the pair for 0701 must also undo a
    // change already made. The fault counts packet rows from 1 and names the old-value row of the
    // failing pair: rows 1 and 2 are 0702, so 0701 starts at row 3.
    std::string delta = DeltaPacket(kMenuFields,
                                    "<ROW RowState=\"1\" BM=\"0702\" MENUNAME=\"乙\" HIDE=\"0\"/><ROW "
                                    "RowState=\"8\" BM=\"0702\" MENUNAME=\"乙改\" HIDE=\"0\"/>"
                                    "<ROW RowState=\"1\" BM=\"0701\" MENUNAME=\"WRONG\" FUNC=\"1\"/><ROW "
                                    "RowState=\"8\" BM=\"0701\" MENUNAME=\"丙\" FUNC=\"1\"/>");
    SoapReply r = UpdateData(*server_, "DW01", "ZJMAINMENU", "BM", delta);
    EXPECT_EQ(r.status, 500);
    EXPECT_NE(r.faultString.find(
                  "table ZJMAINMENU, row 3 of the packet (modified; BM='0701'): the field MENUNAME was "
                  "changed by another user"),
              std::string::npos)
        << r.faultString;
    EXPECT_EQ(SqliteExec(server_->DataDir(), "DW01", before), original)
        << "nothing of the packet was applied";

    // FUNC and HIDE differ from the table but do not change: the keys find the row.
    delta = DeltaPacket(kMenuFields,
                        "<ROW RowState=\"1\" BM=\"0701\" MENUNAME=\"甲\" FUNC=\"99\" HIDE=\"1\"/>"
                        "<ROW RowState=\"8\" BM=\"0701\" MENUNAME=\"丙\" FUNC=\"99\" HIDE=\"1\"/>");
    r = UpdateData(*server_, "DW01", "ZJMAINMENU", "BM", delta);
    EXPECT_EQ(r.status, 200) << r.faultString;
    // 0701 gets its new name but keeps FUNC 1 and HIDE 0, not the 99 and 1 of the packet: fields
    // that are equal in the old and new rows are not written.
    EXPECT_EQ(SqliteExec(server_->DataDir(), "DW01", before), "0701|丙|1|0;0702|乙|2|0");
    // A changed field that was null in the table matches a null (or empty) old value only.
    delta = DeltaPacket(
        kMenuFields,
        "<ROW RowState=\"1\" BM=\"0702\" PAGEURL=\"/x\"/><ROW RowState=\"8\" BM=\"0702\" PAGEURL=\"/y\"/>");
    EXPECT_NE(UpdateData(*server_, "DW01", "ZJMAINMENU", "BM", delta)
                  .faultString.find("the field PAGEURL was changed"),
              std::string::npos);
    // A missing attribute stands for null, so this old row agrees with the table, where PAGEURL
    // was never set for 0702.
    delta = DeltaPacket(kMenuFields,
                        "<ROW RowState=\"1\" BM=\"0702\"/><ROW RowState=\"8\" BM=\"0702\" PAGEURL=\"/y\"/>");
    EXPECT_EQ(UpdateData(*server_, "DW01", "ZJMAINMENU", "BM", delta).status, 200);
}

TEST_F(DataTest, UpdateDataWithoutKeysMatchesAllOldValues) {
    Sql("DW01",
        "INSERT INTO XTQX (MKDM, QXDM, QXMS, UNLIMIT, HIDE, WCSJDW, DWDM) VALUES ('HT', 3999, '', '0', '0', "
        "'0', NULL)");
    // HIDE and WCSJDW are set in the table but not declared here, so they take no part in finding
    // the row. Without keys the declared fields are what identifies it.
    const std::string fields =
        "<FIELD attrname=\"MKDM\" fieldtype=\"string\" WIDTH=\"10\" /><FIELD attrname=\"QXDM\" "
        "fieldtype=\"i4\" />"
        "<FIELD attrname=\"QXMS\" fieldtype=\"string\" WIDTH=\"64\" /><FIELD attrname=\"UNLIMIT\" "
        "fieldtype=\"string\" WIDTH=\"1\" />"
        "<FIELD attrname=\"DWDM\" fieldtype=\"string\" WIDTH=\"20\" />";
    // QXMS is '' in the table and null in the packet (the client cannot tell them apart);
    // DWDM is NULL in both.
    std::string delta =
        DeltaPacket(fields,
                    "<ROW RowState=\"1\" MKDM=\"HT\" QXDM=\"3999\" UNLIMIT=\"0\"/>"
                    "<ROW RowState=\"8\" MKDM=\"HT\" QXDM=\"3999\" QXMS=\"合同变更\" UNLIMIT=\"1\"/>");
    SoapReply r = UpdateData(*server_, "DW01", "XTQX", "", delta);
    ASSERT_EQ(r.status, 200) << r.faultString;
    Rows rows = Query("DW01", "select QXMS, UNLIMIT from XTQX where QXDM = 3999");
    // Exactly one row shows that the existing one was modified and that no second one was added.
    ASSERT_EQ(rows.rows.size(), 1u);
    EXPECT_EQ(rows.Text(0, "QXMS"), "合同变更");
    EXPECT_EQ(rows.Text(0, "UNLIMIT"), "1");

    // With no keys a delete also has to match the current values, so it repeats what the update
    // above stored. The old QXMS and UNLIMIT would find nothing.
    delta = DeltaPacket(fields,
                        "<ROW RowState=\"2\" MKDM=\"HT\" QXDM=\"3999\" QXMS=\"合同变更\" UNLIMIT=\"1\"/>");
    ASSERT_EQ(UpdateData(*server_, "DW01", "XTQX", "", delta).status, 200);
    EXPECT_TRUE(Query("DW01", "select * from XTQX where QXDM = 3999").rows.empty());
}

// Large objects: the old value is only a placeholder, so it never identifies the row and
// always counts as changed.
TEST_F(DataTest, LargeObjectsAreReplacedAndNeverMatched) {
    Sql("DW01",
        "CREATE TABLE notes (ID INTEGER, NOTE TEXT, PIC BLOB); INSERT INTO notes VALUES (1, 'old', NULL);");
    const std::string fields =
        "<FIELD attrname=\"ID\" fieldtype=\"i4\" />"
        "<FIELD attrname=\"NOTE\" fieldtype=\"bin.hex\" SUBTYPE=\"Text\" />"
        "<FIELD attrname=\"PIC\" fieldtype=\"bin.hex\" SUBTYPE=\"Binary\" />";
    // There are no keys, NOTE holds the placeholder and PIC is null, so in practice ID finds the
    // row. The line break is written as character references because an XML parser turns a raw
    // line break inside an attribute into a space.
    std::string delta =
        DeltaPacket(fields,
                    "<ROW RowState=\"1\" ID=\"1\" NOTE=\"big field has value.\"/>"
                    "<ROW RowState=\"8\" ID=\"1\" NOTE=\"新内容&#013;&#010;第二行\" PIC=\"AAH/\"/>");
    SoapReply r = UpdateData(*server_, "DW01", "notes", "", delta);
    ASSERT_EQ(r.status, 200) << r.faultString;
    Rows rows = Query("DW01", "select NOTE, hex(PIC) as H from notes");
    ASSERT_EQ(rows.rows.size(), 1u);
    EXPECT_EQ(rows.Text(0, "NOTE"), "新内容\r\n第二行");
    // The binary field travels as base64 although its type is called bin.hex: AAH/ stands for the
    // three bytes 00 01 FF.
    EXPECT_EQ(rows.Text(0, "H"), "0001FF");

    // Both now hold a value, so both old values are placeholders: the image is replaced, then cleared.
    delta = DeltaPacket(
        fields,
        "<ROW RowState=\"1\" ID=\"1\" NOTE=\"big field has value.\" PIC=\"big field has value.\"/>"
        "<ROW RowState=\"8\" ID=\"1\" NOTE=\"新内容&#013;&#010;第二行\" PIC=\"/wA=\"/>");
    r = UpdateData(*server_, "DW01", "notes", "", delta);
    ASSERT_EQ(r.status, 200) << r.faultString;
    rows = Query("DW01", "select NOTE, hex(PIC) as H from notes");
    ASSERT_EQ(rows.rows.size(), 1u);
    EXPECT_EQ(rows.Text(0, "NOTE"), "新内容\r\n第二行");
    EXPECT_EQ(rows.Text(0, "H"), "FF00");

    // The new row leaves PIC out, which means null. As the old value is a placeholder, the field
    // counts as changed and the stored image is cleared instead of being left as it was.
    delta = DeltaPacket(
        fields,
        "<ROW RowState=\"1\" ID=\"1\" NOTE=\"big field has value.\" PIC=\"big field has value.\"/>"
        "<ROW RowState=\"8\" ID=\"1\" NOTE=\"x\"/>");
    r = UpdateData(*server_, "DW01", "notes", "", delta);
    ASSERT_EQ(r.status, 200) << r.faultString;
    EXPECT_EQ(Query("DW01", "select ID from notes where PIC IS NULL and NOTE = 'x'").rows.size(), 1u);
}

TEST_F(DataTest, AConflictRollsTheWholePacketBack) {
    const std::string before = "select BM, MENUNAME from ZWMAINMENU order by BM";
    // Taken through the server before the packet is sent, and compared afterwards with the same
    // query.
    Rows original = Query("DW01", before);
    // The first pair applies; the second names a row that is not there.
    std::string delta = DeltaPacket(kMenuFields,
                                    "<ROW RowState=\"1\" BM=\"0101\" MENUNAME=\"凭证输入\"/><ROW "
                                    "RowState=\"8\" BM=\"0101\" MENUNAME=\"改名\"/>"
                                    "<ROW RowState=\"4\" BM=\"0104\" MENUNAME=\"新增\"/>"
                                    "<ROW RowState=\"1\" BM=\"0999\" MENUNAME=\"不存在\"/><ROW "
                                    "RowState=\"8\" BM=\"0999\" MENUNAME=\"x\"/>");
    SoapReply r = UpdateData(*server_, "DW01", "ZWMAINMENU", "BM", delta);
    EXPECT_EQ(r.status, 500);
    EXPECT_NE(
        r.faultString.find(
            "table ZWMAINMENU, row 4 of the packet (modified; BM='0999'): no row of the table matches it"),
        std::string::npos)
        << r.faultString;
    Rows after = Query("DW01", before);
    // The count would reveal a leftover insert of 0104, and the names below a leftover rename of
    // 0101; both come before the failing row 4 in the packet.
    ASSERT_EQ(after.rows.size(), original.rows.size());
    for (std::size_t i = 0; i < after.rows.size(); ++i)
        EXPECT_EQ(after.Text(i, "MENUNAME"), original.Text(i, "MENUNAME"));

    // A delete that matches two rows is refused the same way.
    Sql("DW01", "INSERT INTO XTQX (MKDM, QXDM, QXMS) VALUES ('GZ', 7777, 'dup'), ('GZ', 7777, 'dup')");
    r = UpdateData(*server_, "DW01", "XTQX", "",
                   DeltaPacket("<FIELD attrname=\"MKDM\" fieldtype=\"string\" WIDTH=\"10\" />"
                               "<FIELD attrname=\"QXDM\" fieldtype=\"i4\" /><FIELD attrname=\"QXMS\" "
                               "fieldtype=\"string\" WIDTH=\"64\" />",
                               "<ROW RowState=\"2\" MKDM=\"GZ\" QXDM=\"7777\" QXMS=\"dup\"/>"));
    EXPECT_NE(r.faultString.find("2 rows of the table match it"), std::string::npos) << r.faultString;
    EXPECT_EQ(Query("DW01", "select * from XTQX where QXDM = 7777").rows.size(), 2u);
}

TEST_F(DataTest, UpdateDataRefusesWhatDoesNotFitTheSchema) {
    // A packet that would insert cleanly into ZJMAINMENU, so in the cases that use it the fault
    // comes from the table or key argument.
    const std::string good = DeltaPacket(kMenuFields, "<ROW RowState=\"4\" BM=\"0901\" MENUNAME=\"x\"/>");
    struct Case {
        const char* table;
        const char* keys;
        std::string packet;
        const char* says;
    };
    // Ordered roughly by how far a request gets: table, keys, columns, unpacking, XML, row states
    // and finally the database's own constraints. sqlite_master does exist in SQLite but must be
    // reported as unknown like any other name that is not a data table. In the last case 0901 goes
    // in before 01 collides with an existing entry.
    const std::vector<Case> cases = {
        {"NOSUCHMAINMENU", "BM", good, "unknown table 'NOSUCHMAINMENU'"},
        {"sqlite_master", "", good, "unknown table"},
        {"ZJMAINMENU", "BM,NOSUCH", good, "no key field 'NOSUCH'"},
        {"ZJMAINMENU", "BM",
         DeltaPacket("<FIELD attrname=\"BOGUS\" fieldtype=\"i4\" />", "<ROW RowState=\"4\" BOGUS=\"1\"/>"),
         "has no column 'BOGUS'"},
        {"ZJMAINMENU", "BM", "not base64 at all!", "does not unpack"},
        {"ZJMAINMENU", "BM", appserver::Pack("<DATAPACKET><unclosed"), "not valid"},
        {"ZJMAINMENU", "BM", DeltaPacket(kMenuFields, "<ROW RowState=\"1\" BM=\"01\"/>"),
         "must be followed by new values"},
        {"ZJMAINMENU", "BM", DeltaPacket(kMenuFields, "<ROW RowState=\"16\" BM=\"01\"/>"), "has RowState 16"},
        {"ZJMAINMENU", "BM",
         DeltaPacket(kMenuFields, "<ROW RowState=\"4\" BM=\"0901\"/><ROW RowState=\"4\" BM=\"01\"/>"),
         "UNIQUE constraint failed"},
    };
    for (const auto& c : cases) {
        SoapReply r = UpdateData(*server_, "DW01", c.table, c.keys, c.packet);
        EXPECT_EQ(r.status, 500) << c.says;
        EXPECT_NE(r.faultString.find(c.says), std::string::npos) << c.says << " — got: " << r.faultString;
    }
    // Looks for the 0901 that the last case inserted before its second row failed; finding it
    // would mean the packet was partly applied.
    EXPECT_TRUE(Query("DW01", "select * from ZJMAINMENU where BM = '0901'").rows.empty());
    // An empty packet changes nothing and is no fault (the client sends one when nothing changed).
    EXPECT_EQ(UpdateData(*server_, "DW01", "ZJMAINMENU", "BM", "").status, 200);
}

// A save locates each row by its keys while it holds the write lock: a scan of the table per
// row held it for minutes on a few thousand rows.
TEST_F(DataTest, EveryKeyListOfTheModuleIsIndexed) {
    // Each entry is a table name, a space and the condition that a key list leads to. The loop
    // splits it at the first space, so the table name must come first.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"MAIN", "XTMENU WHERE DWDM = ?1 AND MKJC = ?2 AND BM = ?3"},
        {"MAIN", "XTMENU WHERE MKJC = ?1 AND BM = ?2"},
        {"DW01", "ZJMAINMENU WHERE BM = ?1"},
        {"DW01", "XTQX WHERE QXDM = ?1"},
        {"DW01", "XTQX WHERE MKDM = ?1 AND QXDM = ?2"},
        {"MAIN", "XTMK WHERE MKDM = ?1"},
    };
    for (const auto& [source, where] : cases) {
        // Builds, for example, "UPDATE XTMK SET rowid = rowid WHERE MKDM = ?1". Setting rowid to
        // itself avoids naming a column of each table, and EXPLAIN QUERY PLAN reports the plan
        // without running the update, so the parameters can stay unbound.
        std::string plan = SqliteExec(server_->DataDir(), source,
                                      "EXPLAIN QUERY PLAN UPDATE " + where.substr(0, where.find(' ')) +
                                          " SET rowid = rowid" + where.substr(where.find(' ')));
        // SQLite writes SEARCH for a lookup through an index or key and SCAN for a walk over the
        // whole table. Both are checked, since a plan can have several steps.
        EXPECT_NE(plan.find("SEARCH"), std::string::npos) << where << ": " << plan;
        EXPECT_EQ(plan.find("SCAN"), std::string::npos) << where << ": " << plan;
    }
}

// A data folder made before those indexes gets them when the server first opens a source.
TEST(DataFolders, OlderDataSourcesGetTheKeyIndexesAtFirstUse) {
    // Needs a server of its own: the indexes have to be dropped before the source is first opened,
    // and the shared server may have opened both already.
    AppServerProcess server;
    SqliteExec(server.DataDir(), "MAIN", "DROP INDEX XTMENU_MKJC_BM");
    SqliteExec(server.DataDir(), "DW01", "DROP INDEX XTQX_QXDM");
    for (const char* source : {"MAIN", "DW01"})
        EXPECT_EQ(GetData(server, source, "select 1 as n").status, 200);
    // Read from the file and not through the server, to show that the index was really stored
    // there.
    EXPECT_EQ(
        SqliteExec(server.DataDir(), "MAIN", "select name from sqlite_master where name = 'XTMENU_MKJC_BM'"),
        "XTMENU_MKJC_BM");
    EXPECT_EQ(SqliteExec(server.DataDir(), "DW01", "select name from sqlite_master where name = 'XTQX_QXDM'"),
              "XTQX_QXDM");
}

TEST_F(DataTest, CounterHandsOutEachNumberOnceAcrossThreads) {
    std::mutex m;
    std::vector<int> got;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 20; ++i) {
                // The lock is taken after the reply has arrived, so that the requests of the 8
                // threads overlap on the server. Holding it during the call would run them one by
                // one and test nothing about concurrency.
                SoapReply r = AutoId(*server_, "MAIN", "MAINMENU_DW01", "Func", 10070000, 1);
                std::lock_guard lock(m);
                // A failed call is stored as -1, which then fails the lower bound below, and
                // several of them also show up as duplicates.
                got.push_back(r.status == 200 ? std::stoi(r.result) : -1);
            }
        });
    // After the joins no thread touches the list any more, so it is read without the lock.
    for (auto& t : threads) t.join();
    std::set<int> unique(got.begin(), got.end());
    EXPECT_EQ(unique.size(), got.size()) << "duplicates handed out";
    EXPECT_GT(*unique.begin(), 10070150) << "numbers continue above the demo's counter";
    // 8 threads with 20 calls make 160 numbers; 160 distinct numbers whose ends lie 159 apart
    // leave no gap.
    EXPECT_EQ(*unique.rbegin() - *unique.begin(), 159) << "consecutive numbers";

    // A new key starts at start; a start above the counter is honoured; the step counts.
    EXPECT_EQ(AutoId(*server_, "DW01", "NEWKEY", "Func", 500, 10).result, "500");
    EXPECT_EQ(AutoId(*server_, "DW01", "NEWKEY", "func", 500, 10).result, "510") << "field names ignore case";
    // The counter stood at 510, so the next number would have been 520; the higher start of 900
    // wins.
    EXPECT_EQ(AutoId(*server_, "DW01", "NEWKEY", "Func", 900, 10).result, "900");
    EXPECT_EQ(AutoId(*server_, "MAIN", "NEWKEY", "Func", 500, 10).result, "500")
        << "one counter per data source";
    // A step of 0 would hand out the same number again and again, so it is refused with a fault.
    SoapReply zero = AutoId(*server_, "DW01", "NEWKEY", "Func", 1, 0);
    EXPECT_NE(zero.faultString.find("step must be at least 1"), std::string::npos) << zero.body;
}

TEST_F(DataTest, ProcessIdOfAWorkflowAssignedToTheUnitOrMain) {
    // A workflow that is unknown, has no process id or is not assigned to the unit gives an empty
    // result with status 200, not a fault. The last case must be taken as a plain value that names
    // no workflow; if it became part of the SQL text, its condition would match rows.
    const std::vector<std::tuple<const char*, const char*, const char*>> cases = {
        {"DW01", "11", "PROC-0011"},                      // assigned to the unit and to MAIN
        {"DW02", "11", "PROC-0011"},                      // through MAIN's assignment
        {"DW01", "12", "PROC-0012"}, {"DW02", "12", ""},  // assigned to DW01 only
        {"DW01", "18", ""},                               // no process id
        {"DW01", "99", ""},                               // no such workflow
        {"DW01", "'11' or 1=1", ""},
    };
    for (const auto& [unit, flow, expected] : cases) {
        // The parameters are told apart by position, both being strings: the unit first, then the
        // workflow.
        SoapReply r =
            Post(*server_, "KxWorkFlowBS",
                 Envelope("KxWorkFlowBS", "getProcessid", {{"xsd:string", unit}, {"xsd:string", flow}}));
        ASSERT_EQ(r.status, 200) << r.body;
        EXPECT_EQ(r.result, expected) << unit << "/" << flow;
    }
}

}  // namespace
}  // namespace korvane::testing
