// A getData answer as the service client handles it: UnpackResponse, then loading the packet
// into a client dataset, then writing that dataset's delta after deleting its first row.
// Every failure must be one of the documented errors.
#include <cstdint>
#include <string>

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
        ds.Delete();
        std::string delta = GetDeltaPacket(ds);
        if (delta.empty()) __builtin_trap();  // a deleted row is a pending change
        UnpackResponse(delta);
    } catch (const dataset::DatasetError&) {
    } catch (const text::EncodingError&) {
    }
    return 0;
}
