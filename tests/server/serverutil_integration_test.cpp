// The service client against a real korvane-appserver, and against small foreign servers for
// the answers the reference server never gives.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>
#include <sstream>

#include "commfunc_fixture.h"
#include "server/CommFunc.h"
#include "server/Global.h"
#include "server/ServerPackage.h"
#include "server/ServerUtil.h"

using namespace korvane;
using korvane::testing::AppServerProcess;
using korvane::testing::ClosedPort;
using korvane::testing::SqliteExec;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

// Returns the message of the EServerError that `f` throws. Without one it returns a fixed text
// that matches none of the expected prefixes, so the caller's check fails legibly. Other exception
// types pass through and fail the test.
std::string ErrorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const EServerError& e) {
        return e.what();
    }
    return "no EServerError";
}

// One server process serves the whole suite, so its database keeps rows from test to test. Tests
// that write to it therefore use their own key values and delete them first. The service client,
// in contrast, is dropped before and after each test.
class ServerUtilTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server_ = new AppServerProcess; }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    void SetUp() override {
        // The client object reads ServerName when it is built, so an old one must go before the
        // address below can take effect.
        FreeServerUtil();
        HostContext().ServerName = server_->BaseUrl();
        HostContext().ServerProtocol = "http";
        HostContext().ConnectString = "DW01";
        HostContext().ControlVersion = 0;
    }
    void TearDown() override { FreeServerUtil(); }
    static std::string Port() { return std::to_string(server_->Port()); }
    static AppServerProcess* server_;
};
AppServerProcess* ServerUtilTest::server_ = nullptr;

TEST_F(ServerUtilTest, OneClientPerServiceUntilFreed) {
    soap::SoapClient& first = GetDataQueryService();
    // Comparing addresses proves that the same object comes back, whether it is asked for by its
    // own function or by service name.
    EXPECT_EQ(&GetDataQueryService(), &first);
    EXPECT_EQ(&GetServiceByName("DataQueryBS"), &first);
    EXPECT_EQ(first.ConnectorProperty("Timeout"), 360000000);
    EXPECT_EQ(first.ConnectorProperty("ConnectTimeout"), 360000000);
    GetWorkFlowService();
    TServerUtil* util = CurrentServerUtil();
    ASSERT_NE(util, nullptr);
    // Entries stand in the order of first request, and FindService returns that index, or -1 for
    // an unknown name.
    ASSERT_EQ(util->Servers.size(), 2u);
    EXPECT_EQ(util->Servers[0].ServiceName, "DataQueryBS");
    EXPECT_EQ(util->Servers[1].ServiceName, "KxWorkFlowBS");
    EXPECT_EQ(util->FindService("KxWorkFlowBS"), 1);
    EXPECT_EQ(util->FindService("dataquerybs"), -1);  // names compare exactly

    FreeServerUtil();
    EXPECT_EQ(CurrentServerUtil(), nullptr);
    // The next request builds a new object from the then current ServerName.
    HostContext().ServerName = "127.0.0.1:" + Port();
    GetDataQueryService();
    ASSERT_NE(CurrentServerUtil(), nullptr);
    // ServerName held no protocol this time, so "http" from ServerProtocol was put in front. It
    // already had a port, so none was added.
    EXPECT_EQ(CurrentServerUtil()->ServerAddress, "http://127.0.0.1:" + Port());
    EXPECT_EQ(CurrentServerUtil()->Servers.size(), 1u);
}

TEST_F(ServerUtilTest, FailedCreationIsRetriedInTheSameEntry) {
    // Nothing listens on this port, so creating the client fails with a refused connection.
    const std::string down = "http://127.0.0.1:" + std::to_string(ClosedPort());
    HostContext().ServerName = down;
    const std::string wsdl = down + "/KxARVOWeb/services/DataQueryBS?wsdl";
    // Inside GetRmtData the connection failure surfaces with the connection message alone.
    std::string message = ErrorOf([] { GetRmtData("MAIN", "select 1 as x"); });
    // The connection message separates its parts with "\n\r", unlike the "\r\n" of the query and
    // update messages. Both orders are part of the expected text.
    EXPECT_THAT(message, StartsWith("连接J2EE服务器失败！\n\r" + wsdl + "\n\r"));
    EXPECT_THAT(message, HasSubstr("connection refused"));
    TServerUtil* util = CurrentServerUtil();
    ASSERT_EQ(util->Servers.size(), 1u);
    // The entry is added before its client exists and stays with a null Client after the failure.
    // Code that walks Servers must expect that.
    EXPECT_EQ(util->Servers[0].Client, nullptr);
    EXPECT_THAT(ErrorOf([] { GetDataQueryService(); }), StartsWith("连接J2EE服务器失败！"));
    // The second failed attempt found the entry by name and tried again in it, without adding a
    // duplicate.
    EXPECT_EQ(util->Servers.size(), 1u);

    // The address is changed on the live object, because a new ServerName would be read only by a
    // newly built one. The entry with the null client is thus kept and its creation retried.
    util->ServerAddress = server_->BaseUrl();  // the server is reachable now
    dataset::Dataset ds;
    setCDSData(ds, GetRmtData("MAIN", "select 1 as x"));
    EXPECT_EQ(ds.FieldByName("X").AsInteger(), 1);
    ASSERT_EQ(util->Servers.size(), 1u);
    EXPECT_NE(util->Servers[0].Client, nullptr);
}

TEST_F(ServerUtilTest, GetRmtDataReturnsTheRowsOrTheQueryMessage) {
    // Deleting first lets the test run again on a database that still holds these rows.
    SqliteExec(server_->DataDir(), "MAIN",
               "delete from XTMENU where DWDM='T1';"
               "insert into XTMENU (DWDM,MKJC,BM,MENUNAME,FUNC,WEBBZ) values ('T1','TS','01','凭证录入',5,0),"
               "('T1','TS','0101','a<b&\"c\"',6,3)");
    dataset::Dataset ds;
    setCDSData(ds, GetRmtData("MAIN", "select BM,MENUNAME,FUNC from XTMENU where DWDM='T1' order by BM"));
    ASSERT_EQ(ds.RecordCount(), 2);
    // Rows loaded from an answer are not edits, so nothing is pending to be sent.
    EXPECT_EQ(ds.ChangeCount(), 0);
    ds.First();
    // Field lookup ignores case: the column was selected as MENUNAME.
    EXPECT_EQ(ds.FieldByName("menuname").AsString(), "凭证录入");
    ds.Next();
    // The markup characters must survive being escaped in the packet and parsed again.
    EXPECT_EQ(ds.FieldByName("MENUNAME").AsString(), "a<b&\"c\"");
    EXPECT_EQ(ds.FieldByName("FUNC").AsInteger(), 6);

    const std::string bad = "select nothing from NOSUCHTABLE";
    std::string message = ErrorOf([&] { GetRmtData("MAIN", bad); });
    EXPECT_THAT(message, StartsWith("[GetRmtData]：从服务端获取数据失败！\r\n" + bad + "\r\n\r\n"));
    // The message composed with an empty cause is the shortest possible one, so a longer one
    // proves that a cause was appended without fixing its wording.
    EXPECT_GT(message.size(), GetRmtDataFailedMessage(bad, "").size())
        << "the server's fault text is missing";
}

// An answer larger than the unpacking limit is refused as it arrives (a plain answer, which
// nothing unpacks, was buffered whole however large), with the query message.
TEST_F(ServerUtilTest, AnAnswerOverTheUnpackingLimitIsRefusedAsItArrives) {
    AppServerProcess plain({"--plain"});
    HostContext().ServerName = plain.BaseUrl();
    const std::size_t saved = DecompressLimit();
    SetDecompressLimit(100000);
    // The query generates its 5000 rows itself, so the answer passes 100000 bytes without any
    // table data.
    const std::string sql =
        "with recursive c(x) as (select 1 union all select x + 1 from c where x < 5000) select x, '菜单名称' "
        "as t from c";
    std::string message = ErrorOf([&] { GetRmtData("MAIN", sql); });
    // The limit is put back before the checks and before the same query is repeated below.
    SetDecompressLimit(saved);
    EXPECT_THAT(message, StartsWith("[GetRmtData]：从服务端获取数据失败！\r\n" + sql + "\r\n\r\n"));
    // This wording differs from the "exceed the limit of" error of the unpacking step, which shows
    // that the refusal came from another check.
    EXPECT_THAT(message, HasSubstr("larger than the limit of 100000 bytes"));
    // Under the limit the same answer loads.
    FreeServerUtil();
    dataset::Dataset ds;
    setCDSData(ds, GetRmtData("MAIN", sql));
    EXPECT_EQ(ds.RecordCount(), 5000);
}

// A server built with another toolkit, or not a SOAP server at all. The first path segment
// picks the behaviour: html (no WSDL), noop (a WSDL without getData), any other (getData
// answers `answer`, by default text that does not unpack).
class ForeignServer {
public:
    // The default answer does not start with '<', so the client takes it for packed text and fails
    // while unpacking it.
    explicit ForeignServer(std::string answer = "eJzL####") : answer_(std::move(answer)) {
        // The route matches the path alone; the "?wsdl" that the client adds is a query string and
        // plays no part in the match.
        server_.Get(R"(/(\w+)/KxARVOWeb/services/DataQueryBS)", [this](const httplib::Request& req,
                                                                       httplib::Response& res) {
            const std::string kind = req.matches[1];
            if (kind == "html") {
                res.set_content("<html><body>It works!</body></html>", "text/html");
                return;
            }
            // For noop the operation gets another name and its message no parts. The document is
            // still a usable WSDL, so the client is created and only the call to getData fails.
            std::string op = kind == "noop" ? "ping" : "getData";
            std::string parts =
                kind == "noop"
                    ? ""
                    : R"(<part name="source" type="xsd:string"/><part name="sql" type="xsd:string"/>)";
            // The soap:address leads back to this server under the same first segment, so calls
            // arrive at the svc route below. The port is read while a request is being handled,
            // when the server is already running.
            res.set_content(
                R"(<?xml version="1.0"?><definitions xmlns="http://schemas.xmlsoap.org/wsdl/" xmlns:soap="http://schemas.xmlsoap.org/wsdl/soap/" xmlns:xsd="http://www.w3.org/2001/XMLSchema" xmlns:tns="urn:f" targetNamespace="urn:f">)"
                R"(<message name="req">)" +
                    parts + R"(</message><portType name="P"><operation name=")" + op +
                    R"("><input message="tns:req"/></operation></portType>)"
                    R"(<binding name="B" type="tns:P"><soap:binding style="rpc" transport="http://schemas.xmlsoap.org/soap/http"/><operation name=")" +
                    op +
                    R"("><soap:operation soapAction=""/><input><soap:body use="literal" namespace="urn:f"/></input></operation></binding>)"
                    R"(<service name="S"><port name="p" binding="tns:B"><soap:address location="http://127.0.0.1:)" +
                    std::to_string(server_.Port()) + "/" + kind + R"(/svc"/></port></service></definitions>)",
                "text/xml");
        });
        server_.Post(R"(/(\w+)/svc)", [this](const httplib::Request&, httplib::Response& res) {
            // Requests are handled on the server's threads while the test thread may call
            // SetAnswer, so both sides take the lock.
            std::lock_guard<std::mutex> lock(mutex_);
            pugi::xml_document doc;
            // Setting the answer as text lets pugixml escape it. A plain packet full of '<' thus
            // travels as the characters of one element instead of becoming part of the envelope.
            // Raw format adds no indentation or line breaks around it.
            doc.append_child("return").text().set(answer_.c_str());
            std::ostringstream body;
            doc.document_element().print(body, "", pugi::format_raw);
            res.set_content(
                R"(<?xml version="1.0"?><s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/"><s:Body><r:getDataResponse xmlns:r="urn:f">)" +
                    body.str() + "</r:getDataResponse></s:Body></s:Envelope>",
                "text/xml");
        });
        // Both routes are registered before the server starts to take requests.
        server_.Start();
    }
    std::string Address(const std::string& kind) const { return server_.BaseUrl() + "/" + kind; }
    void SetAnswer(std::string answer) {
        std::lock_guard<std::mutex> lock(mutex_);
        answer_ = std::move(answer);
    }

private:
    std::mutex mutex_;
    std::string answer_;
    // Declared last and so destroyed first, before the mutex and the answer that its handlers use.
    korvane::testing::LoopbackHttpServer server_;
};

TEST_F(ServerUtilTest, ForeignAnswersSurfaceWithTheComposedMessages) {
    ForeignServer foreign;
    const std::string sql = "select 1";
    struct Case {
        const char* kind;
        std::string starts;
        const char* says;
    };
    // The expected prefix tells where each case fails. For html no client can be created, so the
    // connection message stands alone. The other two get a client and fail in the call or in
    // unpacking, which gives the query message.
    const Case cases[] = {
        {"html",
         "连接J2EE服务器失败！\n\r" + foreign.Address("html") + "/KxARVOWeb/services/DataQueryBS?wsdl\n\r",
         "not a WSDL"},
        {"noop", GetRmtDataFailedMessage(sql, ""), "no operation getData"},
        {"garbage", GetRmtDataFailedMessage(sql, ""), "zlib"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        // Each case needs a new client object, or the address of the previous case would stay in
        // use.
        FreeServerUtil();
        HostContext().ServerName = foreign.Address(c.kind);
        std::string message = ErrorOf([&] { GetRmtData("MAIN", sql); });
        EXPECT_THAT(message, StartsWith(c.starts));
        EXPECT_THAT(message, HasSubstr(c.says));
    }
    FreeServerUtil();  // close the kept-alive connection before the server stops
}

// A plain answer is characters: whatever encoding its declaration names, in whatever legal
// form, and whatever its rows hold, the text reads back as it was.
TEST_F(ServerUtilTest, PlainAnswersReadBackUnderEveryDeclarationForm) {
    // The first row holds text that looks like the end of an XML declaration. A search for the
    // encoding that ran past the real declaration, or ran without one, would hit this value and
    // damage it.
    const std::string body =
        R"(<DATAPACKET Version="2.0"><METADATA><FIELDS><FIELD attrname="M" fieldtype="string" WIDTH="40"/>)"
        R"(</FIELDS><PARAMS/></METADATA><ROWDATA><ROW M="encoding='gbk' ?>"/><ROW M="菜单"/></ROWDATA></DATAPACKET>)";
    // The answer travels as UTF-8 in every case, whatever the declaration claims, so obeying
    // "gb2312" or 'GBK' would garble the menu name.
    const char* declarations[] = {
        R"(<?xml version="1.0" encoding="gb2312"?>)",
        R"(<?xml version="1.0" encoding = "gb2312"?>)",
        "<?xml version='1.0'\r\n\tencoding\t=\t'GBK' standalone='yes'?>",
        R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)",
        R"(<?xml version="1.0"?>)",
        "",
    };
    ForeignServer foreign;
    HostContext().ServerName = foreign.Address("plain");
    for (const char* declaration : declarations) {
        SCOPED_TRACE(declaration);
        // Only the answer changes between rounds; the address and the client stay the same.
        foreign.SetAnswer(declaration + body);
        dataset::Dataset ds;
        setCDSData(ds, GetRmtData("MAIN", "select M from T"));
        ASSERT_EQ(ds.RecordCount(), 2);
        ds.First();
        EXPECT_EQ(ds.FieldByName("M").AsString(), "encoding='gbk' ?>");
        ds.Next();
        EXPECT_EQ(ds.FieldByName("M").AsString(), "菜单");
    }
    // Drops the client of the foreign server so that the address set below is read.
    FreeServerUtil();

    AppServerProcess plain({"--plain"});
    SqliteExec(
        plain.DataDir(), "MAIN",
        "delete from XTMENU where DWDM='T3';"
        "insert into XTMENU (DWDM,MKJC,BM,MENUNAME,FUNC,WEBBZ) values ('T3','TS','01','凭证录入',5,0)");
    HostContext().ServerName = plain.BaseUrl();
    dataset::Dataset ds;
    setCDSData(ds, GetRmtData("MAIN", "select BM,MENUNAME from XTMENU where DWDM='T3'"));
    ASSERT_EQ(ds.RecordCount(), 1);
    EXPECT_EQ(ds.FieldByName("MENUNAME").AsString(), "凭证录入");
    FreeServerUtil();
}

// The workflow client, used directly for getProcessid: the process id of a workflow of the
// unit (or of every unit, MAIN), else the empty text.
TEST_F(ServerUtilTest, GetProcessidThroughTheWorkflowService) {
    SqliteExec(
        server_->DataDir(), "MAIN",
        "delete from wf_workflow where flowid like 'T9%';"
        "delete from xtywdjflow where flowid like 'T9%';"
        "insert into wf_workflow (flowid,flowname,processid) values"
        " ('T91','本单位','P-91'),('T92','全部单位','P-92'),('T93','别的单位','P-93'),('T94','无流程',NULL);"
        "insert into xtywdjflow (typeid,flowid,DWDH) values"
        " (1,'T91','DW01'),(1,'T92','MAIN'),(1,'T93','DW02'),(1,'T94','DW01')");
    // T91 belongs to the unit asked for and T92 to MAIN, so both yield their process. T93 belongs
    // to another unit, T94 has a NULL process and T99 does not exist; all three give empty text
    // instead of an error.
    const std::pair<const char*, const char*> cases[] = {
        {"T91", "P-91"}, {"T92", "P-92"}, {"T93", ""}, {"T94", ""}, {"T99", ""},
    };
    soap::SoapClient& workflow = GetWorkFlowService();
    EXPECT_NE(&workflow, &GetDataQueryService());
    for (const auto& [flow, process] : cases) {
        SCOPED_TRACE(flow);
        EXPECT_EQ(workflow.Call("getProcessid", {std::string("DW01"), std::string(flow)}).text, process);
    }
    // The workflow service was requested first here, so it has index 0, and the data query service
    // came after it.
    EXPECT_EQ(CurrentServerUtil()->FindService("KxWorkFlowBS"), 0);
}

// A fresh dataset with the columns of XTMENU and no rows.
void OpenEmptyMenu(dataset::Dataset& ds) { OpenSqlOn(ds, "select * from XTMENU where 1=0", "MAIN"); }

// Needs a dataset that is already inserting or editing, and leaves the row unposted. Two of the
// three key columns are constant, so `bm` alone decides whether rows collide.
void FillMenuRow(dataset::Dataset& ds, const std::string& bm, const std::string& name) {
    ds.FieldByName("DWDM").SetAsString("T2");
    ds.FieldByName("MKJC").SetAsString("TS");
    ds.FieldByName("BM").SetAsString(bm);
    ds.FieldByName("MENUNAME").SetAsString(name);
    ds.FieldByName("FUNC").SetAsInteger(77);
}

TEST_F(ServerUtilTest, UpdateDeltaPostsAndSendsAnInsertedRowOrKeepsItPending) {
    SqliteExec(server_->DataDir(), "MAIN", "delete from XTMENU where DWDM='T2'");
    dataset::Dataset ds;
    OpenEmptyMenu(ds);
    ds.Append();
    FillMenuRow(ds, "01", "总账");
    ASSERT_EQ(ds.State(), dataset::DatasetState::Insert);
    // The row is still unposted; UpdateDelta posts it itself before sending. An accepted delta
    // leaves no pending changes behind.
    UpdateDelta(ds, "MAIN", "XTMENU", "DWDM,MKJC,BM");
    EXPECT_EQ(ds.State(), dataset::DatasetState::Browse);
    EXPECT_EQ(ds.ChangeCount(), 0);
    EXPECT_EQ(SqliteExec(server_->DataDir(), "MAIN", "select BM,MENUNAME,FUNC from XTMENU where DWDM='T2'"),
              "01|总账|77");

    // The same key again: the server refuses the packet; the change stays pending.
    ds.Append();
    // The key repeats but the name differs, so an overwrite would show in the last check of this
    // test.
    FillMenuRow(ds, "01", "重复");
    std::string message = ErrorOf([&] { UpdateDelta(ds, "MAIN", "XTMENU", "DWDM,MKJC,BM"); });
    EXPECT_THAT(message, StartsWith("[UpdateDelta]：更新数据表[XTMENU]数据失败！\r\n\r\n"));
    EXPECT_GT(message.size(), UpdateDeltaFailedMessage("XTMENU", "").size());
    EXPECT_EQ(ds.ChangeCount(), 1);
    EXPECT_EQ(ds.GetUpdateStatus(), dataset::UpdateStatus::Inserted);

    // A connection failure inside UpdateDelta surfaces inside the update message.
    FreeServerUtil();
    HostContext().ServerName = "http://127.0.0.1:" + std::to_string(ClosedPort());
    message = ErrorOf([&] { UpdateDelta(ds, "MAIN", "XTMENU", "DWDM,MKJC,BM"); });
    // Here the connection message becomes the cause inside the update message, whereas GetRmtData
    // lets it through alone.
    EXPECT_THAT(message,
                StartsWith("[UpdateDelta]：更新数据表[XTMENU]数据失败！\r\n\r\n连接J2EE服务器失败！\n\r"));
    EXPECT_EQ(ds.ChangeCount(), 1);
    // The name of the first row shows that neither failed attempt changed the table.
    EXPECT_EQ(SqliteExec(server_->DataDir(), "MAIN", "select MENUNAME from XTMENU where DWDM='T2'"), "总账");
}

// A post that fails inside UpdateDelta is an update failure like any other: wrapped in the
// update message, and nothing reaches the server.
TEST_F(ServerUtilTest, FailedPostInsideUpdateDeltaIsWrapped) {
    struct Refuses : dataset::DatasetListener {
        void DatasetChanged() override { throw std::runtime_error("the row was refused"); }
    };
    SqliteExec(server_->DataDir(), "MAIN", "delete from XTMENU where DWDM='T2'");
    dataset::Dataset ds;
    OpenEmptyMenu(ds);
    ds.Append();
    FillMenuRow(ds, "01", "总账");
    Refuses refuses;
    // Added only after the row is filled, so the listener's exception first strikes when
    // UpdateDelta posts.
    ds.AddListener(&refuses);
    EXPECT_EQ(ErrorOf([&] { UpdateDelta(ds, "MAIN", "XTMENU", "DWDM,MKJC,BM"); }),
              UpdateDeltaFailedMessage("XTMENU", "the row was refused"));
    // `refuses` is destroyed before `ds`, so the dataset must let go of the pointer while it is
    // still valid.
    ds.RemoveListener(&refuses);
    EXPECT_EQ(SqliteExec(server_->DataDir(), "MAIN", "select count(*) from XTMENU where DWDM='T2'"), "0");
}

}  // namespace
