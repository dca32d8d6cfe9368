// The server under attack: requests meant to crash it, leak from it, write where no client
// may write, or hold it busy. Each must end in a Fault (or a closed connection) while the
// server goes on serving everyone else.
#include "soap_test_util.h"
#include "sqlite_exec.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <string>
#include <vector>

namespace korvane::testing {
namespace {

const char* kPing = "select csz from xtcs where upper(csmc)='DB EDITION'";

class AttackTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server_ = new AppServerProcess(); }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    // The server process is alive and answers a query.
    static void ExpectServing() {
        ASSERT_EQ(kill(server_->Pid(), 0), 0) << "the server process is gone";
        SoapReply r = GetData(*server_, "MAIN", kPing);
        EXPECT_EQ(r.status, 200) << r.faultString << r.body;
    }
    static AppServerProcess* server_;
};
AppServerProcess* AttackTest::server_ = nullptr;

TEST_F(AttackTest, DeeplyNestedEnvelopesAreRefusedWithoutRecursion) {
    // A reference to a missing id, then 100,000 nested elements for the id search to descend.
    std::string nested;
    nested.reserve(1u << 20);
    for (int i = 0; i < 100000; ++i) nested += "<a>";
    for (int i = 0; i < 100000; ++i) nested += "</a>";
    const std::string body =
        "<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\"><soapenv:Body>"
        "<getData><in0>MAIN</in0><in1 href=\"#nope\"/></getData>" +
        nested + "</soapenv:Body></soapenv:Envelope>";
    SoapReply r = Post(*server_, "DataQueryBS", body);
    EXPECT_EQ(r.status, 500) << r.body.substr(0, 200);
    EXPECT_NE(r.faultString.find("nests elements deeper than 64 levels"), std::string::npos) << r.faultString;
    ExpectServing();
}

TEST_F(AttackTest, OnlyOrdinaryFunctionsAndNoTableFunctionsRunInQueries) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"select hex(fts3_tokenizer('simple')) as p", "does not allow the function fts3_tokenizer"},
        {"select fts3_tokenizer('simple', x'0000000000000000') as p", "does not allow the function fts3_tokenizer"},
        {"select load_extension('/tmp/x.so') as p", "does not allow the function load_extension"},
        {"select sqlite_compileoption_get(0) as p", "does not allow the function sqlite_compileoption_get"},
        {"select key from json_each('[1,2]')", "does not allow the table-valued function json_each"},
        {"select name from pragma_table_info('xtcs')", "does not allow the table-valued function pragma_table_info"},
    };
    for (const auto& [sql, says] : cases) {
        SoapReply r = GetData(*server_, "MAIN", sql);
        EXPECT_EQ(r.status, 500) << sql;
        EXPECT_NE(r.faultString.find(says), std::string::npos) << sql << ": " << r.faultString;
        EXPECT_EQ(r.faultString.find("UPDATE"), std::string::npos) << sql << ": " << r.faultString;
    }
    // The ordinary functions the module's texts and its administrators use still run.
    SoapReply ok = GetData(*server_, "MAIN",
                           "select nvl(null, 'a') as a, upper(substr('abc', 2)) as b, count(*) as c, "
                           "date('2004-03-05') as d, round(2.5) as e, coalesce(null, 1) as f from xtcs");
    ASSERT_EQ(ok.status, 200) << ok.faultString;
    Rows rows = ReadRows(ok.result);
    ASSERT_EQ(rows.rows.size(), 1u);
    EXPECT_EQ(rows.Text(0, "b"), "BC");
    EXPECT_EQ(rows.Text(0, "d"), "2004-03-05");
}

TEST_F(AttackTest, TheServersOwnTablesCannotBeWritten) {
    SoapReply first = AutoId(*server_, "DW01", "ATTACK", "Func", 100, 1);
    ASSERT_EQ(first.status, 200) << first.faultString;
    EXPECT_EQ(first.result, "100");
    const std::string fields = "<FIELD attrname=\"counter_key\" fieldtype=\"string\" WIDTH=\"100\" />"
                               "<FIELD attrname=\"counter_field\" fieldtype=\"string\" WIDTH=\"60\" />"
                               "<FIELD attrname=\"last_value\" fieldtype=\"i4\" />";
    for (const char* table : {"appserver_counter", "APPSERVER_COUNTER", " Appserver_Counter "}) {
        SoapReply r = UpdateData(*server_, "DW01", table, "counter_key,counter_field",
                                 DeltaPacket(fields,
                                             "<ROW RowState=\"1\" counter_key=\"ATTACK\" counter_field=\"Func\" last_value=\"100\"/>"
                                             "<ROW RowState=\"8\" counter_key=\"ATTACK\" counter_field=\"Func\" last_value=\"0\"/>"));
        EXPECT_EQ(r.status, 500) << table;
        EXPECT_NE(r.faultString.find("belongs to the server itself"), std::string::npos) << r.faultString;
    }
    SoapReply next = AutoId(*server_, "DW01", "ATTACK", "Func", 100, 1);
    EXPECT_EQ(next.result, "101") << "the counter was reset";
}

TEST_F(AttackTest, NulCharactersAndHugeNamesAreRefusedAndNotEchoed) {
    const std::string nul = Envelope("DataQueryBS", "getData", {{"xsd:string", "MAIN"}, {"xsd:string", kPing}});
    for (const char* ref : {"&#0;", "&#x0;", "&#0000;"}) {
        std::string body = nul;
        body.replace(body.find(">MAIN<") + 5, 0, std::string(ref) + "x");
        SoapReply r = Post(*server_, "DataQueryBS", body);
        EXPECT_EQ(r.status, 500) << ref;
        EXPECT_NE(r.faultString.find("NUL"), std::string::npos) << ref << ": " << r.faultString;
    }
    std::string raw = nul;
    raw.replace(raw.find(">MAIN<") + 5, 0, std::string(1, '\0'));
    EXPECT_NE(Post(*server_, "DataQueryBS", raw).faultString.find("NUL byte"), std::string::npos);

    const std::string huge(100000, 'N');
    const std::vector<SoapReply> replies = {
        GetData(*server_, huge, kPing),
        GetData(*server_, "MAIN", "select * from " + huge),
        UpdateData(*server_, "MAIN", huge, "", ""),
        UpdateData(*server_, "MAIN", "xtcs", huge, ""),
        Post(*server_, "DataQueryBS", Envelope("DataQueryBS", huge, {})),
        Post(*server_, std::string(5000, 'N'), Envelope("DataQueryBS", "getData", {})),
    };
    for (const auto& r : replies) {
        EXPECT_EQ(r.status, 500);
        EXPECT_LT(r.faultString.size(), 1000u) << r.faultString.substr(0, 300);
        EXPECT_NE(r.faultString.find(std::string(150, 'N') + "..."), std::string::npos) << r.faultString.substr(0, 300);
    }
    ExpectServing();
}

}  // namespace
}  // namespace korvane::testing
