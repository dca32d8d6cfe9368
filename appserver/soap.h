#pragma once
// The SOAP 1.1 front in the classic Java application-server style: rpc/encoded, parts
// in0, in1, ... and the result part <operation>Return, XML Schema types only.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fault.h"

namespace korvane::appserver {

struct OperationDef {
    std::string name;
    std::vector<std::string> inputTypes;  // "xsd:string", "xsd:int", "xsd:anyType", by part in0, in1, ...
    std::string returnType;               // empty: the operation returns nothing
};

struct ServiceDef {
    std::string name;
    std::vector<OperationDef> operations;
    const OperationDef* Find(std::string_view op) const;
};

// DataQueryBS and KxWorkFlowBS.
const std::vector<ServiceDef>& ServiceCatalogue();
const ServiceDef* FindService(std::string_view name);

// The namespace of a service's body elements, as its WSDL declares it.
std::string ServiceNamespace(const ServiceDef& service);

// The WSDL of a service whose endpoint is `address` (the URL the client used).
std::string BuildWsdl(const ServiceDef& service, const std::string& address);

struct SoapCall {
    std::string operation;
    std::vector<std::string> args;  // by part, converted to text (xsi:nil gives the empty text)
};

// Reads a request envelope for that service: the operation (in the service's namespace or
// unqualified), its parts by name (with or without xsi:type; href to a multiRef followed),
// integers checked. Throws Fault (Client) saying what is wrong.
SoapCall ParseCall(const ServiceDef& service, std::string_view body);
// Same, parsing the text in place: its bytes are changed.
SoapCall ParseCall(const ServiceDef& service, std::string& body);

// The response envelope; `value` is ignored for an operation without a result.
std::string BuildResponse(const ServiceDef& service, const OperationDef& op, std::string_view value);
std::string BuildFault(const Fault& fault);

}  // namespace korvane::appserver
