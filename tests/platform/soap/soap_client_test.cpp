// The SOAP client against a small in-process HTTP server that publishes the same operations
// in the three styles, plus the failure answers a real server can give.

#include "platform/soap/soap_client.h"

#include <curl/curl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <pugixml.hpp>
#include <set>
#include <thread>

#include "../../appserver/loopback_http.h"
#include "../../appserver/server_fixture.h"

using korvane::soap::Argument;
using korvane::soap::SoapClient;
using korvane::soap::SoapError;
using korvane::soap::Variant;
using korvane::testing::ClosedPort;
using korvane::testing::LoopbackHttpServer;
using ::testing::HasSubstr;

namespace {

// CallsEachStyleWithPartsInWsdlOrder compares this with the namespace the client declares on the
// wrapper. The WSDL templates and the replies in Handle spell the same URN out again, so a change
// here has to be made there too.
constexpr const char* kNs = "urn:korvane-test";

// One WSDL describing echo(text, number) -> text, count() -> int, store(text) -> nothing,
// fail() -> fault, in the given style. Prefixes differ between styles on purpose.
std::string MakeWsdl(const std::string& style, int port) {
    // The path ends in "/svc/" plus the style, which is the route that gets the POST. Several
    // handlers in SoapServer search the rpcenc text for "/svc/rpcenc" to redirect it, so the two
    // spellings must agree.
    const std::string address = "http://127.0.0.1:" + std::to_string(port) + "/svc/" + style;
    if (style == "doclit") {
        // The service lists a SOAP 1.2 port first, with an address on port 1 that serves nothing
        // here. A client that simply took the first port would report that address and fail the
        // Endpoint() check. The argument of count is declared through a named type, Empty, while
        // the other elements carry their type inline, so both ways of writing a schema are read.
        return R"(<?xml version="1.0" encoding="UTF-8"?>
<definitions xmlns="http://schemas.xmlsoap.org/wsdl/" xmlns:s="http://schemas.xmlsoap.org/wsdl/soap/"
  xmlns:xs="http://www.w3.org/2001/XMLSchema" xmlns:t="urn:korvane-test" targetNamespace="urn:korvane-test">
 <types><xs:schema targetNamespace="urn:korvane-test" elementFormDefault="qualified">
  <xs:element name="echo"><xs:complexType><xs:sequence>
    <xs:element name="text" type="xs:string"/><xs:element name="number" type="xs:int"/>
  </xs:sequence></xs:complexType></xs:element>
  <xs:element name="echoResponse"><xs:complexType><xs:sequence>
    <xs:element name="echoResult" type="xs:string"/></xs:sequence></xs:complexType></xs:element>
  <xs:element name="count" type="t:Empty"/>
  <xs:complexType name="Empty"><xs:sequence/></xs:complexType>
  <xs:element name="store"><xs:complexType><xs:sequence>
    <xs:element name="packet" type="xs:anyType"/></xs:sequence></xs:complexType></xs:element>
  <xs:element name="fail"><xs:complexType><xs:sequence/></xs:complexType></xs:element>
 </xs:schema></types>
 <message name="echoIn"><part name="parameters" element="t:echo"/></message>
 <message name="echoOut"><part name="parameters" element="t:echoResponse"/></message>
 <message name="countIn"><part name="parameters" element="t:count"/></message>
 <message name="storeIn"><part name="parameters" element="t:store"/></message>
 <message name="failIn"><part name="parameters" element="t:fail"/></message>
 <portType name="P">
  <operation name="echo"><input message="t:echoIn"/><output message="t:echoOut"/></operation>
  <operation name="count"><input message="t:countIn"/></operation>
  <operation name="store"><input message="t:storeIn"/></operation>
  <operation name="fail"><input message="t:failIn"/></operation>
 </portType>
 <binding name="B" type="t:P"><s:binding style="document" transport="http://schemas.xmlsoap.org/soap/http"/>
  <operation name="echo"><s:operation soapAction="urn:echo"/><input><s:body use="literal"/></input></operation>
  <operation name="count"><s:operation soapAction="urn:count"/><input><s:body use="literal"/></input></operation>
  <operation name="store"><s:operation soapAction=""/><input><s:body use="literal"/></input></operation>
  <operation name="fail"><s:operation soapAction=""/><input><s:body use="literal"/></input></operation>
 </binding>
 <service name="S"><port name="p12" binding="t:B12"><soap12:address xmlns:soap12="http://schemas.xmlsoap.org/wsdl/soap12/" location="http://127.0.0.1:1/wrong"/></port>
  <port name="p" binding="t:B"><s:address location=")" +
               address + R"("/></port></service>
</definitions>)";
    }
    const std::string use = style == "rpcenc" ? "encoded" : "literal";
    // The leading space lets the attribute follow the closing quote of use="..." directly. In the
    // literal style the string is empty and the element simply goes on to its namespace attribute.
    const std::string enc =
        style == "rpcenc" ? R"( encodingStyle="http://schemas.xmlsoap.org/soap/encoding/")" : "";
    // Yields the soapAction element and the complete wsdl:input of one operation. The surrounding
    // wsdl:operation tags stay in the template below, so each call must sit between an opening and
    // a closing tag.
    auto body = [&](const char* action) {
        return std::string(R"(<wsdlsoap:operation soapAction=")") + action +
               R"("/><wsdl:input><wsdlsoap:body use=")" + use + "\"" + enc +
               R"( namespace="urn:korvane-test"/></wsdl:input>)";
    };
    // The echo message declares in1 before in0, and parameterOrder="in0 in1" turns them round
    // again. A client that followed the message alone would send the number first, and the echo
    // test, which expects in0 in front, would fail.
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<wsdl:definitions targetNamespace="urn:korvane-test" xmlns:impl="urn:korvane-test"
  xmlns:wsdl="http://schemas.xmlsoap.org/wsdl/" xmlns:wsdlsoap="http://schemas.xmlsoap.org/wsdl/soap/"
  xmlns:xsd="http://www.w3.org/2001/XMLSchema">
 <wsdl:message name="echoRequest"><wsdl:part name="in1" type="xsd:int"/><wsdl:part name="in0" type="xsd:string"/></wsdl:message>
 <wsdl:message name="countRequest"/>
 <wsdl:message name="storeRequest"><wsdl:part name="in0" type="xsd:anyType"/></wsdl:message>
 <wsdl:message name="failRequest"/>
 <wsdl:portType name="P">
  <wsdl:operation name="echo" parameterOrder="in0 in1"><wsdl:input message="impl:echoRequest"/></wsdl:operation>
  <wsdl:operation name="count"><wsdl:input message="impl:countRequest"/></wsdl:operation>
  <wsdl:operation name="store"><wsdl:input message="impl:storeRequest"/></wsdl:operation>
  <wsdl:operation name="fail"><wsdl:input message="impl:failRequest"/></wsdl:operation>
 </wsdl:portType>
 <wsdl:binding name="B" type="impl:P"><wsdlsoap:binding style="rpc" transport="http://schemas.xmlsoap.org/soap/http"/>
  <wsdl:operation name="echo">)" +
           body("urn:echo") + R"(</wsdl:operation>
  <wsdl:operation name="count">)" +
           body("urn:count") + R"(</wsdl:operation>
  <wsdl:operation name="store">)" +
           body("") + R"(</wsdl:operation>
  <wsdl:operation name="fail">)" +
           body("") + R"(</wsdl:operation>
 </wsdl:binding>
 <wsdl:service name="S"><wsdl:port binding="impl:B" name="p"><wsdlsoap:address location=")" +
           address + R"("/></wsdl:port></wsdl:service>
</wsdl:definitions>)";
}

// Wraps the text unchanged, so inner must already be escaped XML. The soapenv, xsi and xsd
// prefixes are declared here; the Fault and the xsi:type attributes in the replies of Handle
// depend on them.
std::string Envelope(const std::string& inner) {
    return R"(<?xml version="1.0" encoding="utf-8"?><soapenv:Envelope xmlns:soapenv="http://schemas.xmlsoap.org/soap/envelope/" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" xmlns:xsd="http://www.w3.org/2001/XMLSchema"><soapenv:Body>)" +
           inner + "</soapenv:Body></soapenv:Envelope>";
}

// Escapes text for element content, not for attributes, since quotes pass through. The carriage
// return needs its character reference because an XML parser turns a literal CR LF into a single
// LF, and the echoed string would then come back one character short.
std::string XmlText(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '&')
            out += "&amp;";
        else if (c == '<')
            out += "&lt;";
        else if (c == '\r')
            out += "&#13;";
        else
            out += c;
    }
    return out;
}

// A service in the three styles. Each request is checked the way a strict server would:
// the wrapper's namespace, the part names in order, xsi:type where the style asks for it.
class SoapServer {
public:
    // Registers every route first and starts the server last. The handlers ask for Port() when a
    // request arrives, not while they are being registered, because Start() has not run at that
    // point.
    SoapServer() {
        for (std::string style : {"rpcenc", "rpclit", "doclit"}) {
            // The style is captured by value: the loop variable is gone long before the handler
            // runs.
            server_.Get("/wsdl/" + style, [this, style](const httplib::Request&, httplib::Response& res) {
                res.set_content(MakeWsdl(style, server_.Port()), "text/xml");
            });
            server_.Post("/svc/" + style, [this, style](const httplib::Request& req, httplib::Response& res) {
                Handle(style, req, res);
            });
        }
        // Answers with status 200, so the error expected for this page has to come from its
        // content and not from the HTTP status.
        server_.Get("/wsdl/notwsdl", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("<html><body>hello</body></html>", "text/html");
        });
        server_.Get("/wsdl/html", [this](const httplib::Request&, httplib::Response& res) {
            std::string w = MakeWsdl("rpcenc", server_.Port());
            res.set_content(w.replace(w.find("/svc/rpcenc"), 11, "/html"), "text/xml");
        });
        server_.Post("/html", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("<html><body>Welcome</body></html>", "text/html");
        });
        // No POST route exists for /gone, so the WSDL loads and the call itself then gets the 404.
        server_.Get("/wsdl/gone", [this](const httplib::Request&, httplib::Response& res) {
            std::string w = MakeWsdl("rpcenc", server_.Port());
            res.set_content(w.replace(w.find("/svc/rpcenc"), 11, "/gone"), "text/xml");
        });
        server_.Get("/wsdl/slow", [this](const httplib::Request&, httplib::Response& res) {
            std::string w = MakeWsdl("rpcenc", server_.Port());
            res.set_content(w.replace(w.find("/svc/rpcenc"), 11, "/slow"), "text/xml");
        });
        server_.Post("/slow", [](const httplib::Request&, httplib::Response& res) {
            // 1.5 seconds lies between the two time-outs used with this route: far above the 200
            // ms of the time-out case, and far below the long one in
            // ConnectorPropertiesHoldMilliseconds, where the answer must arrive.
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            res.set_content(Envelope(""), "text/xml");
        });
        // Answers that begin and then stall, or that are large, declared or sent in chunks.
        for (std::string name : {"stall", "big", "bigchunked"}) {
            server_.Get("/wsdl/" + name, [this, name](const httplib::Request&, httplib::Response& res) {
                std::string w = MakeWsdl("rpcenc", server_.Port());
                res.set_content(w.replace(w.find("/svc/rpcenc"), 11, "/" + name), "text/xml");
            });
        }
        server_.Post("/stall", [](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider("text/xml", [](size_t offset, httplib::DataSink& sink) {
                if (offset == 0) {
                    // 17 is the exact length of "<soapenv:Envelope". These bytes let the answer
                    // begin, so that the silence after them is a stall in the middle of a transfer
                    // and not a slow first byte.
                    sink.write("<soapenv:Envelope", 17);
                    return true;
                }
                // The provider is called again with offset 17 and keeps quiet for 3.5 seconds,
                // well past the 1 second stall time-out that the test sets.
                std::this_thread::sleep_for(std::chrono::milliseconds(3500));
                sink.done();
                return true;
            });
        });
        server_.Post("/big", [](const httplib::Request&, httplib::Response& res) {
            // 2u << 20 is 2097152 blanks, about twenty times the 100000 byte limit of the test.
            // The envelope around them is valid SOAP, so size is the one thing to object to.
            res.set_content(Envelope(std::string(2u << 20, ' ')), "text/xml");
        });
        server_.Post("/bigchunked", [](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider("text/xml", [](size_t offset, httplib::DataSink& sink) {
                // Blocks of 65536 bytes go out until offset reaches 2097152, which takes 32 of
                // them. No total length is announced, so the client has to count what arrives; the
                // second block brings the sum to 131072 and passes the limit of 100000.
                if (offset >= (2u << 20)) {
                    sink.done();
                    return true;
                }
                std::string block(64u << 10, ' ');
                sink.write(block.data(), block.size());
                return true;
            });
        });
        server_.Start();
    }
    std::string Wsdl(const std::string& name) const { return server_.BaseUrl() + "/wsdl/" + name; }
    int port() const { return server_.Port(); }
    std::string LastRequest() {
        // The handlers write this state on the server's threads while the test reads it on its
        // own, so the lock is held until the copy is made.
        std::lock_guard<std::mutex> lock(mutex_);
        return lastRequest_;
    }
    std::string LastSoapAction() {
        std::lock_guard<std::mutex> lock(mutex_);
        return lastAction_;
    }
    std::set<int> ClientPorts() {
        std::lock_guard<std::mutex> lock(mutex_);
        return clientPorts_;
    }

private:
    // Plays the service for one request: it records what arrived, takes the operation from the
    // name of the wrapper element and answers in the form of the given style. The SOAPAction
    // header is recorded for the tests but does not choose the operation, so a request sent
    // without it is still answered.
    void Handle(const std::string& style, const httplib::Request& req, httplib::Response& res) {
        {
            // Recording happens before the reply is set, so once a call has returned,
            // LastRequest() and LastSoapAction() describe that call. The block ends the lock
            // before the reply is built.
            std::lock_guard<std::mutex> lock(mutex_);
            lastRequest_ = req.body;
            lastAction_ = req.get_header_value("SOAPAction");
            // The client's port stands for its connection: requests on a kept-alive connection
            // repeat the same port and leave the set unchanged, while a new connection normally
            // adds one. WSDL downloads do not pass through here and are not counted.
            clientPorts_.insert(req.remote_port);
        }
        pugi::xml_document doc;
        doc.load_string(req.body.c_str());
        // Steps from Envelope to Body to the wrapper by position, so a Header in front of the Body
        // would be taken for it. If a level is absent, pugixml returns an empty node, op becomes
        // "" and the request ends in the fault branch.
        auto wrapper = doc.document_element().first_child().first_child();
        std::string op = wrapper.name();
        // Drops the prefix: "ns1:echo" has its colon at 3 and leaves "echo". Without a colon find
        // returns npos, and npos + 1 wraps to 0, which keeps the whole name.
        op = op.substr(op.find(':') + 1);
        std::string reply;
        const bool rpc = style != "doclit";
        // The style decides how the result element is qualified. With a prefix on the rpc wrapper,
        // echoReturn stays in no namespace; the default namespace of the document style also
        // covers echoResult, as elementFormDefault="qualified" demands.
        const char* respNs = rpc ? R"( xmlns:ns="urn:korvane-test")" : R"( xmlns="urn:korvane-test")";
        const std::string respName = rpc ? "ns:" + op + "Response" : op + "Response";
        if (op == "echo") {
            std::string joined;
            // Lists the children in the order received, names included, so that one string shows
            // order, naming and content. Arguments "x" and -7 sent in the rpc styles give
            // "in0=x;in1=-7;".
            for (auto c : wrapper.children()) joined += std::string(c.name()) + "=" + c.text().get() + ";";
            std::string ret =
                rpc ? R"(<echoReturn xsi:type="xsd:string">)" + XmlText(joined) + "</echoReturn>"
                    : "<echoResult>" + XmlText(joined) + "</echoResult>";
            reply = "<" + respName + respNs + ">" + ret + "</" + respName + ">";
        } else if (op == "count") {
            reply = "<" + respName + respNs + R"(><countReturn xsi:type="xsd:int">42</countReturn></)" +
                    respName + ">";
        } else if (op == "store") {
            // An empty wrapper without a result element; the test expects the client to report
            // this as present == false.
            reply = "<" + respName + respNs + "/>";
        } else {
            // Serves fail and also any operation not handled above. SOAP 1.1 sends faults over
            // HTTP with status 500, so the client must look into the body of such an answer before
            // it settles for an HTTP error.
            res.status = 500;
            reply =
                R"(<soapenv:Fault><faultcode>soapenv:Server</faultcode><faultstring>表 XTMENU 没有这一行</faultstring></soapenv:Fault>)";
        }
        res.set_content(Envelope(reply), "text/xml; charset=utf-8");
    }

    // Guards lastRequest_, lastAction_ and clientPorts_.
    std::mutex mutex_;
    std::string lastRequest_, lastAction_;
    std::set<int> clientPorts_;
    // Declared last, so it is built after the mutex and the recorded state, and destroyed before
    // them. Its handlers use those members and must not outlive them.
    LoopbackHttpServer server_;
};

class SoapClientTest : public ::testing::Test {
protected:
    // One server serves the whole suite, so the ports it has recorded pile up from test to test.
    // Tests that look at connections therefore compare the set before and after their own calls
    // instead of expecting a fixed size.
    static void SetUpTestSuite() { server_ = new SoapServer; }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    static SoapServer* server_;
};
SoapServer* SoapClientTest::server_ = nullptr;

// Returns the kind of the SoapError that f throws and, if asked, its text. When f throws nothing
// the test is already marked as failed, and the Usage returned then merely satisfies the return
// type. Exceptions of another type pass through to the test framework.
SoapError::Kind KindOf(const std::function<void()>& f, std::string* message = nullptr) {
    try {
        f();
    } catch (const SoapError& e) {
        if (message) *message = e.what();
        return e.kind();
    }
    ADD_FAILURE() << "no SoapError";
    return SoapError::Kind::Usage;
}

TEST_F(SoapClientTest, CallsEachStyleWithPartsInWsdlOrder) {
    // Holds what XML tends to damage: markup characters, a CR LF pair, both quotes, a tab and
    // characters outside ASCII.
    const std::string tricky = "a<b & c>\r\n'\"\t 菜单";
    struct Case {
        const char* style;
        const char* textName;  // the parts' element names as the server saw them
        const char* numberName;
        const char* xsiTypeText;  // xsi:type on the text argument, "" for none
    };
    // rpc parts are unqualified; the wrapped document style qualifies them (elementFormDefault).
    const Case cases[] = {
        {"rpcenc", "in0", "in1", "xsd:string"},
        {"rpclit", "in0", "in1", ""},
        {"doclit", "ns1:text", "ns1:number", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.style);
        SoapClient client;
        client.mssoapinit(server_->Wsdl(c.style));
        // For doclit this also proves that the SOAP 1.2 port listed first in the WSDL was passed
        // over.
        EXPECT_EQ(client.Endpoint(),
                  "http://127.0.0.1:" + std::to_string(server_->port()) + "/svc/" + c.style);

        auto r = client.Call("echo", {Argument(tricky), Argument(std::int32_t{-7})});
        // The server joins "name=text;" of each child: order and exact text survive the trip.
        EXPECT_EQ(r.text, std::string(c.textName) + "=" + tricky + ";" + c.numberName + "=-7;");
        EXPECT_TRUE(r.present);
        // The quotes belong to the header value itself, as SOAP 1.1 writes the action as a quoted
        // string.
        EXPECT_EQ(server_->LastSoapAction(), "\"urn:echo\"");

        pugi::xml_document req;
        ASSERT_TRUE(req.load_string(server_->LastRequest().c_str()));
        auto wrapper = req.document_element().first_child().first_child();
        // The client may choose any prefix for the wrapper. It is read from the element's name,
        // and the xmlns declaration looked up with it must carry the service's namespace.
        std::string prefix = std::string(wrapper.name()).substr(0, std::string(wrapper.name()).find(':'));
        EXPECT_STREQ(wrapper.attribute(("xmlns:" + prefix).c_str()).value(), kNs);
        // pugixml gives "" for a missing attribute, so the "" in the table stands for no xsi:type
        // at all.
        EXPECT_STREQ(wrapper.first_child().attribute("xsi:type").value(), c.xsiTypeText);
        // Both sides are booleans: the attribute must be filled for rpcenc and empty or absent for
        // the other two.
        EXPECT_EQ(std::string(wrapper.attribute("soapenv:encodingStyle").value()).empty(),
                  std::string(c.style) != "rpcenc");

        EXPECT_EQ(client.Call("count", {}).ToInt32(), 42);
        auto stored = client.Call("store", {Argument(Variant{"eJzz"})});
        EXPECT_FALSE(stored.present);
        // A variant travels typed, also in the literal styles (its part is xsd:anyType).
        EXPECT_THAT(server_->LastRequest(), HasSubstr(R"(xsi:type="xsd:string">eJzz<)"));
    }
}

TEST_F(SoapClientTest, FaultBecomesErrorWithFaultstring) {
    for (const char* style : {"rpcenc", "doclit"}) {
        SoapClient client;
        client.mssoapinit(server_->Wsdl(style));
        std::string message;
        // The fault arrives with status 500, so Kind::Fault here also shows that the body took
        // precedence over the HTTP status.
        EXPECT_EQ(KindOf([&] { client.Call("fail", {}); }, &message), SoapError::Kind::Fault);
        EXPECT_EQ(message, "表 XTMENU 没有这一行");
    }
}

TEST_F(SoapClientTest, KeepsOneConnectionAcrossCalls) {
    SoapClient client;
    client.mssoapinit(server_->Wsdl("rpcenc"));
    // Taken after the WSDL download, which leaves no port in the set. The three calls together may
    // then add exactly one.
    auto before = server_->ClientPorts();
    // Three calls: the test server closes a connection after five requests (the WSDL GET is one).
    for (int i = 0; i < 3; ++i) client.Call("count", {});
    auto after = server_->ClientPorts();
    EXPECT_EQ(after.size(), before.size() + 1) << "each call opened its own connection";
}

TEST_F(SoapClientTest, SharesItsConnectionWithAnotherHandle) {
    CURLSH* share = curl_share_init();
    // Shares the connection cache between handles. No lock callbacks are set, which libcurl
    // permits only while the handles on the share stay in one thread, as they do here.
    ASSERT_EQ(curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT), CURLSHE_OK);
    CURL* bare = curl_easy_init();
    std::string body;
    {
        SoapClient client;
        // Set before mssoapinit, so that the share is in place from the client's first request on.
        client.SetConnectionShare(share);
        client.mssoapinit(server_->Wsdl("rpcenc"));
        client.Call("count", {});
        // Already holds the port of the client's first call. The later comparison asks for an
        // identical set, so neither the bare handle nor the client's second call may have
        // connected anew.
        auto before = server_->ClientPorts();
        // The same request again from a plain handle on the share, then the client once more:
        // four requests, under the five after which the test server closes a connection.
        const std::string request = server_->LastRequest();
        curl_easy_setopt(bare, CURLOPT_SHARE, share);
        curl_easy_setopt(bare, CURLOPT_URL, client.Endpoint().c_str());
        // libcurl keeps the pointer and does not copy the data, so request has to live until
        // curl_easy_perform has returned.
        curl_easy_setopt(bare, CURLOPT_POSTFIELDS, request.c_str());
        curl_easy_setopt(
            bare, CURLOPT_WRITEFUNCTION, +[](char* p, size_t s, size_t n, void* user) {
                // Returning fewer bytes than were offered would make libcurl abort the transfer.
                // The plus sign in front of the lambda turns it into a plain function pointer,
                // which a variadic function such as curl_easy_setopt needs.
                static_cast<std::string*>(user)->append(p, s * n);
                return s * n;
            });
        curl_easy_setopt(bare, CURLOPT_WRITEDATA, &body);
        ASSERT_EQ(curl_easy_perform(bare), CURLE_OK);
        EXPECT_EQ(client.Call("count", {}).ToInt32(), 42);
        EXPECT_EQ(server_->ClientPorts(), before) << "a handle on the share opened a connection of its own";
        // Detaches the client before the share is cleaned up. curl_share_cleanup refuses while a
        // handle is still attached, so the bare handle is closed first as well, and the final
        // check would expose any handle left behind.
        client.SetConnectionShare(nullptr);
    }
    EXPECT_THAT(body, HasSubstr(">42</countReturn>"));
    curl_easy_cleanup(bare);
    EXPECT_EQ(curl_share_cleanup(share), CURLSHE_OK) << "a handle still holds the share";
}

TEST_F(SoapClientTest, EachFailureSaysWhatHappened) {
    struct Case {
        const char* name;
        std::function<void(SoapClient&)> run;
        SoapError::Kind kind;
        const char* says;
    };
    // The lambdas below capture by reference, so this string must outlive the table; it does, as
    // both are locals of the same test.
    const std::string refused = "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/x?wsdl";
    const Case cases[] = {
        {"refused", [&](SoapClient& c) { c.mssoapinit(refused); }, SoapError::Kind::Connect,
         "connection refused"},
        {"no protocol", [&](SoapClient& c) { c.mssoapinit("127.0.0.1:9080/x?wsdl"); },
         SoapError::Kind::Connect, "names no protocol"},
        {"wsdl 404", [&](SoapClient& c) { c.mssoapinit(server_->Wsdl("none")); }, SoapError::Kind::Http,
         "HTTP 404"},
        {"not a wsdl", [&](SoapClient& c) { c.mssoapinit(server_->Wsdl("notwsdl")); }, SoapError::Kind::Wsdl,
         "not a WSDL"},
        {"html answer",
         [&](SoapClient& c) {
             c.mssoapinit(server_->Wsdl("html"));
             c.Call("count", {});
         },
         SoapError::Kind::NotSoap, "is not SOAP"},
        {"endpoint 404",
         [&](SoapClient& c) {
             c.mssoapinit(server_->Wsdl("gone"));
             c.Call("count", {});
         },
         SoapError::Kind::Http, "HTTP 404 Not Found"},
        {"time-out",
         [&](SoapClient& c) {
             c.mssoapinit(server_->Wsdl("slow"));
             // Set after mssoapinit, so the 200 ms apply to the call and the WSDL is fetched under
             // the default.
             c.SetConnectorProperty("Timeout", 200);
             c.Call("count", {});
         },
         SoapError::Kind::Timeout, "time-out"},
        {"unknown operation",
         [&](SoapClient& c) {
             c.mssoapinit(server_->Wsdl("rpcenc"));
             c.Call("getData", {Argument("MAIN"), Argument("select 1")});
         },
         SoapError::Kind::Usage, "no operation getData"},
        {"argument count",
         [&](SoapClient& c) {
             c.mssoapinit(server_->Wsdl("rpcenc"));
             c.Call("echo", {Argument("x")});
         },
         SoapError::Kind::Usage, "takes 2 arguments, not 1"},
        {"control character",
         [&](SoapClient& c) {
             c.mssoapinit(server_->Wsdl("rpcenc"));
             // XML 1.0 has no way to write U+0001, not even as a character reference, so the value
             // cannot be sent. The expected message counts arguments from 1 and thus means the
             // first.
             c.Call("echo", {Argument(std::string("a\x01")), Argument(1)});
         },
         SoapError::Kind::Usage, "argument 1"},
        {"unknown property", [&](SoapClient& c) { c.SetConnectorProperty("Proxy", 1); },
         SoapError::Kind::Usage, "Proxy"},
        {"stalled answer",
         [&](SoapClient& c) {
             c.mssoapinit(server_->Wsdl("stall"));
             c.SetStallTimeout(std::chrono::seconds(1));
             c.Call("count", {});
         },
         SoapError::Kind::Timeout, "stalled: nothing arrived for 1 seconds"},
        {"answer over the limit",
         [&](SoapClient& c) {
             c.mssoapinit(server_->Wsdl("big"));
             c.SetResponseLimit(100000);
             c.Call("count", {});
         },
         SoapError::Kind::Transport, "larger than the limit of 100000 bytes"},
        {"chunked answer over the limit",
         [&](SoapClient& c) {
             c.mssoapinit(server_->Wsdl("bigchunked"));
             c.SetResponseLimit(100000);
             c.Call("count", {});
         },
         SoapError::Kind::Transport, "larger than the limit of 100000 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new client for each case keeps a time-out or limit set by one from reaching the next.
        SoapClient client;
        std::string message;
        EXPECT_EQ(KindOf([&] { c.run(client); }, &message), c.kind) << message;
        // Checked as well as the kind, because several cases share one: both time-outs are
        // Kind::Timeout, and the text alone tells them apart.
        EXPECT_THAT(message, HasSubstr(c.says));
    }
}

TEST_F(SoapClientTest, ConnectorPropertiesHoldMilliseconds) {
    SoapClient client;
    EXPECT_EQ(client.ConnectorProperty("Timeout"), 30000);
    // 360000000 ms are 100 hours. The number fits a 32-bit integer, but the same span in
    // microseconds would not, so a careless conversion inside the client could turn it into a
    // short time-out.
    client.SetConnectorProperty("Timeout", 360000000);
    client.SetConnectorProperty("ConnectTimeout", 360000000);
    EXPECT_EQ(client.ConnectorProperty("Timeout"), 360000000);
    EXPECT_EQ(client.ConnectorProperty("ConnectTimeout"), 360000000);
    // A long time-out is not a short one: the slow answer (1.5 s) arrives.
    client.mssoapinit(server_->Wsdl("slow"));
    EXPECT_NO_THROW(client.Call("count", {}));
}

}  // namespace
