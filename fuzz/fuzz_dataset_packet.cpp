// Raw bytes into LoadFromPacket: a dataset or a DatasetError, nothing else.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/dataset/dataset.h"

using namespace korvane::dataset;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Dataset ds;
    try {
        ds.LoadFromPacket(std::string_view(reinterpret_cast<const char*>(data), size));
        for (ds.First(); !ds.Eof(); ds.Next())
            for (int f = 0; f < ds.FieldCount(); ++f) (void)ds.Fields(f).AsString();
        Dataset again;
        again.LoadFromPacket(ds.SaveToPacket());  // what we read, we can write and read back
        if (again.RecordCount() != ds.RecordCount()) __builtin_trap();
    } catch (const DatasetError&) {
    }
    return 0;
}
