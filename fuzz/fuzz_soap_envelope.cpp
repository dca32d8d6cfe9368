// A request body as the reference server reads it: ParseCall for each service. Every failure
// must be a Fault; no input may crash the reader or make it recurse without bound.
#include <cstdint>
#include <string_view>

#include "fault.h"
#include "soap.h"

using namespace korvane::appserver;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view body(reinterpret_cast<const char*>(data), size);
    for (const auto& service : ServiceCatalogue()) {
        try {
            SoapCall call = ParseCall(service, body);
            const OperationDef* op = service.Find(call.operation);
            if (!op || call.args.size() != op->inputTypes.size()) __builtin_trap();
        } catch (const Fault&) {
        }
    }
    return 0;
}
