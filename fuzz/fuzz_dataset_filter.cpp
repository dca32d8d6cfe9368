// Filter texts against a small dataset: parse, bind, evaluate, and never crash or hang.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/dataset/dataset.h"

using namespace korvane::dataset;

namespace {

// Built on the first call and shared by every later input, so whatever one input leaves in the
// dataset, such as its cursor position, is there when the next one starts.
Dataset& Fixture() {
    static Dataset* ds = [] {
        auto* d = new Dataset;
        d->CreateDataSet({{"bm", FieldType::String, 20},
                          {"Parentid", FieldType::String, 20},
                          {"tybz", FieldType::Integer},
                          {"amount", FieldType::BCD, 0, false, 10, 2},
                          {"hide", FieldType::Boolean},
                          {"stamp", FieldType::DateTime},
                          {"f", FieldType::Float}});
        const char* rows[][7] = {{"01", "", "0", "1.5", "true", "2004-03-05T14:07:09", "0.5"},
                                 {"0102", "01", "1", "", "", "", "-1e300"},
                                 {"010201", "0102", "", "-2", "false", "2010-01-01", ""},
                                 {"汉字", "x'y", "2147483647", "99999999.99", "0", "", "3"}};
        for (auto& r : rows) {
            d->Append();
            // Values go in as text whatever the field type, so each row needs seven entries in the
            // order of the field definitions above.
            for (int f = 0; f < 7; ++f) d->Fields(f).SetAsString(r[f]);
            d->Post();
        }
        // Filtering is switched on once here; the entry point only changes the filter text.
        d->SetFiltered(true);
        d->SetIndexFieldNames("amount;bm");
        return d;
    }();
    return *ds;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Dataset& ds = Fixture();
    std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        ds.SetFilter(text);
        // Walking to the end and reading a field exercises the filter over the rows. Only
        // DatasetError counts as a normal refusal; another exception would end the run.
        for (ds.First(); !ds.Eof(); ds.Next()) (void)ds.Fields(0).AsString();
    } catch (const DatasetError&) {
    }
    return 0;
}
