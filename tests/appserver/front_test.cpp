// The SOAP front: WSDL, envelopes with and without types, a standard WSDL-driven client,
// faults for every malformed request, the size limit and a clean stop.
#include <gtest/gtest.h>

#include <memory>

#include "platform/soap/soap_client.h"
#include "soap_test_util.h"

namespace korvane::testing {
namespace {

// Drives a running server child process over real HTTP and checks what comes back, both raw and
// through the SOAP client. The fixture's tests share one server and its demo data, so a row
// written by one test stays there for the tests that follow. Raw calls go through Post, GetData
// and UpdateData, whose reply carries the status, result and fault text; a packed result is then
// read with ReadRows. The size-limit test starts a server of its own, because a small limit would
// also bind the other tests.
class FrontTest : public ::testing::Test {
protected:
    // Started once for the suite, since each AppServerProcess forks a child, fills a new data
    // folder and waits for its port.
    static void SetUpTestSuite() { server_ = new AppServerProcess(); }
    static void TearDownTestSuite() {
        // The destructor stops the child and removes its data folder; without this delete neither
        // would happen here.
        delete server_;
        server_ = nullptr;
    }
    // A pointer, so that the process starts in SetUpTestSuite and not during static
    // initialization, where an exception from the constructor could not be reported as a test
    // failure.
    static AppServerProcess* server_;
};
AppServerProcess* FrontTest::server_ = nullptr;

// Matches exactly one row in MAIN, so the tests also use it as a quick check that a request went
// all the way to the data.
const char* kDbEditionSql = "select * from xtcs where upper(csmc)='DB EDITION'";

TEST_F(FrontTest, WsdlDescribesRpcEncodedOperationsAtTheAddressTheClientUsed) {
    httplib::Client cli(server_->Host(), server_->Port());
    // The Host header differs from the address really connected to, which shows that the location
    // in the WSDL is built from the header and not from the listening socket.
    auto res = cli.Get("/KxARVOWeb/services/DataQueryBS?wsdl", {{"Host", "finance.example:8123"}});
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200);
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(res->body.c_str()));
    auto defs = doc.document_element();
    EXPECT_EQ(std::string(defs.attribute("targetNamespace").value()), "urn:DataQueryBS");
    // pugixml does not resolve namespaces: it compares names as written, so the wsdlsoap: and
    // wsdl: prefixes are part of what these lookups require.
    EXPECT_EQ(std::string(defs.select_node("//wsdlsoap:address").node().attribute("location").value()),
              "http://finance.example:8123/KxARVOWeb/services/DataQueryBS");
    // local-name() ignores the prefix, so an import element is found whichever prefix it has.
    EXPECT_FALSE(defs.select_node("//*[local-name()='import']")) << "no remote schema";
    EXPECT_EQ(std::string(defs.select_node("//wsdlsoap:binding").node().attribute("style").value()), "rpc");

    struct Expect {
        const char* message;
        std::vector<std::string> parts;  // name:type
    };
    // Each message is reduced to a list such as in0:xsd:string, in1:xsd:string and compared as a
    // whole, so a missing, extra or reordered part fails. updateDataResponse must exist but have
    // no parts.
    for (const Expect& e : std::vector<Expect>{
             {"getDataRequest", {"in0:xsd:string", "in1:xsd:string"}},
             {"getDataResponse", {"getDataReturn:xsd:string"}},
             {"updateDataRequest", {"in0:xsd:string", "in1:xsd:string", "in2:xsd:string", "in3:xsd:anyType"}},
             {"updateDataResponse", {}},
             {"getAutoProduceIDRequest",
              {"in0:xsd:string", "in1:xsd:string", "in2:xsd:string", "in3:xsd:int", "in4:xsd:int"}},
             {"getAutoProduceIDResponse", {"getAutoProduceIDReturn:xsd:int"}}}) {
        auto msg = defs.find_child_by_attribute("wsdl:message", "name", e.message);
        // Stops here when the message is absent, as an empty node would otherwise pass for a
        // message without parts, which is what updateDataResponse expects.
        ASSERT_TRUE(msg) << e.message;
        std::vector<std::string> parts;
        for (auto p : msg.children("wsdl:part"))
            parts.push_back(std::string(p.attribute("name").value()) + ":" + p.attribute("type").value());
        EXPECT_EQ(parts, e.parts) << e.message;
    }
    for (auto body : defs.select_nodes("//wsdlsoap:body")) {
        EXPECT_EQ(std::string(body.node().attribute("use").value()), "encoded");
        EXPECT_EQ(std::string(body.node().attribute("namespace").value()), "urn:DataQueryBS");
    }

    // The query is in capitals here and must work like ?wsdl. No Host header is set by hand, so
    // the location must equal the address the server really listens on.
    auto wf = cli.Get("/KxARVOWeb/services/KxWorkFlowBS?WSDL");
    ASSERT_TRUE(wf);
    EXPECT_NE(wf->body.find("name=\"getProcessidReturn\" type=\"xsd:string\""), std::string::npos);
    EXPECT_NE(wf->body.find("location=\"" + server_->ServiceUrl("KxWorkFlowBS") + "\""), std::string::npos);
}

// The module's own WSDL-driven client reaches every operation from the WSDL alone.
TEST_F(FrontTest, StandardClientCallsEveryOperation) {
    soap::SoapClient data;
    data.mssoapinit(server_->WsdlUrl("DataQueryBS"));
    auto packet = data.Call("getData", {std::string("MAIN"), std::string(kDbEditionSql)});
    Rows rows = ReadRows(packet.text);
    ASSERT_EQ(rows.rows.size(), 1u);
    EXPECT_EQ(rows.Text(0, "csz"), "ORACLE");

    // The two numbers are passed as std::int32_t to agree with the xsd:int parts in3 and in4 of
    // the WSDL. The reply must lie above the 10070000 that was passed in.
    int first = data.Call("getAutoProduceID", {std::string("DW01"), std::string("MAINMENU"),
                                               std::string("Func"), std::int32_t(10070000), std::int32_t(1)})
                    .ToInt32();
    EXPECT_GT(first, 10070000);

    // The value is Chinese text so that the round trip also proves the encoding: it goes out
    // inside the delta, is stored, and must come back as the same UTF-8 bytes.
    std::string delta = DeltaPacket(
        "<FIELD attrname=\"csmc\" fieldtype=\"string\" WIDTH=\"40\" />"
        "<FIELD attrname=\"csz\" fieldtype=\"string\" WIDTH=\"200\" />",
        "<ROW RowState=\"4\" csmc=\"CLIENT TEST\" csz=\"客户端\"/>");
    // The delta is wrapped in a Variant because in3 of updateData is declared xsd:anyType, unlike
    // the three string arguments before it.
    data.Call("updateData",
              {std::string("DW01"), std::string("xtcs"), std::string("csmc"), soap::Variant{delta}});
    // Read back from DW01, the source the delta was sent to. The row stays in the shared server
    // until the suite ends.
    Rows after = ReadRows(data.Call("getData", {std::string("DW01"),
                                                std::string("select csz from xtcs where csmc='CLIENT TEST'")})
                              .text);
    ASSERT_EQ(after.rows.size(), 1u);
    EXPECT_EQ(after.Text(0, "csz"), "客户端");

    soap::SoapClient flow;
    flow.mssoapinit(server_->WsdlUrl("KxWorkFlowBS"));
    EXPECT_EQ(flow.Call("getProcessid", {std::string("DW01"), std::string("11")}).text, "PROC-0011");

    // Call reports a fault by throwing SoapError, so FAIL is reached only when the delete was
    // accepted. The kind is checked too, to tell a server fault from other client errors.
    try {
        data.Call("getData", {std::string("MAIN"), std::string("delete from xtcs")});
        FAIL() << "a write in getData must fault";
    } catch (const soap::SoapError& e) {
        EXPECT_EQ(e.kind(), soap::SoapError::Kind::Fault);
        EXPECT_NE(std::string(e.what()).find("read-only"), std::string::npos) << e.what();
    }
}

// Clients differ in how they write the same call; all of these are one getData.
TEST_F(FrontTest, AcceptsArgumentsWithOrWithoutTypesQualifiedOrNot) {
    // Declares xsi and xsd up front, so that the cases below can use xsi:type without declaring
    // the prefixes themselves.
    const std::string env =
        "<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\" "
        "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
        "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\"><soapenv:Body>";
    const std::string end = "</soapenv:Body></soapenv:Envelope>";
    // The parser has to turn &apos; back into a quote before the text reaches the database, or the
    // condition would not be valid SQL.
    const std::string sql = "select * from xtcs where upper(csmc)=&apos;DB EDITION&apos;";
    // The unqualified case sends in1 before in0, so arguments must be matched by name and not by
    // position. In the multiRef case the operation holds only references: #id0 leads to the
    // sibling element with id0, which holds MAIN, and id1 has no type at all.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"typed, prefixed", env +
                                "<m:getData xmlns:m=\"urn:DataQueryBS\"><in0 "
                                "xsi:type=\"xsd:string\">MAIN</in0><in1 xsi:type=\"xsd:string\">" +
                                sql + "</in1></m:getData>" + end},
        {"untyped, default namespace",
         env + "<getData xmlns=\"urn:DataQueryBS\"><in0>MAIN</in0><in1>" + sql + "</in1></getData>" + end},
        {"unqualified operation", env + "<getData><in1>" + sql + "</in1><in0>MAIN</in0></getData>" + end},
        {"multiRef arguments",
         env +
             "<m:getData xmlns:m=\"urn:DataQueryBS\"><in0 href=\"#id0\"/><in1 href=\"#id1\"/></m:getData>"
             "<multiRef id=\"id0\" xsi:type=\"xsd:string\">MAIN</multiRef><multiRef id=\"id1\">" +
             sql + "</multiRef>" + end},
        {"GBK-declared envelope", ""},
    };
    for (const auto& [name, body] : cases) {
        // An empty body marks the GBK case, whose request is built here because the whole text,
        // declaration included, must be converted to bytes.
        std::string request = body;
        if (request.empty()) {
            // The search value is Chinese, so one row comes back only if the server decodes the
            // bytes by the declared encoding; read as UTF-8 they would not match.
            request =
                korvane::text::Utf8ToGbk("<?xml version=\"1.0\" encoding=\"gb2312\"?>" + env +
                                         "<m:getData xmlns:m=\"urn:DataQueryBS\"><in0>MAIN</in0><in1>select "
                                         "csms from xtcs where csms='数据库版本'</in1></m:getData>" +
                                         end);
        }
        SoapReply r = Post(*server_, "DataQueryBS", request);
        // A fault has no result to unpack, so the test stops before ReadRows and names the case.
        ASSERT_EQ(r.status, 200) << name << ": " << r.body;
        Rows rows = ReadRows(r.result);
        ASSERT_EQ(rows.rows.size(), 1u) << name;
    }
}

TEST_F(FrontTest, EveryBadRequestIsAFaultThatSaysWhy) {
    // Leaves out xsi and xsd, since the bodies built on it carry no types.
    const std::string env =
        "<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\"><soapenv:Body>";
    const std::string end = "</soapenv:Body></soapenv:Envelope>";
    struct Case {
        const char* service;
        std::string body;
        // A part of the expected fault text, not the whole; it also labels the case when a check
        // fails.
        const char* says;
    };
    // Envelope builds well-formed calls, while bodies that must be broken or unusual are written
    // out. Of the two integer cases, 12x has a trailing letter and 4294967296 is 2^32, so it needs
    // 33 bits. The KxWorkFlowBS case uses an operation that exists on DataQueryBS, which shows
    // that operations are looked up per service.
    const std::vector<Case> cases = {
        {"NoSuchBS", Envelope("NoSuchBS", "getData", {}), "unknown service 'NoSuchBS'"},
        {"DataQueryBS", Envelope("DataQueryBS", "dropAll", {}), "has no operation dropAll"},
        {"KxWorkFlowBS",
         Envelope("KxWorkFlowBS", "getData", {{"xsd:string", "MAIN"}, {"xsd:string", "select 1"}}),
         "KxWorkFlowBS has no operation getData"},
        {"DataQueryBS",
         "<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\"><soapenv:Body>",
         "not well-formed"},
        {"DataQueryBS", "", "empty body"},
        {"DataQueryBS", "<getData><in0>MAIN</in0></getData>", "not a SOAP envelope"},
        {"DataQueryBS",
         "<e:Envelope xmlns:e=\"http://www.w3.org/2003/05/soap-envelope\"><e:Body/></e:Envelope>",
         "SOAP 1.2"},
        {"DataQueryBS", env + end, "holds no operation"},
        {"DataQueryBS",
         env + "<m:getData xmlns:m=\"urn:Other\"><in0>MAIN</in0><in1>select 1</in1></m:getData>" + end,
         "expects urn:DataQueryBS"},
        {"DataQueryBS", Envelope("DataQueryBS", "getData", {{"xsd:string", "MAIN"}}),
         "argument in1 is missing"},
        {"DataQueryBS",
         Envelope("DataQueryBS", "getAutoProduceID",
                  {{"xsd:string", "MAIN"},
                   {"xsd:string", "K"},
                   {"xsd:string", "F"},
                   {"xsd:int", "12x"},
                   {"xsd:int", "1"}}),
         "in3 must be a 32-bit integer"},
        {"DataQueryBS",
         Envelope("DataQueryBS", "getAutoProduceID",
                  {{"xsd:string", "MAIN"},
                   {"xsd:string", "K"},
                   {"xsd:string", "F"},
                   {"xsd:int", "1"},
                   {"xsd:int", "4294967296"}}),
         "in4 must be a 32-bit integer"},
        {"DataQueryBS",
         "<!DOCTYPE x [<!ENTITY e SYSTEM \"file:///etc/passwd\">]>" + env +
             "<getData><in0>MAIN</in0><in1>&e;</in1></getData>" + end,
         "SQL error"},
    };
    // The checks in this loop are EXPECT, so one wrong case does not hide the ones after it.
    for (const auto& c : cases) {
        SoapReply r = Post(*server_, c.service, c.body);
        EXPECT_EQ(r.status, 500) << c.says;
        EXPECT_TRUE(r.fault) << c.says << ": " << r.body;
        EXPECT_NE(r.faultString.find(c.says), std::string::npos)
            << "expected '" << c.says << "' in: " << r.faultString;
        // Text from the file named in the DOCTYPE case would normally contain root:, so finding it
        // in a fault would mean that &e; had been replaced by the file's content.
        EXPECT_EQ(r.faultString.find("root:"), std::string::npos) << "an external entity was loaded";
    }
    httplib::Client cli(server_->Host(), server_->Port());
    // A WSDL request takes a different path from a posted call, so the unknown service is checked
    // there as well.
    auto wsdl = cli.Get("/KxARVOWeb/services/NoSuchBS?wsdl");
    ASSERT_TRUE(wsdl);
    EXPECT_EQ(wsdl->status, 500);
    EXPECT_NE(wsdl->body.find("unknown service"), std::string::npos);
    // Still serving.
    EXPECT_EQ(GetData(*server_, "MAIN", kDbEditionSql).status, 200);
}

TEST(FrontLimits, RequestsAndPacketsOverTheSizeLimitAreFaults) {
    AppServerProcess server({"--max-request-bytes", "20000"});
    // The literal alone is 30000 characters, so the request passes 20000 bytes whatever the
    // envelope adds.
    SoapReply big = GetData(server, "MAIN", "select '" + std::string(30000, 'x') + "'");
    EXPECT_EQ(big.status, 500);
    EXPECT_NE(big.faultString.find("larger than the limit of 20000 bytes"), std::string::npos) << big.body;

    // A small packed delta that unpacks to far more than the limit.
    std::string bomb = appserver::Base64Encode(appserver::ZlibCompress(std::string(5u << 20, ' '), 9));
    // 5u << 20 is 5242880 spaces, which compress to a few kilobytes. The packet has to stay below
    // 20000 bytes, or the request check would refuse it first and the unpacking check would not be
    // reached.
    ASSERT_LT(bomb.size(), 20000u);
    SoapReply r = UpdateData(server, "MAIN", "xtcs", "csmc", bomb);
    EXPECT_EQ(r.status, 500);
    EXPECT_NE(r.faultString.find("unpacks to more than 20000 bytes"), std::string::npos) << r.body;

    // Run after both refusals, to show that they ended only their own requests.
    EXPECT_EQ(GetData(server, "MAIN", kDbEditionSql).status, 200);
    // Comes last because nothing can be asked of the server afterwards. Stop returns -1 when the
    // process is ended by a signal, so 0 means that it handled SIGTERM and exited by itself. The
    // destructor's second Stop then finds no process and returns.
    EXPECT_EQ(server.Stop(), 0) << "SIGTERM stops the server cleanly";
}

}  // namespace
}  // namespace korvane::testing
