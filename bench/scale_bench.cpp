// Scale: getData, load and save of a module menu table at 1,000, 10,000, 100,000 and
// 1,000,000 rows, time and peak memory, to show that each grows linearly.
//   getData: one request to a korvane-appserver started with --no-result-cache (the query,
//     the packet, packing and the SOAP answer), timed at the client; memory is the server's
//     peak resident growth over the request (VmHWM after it less VmRSS before it).
//   load: what GetRmtData does with the answer's text: Base64 decoding, inflating and loading
//     the packet into a dataset; memory is the peak heap growth, the packet included.
//   save: GetDeltaPacket of that dataset with every row modified (its caption and its hidden
//     flag), the delta as UpdateDelta sends it; memory is the peak heap growth.
// Times are the fastest of several runs (noise only adds time: five runs below 100,000 rows,
// three from there); memory is that of the first run. Usage: scale_bench [LARGEST_ROWS] (default 1000000).
// Prints one markdown table row per step and the growth of each figure per row against the step before.

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <pugixml.hpp>
#include <string>
#include <vector>

#include "heap_count.h"
#include "menu_table.h"
#include "platform/dataset/dataset.h"
#include "server/BillXmlEx.h"
#include "server_fixture.h"
#include "soap_envelope.h"

namespace {
using korvane::bench::heapNow;
using korvane::bench::heapPeak;
}  // namespace

namespace {

using Clock = std::chrono::steady_clock;
using namespace korvane;

double Seconds(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// Peak heap growth of `f` over the heap in use when it starts.
template <typename F>
long long PeakHeapOf(F&& f) {
    const long long base = heapNow.load();
    heapPeak = base;
    f();
    return heapPeak.load() - base;
}

long long StatusKb(pid_t pid, const char* key) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0) return std::atoll(line.c_str() + std::strlen(key));
    return 0;
}

struct Step {
    int rows;
    double getData, load, save;       // seconds
    double serverMb, loadMb, saveMb;  // peak growth, MiB
    double xmlMb;                     // the unpacked packet
};

Step Measure(int rows) {
    Step s{rows, 1e9, 1e9, 1e9, 0, 0, 0, 0};
    const int runs = rows >= 100000 ? 3 : 5;
    // The result cap is lifted: the largest step's packet is larger than the default.
    testing::AppServerProcess server({"--no-result-cache", "--max-result-bytes", "4000000000"});
    bench::FillMenuTable(server.DataDir() / "DW01.db", rows);
    const std::string request =
        testing::RpcEnvelope("urn:DataQueryBS", "getData",
                             {{"xsd:string", "DW01"}, {"xsd:string", "select * from BENCHMAINMENU "}});
    httplib::Client cli("127.0.0.1", server.Port());
    cli.set_keep_alive(true);
    cli.set_read_timeout(600);
    std::string body;
    for (int r = 0; r < runs; ++r) {
        const long long rssBefore = StatusKb(server.Pid(), "VmRSS:");
        auto t0 = Clock::now();
        auto res = cli.Post("/KxARVOWeb/services/DataQueryBS", request, "text/xml; charset=utf-8");
        const double t = Seconds(t0);
        if (!res || res->status != 200) {
            std::fprintf(stderr, "getData of %d rows failed: %s\n", rows,
                         res ? res->body.substr(0, 300).c_str() : "no response");
            std::exit(1);
        }
        s.getData = std::min(s.getData, t);
        if (r == 0) s.serverMb = (StatusKb(server.Pid(), "VmHWM:") - rssBefore) / 1024.0;
        if (r == runs - 1) body = std::move(res->body);
    }
    std::string text;
    {
        pugi::xml_document doc;
        doc.load_buffer(body.data(), body.size());
        text = doc.document_element().first_child().first_child().first_child().text().get();
        body.clear();
        body.shrink_to_fit();
    }
    dataset::Dataset ds;
    for (int r = 0; r < runs; ++r) {
        dataset::Dataset fresh;
        double t = 0;
        long long peak = PeakHeapOf([&] {
            auto t0 = Clock::now();
            std::string packet;
            UnpackResponse(text, packet);
            fresh.LoadFromPacket(packet);
            t = Seconds(t0);
            if (r == 0) s.xmlMb = packet.size() / 1048576.0;
        });
        if (fresh.RecordCount() != rows) {
            std::fprintf(stderr, "loaded %d rows of %d\n", fresh.RecordCount(), rows);
            std::exit(1);
        }
        s.load = std::min(s.load, t);
        if (r == 0) s.loadMb = peak / 1048576.0;
    }
    {
        std::string packet;
        UnpackResponse(text, packet);
        ds.LoadFromPacket(packet);
    }
    text.clear();
    text.shrink_to_fit();
    for (ds.First(); !ds.Eof(); ds.Next()) {
        ds.Edit();
        ds.FieldByName("MENUNAME").SetAsString(ds.FieldByName("MENUNAME").AsString() + "（改）");
        ds.FieldByName("HIDE").SetAsInteger(ds.CurrentRow() % 2);
        ds.Post();
    }
    for (int r = 0; r < runs; ++r) {
        double t = 0;
        long long peak = PeakHeapOf([&] {
            auto t0 = Clock::now();
            std::string delta = GetDeltaPacket(ds);
            t = Seconds(t0);
            if (delta.empty()) std::exit(1);
        });
        s.save = std::min(s.save, t);
        if (r == 0) s.saveMb = peak / 1048576.0;
    }
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("KORVANE_BUILD_DIR")) setenv("KORVANE_BUILD_DIR", KORVANE_DEFAULT_BUILD_DIR, 0);
    const int largest = argc > 1 ? std::atoi(argv[1]) : 1000000;
    std::printf(
        "| rows | getData ms | server peak MiB | load ms | load peak MiB | save ms | save peak MiB | packet "
        "MiB |\n");
    std::printf("|---:|---:|---:|---:|---:|---:|---:|---:|\n");
    std::vector<Step> steps;
    for (int rows = 1000; rows <= largest; rows *= 10) {
        Step s = Measure(rows);
        std::printf("| %d | %.1f | %.1f | %.1f | %.1f | %.1f | %.1f | %.1f |\n", s.rows, s.getData * 1e3,
                    s.serverMb, s.load * 1e3, s.loadMb, s.save * 1e3, s.saveMb, s.xmlMb);
        std::fflush(stdout);
        steps.push_back(s);
    }
    // Per row, against the step before: 1.0 is linear.
    for (std::size_t i = 1; i < steps.size(); ++i) {
        const Step &a = steps[i - 1], &b = steps[i];
        const double k = static_cast<double>(b.rows) / a.rows;
        std::printf(
            "growth per row %d -> %d: getData %.2f, load %.2f, save %.2f; memory: server %.2f, load %.2f, "
            "save %.2f\n",
            a.rows, b.rows, b.getData / a.getData / k, b.load / a.load / k, b.save / a.save / k,
            b.serverMb / a.serverMb / k, b.loadMb / a.loadMb / k, b.saveMb / a.saveMb / k);
    }
    return 0;
}
