// Base64Decode on arbitrary text: it either fails with its own error or yields bytes that
// encode back to a text decoding to the same bytes; encoding arbitrary bytes round-trips.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "server/BillXmlEx.h"

using namespace korvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        std::string bytes = Base64Decode(text);
        if (bytes.size() > text.size()) std::abort();
        if (Base64Decode(Base64Encode(bytes)) != bytes) std::abort();
    } catch (const PacketError&) {
    }
    if (Base64Decode(Base64Encode(text)) != text) std::abort();
    return 0;
}
