// The server under attack: requests meant to crash it, leak from it, write where no client
// may write, or hold it busy. Each must end in a Fault (or a closed connection) while the
// server goes on serving everyone else.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "soap_test_util.h"
#include "sqlite_exec.h"

namespace korvane::testing {
namespace {

// A cheap query that a healthy server answers with status 200; the tests send it after the hostile
// request to see whether others are still served.
const char* kPing = "select csz from xtcs where upper(csmc)='DB EDITION'";
// The recursion has no end condition and count(*) needs its last row, so no row ever comes back.
// The query ends only when something stops it: the time limit, a departed client or the end of the
// server.
const char* kEndless =
    "with recursive c(x) as (select 1 union all select x + 1 from c) select count(*) as n from c";

// A raw TCP connection to the server, for clients that misbehave below HTTP.
class RawClient {
public:
    // Nothing throws here: if the socket or the connection fails, `connected_` stays false, so
    // tests assert Connected() before they rely on the client.
    explicit RawClient(const AppServerProcess& server) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(server.Port()));
        ::inet_pton(AF_INET, server.Host().c_str(), &a.sin_addr);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~RawClient() { Close(); }
    bool Connected() const { return connected_; }
    bool Send(const std::string& bytes) {
        // Without MSG_NOSIGNAL, writing to a connection the server has closed would raise SIGPIPE
        // and end the test program. With it the call fails and Send returns false, as it also does
        // when only part of the bytes went out.
        return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    }
    // What arrives until the server closes the connection or `seconds` pass.
    std::string ReadUntilClosed(int seconds, bool* closed = nullptr) {
        std::string got;
        // One deadline for the whole read, on a clock that time changes do not move. A server that
        // sends a little at a time cannot extend it.
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        for (;;) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                until - std::chrono::steady_clock::now());
            pollfd p{fd_, POLLIN, 0};
            // The remaining time is tested before poll because poll takes a negative timeout as
            // "wait forever".
            if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
            char buf[4096];
            ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
            // 0 is an orderly close and a negative result an error such as a reset; both count as
            // closed. `closed` is left untouched when the time runs out, so callers have to set it
            // to false beforehand.
            if (n <= 0) {
                if (closed) *closed = true;
                break;
            }
            got.append(buf, static_cast<std::size_t>(n));
        }
        return got;
    }
    void Close() {
        if (fd_ >= 0) ::close(fd_);
        // Marks the socket as gone, so that the destructor does not close a descriptor number that
        // may have been reused since.
        fd_ = -1;
    }

private:
    int fd_;
    bool connected_ = false;
};

std::string HttpPost(const std::string& body) {
    return "POST /KxARVOWeb/services/DataQueryBS HTTP/1.1\r\nHost: x\r\nContent-Type: "
           "text/xml\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::string GetDataEnvelope(const std::string& sql) {
    return Envelope("DataQueryBS", "getData", {{"xsd:string", "MAIN"}, {"xsd:string", sql}});
}

// The tests of this fixture share one server process, so what one of them stores stays visible to
// the next. The AttackBounds tests start servers of their own, most of them because they need
// special limits.
class AttackTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server_ = new AppServerProcess(); }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    // The server process is alive and answers a query.
    static void ExpectServing() {
        // Signal 0 delivers nothing and merely tells whether the process exists. A process can
        // exist without answering, hence the query after it.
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
    // The nest takes 100,000 × 3 + 100,000 × 4 = 700,000 bytes, so this reservation of 1,048,576
    // avoids growing the string in the loops.
    nested.reserve(1u << 20);
    for (int i = 0; i < 100000; ++i) nested += "<a>";
    for (int i = 0; i < 100000; ++i) nested += "</a>";
    // The nest is a sibling after the call, so the call itself is well-formed and its unresolved
    // href is what sends the search into the nest.
    const std::string body =
        "<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\"><soapenv:Body>"
        "<getData><in0>MAIN</in0><in1 href=\"#nope\"/></getData>" +
        nested + "</soapenv:Body></soapenv:Envelope>";
    SoapReply r = Post(*server_, "DataQueryBS", body);
    EXPECT_EQ(r.status, 500) << r.body.substr(0, 200);
    // The message has to name the depth limit, since a plain status 500 could come from the
    // missing id alone.
    EXPECT_NE(r.faultString.find("nests elements deeper than 64 levels"), std::string::npos) << r.faultString;
    ExpectServing();
}

TEST_F(AttackTest, OnlyOrdinaryFunctionsAndNoTableFunctionsRunInQueries) {
    // Each pair holds a query and a part of the fault it must give. The first two differ in the
    // number of arguments, so that both the reading and the setting form of the function are
    // covered.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"select hex(fts3_tokenizer('simple')) as p", "does not allow the function fts3_tokenizer"},
        {"select fts3_tokenizer('simple', x'0000000000000000') as p",
         "does not allow the function fts3_tokenizer"},
        {"select load_extension('/tmp/x.so') as p", "does not allow the function load_extension"},
        {"select sqlite_compileoption_get(0) as p", "does not allow the function sqlite_compileoption_get"},
        {"select key from json_each('[1,2]')", "does not allow the table-valued function json_each"},
        {"select name from pragma_table_info('xtcs')",
         "does not allow the table-valued function pragma_table_info"},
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
    // count(*) turns the query into an aggregate, which yields exactly one row even if the table
    // is empty.
    ASSERT_EQ(rows.rows.size(), 1u);
    EXPECT_EQ(rows.Text(0, "b"), "BC");
    EXPECT_EQ(rows.Text(0, "d"), "2004-03-05");
}

TEST_F(AttackTest, TheServersOwnTablesCannotBeWritten) {
    // Draws a first number, so that the counter row exists with a known value before the writes
    // below try to change it.
    SoapReply first = AutoId(*server_, "DW01", "ATTACK", "Func", 100, 1);
    ASSERT_EQ(first.status, 200) << first.faultString;
    EXPECT_EQ(first.result, "100");
    const std::string fields =
        "<FIELD attrname=\"counter_key\" fieldtype=\"string\" WIDTH=\"100\" />"
        "<FIELD attrname=\"counter_field\" fieldtype=\"string\" WIDTH=\"60\" />"
        "<FIELD attrname=\"last_value\" fieldtype=\"i4\" />";
    // The name is tried in lower case, in upper case and in mixed case with blanks around it,
    // because a comparison of exact texts would let the last two through to the same table.
    for (const char* table : {"appserver_counter", "APPSERVER_COUNTER", " Appserver_Counter "}) {
        // The delta pairs the row as it stands, with last_value 100, and its replacement with 0.
        // It is an update that would fit the stored row if the table were open to clients.
        SoapReply r = UpdateData(
            *server_, "DW01", table, "counter_key,counter_field",
            DeltaPacket(
                fields,
                "<ROW RowState=\"1\" counter_key=\"ATTACK\" counter_field=\"Func\" last_value=\"100\"/>"
                "<ROW RowState=\"8\" counter_key=\"ATTACK\" counter_field=\"Func\" last_value=\"0\"/>"));
        EXPECT_EQ(r.status, 500) << table;
        EXPECT_NE(r.faultString.find("belongs to the server itself"), std::string::npos) << r.faultString;
    }
    SoapReply next = AutoId(*server_, "DW01", "ATTACK", "Func", 100, 1);
    // 101 follows from the stored 100, so it shows that none of the three updates took effect.
    EXPECT_EQ(next.result, "101") << "the counter was reset";
}

TEST_F(AttackTest, NulCharactersAndHugeNamesAreRefusedAndNotEchoed) {
    const std::string nul =
        Envelope("DataQueryBS", "getData", {{"xsd:string", "MAIN"}, {"xsd:string", kPing}});
    // Decimal, hexadecimal and zero-padded spellings of the same character reference; a filter on
    // one spelling would miss the others.
    for (const char* ref : {"&#0;", "&#x0;", "&#0000;"}) {
        std::string body = nul;
        // In ">MAIN<" the offset 5 is the place of the "<", so the reference goes in at the end of
        // the name: "MAIN&#0;x".
        body.replace(body.find(">MAIN<") + 5, 0, std::string(ref) + "x");
        SoapReply r = Post(*server_, "DataQueryBS", body);
        EXPECT_EQ(r.status, 500) << ref;
        EXPECT_NE(r.faultString.find("NUL"), std::string::npos) << ref << ": " << r.faultString;
    }
    std::string raw = nul;
    // The length is given explicitly, because a string made from the literal "\0" would be empty
    // and insert nothing.
    raw.replace(raw.find(">MAIN<") + 5, 0, std::string(1, '\0'));
    EXPECT_NE(Post(*server_, "DataQueryBS", raw).faultString.find("NUL byte"), std::string::npos);

    // The long name is then used in turn as data source, table in a query, table of an update, key
    // field list and operation; the service name gets a shorter one of 5,000.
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
        // The fault has to stay short although the name is 100,000 characters long, and the next
        // check wants a stretch of at least 150 characters of it followed by "...", so the name is
        // shown but cut.
        EXPECT_LT(r.faultString.size(), 1000u) << r.faultString.substr(0, 300);
        EXPECT_NE(r.faultString.find(std::string(150, 'N') + "..."), std::string::npos)
            << r.faultString.substr(0, 300);
    }
    ExpectServing();
}

TEST(AttackBounds, QueriesStopAtTheirDeadlineAndTheirValueAndResultLimits) {
    // Limits small enough for the cases to reach them quickly: one second of running, 100,000
    // bytes of result and 1,000,000 bytes of temporary storage.
    AppServerProcess server(
        {"--query-timeout", "1", "--max-result-bytes", "100000", "--max-temp-bytes", "1000000"});
    // Each query is sized to pass one limit. 20,000 rows with a text of 10 bytes make at least
    // 200,000 bytes of result against 100,000, and sorting 300,000 rows of 120 hex digits needs
    // some 36 million bytes against 1,000,000. The two blobs exceed 67,108,864 bytes as single
    // values.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {kEndless, "the query was stopped: the query ran longer than the limit of 1 seconds"},
        // The endless sort grows its temporary file (at about 150 MB/s) until the cap stops it.
        {"with recursive c(x) as (select 1 union all select x + 1 from c) select x from c order by x desc",
         "needs more temporary storage than the server allows"},
        {"select length(randomblob(400000000)) as n",
         "makes a value longer than the limit of 67108864 bytes"},
        {"select zeroblob(100000000) as z", "makes a value longer than the limit"},
        {"with recursive c(x) as (select 1 union all select x + 1 from c where x < 20000) select x, "
         "'abcdefghij' as t from c",
         "the result is larger than the limit of 100000 bytes"},
        {"with recursive c(x) as (select 1 union all select x + 1 from c where x < 300000) "
         "select x, hex(randomblob(60)) as h from c order by h",
         "needs more temporary storage than the server allows"},
    };
    for (const auto& [sql, says] : cases) {
        SoapReply r = GetData(server, "MAIN", sql);
        EXPECT_EQ(r.status, 500) << sql;
        EXPECT_NE(r.faultString.find(says), std::string::npos) << sql << ": " << r.faultString;
    }
    // The same server, after all those stopped queries, must still answer.
    EXPECT_EQ(GetData(server, "MAIN", kPing).status, 200);
}

TEST(AttackBounds, AQueryStopsWhenItsClientLeaves) {
    // One worker: while an abandoned query ran on, nobody else would be served.
    AppServerProcess server({"--threads", "1"});
    // `gone` is destroyed at the end of each round, which closes the connection while its query
    // runs. Three rounds show that the worker is freed repeatedly and not just once.
    for (int i = 0; i < 3; ++i) {
        RawClient gone(server);
        ASSERT_TRUE(gone.Connected());
        ASSERT_TRUE(gone.Send(HttpPost(GetDataEnvelope(kEndless))));
        // Gives the server time to start the query; closing at once could end the request before
        // it runs.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    SoapReply r = GetData(server, "MAIN", kPing);
    EXPECT_EQ(r.status, 200) << r.body;
}

TEST(AttackBounds, StopEndsTheServerWhateverRuns) {
    AppServerProcess server;
    // The reply is ignored, because this client is expected to lose its connection when the server
    // ends.
    std::thread endless([&] { GetData(server, "MAIN", kEndless); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // A non-fatal check, so that the join below is reached even on failure: destroying a thread
    // that is still joinable ends the whole test program. The join comes after Stop because the
    // query would otherwise not return.
    EXPECT_EQ(server.Stop(), 0) << "SIGTERM did not end the server by itself";
    endless.join();
}

// More kept-alive clients than a fixed pool of 64 workers, each asking again before its
// connection could go idle: a new client is still served.
TEST(AttackBounds, BusyKeptAliveClientsDoNotStarveNewOnes) {
    AppServerProcess server;
    std::vector<std::unique_ptr<RawClient>> busy;
    for (int i = 0; i < 100; ++i) {
        busy.push_back(std::make_unique<RawClient>(server));
        ASSERT_TRUE(busy.back()->Connected());
    }
    const std::string ping = HttpPost(GetDataEnvelope(kPing));
    // Atomic because the main thread writes it while the asking thread reads it.
    std::atomic<bool> stop{false};
    std::thread asking([&] {
        while (!stop) {
            // The requests go out on all hundred connections before any reading, so that they are
            // pending together rather than one after another.
            for (auto& c : busy) c->Send(ping);
            for (auto& c : busy) c->ReadUntilClosed(0);
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    SoapReply r = GetData(server, "MAIN", kPing);
    stop = true;
    // Joined before the result is checked and before the function returns, since the thread uses
    // `busy`, `ping` and `stop` by reference.
    asking.join();
    EXPECT_EQ(r.status, 200) << r.body;
}

TEST(AttackBounds, SlowAndOversizedRequestsHoldNoWorker) {
    AppServerProcess server({"--request-timeout", "2"});
    // More connections than a fixed pool of 64 workers, each stuck in its headers.
    std::vector<std::unique_ptr<RawClient>> slow;
    for (int i = 0; i < 100; ++i) {
        slow.push_back(std::make_unique<RawClient>(server));
        ASSERT_TRUE(slow.back()->Connected());
        // The blank line that ends the headers is missing, so the server keeps waiting for the
        // rest. `slow` holds the connections open until the test ends.
        slow.back()->Send("POST /KxARVOWeb/services/DataQueryBS HTTP/1.1\r\nHost: x\r\n");
    }
    SoapReply r = GetData(server, "MAIN", kPing);
    EXPECT_EQ(r.status, 200) << r.body;

    // A byte a second keeps no request alive past its deadline.
    RawClient trickle(server);
    const std::string request = HttpPost(GetDataEnvelope(kPing));
    bool closed = false;
    // One byte per second for at most 40 seconds against a limit of 2. The request line alone is
    // longer than 40 bytes, so the loop cannot finish the request and an answer to a complete one
    // cannot be mistaken for a cut-off.
    for (std::size_t i = 0; i < request.size() && !closed && i < 40; ++i) {
        // A failed send counts as closed too, as the close may show up there before a read notices
        // it.
        if (!trickle.Send(request.substr(i, 1)))
            closed = true;
        else
            trickle.ReadUntilClosed(1, &closed);
    }
    EXPECT_TRUE(closed) << "the server kept reading a request for 40 seconds";

    // A declared body over the limit is refused at once, not read or skipped.
    RawClient huge(server);
    // Declares 10 GiB but sends a single byte of body, so an answer can only come from judging the
    // declared length.
    huge.Send(
        "POST /KxARVOWeb/services/DataQueryBS HTTP/1.1\r\nHost: x\r\nContent-Length: 10737418240\r\n\r\n<");
    std::string answer = huge.ReadUntilClosed(20);
    EXPECT_NE(answer.find("larger than the limit of 67108864 bytes"), std::string::npos) << answer;
    EXPECT_EQ(GetData(server, "MAIN", kPing).status, 200);
}

}  // namespace
}  // namespace korvane::testing
