// getData of a 1,000-row menu table with 8 concurrent keep-alive clients: the real server
// (SQLite, packet writing, packing, SOAP) against an in-process HTTP server that answers
// with the same response bytes from memory. Prints requests per second of both and
// `ratio getdata_server VALUE`, the real server's time per request over the baseline's.
// The server keeps finished results while the data is unchanged, as in the module's
// repeated reads; the same run also reports a server started with --no-result-cache.
#include "server_fixture.h"
#include "soap_envelope.h"

#include <benchmark/benchmark.h>
#include <httplib.h>
#include <sqlite3.h>
#include <sys/socket.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

constexpr int kClients = 8;
constexpr int kRows = 1000;

int g_serverPort = 0;
int g_uncachedPort = 0;
int g_memoryPort = 0;
std::string g_request;

std::string Request() {
    return korvane::testing::RpcEnvelope("urn:DataQueryBS", "getData",
                                         {{"xsd:string", "DW01"}, {"xsd:string", "select * from BENCHMAINMENU "}});
}

// A module menu table as the module reads it: three levels, Chinese captions, addresses.
void FillMenuTable(const std::filesystem::path& file) {
    sqlite3* db = nullptr;
    if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) throw std::runtime_error("cannot open " + file.string());
    sqlite3_busy_timeout(db, 5000);
    auto exec = [&](const char* sql) {
        if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(db));
    };
    exec("CREATE TABLE BENCHMAINMENU (BM VARCHAR(20) NOT NULL PRIMARY KEY, MENUNAME VARCHAR(64), FUNC INTEGER, "
         "PAGEURL VARCHAR(800), imageUrl VARCHAR(400), WEBBZ INTEGER, HIDE INTEGER DEFAULT 0, OPENMODEL INTEGER DEFAULT 0, "
         "TYFUNC INTEGER, USEPLUGINNO INTEGER, displaytype VARCHAR(20), FUNCPARAMSANDVALUES VARCHAR(1000))");
    exec("BEGIN");
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO BENCHMAINMENU VALUES (?,?,?,?,?,?,?,0,?,?,?,?)", -1, &st, nullptr);
    int n = 0;
    for (int a = 1; a <= 10 && n < kRows; ++a)
        for (int b = 0; b <= 9 && n < kRows; ++b)
            for (int c = 0; c <= 9 && n < kRows; ++c, ++n) {
                char bm[16];
                if (b == 0 && c == 0) std::snprintf(bm, sizeof bm, "%02d", a);
                else if (c == 0) std::snprintf(bm, sizeof bm, "%02d%02d", a, b);
                else std::snprintf(bm, sizeof bm, "%02d%02d%02d", a, b, c);
                std::string name = "业务单据查询菜单" + std::to_string(n);
                bool web = n % 3 != 0;
                std::string url = "/KxARVOWeb/faces/workflow/wfworklist.jsp?^KXWORKFLOWBC/WFTYPE=" +
                                  std::to_string(100 + n % 50) + "&paramothermethod=getWaitDataSet";
                sqlite3_bind_text(st, 1, bm, -1, SQLITE_TRANSIENT);
                sqlite3_bind_text(st, 2, name.c_str(), -1, SQLITE_TRANSIENT);
                sqlite3_bind_int(st, 3, 3000 + n);
                if (web) sqlite3_bind_text(st, 4, url.c_str(), -1, SQLITE_TRANSIENT); else sqlite3_bind_null(st, 4);
                sqlite3_bind_null(st, 5);
                sqlite3_bind_int(st, 6, web ? 3 : 0);
                sqlite3_bind_int(st, 7, n % 17 == 0);
                if (web) sqlite3_bind_null(st, 8); else sqlite3_bind_int(st, 8, 5031);
                sqlite3_bind_null(st, 9);
                sqlite3_bind_text(st, 10, "1", -1, SQLITE_STATIC);
                if (web) sqlite3_bind_null(st, 11);
                else sqlite3_bind_text(st, 11, "ENUMIID=-1||FLIID=-1||FLBH=0102||DXLXID=12", -1, SQLITE_STATIC);
                if (sqlite3_step(st) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db));
                sqlite3_reset(st);
            }
    sqlite3_finalize(st);
    exec("COMMIT");
    sqlite3_close(db);
}

void Client(benchmark::State& state, const int* port) {
    httplib::Client cli("127.0.0.1", *port);
    cli.set_keep_alive(true);
    cli.set_tcp_nodelay(true);
    cli.set_read_timeout(60);
    for (auto _ : state) {
        auto res = cli.Post("/KxARVOWeb/services/DataQueryBS", g_request, "text/xml; charset=utf-8");
        if (!res || res->status != 200) {
            std::string why = res ? "status " + std::to_string(res->status) + ": " + res->body.substr(0, 300)
                                  : "transport error " + std::to_string(static_cast<int>(res.error()));
            std::fprintf(stderr, "request failed: %s\n", why.c_str());
            state.SkipWithError("request failed");
            break;
        }
        benchmark::DoNotOptimize(res->body.data());
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_GetDataServer(benchmark::State& state) { Client(state, &g_serverPort); }
void BM_GetDataFromMemory(benchmark::State& state) { Client(state, &g_memoryPort); }
// For the record: every request runs the query, writes and packs the packet.
void BM_GetDataServerUncached(benchmark::State& state) { Client(state, &g_uncachedPort); }
BENCHMARK(BM_GetDataServer)->Threads(kClients)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_GetDataFromMemory)->Threads(kClients)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_GetDataServerUncached)->Threads(kClients)->UseRealTime()->MinTime(2.0);

class Collect : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& r : runs) {
            auto it = r.counters.find("items_per_second");
            if (it != r.counters.end()) rate[r.benchmark_name()] = it->second.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> rate;
};

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("KORVANE_BUILD_DIR")) setenv("KORVANE_BUILD_DIR", KORVANE_DEFAULT_BUILD_DIR, 0);
    korvane::testing::AppServerProcess server;
    FillMenuTable(server.DataDir() / "DW01.db");
    g_serverPort = server.Port();
    korvane::testing::AppServerProcess uncached({"--no-result-cache"});
    FillMenuTable(uncached.DataDir() / "DW01.db");
    g_uncachedPort = uncached.Port();
    g_request = Request();

    // The baseline answers with the real server's response, captured once.
    std::string response;
    {
        httplib::Client cli("127.0.0.1", g_serverPort);
        auto res = cli.Post("/KxARVOWeb/services/DataQueryBS", g_request, "text/xml; charset=utf-8");
        if (!res || res->status != 200) {
            std::fprintf(stderr, "getData failed: %s\n", res ? res->body.c_str() : "no response");
            return 1;
        }
        response = res->body;
    }
    httplib::Server memory;
    memory.new_task_queue = [] { return new httplib::ThreadPool(64); };
    memory.set_tcp_nodelay(true);
    memory.set_keep_alive_max_count(100000);
    int listenSocket = -1;  // the same backlog as the server's (httplib's own is 5)
    memory.set_socket_options([&](socket_t sock) {
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        listenSocket = sock;
    });
    memory.Post("/KxARVOWeb/services/DataQueryBS", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(response, "text/xml; charset=utf-8");
    });
    g_memoryPort = memory.bind_to_any_port("127.0.0.1");
    if (listenSocket >= 0) ::listen(listenSocket, SOMAXCONN);
    std::thread serving([&] { memory.listen_after_bind(); });
    while (!memory.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));

    std::printf("response: %zu bytes for %d rows\n", response.size(), kRows);
    benchmark::Initialize(&argc, argv);
    Collect reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    memory.stop();
    serving.join();

    auto find = [&](const char* prefix) {
        for (const auto& [name, r] : reporter.rate)
            if (name.rfind(prefix, 0) == 0) return r;
        return 0.0;
    };
    double srv = find("BM_GetDataServer/"), mem = find("BM_GetDataFromMemory"), cold = find("BM_GetDataServerUncached");
    if (srv > 0 && mem > 0) {
        std::printf("getdata_server requests/s %.0f, from memory %.0f\n", srv, mem);
        if (cold > 0)
            std::printf("without the result cache: requests/s %.0f, %.1f times the baseline's time per request\n", cold,
                        mem / cold);
        std::printf("ratio getdata_server %.2f\n", mem / srv);
    }
    return 0;
}
