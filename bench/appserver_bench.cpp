// getData of a 1,000-row menu table with 8 concurrent keep-alive clients: the real server
// (SQLite, packet writing, packing, SOAP) against an in-process HTTP server that answers
// with the same response bytes from memory. Prints requests per second of both and
// `ratio getdata_server VALUE`, the real server's time per request over the baseline's.
// The server keeps finished results while the data is unchanged, as in the module's
// repeated reads.
// getdata_uncached: a server started with --no-result-cache, 1,000 and 10,000 rows, 8
// kept-alive clients, against a floor measured in the same run and threads: SQLite stepping
// the same statement and reading every column, then libdeflate level-1 compression and Base64
// of the same packet. Each client thread pairs one request with one floor run; prints `ratio
// getdata_uncached_ROWS VALUE`, the median of five repetitions of our time over the floor's.
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <libdeflate.h>
#include <sqlite3.h>
#include <sys/socket.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <memory>
#include <pugixml.hpp>
#include <stdexcept>
#include <string>
#include <thread>

#include "../../bench/menu_table.h"
#include "../../bench/paired.h"
#include "platform/text/base64.h"
#include "platform/text/zbuffer.h"
#include "server_fixture.h"
#include "soap_envelope.h"

namespace {

constexpr int kClients = 8;
constexpr int kRows = 1000;

int g_serverPort = 0;
int g_uncachedPort = 0;
int g_memoryPort = 0;
std::string g_request;

std::string Request() {
    return korvane::testing::RpcEnvelope(
        "urn:DataQueryBS", "getData",
        {{"xsd:string", "DW01"}, {"xsd:string", "select * from BENCHMAINMENU "}});
}

void FillMenuTable(const std::filesystem::path& file, int rows = kRows) {
    korvane::bench::FillMenuTable(file, rows);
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

// ---------------------------------------------------------------- without the cache

struct Uncached {
    std::unique_ptr<korvane::testing::AppServerProcess> server;
    std::string packet;  // the GBK packet of the answer
};
std::map<int, Uncached> g_uncached;  // by rows, set up before the benchmarks run

// The floor: what any server must do for the answer. SQLite steps the statement and reads
// every column; the packet is compressed with libdeflate at level 1 and Base64 encoded.
class Floor {
public:
    Floor(const std::filesystem::path& db, const std::string* packet) : packet_(packet) {
        if (sqlite3_open_v2(db.c_str(), &db_, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
            throw std::runtime_error("cannot open " + db.string());
        sqlite3_prepare_v2(db_, "select * from BENCHMAINMENU ", -1, &st_, nullptr);
        c_ = libdeflate_alloc_compressor(1);
    }
    ~Floor() {
        libdeflate_free_compressor(c_);
        sqlite3_finalize(st_);
        sqlite3_close(db_);
    }
    void Run() {
        std::size_t bytes = 0;
        const int n = sqlite3_column_count(st_);
        while (sqlite3_step(st_) == SQLITE_ROW)
            for (int i = 0; i < n; ++i) {
                switch (sqlite3_column_type(st_, i)) {
                    case SQLITE_INTEGER:
                        bytes += static_cast<std::size_t>(sqlite3_column_int64(st_, i)) & 1;
                        break;
                    case SQLITE_FLOAT:
                        bytes += sqlite3_column_double(st_, i) > 0;
                        break;
                    case SQLITE_NULL:
                        break;
                    default:
                        bytes += static_cast<std::size_t>(sqlite3_column_bytes(st_, i)) +
                                 (sqlite3_column_text(st_, i) != nullptr);
                }
            }
        sqlite3_reset(st_);
        benchmark::DoNotOptimize(bytes);
        packed_.resize(libdeflate_zlib_compress_bound(c_, packet_->size()));
        packed_.resize(
            libdeflate_zlib_compress(c_, packet_->data(), packet_->size(), packed_.data(), packed_.size()));
        text_.clear();
        korvane::text::AppendBase64(text_, packed_);
        benchmark::DoNotOptimize(text_.data());
    }

private:
    sqlite3* db_ = nullptr;
    sqlite3_stmt* st_ = nullptr;
    libdeflate_compressor* c_ = nullptr;
    const std::string* packet_;
    std::string packed_, text_;
};

void BM_GetDataUncachedPaired(benchmark::State& state) {
    Uncached& u = g_uncached.at(static_cast<int>(state.range(0)));
    Floor floor(u.server->DataDir() / "DW01.db", &u.packet);
    httplib::Client cli("127.0.0.1", u.server->Port());
    cli.set_keep_alive(true);
    cli.set_tcp_nodelay(true);
    cli.set_read_timeout(120);
    korvane::bench::Paired(
        state, [&] { floor.Run(); },
        [&] {
            auto res = cli.Post("/KxARVOWeb/services/DataQueryBS", g_request, "text/xml; charset=utf-8");
            if (!res || res->status != 200) throw std::runtime_error("request failed");
            benchmark::DoNotOptimize(res->body.data());
        });
}
BENCHMARK(BM_GetDataUncachedPaired)
    ->Arg(1000)
    ->Arg(10000)
    ->Threads(kClients)
    ->UseRealTime()
    ->MinTime(1.0)
    ->Repetitions(5)
    ->Unit(benchmark::kMillisecond);

class Collect : public korvane::bench::PairedReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& r : runs) {
            auto it = r.counters.find("items_per_second");
            if (it != r.counters.end()) rate[r.benchmark_name()] = it->second.value;
        }
        PairedReporter::ReportRuns(runs);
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
    for (int rows : {1000, 10000}) {
        Uncached& u = g_uncached[rows];
        u.server = std::make_unique<korvane::testing::AppServerProcess>(
            std::vector<std::string>{"--no-result-cache"});
        FillMenuTable(u.server->DataDir() / "DW01.db", rows);
        httplib::Client cli("127.0.0.1", u.server->Port());
        cli.set_read_timeout(120);
        auto res = cli.Post("/KxARVOWeb/services/DataQueryBS", g_request, "text/xml; charset=utf-8");
        pugi::xml_document doc;
        if (!res || res->status != 200 || !doc.load_string(res->body.c_str())) {
            std::fprintf(stderr, "getData of %d rows failed\n", rows);
            return 1;
        }
        std::string packed;
        if (!korvane::text::Base64Decode(
                doc.document_element().first_child().first_child().first_child().text().get(), packed))
            return 1;
        u.packet = korvane::text::ZlibDecompress(packed, std::size_t{1} << 30);
        std::printf("uncached %d rows: response %zu bytes, packet %zu bytes\n", rows, res->body.size(),
                    u.packet.size());
    }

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
    double srv = find("BM_GetDataServer/"), mem = find("BM_GetDataFromMemory"),
           cold = find("BM_GetDataServerUncached");
    if (srv > 0 && mem > 0) {
        std::printf("getdata_server requests/s %.0f, from memory %.0f\n", srv, mem);
        if (cold > 0)
            std::printf(
                "without the result cache: requests/s %.0f, %.1f times the baseline's time per request\n",
                cold, mem / cold);
        std::printf("ratio getdata_server %.2f\n", mem / srv);
    }
    for (int rows : {1000, 10000}) {
        const std::string name = "BM_GetDataUncachedPaired/" + std::to_string(rows);
        std::printf("info getdata_uncached_%d repetitions:", rows);
        for (double r : reporter.All(name)) std::printf(" %.2f", r);
        std::printf("\n");
        if (double r = reporter.Median(name)) std::printf("ratio getdata_uncached_%d %.2f\n", rows, r);
    }
    return 0;
}
