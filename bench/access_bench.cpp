// getrmtdata: GetRmtData of a 5,000-row menu table from a korvane-appserver child process on
// loopback, loaded into a dataset, against the fastest yardstick at hand: a bare libcurl POST
// of the same envelope reading the same response (one kept-alive handle), libdeflate inflating
// the answer's packed bytes (Base64 already removed, the size known) and the dataset load of
// that packet. small_call: GetRmtData of a one-row query against a bare libcurl POST of the
// same envelope. Every bare POST and the SOAP client take their connection from one libcurl
// share, so both sides of a pair travel on the same kept-alive connection. Both ratios are medians of five
// paired repetitions (small_call's repetitions compare the medians of their calls); prints `ratio getrmtdata
// VALUE` and `ratio small_call VALUE`, and for information the SOAP layer's own per-call cost
// (SoapClient::Call against the bare POST).

#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <libdeflate.h>

#include <iostream>
#include <map>
#include <memory>
#include <pugixml.hpp>
#include <string>

#include "../tests/appserver/soap_envelope.h"
#include "../tests/server/commfunc_fixture.h"
#include "paired.h"
#include "platform/dataset/dataset.h"
#include "platform/text/base64.h"
#include "server/BillXmlEx.h"
#include "server/Global.h"
#include "server/ServerPackage.h"
#include "server/ServerUtil.h"

namespace {

using namespace korvane;

constexpr int kRows = 5000;
const std::string kBigSql = "select * from XTMENU where DWDM='BENCH' order by BM";
const std::string kSmallSql = "select 1 as x";

std::unique_ptr<testing::AppServerProcess> g_server;
// One pool of connections for the SOAP client and the bare POSTs (all on the main thread).
CURLSH* g_share = nullptr;

// The envelope the SOAP client sends for getData (rpc/encoded, as the server publishes it).
std::string Envelope(const std::string& sql) {
    return testing::RpcEnvelope(GetDataQueryService().FindOperation("getData")->nameSpace, "getData",
                                {{"xsd:string", "MAIN"}, {"xsd:string", sql}});
}

size_t Append(char* p, size_t s, size_t n, void* user) {
    static_cast<std::string*>(user)->append(p, s * n);
    return s * n;
}

class BarePost {
public:
    explicit BarePost(const std::string& sql) : body_(Envelope(sql)) {
        curl_ = curl_easy_init();
        curl_easy_setopt(curl_, CURLOPT_SHARE, g_share);
        headers_ = curl_slist_append(headers_, "Content-Type: text/xml; charset=utf-8");
        headers_ = curl_slist_append(headers_, "SOAPAction: \"\"");
        headers_ = curl_slist_append(headers_, "Expect:");
        curl_easy_setopt(curl_, CURLOPT_URL, GetDataQueryService().Endpoint().c_str());
        curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, headers_);
        curl_easy_setopt(curl_, CURLOPT_POSTFIELDS, body_.data());
        curl_easy_setopt(curl_, CURLOPT_POSTFIELDSIZE, static_cast<long>(body_.size()));
        curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, &Append);
        curl_easy_setopt(curl_, CURLOPT_WRITEDATA, &response_);
    }
    ~BarePost() {
        curl_slist_free_all(headers_);
        curl_easy_cleanup(curl_);
    }
    const std::string& Post() {
        response_.clear();
        if (curl_easy_perform(curl_) != CURLE_OK) throw std::runtime_error("bare POST failed");
        return response_;
    }

private:
    std::string body_, response_;
    CURL* curl_ = nullptr;
    curl_slist* headers_ = nullptr;
};

void Setup() {
    if (g_server) return;
    testing::AppServerOptions options;
    options.binary = KORVANE_APPSERVER;
    g_server = std::make_unique<testing::AppServerProcess>(options);
    std::string sql =
        "delete from XTMENU where DWDM='BENCH'; insert into XTMENU "
        "(DWDM,MKJC,BM,MENUNAME,FUNC,PAGEURL,WEBBZ,HIDE,TYFUNC,FUNCPARAMSANDVALUES) values ";
    for (int i = 0; i < kRows; ++i) {
        char bm[16];
        std::snprintf(bm, sizeof bm, "%02d%02d%02d", 1 + i / 2500, 1 + (i / 50) % 50, 1 + i % 50);
        if (i) sql += ',';
        sql += "('BENCH','ZJ','" + std::string(bm) + "','凭证录入与审核 " + std::to_string(i) + "'," +
               std::to_string(10070000 + i) +
               ",'/KxARVOWeb/faces/voucher/list.jsp?type=" + std::to_string(i) +
               "',3,0,0,'DYID=01;MODE=" + std::to_string(i % 7) + "')";
    }
    testing::SqliteExec(g_server->DataDir(), "MAIN", sql);
    HostContext().ServerName = g_server->BaseUrl();
    HostContext().ServerProtocol = "http";
    HostContext().ConnectString = "MAIN";
    g_share = curl_share_init();
    if (!g_share || curl_share_setopt(g_share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT) != CURLSHE_OK)
        throw std::runtime_error("libcurl cannot share connections");
    GetDataQueryService().SetConnectionShare(g_share);
}

void BM_GetRmtDataLoad(benchmark::State& state) {
    Setup();
    for (auto _ : state) {
        dataset::Dataset ds;
        setCDSData(ds, GetRmtData("MAIN", kBigSql));
        if (ds.RecordCount() != kRows) state.SkipWithError("wrong row count");
        benchmark::DoNotOptimize(ds);
    }
}

void BM_BarePost(benchmark::State& state) {
    Setup();
    BarePost post(kBigSql);
    for (auto _ : state) benchmark::DoNotOptimize(post.Post().size());
}

std::string ResponsePacket();

// Where the rest goes: unpacking the answer's text, and handing the loaded data over.
void BM_Unpack(benchmark::State& state) {
    Setup();
    BarePost post(kBigSql);
    pugi::xml_document doc;
    doc.load_string(post.Post().c_str());
    const std::string text = doc.document_element().first_child().first_child().first_child().text().get();
    for (auto _ : state) benchmark::DoNotOptimize(UnpackResponse(text).size());
}

void BM_LoadAndHandOver(benchmark::State& state) {
    Setup();
    const std::string packet = ResponsePacket();
    for (auto _ : state) {
        dataset::Dataset scratch, ds;
        scratch.LoadFromPacket(packet);
        setCDSData(ds, scratch.Data());
        benchmark::DoNotOptimize(ds);
    }
}

// The packet of the response, as GetRmtData hands it to the loader.
std::string ResponsePacket() {
    BarePost post(kBigSql);
    pugi::xml_document doc;
    doc.load_string(post.Post().c_str());
    std::string text = doc.document_element().first_child().first_child().first_child().text().get();
    return UnpackResponse(text);
}

void BM_DatasetLoad(benchmark::State& state) {
    Setup();
    const std::string packet = ResponsePacket();
    for (auto _ : state) {
        dataset::Dataset ds;
        ds.LoadFromPacket(packet);
        benchmark::DoNotOptimize(ds);
    }
}

void BM_SoapCall(benchmark::State& state) {
    Setup();
    const std::string& sql = state.range(0) ? kBigSql : kSmallSql;
    soap::SoapClient& client = GetDataQueryService();
    for (auto _ : state)
        benchmark::DoNotOptimize(client.Call("getData", {std::string("MAIN"), sql}).text.size());
}

void BM_BarePostSized(benchmark::State& state) {
    Setup();
    BarePost post(state.range(0) ? kBigSql : kSmallSql);
    for (auto _ : state) benchmark::DoNotOptimize(post.Post().size());
}

// The answer's packed bytes, Base64 removed, and their unpacked size.
struct Packed {
    std::string bytes;
    std::size_t size = 0;
};

Packed ResponsePacked() {
    BarePost post(kBigSql);
    pugi::xml_document doc;
    doc.load_string(post.Post().c_str());
    Packed p;
    if (!text::Base64Decode(doc.document_element().first_child().first_child().first_child().text().get(),
                            p.bytes))
        throw std::runtime_error("the answer is not packed");
    p.size = ResponsePacket().size();
    return p;
}

void BM_GetRmtDataPaired(benchmark::State& state) {
    Setup();
    BarePost post(kBigSql);
    const Packed packed = ResponsePacked();
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    bench::Paired(
        state,
        [&] {
            benchmark::DoNotOptimize(post.Post().size());
            std::string xml(packed.size, '\0');
            std::size_t n = 0;
            if (libdeflate_zlib_decompress(d, packed.bytes.data(), packed.bytes.size(), xml.data(),
                                           xml.size(), &n) != LIBDEFLATE_SUCCESS)
                throw std::runtime_error("libdeflate refused the packet");
            dataset::Dataset ds;
            ds.LoadFromPacket(xml);
            benchmark::DoNotOptimize(ds);
        },
        [&] {
            dataset::Dataset ds;
            setCDSData(ds, GetRmtData("MAIN", kBigSql));
            if (ds.RecordCount() != kRows) throw std::runtime_error("wrong row count");
            benchmark::DoNotOptimize(ds);
        });
    libdeflate_free_decompressor(d);
}

void BM_SmallCallPaired(benchmark::State& state) {
    Setup();
    BarePost post(kSmallSql);
    bench::PairedMedians(
        state, [&] { benchmark::DoNotOptimize(post.Post().size()); },
        [&] {
            dataset::Dataset ds;
            setCDSData(ds, GetRmtData("MAIN", kSmallSql));
            if (ds.RecordCount() != 1) throw std::runtime_error("wrong row count");
            benchmark::DoNotOptimize(ds);
        });
}

BENCHMARK(BM_GetRmtDataPaired)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime()->Repetitions(5);
BENCHMARK(BM_SmallCallPaired)->Unit(benchmark::kMicrosecond)->MinTime(1.0)->UseRealTime()->Repetitions(5);
BENCHMARK(BM_GetRmtDataLoad)->Unit(benchmark::kMillisecond)->MinTime(0.5)->UseRealTime();
BENCHMARK(BM_BarePost)->Unit(benchmark::kMillisecond)->MinTime(0.5)->UseRealTime();
BENCHMARK(BM_DatasetLoad)->Unit(benchmark::kMillisecond)->MinTime(0.5)->UseRealTime();
BENCHMARK(BM_Unpack)->Unit(benchmark::kMillisecond)->MinTime(0.5)->UseRealTime();
BENCHMARK(BM_LoadAndHandOver)->Unit(benchmark::kMillisecond)->MinTime(0.5)->UseRealTime();
BENCHMARK(BM_SoapCall)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->MinTime(0.5)->UseRealTime();
BENCHMARK(BM_BarePostSized)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->MinTime(0.5)->UseRealTime();

// Keeps, per benchmark, the fastest repetition: the server shares the machine, and the
// minimum is the figure least disturbed by its neighbours.
class RatioReporter : public bench::PairedReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& r : runs) {
            if (r.error_occurred || r.run_type != Run::RT_Iteration) continue;
            std::string name =
                r.run_name.function_name + (r.run_name.args.empty() ? "" : "/" + r.run_name.args);
            double t = r.real_accumulated_time / static_cast<double>(r.iterations);
            auto [it, fresh] = seconds_.emplace(name, t);
            if (!fresh && t < it->second) it->second = t;
            double c = r.cpu_accumulated_time / static_cast<double>(r.iterations);
            auto [ct, cfresh] = cpu_.emplace(name, c);
            if (!cfresh && c < ct->second) ct->second = c;
        }
        PairedReporter::ReportRuns(runs);
    }
    double Get(const std::string& name) const {
        auto it = seconds_.find(name);
        return it == seconds_.end() ? 0 : it->second;
    }
    // This process's CPU time per iteration: the client's own work, without the server's.
    double Cpu(const std::string& name) const {
        auto it = cpu_.find(name);
        return it == cpu_.end() ? 0 : it->second;
    }

private:
    std::map<std::string, double> seconds_, cpu_;
};

}  // namespace

int main(int argc, char** argv) {
    // Repeated and interleaved unless the caller chooses otherwise.
    std::vector<char*> args(argv, argv + argc);
    std::string reps = "--benchmark_repetitions=5", inter = "--benchmark_enable_random_interleaving=true";
    bool chosen = false;
    for (int i = 1; i < argc; ++i) chosen |= std::string(argv[i]).rfind("--benchmark_repetitions", 0) == 0;
    if (!chosen) {
        args.push_back(reps.data());
        args.push_back(inter.data());
    }
    int n = static_cast<int>(args.size());
    benchmark::Initialize(&n, args.data());
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const char* name : {"BM_GetRmtDataPaired", "BM_SmallCallPaired"}) {
        std::cout << "info " << name << " repetitions:";
        for (double r : reporter.All(name)) std::cout << ' ' << r;
        std::cout << std::endl;
    }
    if (double r = reporter.Median("BM_GetRmtDataPaired")) std::cout << "ratio getrmtdata " << r << std::endl;
    std::cout << "info small_call ratio of summed times, per repetition:";
    for (double r : reporter.Counter("BM_SmallCallPaired", "ratio_of_sums")) std::cout << ' ' << r;
    std::cout << std::endl;
    if (double r = reporter.Median("BM_SmallCallPaired")) std::cout << "ratio small_call " << r << std::endl;
    const double unpack = reporter.Cpu("BM_Unpack"), load = reporter.Cpu("BM_DatasetLoad"),
                 handOver = reporter.Cpu("BM_LoadAndHandOver");
    if (unpack > 0 && load > 0 && handOver > 0)
        std::cout << "getrmtdata beyond the baselines (CPU): unpack " << unpack * 1e3
                  << " ms, hand-over (Data + setCDSData) " << (handOver - load) * 1e3 << " ms" << std::endl;
    for (const char* size : {"0", "1"}) {
        const std::string call = std::string("BM_SoapCall/") + size,
                          bare = std::string("BM_BarePostSized/") + size;
        if (reporter.Cpu(call) > 0 && reporter.Cpu(bare) > 0)
            std::cout << "soap per-call overhead (" << (size[0] == '0' ? "one row" : "5,000 rows")
                      << "): CPU " << (reporter.Cpu(call) - reporter.Cpu(bare)) * 1e6 << " us (call "
                      << reporter.Cpu(call) * 1e6 << " us, bare POST " << reporter.Cpu(bare) * 1e6
                      << " us); wall " << (reporter.Get(call) - reporter.Get(bare)) * 1e6 << " us"
                      << std::endl;
    }
    if (g_share) GetDataQueryService().SetConnectionShare(nullptr);
    FreeServerUtil();
    if (g_share) curl_share_cleanup(g_share);
    g_server.reset();
    return 0;
}
