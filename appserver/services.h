#pragma once
// The operations of the two services, independent of SOAP: DataQueryBS (getData,
// updateData, getAutoProduceID) and KxWorkFlowBS (getProcessid). Thread-safe.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "cache.h"
#include "datasource.h"

namespace korvane::appserver {

struct Settings {
    bool plain = false;                               // getData results as plain XML
    std::size_t maxRequestBytes = 64u << 20;          // request bodies and unpacked packets
    std::size_t maxResultBytes = 256u << 20;          // a getData packet
    std::chrono::seconds queryTimeout{300};           // a getData statement
    std::size_t maxTempBytes = std::size_t{4} << 30;  // temporary files of all statements together
    int requestTimeoutSeconds = 60;                   // headers and body of one request
    int idleSeconds = 10;                             // a kept-alive connection between requests
    std::size_t resultCacheBytes = 64u << 20;         // finished getData results; 0 turns the cache off
};

class Services {
public:
    Services(DataSources& sources, Settings settings)
        : sources_(sources), settings_(settings), cache_(settings.resultCacheBytes) {}

    // The result text (shared: it may also sit in the result cache).
    std::shared_ptr<const std::string> GetData(std::string_view source, std::string_view sql);
    void UpdateData(std::string_view source, std::string_view table, std::string_view keys,
                    std::string_view packet);
    // The next number of the counter (key, field) of that data source: never below start,
    // step apart, never handed out twice (the counter is advanced in its own transaction).
    std::int32_t GetAutoProduceID(std::string_view source, std::string_view key, std::string_view field,
                                  std::int32_t start, std::int32_t step);
    // The process id of workflow flowid when it is assigned to the unit or to MAIN; empty
    // when there is none.
    std::string GetProcessid(std::string_view unit, std::string_view flowid);

    const Settings& settings() const noexcept { return settings_; }

private:
    DataSources& sources_;
    Settings settings_;
    ResultCache cache_;
};

}  // namespace korvane::appserver
