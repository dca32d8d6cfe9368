// The query and update helpers and the catalogue against a real korvane-appserver, seen
// through a relay that records each request: the exact SQL and data source, and the answer.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>

#include "commfunc_fixture.h"
#include "server/CommFunc.h"
#include "server/Global.h"
#include "server/ServerPackage.h"
#include "server/ServerUtil.h"

using namespace korvane;
using korvane::testing::AppServerProcess;
using korvane::testing::ClosedPort;
using korvane::testing::SqliteExec;
using korvane::testing::Tap;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

// The server and its relay are built once for the suite, while the host settings are written
// afresh before each test. A test that inserts under keys of its own first deletes that key range.
class CommFuncTest : public ::testing::Test {
protected:
    // The order matters: the relay needs the address the server chose at start, and SqliteExec
    // writes into the data directory of that same server.
    static void SetUpTestSuite() {
        server_ = new AppServerProcess;
        tap_ = new Tap(server_->BaseUrl());
        // A module menu table of the per-module-table layout in the unit's data source.
        SqliteExec(
            server_->DataDir(), "DW01",
            "create table TSTMAINMENU (BM varchar(20) not null primary key, MENUNAME varchar(64),"
            " FUNC integer, PAGEURL varchar(800), WEBBZ integer, HIDE integer, TYFUNC integer,"
            " FUNCPARAMSANDVALUES varchar(1000));"
            "insert into TSTMAINMENU (BM,MENUNAME,FUNC) values ('01','一',5000120),('02','二',5000150)");
    }
    // The relay forwards to the server, so it goes first, in the reverse of the order of creation.
    static void TearDownTestSuite() {
        delete tap_;
        delete server_;
    }
    // Points the module at the relay rather than at the server itself; otherwise requests would be
    // answered but never recorded. The host fields have to be set before GetDataQueryService asks
    // for the service. A test that changes them later needs no clean-up, because the next SetUp
    // writes them all again.
    void SetUp() override {
        FreeServerUtil();
        auto& host = HostContext();
        host.ServerName = tap_->Address();
        host.ServerProtocol = "http";
        host.ConnectString = "DW01";
        host.ControlVersion = 0;
        host.DBEdition = 0;
        GetDataQueryService();
        // Drops whatever was recorded up to here, so the first Take of a test returns only the
        // calls that test made.
        tap_->Take();
    }
    void TearDown() override { FreeServerUtil(); }
    // Works on the data source directly, past the relay, so it can stand between two Take calls
    // without showing up in them. Results come back as text with '|' between columns and ';'
    // between rows, as in "1|new1;2|new2".
    static std::string Sql(const std::string& source, const std::string& table) {
        return SqliteExec(server_->DataDir(), source, table);
    }
    static AppServerProcess* server_;
    static Tap* tap_;
};
AppServerProcess* CommFuncTest::server_ = nullptr;
Tap* CommFuncTest::tap_ = nullptr;

TEST_F(CommFuncTest, OpenSqlReplacesRowsAndDropsFilterAndIndex) {
    dataset::Dataset ds;
    OpenSql(ds, "select BM, MENUNAME from TSTMAINMENU");
    // The index is put on a column that the second query does not return, so an index surviving
    // the reopen would name a missing field.
    ds.SetIndexFieldNames("MENUNAME");
    ds.SetFilter("BM = '02'");
    ds.SetFiltered(true);
    // One visible row proves that the filter is active before the reopen; without this the later
    // checks could pass on a filter that never worked.
    ASSERT_EQ(ds.RecordCount(), 1);
    tap_->Take();

    // The descending order makes "02" the first row, so the check on BM below also shows that the
    // cursor stands on the first of the new rows.
    OpenSql(ds, "select BM, FUNC from TSTMAINMENU order by BM desc");
    EXPECT_THAT(tap_->Take(), ElementsAre("getData:DW01|select BM, FUNC from TSTMAINMENU order by BM desc"));
    EXPECT_FALSE(ds.Filtered());
    EXPECT_EQ(ds.Filter(), "BM = '02'");  // the text stays for a caller that filters again
    EXPECT_EQ(ds.IndexFieldNames(), "");
    ASSERT_EQ(ds.RecordCount(), 2);
    EXPECT_EQ(ds.FieldByName("BM").AsString(), "02");
    EXPECT_EQ(ds.FindField("MENUNAME"), nullptr);
    // Rows loaded by a query are not pending changes; if they counted, the next save would send
    // them back to the server.
    EXPECT_EQ(ds.ChangeCount(), 0);

    // A failed query leaves the former rows.
    EXPECT_THROW(OpenSqlOnMain(ds, "select * from NOSUCHTABLE"), EServerError);
    // The request did go out, to MAIN instead of the host's DW01, so the error stems from the
    // server's answer and not from a check made beforehand.
    EXPECT_THAT(tap_->Take(), ElementsAre("getData:MAIN|select * from NOSUCHTABLE"));
    EXPECT_EQ(ds.RecordCount(), 2);
    // The former columns survive along with the rows: FUNC belongs to the query before the failed
    // one.
    EXPECT_NE(ds.FindField("FUNC"), nullptr);
}

TEST_F(CommFuncTest, UpdateTableSendsOnlyPendingChangesAndKeepsThemOnFailure) {
    // BM is the primary key, so a row "09" left behind would make the insert below fail.
    Sql("DW01", "delete from TSTMAINMENU where BM like '09%'");
    dataset::Dataset ds;
    OpenSql(ds, "select * from TSTMAINMENU");
    tap_->Take();
    // With no change pending UpdateTable returns without a request, unlike UpdateDelta below.
    UpdateTable(ds, "TSTMAINMENU");
    EXPECT_TRUE(tap_->Take().empty()) << "an unchanged dataset was sent";
    // UpdateDelta itself sends also an empty packet.
    UpdateDelta(ds, "DW01", "TSTMAINMENU", "BM");
    // The recorded arguments are data source, table, key list and change packet; the packet is
    // empty here, hence the bar at the end.
    EXPECT_THAT(tap_->Take(), ElementsAre("updateData:DW01|TSTMAINMENU|BM|"));

    ds.Append();
    ds.FieldByName("BM").SetAsString("09");
    ds.FieldByName("MENUNAME").SetAsString("新");
    UpdateTable(ds, "TSTMAINMENU");  // still in insert state: posted, then sent
    auto calls = tap_->Take();
    ASSERT_EQ(calls.size(), 1u);
    // UpdateTable passes no key columns, which shows as the empty part between the two bars;
    // UpdateTableByKeys below fills that part with BM.
    EXPECT_THAT(calls[0], StartsWith("updateData:DW01|TSTMAINMENU||"));
    // A successful save clears the pending changes, so saving again would not insert the row
    // twice.
    EXPECT_EQ(ds.ChangeCount(), 0);
    EXPECT_EQ(Sql("DW01", "select MENUNAME from TSTMAINMENU where BM='09'"), "新");

    // The row vanishes behind the dataset's back: the modification matches nothing.
    ASSERT_TRUE(ds.Locate("BM", "09"));
    // This deletion bypasses the dataset, which still holds row "09" and its old values.
    Sql("DW01", "delete from TSTMAINMENU where BM='09'");
    ds.Edit();
    ds.FieldByName("MENUNAME").SetAsString("改");
    // The open edit is posted before it is sent, as with UpdateTable above. An update that hits no
    // row is an error here and not a silent success.
    EXPECT_THROW(UpdateTableByKeys(ds, "TSTMAINMENU", "BM"), EServerError);
    EXPECT_THAT(tap_->Take(), ElementsAre(StartsWith("updateData:DW01|TSTMAINMENU|BM|")));
    // The change and its Modified status outlive the failure, so the caller can still see what was
    // not saved and try again.
    EXPECT_EQ(ds.ChangeCount(), 1);
    EXPECT_EQ(ds.GetUpdateStatus(), dataset::UpdateStatus::Modified);

    // UpdateTableOn names its own data source.
    dataset::Dataset main;
    // The condition 1=0 fetches the columns without any rows, so the appended row is the only
    // change in the packet.
    OpenSqlOnMain(main, "select * from xtuserconfig where 1=0");
    main.Append();
    main.FieldByName("configname").SetAsString("ACCESS_TEST");
    main.FieldByName("configvalue").SetAsString("1");
    tap_->Take();
    // The host's ConnectString is still DW01; the request must go to the data source named in the
    // call.
    UpdateTableOn(main, "xtuserconfig", "configname", "MAIN");
    EXPECT_THAT(tap_->Take(), ElementsAre(StartsWith("updateData:MAIN|xtuserconfig|configname|")));
    EXPECT_EQ(Sql("MAIN", "select configvalue from xtuserconfig where configname='ACCESS_TEST'"), "1");
}

// Rows of every column type read through the module's query path, changed and saved with an
// empty key list: the server finds each row by its typed old values as the column stores
// them (a date came back as a date-time and never matched), and writes changed values in
// the column's own form.
TEST_F(CommFuncTest, RowsOfEveryColumnTypeAreFoundByTheirOldValues) {
    // The same kinds of value are stored in differing forms on purpose: 12.50 as text and as a
    // number, a date with and without a time part, a date-time with a space or a T and with a
    // fraction, a boolean as 1 and as TRUE. With an empty key list, each row has to be matched
    // through all of them.
    Sql("DW01",
        "create table TYPED (ID integer, D date, DT datetime, T time, N numeric(12,2), B boolean, F real,"
        " S varchar(20), NOTE varchar(20));"
        "insert into TYPED values (1, '2004-03-05', '2004-03-05 10:20:30', '10:20:30', '12.50', 1, 0.1, 'x', "
        "'old'),"
        " (2, '2004-03-05 00:00:00', '2004-03-05T10:20:30.250', '10:20:00', 12.5, 'TRUE', 3.25, 'y', 'old'),"
        " (3, '1999-12-31', '1999-12-31 23:59:59', '23:59:59', '-0.05', 0, -1e300, 'z', 'old')");
    dataset::Dataset ds;
    OpenSql(ds, "select * from TYPED order by ID");
    ASSERT_EQ(ds.RecordCount(), 3);
    // Only NOTE changes, so the other columns serve purely to find the row. A type whose old value
    // came back in another form would make the save fail.
    for (ds.First(); !ds.Eof(); ds.Next()) {
        ds.Edit();
        ds.FieldByName("NOTE").SetAsString("new" + ds.FieldByName("ID").AsString());
        ds.Post();
    }
    // One save carries all three modified rows, so a single value that fails to match is enough to
    // break it.
    UpdateTable(ds, "TYPED");
    EXPECT_EQ(ds.ChangeCount(), 0);
    EXPECT_EQ(Sql("DW01", "select ID, NOTE from TYPED order by ID"), "1|new1;2|new2;3|new3");

    // The typed fields themselves change; the next save finds the row by the new values.
    ASSERT_TRUE(ds.Locate("ID", "1"));
    ds.Edit();
    ds.FieldByName("D").SetAsDateTime(dataset::DateTime{2005, 1, 2});
    ds.FieldByName("N").SetAsString("7.25");
    ds.FieldByName("B").SetAsBoolean(false);
    ds.FieldByName("F").SetAsFloat(2.5);
    ds.Post();
    UpdateTable(ds, "TYPED");
    // Each value is stored in the column's own form: the date without a time part, false as 0, and
    // the numeric as 7.25.
    EXPECT_EQ(Sql("DW01", "select D, N, B, F from TYPED where ID = 1"), "2005-01-02|7.25|0|2.5");
    ds.Edit();
    ds.FieldByName("NOTE").SetAsString("again");
    ds.Post();
    // This save succeeds only if the old values in the dataset moved on to those just written;
    // with D still at 2004-03-05 no row would match.
    UpdateTable(ds, "TYPED");
    EXPECT_EQ(Sql("DW01", "select NOTE from TYPED where ID = 1"), "again");
}

// 10,000 random menu names through the module's own save path (UpdateTableOn, then OpenSql
// to read back): quotes, backslashes, CR/LF, tabs, XML's own characters, the edges of GBK,
// characters outside it, and 4,000-character texts into a 64-character column. Each comes
// back exactly as the dataset held it when saved, both inserted and then modified (where
// the old value must match on the server). A text longer than the field is cut when it is
// assigned, visibly in the field, never later on the way.
TEST_F(CommFuncTest, RandomMenuNamesComeBackAsTheyWereSaved) {
    // Clears the keys this test inserts, since a leftover row would collide on the primary key and
    // also spoil the row count.
    Sql("DW01", "delete from TSTMAINMENU where BM like 'R%'");
    const std::vector<std::string> pieces = {"'",
                                             "''",
                                             "\"",
                                             "\\",
                                             "\\'",
                                             "\r",
                                             "\n",
                                             "\r\n",
                                             "\t",
                                             "&",
                                             "<",
                                             ">",
                                             "]]>",
                                             "&amp;",
                                             "&#13;",
                                             " ",
                                             "  ",
                                             "%",
                                             "_",
                                             "?",
                                             ";",
                                             "--",
                                             "/*",
                                             "a",
                                             "Z",
                                             "9",
                                             "菜单",
                                             "资金计划",
                                             "　",
                                             "·",
                                             "—",
                                             "€",
                                             "丂",
                                             "齄",
                                             "兀",
                                             "\xEE\x80\x80",
                                             "﨩",
                                             "〾",
                                             "ー",
                                             "№",
                                             "😀",
                                             "𠀀",
                                             "한",
                                             "ก",
                                             "é",
                                             "e\xCC\x81",
                                             "\xE2\x80\x8B",
                                             "\xEF\xBF\xBD"};
    // A fixed seed gives the same texts in the same order on each run, so a reported key can be
    // reproduced. Another call of rng() placed in between would shift all the texts after it.
    std::mt19937 rng(20261218);
    auto randomText = [&](int i) {
        // Numbers that leave 7 or 8 when divided by 1000 give the over-long texts. The second kind
        // repeats a six-byte pair of characters up to 12000 bytes, which makes 2000 pairs or 4000
        // characters.
        if (i % 1000 == 7) return std::string(4000, i % 2 ? 'x' : '\'');
        if (i % 1000 == 8) {
            std::string t;
            while (t.size() < 12000) t += "菜单";
            return t;
        }
        std::string t;
        // Between 0 and 11 pieces are joined, so empty names occur too. The longest piece has 5
        // characters, so a random text has at most 55 and fits the 64-character column uncut.
        const int n = static_cast<int>(rng() % 12);
        for (int k = 0; k < n; ++k) t += pieces[rng() % pieces.size()];
        return t;
    };
    // Keys run from R10000 to R19999, all of one width. Sorting them as text is therefore sorting
    // by number, and row i of a query ordered by BM belongs to held[i].
    auto bm = [](int i) { return "R" + std::to_string(10000 + i); };
    // Holds what the field contained after assignment, not what was assigned, so the comparison
    // covers the way to the server and back and leaves the cut out.
    std::vector<std::string> held(10000);
    int cut = 0;
    // Reads everything back into a fresh dataset, so no value can come from the one that was
    // saved.
    auto check = [&](const char* phase) {
        dataset::Dataset back;
        OpenSql(back, "select BM, MENUNAME from TSTMAINMENU where BM like 'R%' order by BM");
        // Guards the loop below, which indexes held by row position. A failed ASSERT leaves only
        // this lambda; the test itself goes on.
        ASSERT_EQ(back.RecordCount(), 10000) << phase;
        int i = 0, wrong = 0;
        for (back.First(); !back.Eof(); back.Next(), ++i) {
            const std::string got = back.FieldByName("MENUNAME").AsString();
            // All mismatches are counted, but only the first five are printed, so a general
            // failure does not flood the log with thousands of names.
            if (got != held[i] && ++wrong <= 5)
                ADD_FAILURE() << phase << " " << bm(i) << ": saved '" << held[i] << "', read back '" << got
                              << "'";
        }
        EXPECT_EQ(wrong, 0) << phase;
    };

    dataset::Dataset ds;
    OpenSql(ds, "select * from TSTMAINMENU where 1=0");
    // One dataset collects all ten batches and is saved after each thousand rows. A row sent again
    // with a later batch would hit the primary key, so each save has to carry the new rows only.
    for (int batch = 0; batch < 10; ++batch) {
        for (int i = batch * 1000; i < (batch + 1) * 1000; ++i) {
            const std::string text = randomText(i);
            ds.Append();
            ds.FieldByName("BM").SetAsString(bm(i));
            ds.FieldByName("MENUNAME").SetAsString(text);
            ds.Post();
            // Read back from the field after Post, so an over-long text is remembered in its cut
            // form.
            held[i] = ds.FieldByName("MENUNAME").AsString();
            if (held[i] != text) {
                ++cut;
                // Searching backwards from position 0 can match only at the start, so this demands
                // that the held text be a prefix of the assigned one.
                EXPECT_EQ(text.rfind(held[i], 0), 0u) << "not a cut: " << held[i];
            }
        }
        UpdateTableOn(ds, "TSTMAINMENU", "BM", "DW01");
    }
    // Two over-long texts in each thousand, times ten thousands, make 20; a higher count would
    // mean that an ordinary text was altered on assignment.
    EXPECT_EQ(cut, 20) << "only the over-long texts are cut";
    check("inserted");

    // Every name modified to another random one: the old names must match on the server.
    OpenSql(ds, "select * from TSTMAINMENU where BM like 'R%' order by BM");
    ASSERT_EQ(ds.RecordCount(), 10000);
    int i = 0;
    for (ds.First(); !ds.Eof(); ds.Next(), ++i) {
        ds.Edit();
        // The shift by 3 moves the over-long texts to other rows: number 7 now falls on i = 4. The
        // generator has run on as well, so the short texts are drawn anew.
        ds.FieldByName("MENUNAME").SetAsString(randomText(i + 3));
        ds.Post();
        held[i] = ds.FieldByName("MENUNAME").AsString();
        // Saves at i = 999, 1999 and so on up to 9999, the last row, so nothing is left pending
        // after the loop.
        if (i % 1000 == 999) UpdateTableOn(ds, "TSTMAINMENU", "BM", "DW01");
    }
    check("modified");
}

TEST_F(CommFuncTest, CounterKeysFollowTheLayout) {
    auto& host = HostContext();
    // With version 4 the counter lives in MAIN and its key carries the unit, MAINMENU_001. With
    // version 0, further down, it lives in the host's own data source under plain MAINMENU.
    host.ControlVersion = 4;
    host.ConnectString = "001";
    std::int32_t a = GetAutoMenuFunc();
    std::int32_t b = GetAutoMenuFunc();
    EXPECT_EQ(b, a + 1);
    // The value 10070000 is where a new counter starts. The counter is stored in the data source
    // and may have been used before, so only the lower bound is certain.
    EXPECT_GE(a, 10070000);
    EXPECT_THAT(tap_->Take(), ElementsAre("getAutoProduceID:MAIN|MAINMENU_001|Func|10070000|1",
                                          "getAutoProduceID:MAIN|MAINMENU_001|Func|10070000|1"));
    // The stored value is the last number handed out, not the next one to give.
    EXPECT_EQ(Sql("MAIN", "select last_value from appserver_counter where counter_key='MAINMENU_001'"),
              std::to_string(b));

    host.ControlVersion = 0;
    host.ConnectString = "DW01";
    std::int32_t c = GetAutoMenuFunc();
    EXPECT_THAT(tap_->Take(), ElementsAre("getAutoProduceID:DW01|MAINMENU|Func|10070000|1"));
    EXPECT_EQ(Sql("DW01", "select last_value from appserver_counter where counter_key='MAINMENU'"),
              std::to_string(c));
    // A key not used before yields the start value itself, 500 and not 501.
    EXPECT_EQ(AutoProduceID("DW01", "ACCESS", "Func", 500, 1), 500);
}

// AutoProduceID adds no message of its own: the server's fault is the SOAP client's error and
// a connection failure the connection message, neither wrapped.
TEST_F(CommFuncTest, AutoProduceIDPassesFailuresThroughUnwrapped) {
    try {
        AutoProduceID("NO/SUCH", "MAINMENU", "Func", 10070000, 1);
        ADD_FAILURE() << "no fault";
    } catch (const soap::SoapError& e) {
        // Catching by this type is part of the check: an unrelated exception type would escape the
        // handler and fail the test.
        EXPECT_EQ(e.kind(), soap::SoapError::Kind::Fault);
        EXPECT_THAT(e.what(), HasSubstr("NO/SUCH"));
    }
    // The call did reach the server, so the fault is the server's answer.
    EXPECT_THAT(tap_->Take(), ElementsAre("getAutoProduceID:NO/SUCH|MAINMENU|Func|10070000|1"));

    // SetUp obtained the service under the relay's address. It is released before the host name
    // changes, so that the next call connects anew to the closed port.
    FreeServerUtil();
    const std::string down = "http://127.0.0.1:" + std::to_string(ClosedPort());
    HostContext().ServerName = down;
    try {
        AutoProduceID("DW01", "MAINMENU", "Func", 10070000, 1);
        ADD_FAILURE() << "no connection error";
    } catch (const EServerError& e) {
        // The message names the WSDL address, so the connection fails while the service
        // description is fetched. An empty detail gives the fixed beginning of the message; what
        // follows it is left open.
        EXPECT_THAT(e.what(),
                    StartsWith(ConnectFailedMessage(down + "/KxARVOWeb/services/DataQueryBS?wsdl", "")));
    }
}

TEST_F(CommFuncTest, NextFunctionNumberComesFromTheRangeThenTheCounter) {
    // Empties both ranges used below, 7000100 to 7000199 and 7000300 to 7000399, as any other row
    // there could raise the maximum.
    Sql("MAIN", "delete from XTMENU where FUNC between 7000100 and 7000399");
    // Replaces the single RANGE row, so the given number is the highest one in the range.
    auto setRange = [&](int func) {
        Sql("MAIN",
            "delete from XTMENU where DWDM='RANGE';"
            "insert into XTMENU (DWDM,MKJC,BM,FUNC) values ('RANGE','X','01'," +
                std::to_string(func) + ")");
    };
    setRange(7000120);
    EXPECT_EQ(GetNextFuncInRange(7000100, 7000199, "XTMENU"), 7000121);
    // XTMENU is searched in MAIN although the host's data source is DW01. For an empty range nvl
    // yields the lower bound, which is why the next call returns 7000300 + 1.
    EXPECT_THAT(tap_->Take(),
                ElementsAre("getData:MAIN|select nvl(max(func),7000100) as func from XTMENU where "
                            "func>=7000100 and func<=7000199"));
    EXPECT_EQ(GetNextFuncInRange(7000300, 7000399, "XTMENU"), 7000301);  // nothing in range
    // Both values lead to the counter. After 7000198 the next number would be 7000199, the upper
    // bound, which is not handed out; after 7000199 it would lie outside the range.
    for (int top : {7000198, 7000199}) {
        SCOPED_TRACE(top);
        setRange(top);
        tap_->Take();
        std::int32_t n = GetNextFuncInRange(7000100, 7000199, "XTMENU");
        EXPECT_GE(n, 10070000);
        auto calls = tap_->Take();
        // The range query always comes first, and the counter is asked only once the range is used
        // up.
        ASSERT_EQ(calls.size(), 2u);
        EXPECT_EQ(calls[1], "getAutoProduceID:DW01|MAINMENU|Func|10070000|1");
    }
    // Any other table name is searched on the host's data source.
    EXPECT_EQ(GetNextFuncInRange(5000100, 5000199, "TSTMAINMENU"), 5000151);
    EXPECT_THAT(
        tap_->Take(),
        ElementsAre(StartsWith("getData:DW01|select nvl(max(func),5000100) as func from TSTMAINMENU")));
}

TEST_F(CommFuncTest, CatalogueQueriesSendTheirSqlToTheirDataSource) {
    HostContext().ConnectString = "DW01";
    Sql("MAIN",
        "delete from XTMENU where DWDM='DW01' and MKJC='QT';"
        "insert into XTMENU (DWDM,MKJC,BM,MENUNAME) values ('DW01','QT','01','查询')");
    struct Case {
        const char* name;
        std::function<void(dataset::Dataset&)> run;
        std::string call;
        int rows;  // -1: the demo's rows, as `count` counts them in the data source
        const char* count = nullptr;
    };
    const std::string menuCols =
        "select MENUNAME,FUNCPARAMSANDVALUES,TYFUNC,WEBBZ,PAGEURL,BM,FUNC,HIDE from ";
    // The expected texts are compared whole, spaces included, so a change in how a query is put
    // together shows here. Shared menus are limited to module and unit, while a module's own table
    // is read without a condition. A blank bill type adds no condition, a leading space in a key
    // is kept, and quotes inside keys are doubled.
    const Case cases[] = {
        {"shared menus", [](auto& ds) { QueryModuleMenus(ds, "XTMENU", "QT"); },
         "getData:MAIN|" + menuCols + "XTMENU where MKJC='QT' and DWDM='DW01'", 1},
        {"module table", [](auto& ds) { QueryModuleMenus(ds, "TSTMAINMENU", "QT"); },
         "getData:DW01|" + menuCols + "TSTMAINMENU", 2},
        {"show style", [](auto& ds) { QueryMenuShowStyle(ds); },
         "getData:MAIN|Select configvalue From xtuserconfig Where configname='MENUSHOWSTYLE'", -1,
         "select count(*) from xtuserconfig where configname='MENUSHOWSTYLE'"},
        {"categories", [](auto& ds) { QueryCategories(ds); },
         "getData:MAIN|select * from XTYWDJFENLEI order by ItemLevel,code", -1,
         "select count(*) from XTYWDJFENLEI"},
        {"bill types", [](auto& ds) { QueryBillTypes("", " ", ds); },
         "getData:MAIN|select * from XTYWDJTYPE where   NVL(1,0)=1  ", -1, "select count(*) from XTYWDJTYPE"},
        {"bill types of 010101", [](auto& ds) { QueryBillTypes("010101", "", ds); },
         "getData:MAIN|select * from XTYWDJTYPE where   NVL(1,0)=1   and FENLEI='010101' ", -1,
         "select count(*) from XTYWDJTYPE where FENLEI='010101'"},
        {"bill type by key", [](auto& ds) { QueryBillTypes(" 01", "T 1", ds); },
         "getData:MAIN|select * from XTYWDJTYPE where   NVL(1,0)=1   and FENLEI=' 01'  and TRIM(TYPEID)='T "
         "1' ",
         0},
        {"quoted keys", [](auto& ds) { QueryBillTypes("0'1", "x' or '1'='1", ds); },
         "getData:MAIN|select * from XTYWDJTYPE where   NVL(1,0)=1   and FENLEI='0''1'  and "
         "TRIM(TYPEID)='x'' or ''1''=''1' ",
         0},
        {"bill types to choose", [](auto& ds) { QueryBillTypesForChoice("010101", ds); },
         "getData:MAIN|select t.*,0 as CHOOSE from XTYWDJTYPE t where   NVL(1,0)=1   and FENLEI='010101' ",
         -1, "select count(*) from XTYWDJTYPE where FENLEI='010101'"},
        {"object types", [](auto& ds) { QueryObjectTypes(ds, ""); },
         "getData:DW01|select dxlxid, dxlxname,flbh, 0 As Choose from xtgldxlx where tybz=0  order by "
         "dxlxname",
         -1, "select count(*) from xtgldxlx where tybz=0"},
        {"object types by id", [](auto& ds) { QueryObjectTypes(ds, "12,17"); },
         "getData:DW01|select dxlxid, dxlxname,flbh, 0 As Choose from xtgldxlx where tybz=0  and dxlxid in "
         "(12,17)  order by dxlxname",
         -1, "select count(*) from xtgldxlx where tybz=0 and dxlxid in (12,17)"},
        {"schemes", [](auto& ds) { QuerySchemes(ds); },
         "getData:MAIN|select s_name,s_id from query_schema where IS_DELETED=0", -1,
         "select count(*) from query_schema where IS_DELETED=0"},
        {"plug-ins", [](auto& ds) { QueryModulePlugins(ds, "Q'T"); },
         "getData:MAIN|select plugclsid,mkjc from XTMK where MKJC='Q''T'", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dataset::Dataset ds;
        ASSERT_NO_THROW(c.run(ds));
        // Exactly one request per query, to the expected data source.
        EXPECT_THAT(tap_->Take(), ElementsAre(c.call));
        int rows = c.rows;
        if (c.count) {
            // Takes the four characters after the colon, which works because MAIN and DW01 are
            // both four long. A case with a longer data source name would need another way to cut
            // it out.
            const std::string source = c.call.substr(c.call.find(':') + 1, 4);
            rows = std::stoi(Sql(source, c.count));
            // Without rows the comparison below would hold as 0 = 0 and prove nothing.
            EXPECT_GT(rows, 0) << "the demo holds no rows for this query";
        }
        EXPECT_EQ(ds.RecordCount(), rows);
    }
}

TEST_F(CommFuncTest, LowerCaseXtmenuIsAModuleMenuTable) {
    // The unit's data source has a table of that name: all its rows come back, of every unit
    // and module, none of MAIN's.
    Sql("DW01",
        "delete from XTMENU;"
        "insert into XTMENU (DWDM,MKJC,BM,MENUNAME) values ('U1','QT','01','甲'),('U2','ZZ','02','乙')");
    dataset::Dataset ds;
    // The shared table is recognised by its exact upper-case name. In lower case the module
    // argument QT has no effect: with the shared table's conditions neither row would come back,
    // since their units are U1 and U2 and the host's is DW01.
    QueryModuleMenus(ds, "xtmenu", "QT");
    EXPECT_THAT(tap_->Take(),
                ElementsAre("getData:DW01|select MENUNAME,FUNCPARAMSANDVALUES,TYFUNC,WEBBZ,PAGEURL,BM,"
                            "FUNC,HIDE from xtmenu"));
    ASSERT_EQ(ds.RecordCount(), 2);
    std::string names;
    for (ds.First(); !ds.Eof(); ds.Next())
        names += ds.FieldByName("BM").AsString() + ds.FieldByName("MENUNAME").AsString();
    EXPECT_EQ(names, "01甲02乙");
    // Leaves the unit's table empty again, as it was after the deletion above.
    Sql("DW01", "delete from XTMENU");
}

TEST_F(CommFuncTest, TableExistsAsksTheCatalogueOfTheEdition) {
    struct Case {
        int edition;
        const char* table;
        const char* call;
        bool exists;
    };
    // Edition 0 asks sysobjects, and edition 1 asks T_ARVO_A_TAB within the current schema. In
    // both the name is put in upper case and its quotes are doubled, so o'x is searched as 'O''X'.
    const Case cases[] = {
        {0, "tstmainmenu", "getData:DW01| select id,name from sysobjects where name = 'TSTMAINMENU' ", true},
        {0, "NOSUCHMAINMENU", "getData:DW01| select id,name from sysobjects where name = 'NOSUCHMAINMENU' ",
         false},
        {1, "TstMainMenu",
         "getData:DW01|select table_name from T_ARVO_A_TAB where table_name='TSTMAINMENU' and owner = "
         "SYS_CONTEXT('USERENV', 'CURRENT_SCHEMA')",
         true},
        {1, "o'x",
         "getData:DW01|select table_name from T_ARVO_A_TAB where table_name='O''X' and owner = "
         "SYS_CONTEXT('USERENV', 'CURRENT_SCHEMA')",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        // Changed for this case only; SetUp puts the edition back to 0 before the next test.
        HostContext().DBEdition = c.edition;
        dataset::Dataset ds;
        EXPECT_EQ(TableExists(ds, c.table), c.exists);
        EXPECT_THAT(tap_->Take(), ElementsAre(c.call));
        EXPECT_EQ(ds.RecordCount(), c.exists ? 1 : 0);  // the dataset keeps the rows
    }
}

}  // namespace
