// Writing and packing the delta of 10,000 modified menu entries (GetDeltaPacket), against a
// baseline of zlib alone compressing the resulting packet bytes as its compress() does (the
// default level). Prints `ratio delta_write VALUE` (writer time / baseline time) at the end,
// and for information the ratio against compression at the writer's own level
// (kPacketCompressionLevel), which is what is left when all but zlib is free.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <iostream>
#include <map>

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

void BM_DeltaWrite(benchmark::State& state) {
    Dataset& ds = Menu();
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string packed = GetDeltaPacket(ds);
        bytes = packed.size();
        benchmark::DoNotOptimize(packed);
    }
    state.counters["packed_bytes"] = static_cast<double>(bytes);
}

void Compress(benchmark::State& state, int level) {
    const std::string xml = UnpackResponse(GetDeltaPacket(Menu()));
    std::string out;
    for (auto _ : state) {
        CompressBuf(xml, out, level);
        benchmark::DoNotOptimize(out);
    }
    state.counters["xml_bytes"] = static_cast<double>(xml.size());
    state.counters["zlib_bytes"] = static_cast<double>(out.size());
}

void BM_ZlibBaseline(benchmark::State& state) { Compress(state, Z_DEFAULT_COMPRESSION); }
void BM_ZlibWriterLevel(benchmark::State& state) { Compress(state, kPacketCompressionLevel); }

BENCHMARK(BM_DeltaWrite)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_ZlibBaseline)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_ZlibWriterLevel)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// Keeps the real time per iteration of each benchmark for the ratio.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if (!r.error_occurred && r.run_type == Run::RT_Iteration)
                seconds_[r.run_name.function_name] =
                    r.real_accumulated_time / static_cast<double>(r.iterations);
        ConsoleReporter::ReportRuns(runs);
    }
    double Seconds(const std::string& name) const {
        auto it = seconds_.find(name);
        return it == seconds_.end() ? 0 : it->second;
    }

private:
    std::map<std::string, double> seconds_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    Menu();  // built once, outside the measurements
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    double writer = reporter.Seconds("BM_DeltaWrite"), baseline = reporter.Seconds("BM_ZlibBaseline"),
           sameLevel = reporter.Seconds("BM_ZlibWriterLevel");
    if (writer > 0 && sameLevel > 0)
        std::cout << "info delta_write against level-" << kPacketCompressionLevel << " compression "
                  << writer / sameLevel << std::endl;
    if (writer > 0 && baseline > 0) std::cout << "ratio delta_write " << writer / baseline << std::endl;
    benchmark::Shutdown();
    return 0;
}
