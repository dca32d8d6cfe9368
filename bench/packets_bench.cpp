// Writing and packing the delta of 10,000 modified menu entries (GetDeltaPacket: the XML,
// its GBK bytes, compression and Base64), against the fastest yardstick at hand: libdeflate
// compressing the resulting packet bytes at level 1. Prints `ratio delta_write VALUE`, the
// median of paired repetitions (writer time / yardstick time), and for information the same
// against zlib's default level, what the first yardstick was.
#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <zlib.h>

#include <iostream>
#include <map>

#include "paired.h"
#include "platform/dataset/dataset.h"
#include "server/BillXmlEx.h"
#include "server/ServerPackage.h"

using namespace korvane;
using namespace korvane::dataset;

namespace {

constexpr int kRows = 10000;

// The menu-entry columns, as the per-module menu table of the shared-table layout holds them.
std::unique_ptr<Dataset> MenuWithModifiedRows() {
    auto ds = std::make_unique<Dataset>();
    auto text = [](const char* name, int size) { return FieldDef{name, FieldType::String, size}; };
    auto integer = [](const char* name) { return FieldDef{name, FieldType::Integer}; };
    ds->CreateDataSet({text("BM", 20), text("MENUNAME", 60), integer("FUNC"), text("PAGEURL", 250),
                       text("imageUrl", 250), integer("WEBBZ"), integer("HIDE"), integer("OPENMODEL"),
                       integer("TYFUNC"), integer("USEPLUGINNO"), text("displaytype", 1),
                       text("FUNCPARAMSANDVALUES", 500), text("DWDM", 20), text("MKJC", 10)});
    for (int i = 0; i < kRows; ++i) {
        ds->Append();
        char bm[16];
        std::snprintf(bm, sizeof bm, "%02d%02d%02d", i / 10000 % 100 + 1, i / 100 % 100 + 1, i % 100 + 1);
        ds->FieldByName("BM").SetAsString(bm);
        ds->FieldByName("MENUNAME").SetAsString("单据列表 " + std::to_string(i));
        ds->FieldByName("FUNC").SetAsInteger(300000 + i);
        ds->FieldByName("PAGEURL").SetAsString("/KxARVOWeb/faces/bill/list.jsp?billtype=" +
                                               std::to_string(i % 97) + "&flow=" + std::to_string(i % 13));
        ds->FieldByName("imageUrl").SetAsString(i % 3 ? "" : "images/menu/bill.gif");
        ds->FieldByName("WEBBZ").SetAsInteger(i % 2 ? 3 : 0);
        ds->FieldByName("HIDE").SetAsInteger(0);
        ds->FieldByName("OPENMODEL").SetAsInteger(0);
        ds->FieldByName("TYFUNC").SetAsInteger(i % 5 ? 0 : 9001);
        ds->FieldByName("USEPLUGINNO").SetAsInteger(i % 7);
        ds->FieldByName("displaytype").SetAsString("1");
        ds->FieldByName("FUNCPARAMSANDVALUES")
            .SetAsString("DYID=" + std::to_string(i % 40) + ";billtype=ZJ" + std::to_string(i % 97));
        ds->FieldByName("DWDM").SetAsString("001");
        ds->FieldByName("MKJC").SetAsString("ZJ");
        ds->Post();
    }
    ds->MergeChangeLog();
    // Every row modified: a re-order gives each row a new code and hides some.
    for (ds->First(); !ds->Eof(); ds->Next()) {
        ds->Edit();
        ds->FieldByName("MENUNAME").SetAsString(ds->FieldByName("MENUNAME").AsString() + "（改）");
        ds->FieldByName("HIDE").SetAsInteger(ds->CurrentRow() % 2);
        ds->Post();
    }
    return ds;
}

Dataset& Menu() {
    static std::unique_ptr<Dataset> ds = MenuWithModifiedRows();
    return *ds;
}

const std::string& DeltaXml() {
    static const std::string xml = UnpackResponse(GetDeltaPacket(Menu()));
    return xml;
}

// The yardstick: one whole-buffer libdeflate compression at level 1, its compressor kept.
void LibdeflateLevel1(std::string& out) {
    static libdeflate_compressor* c = libdeflate_alloc_compressor(1);
    const std::string& xml = DeltaXml();
    out.resize(libdeflate_zlib_compress_bound(c, xml.size()));
    out.resize(libdeflate_zlib_compress(c, xml.data(), xml.size(), out.data(), out.size()));
}

void ZlibDefault(std::string& out) {
    const std::string& xml = DeltaXml();
    uLongf n = compressBound(xml.size());
    out.resize(n);
    compress2(reinterpret_cast<Bytef*>(out.data()), &n, reinterpret_cast<const Bytef*>(xml.data()),
              xml.size(), Z_DEFAULT_COMPRESSION);
    out.resize(n);
}

void DeltaWrite(benchmark::State& state, void (*yardstick)(std::string&)) {
    Dataset& ds = Menu();
    std::string out, packed;
    korvane::bench::Paired(
        state, [&] { yardstick(out); }, [&] { packed = GetDeltaPacket(ds); });
    state.counters["packed_bytes"] = static_cast<double>(packed.size());
    state.counters["xml_bytes"] = static_cast<double>(DeltaXml().size());
}

void BM_DeltaWrite(benchmark::State& state) { DeltaWrite(state, LibdeflateLevel1); }
void BM_DeltaWriteAgainstZlib(benchmark::State& state) { DeltaWrite(state, ZlibDefault); }

BENCHMARK(BM_DeltaWrite)->Unit(benchmark::kMillisecond)->MinTime(1.0)->Repetitions(5);
BENCHMARK(BM_DeltaWriteAgainstZlib)->Unit(benchmark::kMillisecond)->MinTime(1.0)->Repetitions(3);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    DeltaXml();  // built once, outside the measurements
    korvane::bench::PairedReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (double r = reporter.Median("BM_DeltaWriteAgainstZlib"))
        std::cout << "info delta_write against zlib's default level " << r << std::endl;
    if (double r = reporter.Median("BM_DeltaWrite")) std::cout << "ratio delta_write " << r << std::endl;
    benchmark::Shutdown();
    return 0;
}
