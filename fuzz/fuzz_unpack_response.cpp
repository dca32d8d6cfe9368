// A getData answer as the service client handles it: UnpackResponse, then loading the packet
// into a client dataset; then the delta writer over the loaded values: the first row deleted,
// the next one modified, a copy of the first inserted. Every failure must be a documented error.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/dataset/dataset.h"
#include "platform/text/text.h"
#include "server/BillXmlEx.h"
#include "server/ServerPackage.h"

using namespace korvane;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    SetDecompressLimit(std::size_t{16} << 20);  // keeps the fuzzer within its memory budget
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string packet;
    try {
        packet = UnpackResponse(text);
    } catch (const PacketError&) {
        return 0;
    } catch (const ZlibError&) {
        return 0;
    }
    dataset::Dataset ds;
    try {
        ds.LoadFromPacket(packet);
    } catch (const dataset::DatasetError&) {
        return 0;
    }
    if (ds.IsEmpty()) return 0;
    try {
        std::vector<dataset::Value> first;
        for (int f = 0; f < ds.FieldCount(); ++f) first.push_back(ds.ValueAt(0, f));
        ds.First();
        ds.Delete();
        std::string delta = GetDeltaPacket(ds);
        if (delta.empty()) __builtin_trap();  // a deleted row is a pending change
        UnpackResponse(delta);
        if (!ds.IsEmpty()) {
            ds.Edit();
            dataset::Field& f0 = ds.Fields(0);
            if (dataset::IsTextType(f0.DataType()))
                f0.SetAsString("x<&\"\r\n'>");
            else
                f0.Clear();
            ds.Post();
        }
        ds.Append();
        for (int f = 0; f < ds.FieldCount(); ++f) ds.Fields(f).SetValue(first[f]);
        ds.Post();
        UnpackResponse(GetDeltaPacket(ds));
    } catch (const dataset::DatasetError&) {
    } catch (const text::EncodingError&) {
    }
    return 0;
}
