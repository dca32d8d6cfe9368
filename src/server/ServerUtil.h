#pragma once
// The module's one door to the application server: TServerUtil turns the host's address into
// service endpoints and keeps one SOAP client per service for the length of a MenuSetup call;
// GetRmtData and UpdateDelta are the two data operations everything else is built on.
// Single-threaded: the module state below is touched only from the host's thread.

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dataset/dataset.h"
#include "platform/soap/soap_client.h"

namespace korvane {

// A server or transport failure, its message composed as the windows show it (see the
// message builders below). Not a refusal: that is TARVOCheckException.
class EServerError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Where the missing-protocol notice of the address normalisation goes: a message box with
// this text and caption, OK and Cancel buttons and the information icon; the answer is
// ignored. The default writes "caption: text" to standard error. The UI layer and
// korvane-query install their own; an empty function restores the default.
using TMessageSink = std::function<void(const std::string& text, const std::string& caption)>;
void SetMessageSink(TMessageSink sink);

// The three composed messages (line breaks as the windows expect them).
std::string ConnectFailedMessage(const std::string& wsdlAddress, const std::string& cause);
std::string GetRmtDataFailedMessage(const std::string& sql, const std::string& cause);
std::string UpdateDeltaFailedMessage(const std::string& table, const std::string& cause);

// The address normalisation: a text without "://" gets `protocol` and "://" in front (when
// `protocol` is empty it is returned unchanged and *missingProtocol is set); then ":9080" is
// appended when the at most 30 characters after the first "://" hold no ":".
std::string NormaliseServerAddress(const std::string& address, const std::string& protocol,
                                   bool* missingProtocol = nullptr);

// The SOAP time-outs of every service client, in milliseconds (100 hours).
inline constexpr std::int32_t kServiceTimeoutMs = 360000000;

struct TServer {
    std::string ServiceName;                   // compared exactly, case-sensitive
    std::unique_ptr<soap::SoapClient> Client;  // null while creation has failed
};
using TServerList = std::vector<TServer>;  // only grows

class TServerUtil {
public:
    // Stores and normalises the address; when it lacks a protocol and the host context has
    // none, shows the notice through the message sink and keeps the address as given.
    explicit TServerUtil(const std::string& address);

    std::string ServerAddress;
    TServerList Servers;

    // Index of the first entry named exactly `name`, or -1.
    int FindService(std::string_view name) const;
    // The client of service `name`, created (WSDL read, time-outs set) and cached on first
    // use; an entry whose creation failed is created again. Throws EServerError with
    // ConnectFailedMessage. The reference stays valid while this object lives.
    soap::SoapClient& GetService(const std::string& name);
    // ServerAddress "/KxARVOWeb/services/" name "?wsdl".
    std::string WsdlAddress(const std::string& name) const;

private:
    soap::SoapClient& CreateClient(TServer& entry);
};

// The module's TServerUtil, or null when there is none.
TServerUtil* CurrentServerUtil() noexcept;

// Creates the module's TServerUtil from the host context's ServerName when there is none,
// then returns its GetService(name).
soap::SoapClient& GetServiceByName(const std::string& name);
soap::SoapClient& GetDataQueryService();  // "DataQueryBS"
soap::SoapClient& GetWorkFlowService();   // "KxWorkFlowBS"
// Destroys the module's TServerUtil and every cached client, and frees the packet writer's and
// packer's scratch buffers on this thread (MenuSetup calls it as it ends).
void FreeServerUtil();

// Runs getData(source, sql) and returns the result's complete data, ready for setCDSData.
// A connection failure throws the connection message; any later failure (fault, unpacking,
// loading) throws GetRmtDataFailedMessage.
dataset::DatasetData GetRmtData(const std::string& source, const std::string& sql);

// Posts a pending row, sends the dataset's delta with updateData (also when there is none)
// and merges the change log. Any failure throws UpdateDeltaFailedMessage and leaves the
// change log as it was.
void UpdateDelta(dataset::Dataset& ds, const std::string& source, const std::string& table,
                 const std::string& keyFields);

}  // namespace korvane
