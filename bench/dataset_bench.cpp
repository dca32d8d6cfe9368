// Client dataset benchmarks.
//
// packet_load: inflating a packed getData result of 100,000 menu rows (the Base64-free bytes,
//   packed at the server's level 1) with our codec and loading it into a dataset, against the
//   fastest yardstick at hand: libdeflate inflating the same bytes and pugixml parsing them
//   while visiting every attribute. Both sides build and free their whole result inside the
//   timed loop.
//   Prints `ratio packet_load VALUE` and, for information, the peak heap growth of the load
//   against the size of the unpacked XML (counted by the replaced operator new below).
// The two ratios come from paired runs (each iteration times both sides back to back), the
// median of five repetitions: the machine is shared and its speed drifts. Both sides run under
// one fixed allocator policy (see main). The unpaired
// figures (fastest repetition of each side) are printed for information.
// filter_index: filtering 100,000 rows on `Parentid = '0102'` (half of them match) and
//   indexing them on `bm`, against a std::stable_sort of the 100,000 codes. Prints
//   `ratio filter_index VALUE`, and for information the same with an index on all rows.

#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <pugixml.hpp>
#include <random>
#include <string>
#include <vector>

#include "heap_count.h"
#include "paired.h"
#include "platform/dataset/dataset.h"
#include "platform/text/zbuffer.h"

namespace {
using korvane::bench::heapCounting;
using korvane::bench::heapNow;
using korvane::bench::heapPeak;
}  // namespace

using namespace korvane::dataset;

namespace {

constexpr int kRows = 100000;

// ---------------------------------------------------------------- the packet

std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

struct PackedMenu {
    std::string packed;  // zlib-format bytes
    size_t xmlSize = 0;
};

const PackedMenu& Menu() {
    static const PackedMenu m = [] {
        std::vector<FieldDef> defs = {
            {"BM", FieldType::String, 20},          {"MENUNAME", FieldType::String, 64},
            {"FUNC", FieldType::Integer},           {"PAGEURL", FieldType::String, 800},
            {"IMAGEURL", FieldType::String, 400},   {"WEBBZ", FieldType::Integer},
            {"HIDE", FieldType::Integer},           {"OPENMODEL", FieldType::Integer},
            {"TYFUNC", FieldType::Integer},         {"USEPLUGINNO", FieldType::Integer},
            {"displaytype", FieldType::String, 20}, {"FUNCPARAMSANDVALUES", FieldType::String, 1000},
            {"DWDM", FieldType::String, 20},        {"MKJC", FieldType::String, 20}};
        const char* names[] = {"凭证录入", "账簿查询", "预算编制", "报表管理", "单据类型设置", "工作流程"};
        const char* modules[] = {"ZJ", "YW", "YS", "XT", "ZW"};
        PacketWriter w(defs);
        std::mt19937 rng(7);
        for (int i = 0; i < kRows; ++i) {
            const bool web = i % 3 != 0;
            const std::string mk = modules[i % 5];
            char bm[16];
            snprintf(bm, sizeof bm, "%02d%02d%02d", 1 + i / 2000 % 99, 1 + i / 40 % 50, 1 + i % 40);
            std::vector<Value> v(defs.size());
            v[0] = Value::Text(bm);
            v[1] = Value::Text(std::string(names[i % 6]) + std::to_string(i));
            v[2] = Value::Int(10070000 + i);
            if (web)
                v[3] = Value::Text("/KxARVOWeb/faces/" + Lower(mk) +
                                   "/bill/billList.jsp?billtype=" + std::to_string(i % 97) + "&mkjc=" + mk);
            if (i % 4 == 0) v[4] = Value::Text("/images/menu/icon" + std::to_string(i % 30) + ".gif");
            v[5] = Value::Int(web ? 3 : 0);
            v[6] = Value::Int(rng() % 10 == 0);
            v[7] = Value::Int(0);
            v[8] = Value::Int(web ? 0 : 2000 + i % 50);
            if (i % 7 == 0) v[9] = Value::Int(i % 5);
            if (i % 2 == 0) v[10] = Value::Text("1");
            if (!web) v[11] = Value::Text("BILLTYPE=" + std::to_string(i % 97) + ";DYID=7");
            v[12] = Value::Text("001");
            v[13] = Value::Text(mk);
            w.AddRow(v);
        }
        std::string xml = w.Finish();
        PackedMenu r;
        r.xmlSize = xml.size();
        libdeflate_compressor* c = libdeflate_alloc_compressor(1);
        r.packed.resize(libdeflate_zlib_compress_bound(c, xml.size()));
        r.packed.resize(
            libdeflate_zlib_compress(c, xml.data(), xml.size(), r.packed.data(), r.packed.size()));
        libdeflate_free_compressor(c);
        return r;
    }();
    return m;
}

// The yardstick's inflate: libdeflate told the exact size, as no reader on the wire is.
void Inflate(const PackedMenu& m, std::string& out) {
    static libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    out.resize(m.xmlSize);
    std::size_t n = 0;
    if (libdeflate_zlib_decompress(d, m.packed.data(), m.packed.size(), out.data(), out.size(), &n) !=
            LIBDEFLATE_SUCCESS ||
        n != m.xmlSize)
        std::abort();
}

// Ours: the program's codec, which must find the size for itself under the cap.
void InflateOurs(const PackedMenu& m, std::string& out) {
    korvane::text::ZlibDecompress(m.packed, out, std::size_t{256} << 20);
    if (out.size() != m.xmlSize) std::abort();
}

void BM_PacketLoad(benchmark::State& state) {
    const PackedMenu& m = Menu();
    for (auto _ : state) {
        std::string xml;
        InflateOurs(m, xml);
        Dataset ds;
        ds.LoadFromPacket(xml);
        if (ds.RecordCount() != kRows) std::abort();
        benchmark::DoNotOptimize(ds.RecordCount());
    }
}

void BM_PacketLoadBaseline(benchmark::State& state) {
    const PackedMenu& m = Menu();
    for (auto _ : state) {
        std::string xml;
        Inflate(m, xml);
        pugi::xml_document doc;
        if (!doc.load_buffer_inplace(xml.data(), xml.size())) std::abort();
        size_t total = 0;
        for (pugi::xml_node row : doc.child("DATAPACKET").child("ROWDATA").children("ROW"))
            for (pugi::xml_attribute a : row.attributes()) total += strlen(a.value());
        benchmark::DoNotOptimize(total);
    }
}

// For information: the yardstick's inflate, ours, and the load alone.
void BM_InflateOnly(benchmark::State& state) {
    const PackedMenu& m = Menu();
    for (auto _ : state) {
        std::string xml;
        Inflate(m, xml);
        benchmark::DoNotOptimize(xml.data());
    }
}

void BM_InflateOurs(benchmark::State& state) {
    const PackedMenu& m = Menu();
    for (auto _ : state) {
        std::string xml;
        InflateOurs(m, xml);
        benchmark::DoNotOptimize(xml.data());
    }
}

void BM_LoadOnly(benchmark::State& state) {
    const PackedMenu& m = Menu();
    std::string xml;
    Inflate(m, xml);
    for (auto _ : state) {
        Dataset ds;
        ds.LoadFromPacket(xml);
        benchmark::DoNotOptimize(ds.RecordCount());
    }
}

// ---------------------------------------------------------------- filter and index

struct Codes {
    std::vector<std::string> bm, parent;
};

const Codes& FilterData() {
    static const Codes c = [] {
        Codes r;
        std::mt19937 rng(11);
        for (int i = 0; i < kRows; ++i) {
            char bm[16];
            snprintf(bm, sizeof bm, "%02d%02d%02d", 1 + static_cast<int>(rng() % 99),
                     1 + static_cast<int>(rng() % 99), 1 + static_cast<int>(rng() % 99));
            r.bm.push_back(bm);
            r.parent.push_back(i % 2 == 0 ? "0102" : std::string(bm).substr(0, 4));
        }
        return r;
    }();
    return c;
}

Dataset& FilterDataset() {
    static Dataset* ds = [] {
        const Codes& c = FilterData();
        auto* d = new Dataset;
        d->CreateDataSet({{"bm", FieldType::String, 20},
                          {"menuname", FieldType::String, 64},
                          {"parentId", FieldType::String, 20},
                          {"hide", FieldType::Integer}});
        for (int i = 0; i < kRows; ++i) {
            d->Append();
            d->Fields(0).SetAsString(c.bm[i]);
            d->Fields(1).SetAsString("菜单" + std::to_string(i));
            d->Fields(2).SetAsString(c.parent[i]);
            d->Fields(3).SetAsInteger(i % 2);
            d->Post();
        }
        d->MergeChangeLog();
        return d;
    }();
    return *ds;
}

void FilterIndex(benchmark::State& state, const char* filter) {
    Dataset& ds = FilterDataset();
    for (auto _ : state) {
        state.PauseTiming();
        ds.SetFiltered(false);
        ds.SetIndexFieldNames("");
        state.ResumeTiming();
        ds.SetFilter(filter);
        ds.SetFiltered(true);
        ds.SetIndexFieldNames("bm");
        benchmark::DoNotOptimize(ds.RecordCount());
    }
}

void BM_FilterIndex(benchmark::State& state) { FilterIndex(state, "Parentid = '0102'"); }
void BM_IndexAllRows(benchmark::State& state) { FilterIndex(state, "1=1"); }

void BM_StableSortBaseline(benchmark::State& state) {
    const Codes& c = FilterData();
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<std::string> codes = c.bm;
        state.ResumeTiming();
        std::stable_sort(codes.begin(), codes.end());
        benchmark::DoNotOptimize(codes.data());
    }
}

using korvane::bench::Paired;

void PacketBaselineOnce() {
    std::string xml;
    Inflate(Menu(), xml);
    pugi::xml_document doc;
    if (!doc.load_buffer_inplace(xml.data(), xml.size())) std::abort();
    size_t total = 0;
    for (pugi::xml_node row : doc.child("DATAPACKET").child("ROWDATA").children("ROW"))
        for (pugi::xml_attribute a : row.attributes()) total += strlen(a.value());
    benchmark::DoNotOptimize(total);
}

void PacketLoadOnce() {
    std::string xml;
    InflateOurs(Menu(), xml);
    Dataset ds;
    ds.LoadFromPacket(xml);
    if (ds.RecordCount() != kRows) std::abort();
}

void BM_PacketLoadPaired(benchmark::State& state) { Paired(state, PacketBaselineOnce, PacketLoadOnce); }

void BM_FilterIndexPaired(benchmark::State& state) {
    const Codes& c = FilterData();
    Dataset& ds = FilterDataset();
    std::vector<std::string> codes;
    Paired(
        state, [&] { codes = c.bm; }, [&] { std::stable_sort(codes.begin(), codes.end()); },
        [&] {
            ds.SetFiltered(false);
            ds.SetIndexFieldNames("");
        },
        [&] {
            ds.SetFilter("Parentid = '0102'");
            ds.SetFiltered(true);
            ds.SetIndexFieldNames("bm");
            benchmark::DoNotOptimize(ds.RecordCount());
        });
}

BENCHMARK(BM_PacketLoad)->Unit(benchmark::kMillisecond)->MinTime(1.0)->Repetitions(5);
BENCHMARK(BM_PacketLoadBaseline)->Unit(benchmark::kMillisecond)->MinTime(1.0)->Repetitions(5);
BENCHMARK(BM_InflateOnly)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_InflateOurs)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_LoadOnly)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_FilterIndex)->Unit(benchmark::kMillisecond)->MinTime(0.5)->Repetitions(5);
BENCHMARK(BM_IndexAllRows)->Unit(benchmark::kMillisecond)->MinTime(0.5)->Repetitions(3);
BENCHMARK(BM_StableSortBaseline)->Unit(benchmark::kMillisecond)->MinTime(0.5)->Repetitions(5);
BENCHMARK(BM_PacketLoadPaired)->Unit(benchmark::kMillisecond)->MinTime(2.0)->Repetitions(5);
BENCHMARK(BM_FilterIndexPaired)->Unit(benchmark::kMillisecond)->MinTime(1.0)->Repetitions(5);

// Peak heap growth while loading, with the unpacked XML already in memory.
void ReportLoadMemory() {
    const PackedMenu& m = Menu();
    std::string xml;
    Inflate(m, xml);
    {
        Dataset warm;  // first use builds the GBK table; keep it out of the figure
        warm.LoadFromPacket(xml.substr(0, xml.find("<ROW ")) + "</ROWDATA></DATAPACKET>");
    }
    heapNow = 0;
    heapPeak = 0;
    long long retained;
    {
        Dataset ds;
        heapCounting = true;  // counts what the load allocates; frees of older blocks are not seen
        ds.LoadFromPacket(xml);
        retained = heapNow.load();
    }
    heapCounting = false;
    const long long peak = heapPeak.load();
    const double mb = 1024.0 * 1024.0;
    std::cout << "info packet_load xml " << m.xmlSize / mb << " MiB, packed " << m.packed.size() / mb
              << " MiB, load peak " << peak / mb << " MiB, dataset holds " << retained / mb << " MiB"
              << std::endl;
    std::cout << "info packet_load_memory " << static_cast<double>(peak) / m.xmlSize
              << " (peak heap growth of the load / unpacked XML size)" << std::endl;
    std::cout << "info packet_load_memory_with_xml " << static_cast<double>(peak + m.xmlSize) / m.xmlSize
              << " (the same, counting the unpacked XML itself)" << std::endl;
}

}  // namespace

int main(int argc, char** argv) {
    heapCounting = false;  // only around the memory figure
    // glibc's default policy gives freed pages back to the system or not depending on what was
    // freed before (its thresholds follow the largest freed block, and a few cached small
    // blocks can keep the heap's top from shrinking), so one side could pay page faults for the
    // other side's frees. One fixed policy for the whole run keeps each pair independent of
    // that history: blocks up to 32 MiB come from the heap, and the heap is not trimmed.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    benchmark::Initialize(&argc, argv);
    Menu();  // built once, outside the measurements
    FilterDataset();
    korvane::bench::PairedReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    ReportLoadMemory();
    auto ratio = [&](const char* name, const char* a, const char* b, const char* kind) {
        double x = reporter.Seconds(a), y = reporter.Seconds(b);
        if (x > 0 && y > 0) std::cout << kind << ' ' << name << ' ' << x / y << std::endl;
    };
    ratio("filter_index_all_rows", "BM_IndexAllRows", "BM_StableSortBaseline", "info");
    ratio("packet_load_unpaired", "BM_PacketLoad", "BM_PacketLoadBaseline", "info");
    ratio("filter_index_unpaired", "BM_FilterIndex", "BM_StableSortBaseline", "info");
    std::cout << "ratio packet_load " << reporter.Median("BM_PacketLoadPaired") << std::endl;
    std::cout << "ratio filter_index " << reporter.Median("BM_FilterIndexPaired") << std::endl;
    benchmark::Shutdown();
    return 0;
}
