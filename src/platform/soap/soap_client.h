#pragma once
// A WSDL-driven SOAP 1.1 client over HTTP: initialised from a WSDL address, it calls the
// service's operations by name with positional arguments, mapped onto the operation's
// parts in the order the WSDL gives them. Styles: rpc/encoded, rpc/literal and
// document/literal wrapped.
//
// One client owns one libcurl handle, so consecutive calls reuse the connection. Not
// thread-safe; a client belongs to one thread.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// libcurl's share handle, declared as curl.h declares it so that this header needs no curl.h.
typedef void CURLSH;

namespace korvane::soap {

// Every failure of the client. kind() tells the failures apart; what() says what happened
// and where (the address, the HTTP status, the fault's faultstring).
class SoapError : public std::runtime_error {
public:
    enum class Kind {
        Usage,      // unknown operation or property, wrong argument count, not initialised
        Wsdl,       // the WSDL could not be read or does not describe a SOAP 1.1 service
        Connect,    // the connection could not be made (refused, unknown host, ...)
        Timeout,    // the connect or the overall time-out ran out
        Transport,  // any other failure below HTTP (reset, broken pipe, ...)
        Http,       // an HTTP status other than 2xx without a SOAP Fault in the body
        NotSoap,    // the response is not a SOAP envelope
        Fault,      // the server answered with a SOAP Fault; what() is its faultstring
    };
    SoapError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
    Kind kind() const noexcept { return kind_; }

private:
    Kind kind_;
};

// A positional argument. A text is sent as xsd:string, an integer as xsd:int; a Variant
// holds a text and is sent typed (xsi:type="xsd:string") even where the part's declared
// type is xsd:anyType.
struct Variant {
    std::string text;
};
using Argument = std::variant<std::string, std::int32_t, Variant>;

// The result of a call: the text of the operation's return part (empty for an operation
// without one, or a nil result).
struct Result {
    std::string text;
    bool present = false;  // the response carried a return element
    bool nil = false;      // the return element was xsi:nil

    // The text as a 32-bit integer. Throws SoapError (NotSoap) when it is not one.
    std::int32_t ToInt32() const;
};

// What the WSDL says about one operation (exposed for diagnostics and tests).
struct OperationInfo {
    std::string name;
    std::string soapAction;
    bool rpc = true;              // style rpc, else document
    bool encoded = true;          // use encoded, else literal
    std::string nameSpace;        // rpc: the body's namespace; document: the wrapper element's
    std::string wrapper;          // document/literal: name of the wrapper element
    bool qualifiedParts = false;  // document/literal: children in the wrapper's namespace
    struct Part {
        std::string name;
        std::string xsdType;  // local name of an xsd type ("string", "int", "anyType"), or ""
    };
    std::vector<Part> inputs;
};

class SoapClient {
public:
    SoapClient();
    ~SoapClient();
    SoapClient(const SoapClient&) = delete;
    SoapClient& operator=(const SoapClient&) = delete;

    // GETs the WSDL at this address and reads the first SOAP 1.1 port: its endpoint, its
    // operations (soapAction, style, use, namespace, input parts in order). Throws SoapError
    // (Wsdl, or a transport kind) and stays uninitialised on failure. May be called again.
    void mssoapinit(const std::string& wsdlAddress);

    // "Timeout" (overall time of one request) and "ConnectTimeout", in milliseconds; 0 means
    // no limit. Both are 30000 until set. Any other name throws SoapError (Usage).
    void SetConnectorProperty(std::string_view name, std::int32_t value);
    std::int32_t ConnectorProperty(std::string_view name) const;

    // A response body over `bytes` ends the call (SoapError Transport, naming the limit)
    // before more is buffered; 0, the default, sets no limit.
    void SetResponseLimit(std::size_t bytes) noexcept;
    // A response that began and then sends nothing for this long ends the call (SoapError
    // Timeout); the wait for the response to begin is bounded only by "Timeout". Default
    // 5 minutes; 0 turns the check off. TCP keep-alive probes are always on.
    void SetStallTimeout(std::chrono::seconds timeout) noexcept;
    // Takes connections from the pool of a libcurl share (CURL_LOCK_DATA_CONNECT) from the next
    // call on, so another handle used beside the client in the same thread reuses the same
    // kept-alive connection; nullptr returns to the client's own pool. The share must outlive
    // this client or be unset first; the client adds no locking.
    void SetConnectionShare(CURLSH* share);

    // Calls an operation by name. Throws SoapError: Usage when the WSDL has no such operation
    // or the argument count differs from its parts; Fault with the faultstring; the other
    // kinds for transport, HTTP and non-SOAP responses.
    Result Call(std::string_view operation, const std::vector<Argument>& args);

    bool Initialised() const noexcept;
    const std::string& Endpoint() const noexcept;
    const OperationInfo* FindOperation(std::string_view name) const noexcept;

    struct Impl;

private:
    std::unique_ptr<Impl> d_;
};

}  // namespace korvane::soap
