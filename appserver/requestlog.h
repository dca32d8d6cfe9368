#pragma once
// The request log (--log FILE|-): one line per request, written when the request is done,
//   TIME PEER SERVICE OPERATION SOURCE OUTCOME MILLISECONDS
//   2026-12-18T18:40:01.123Z 127.0.0.1:51234 DataQueryBS getData MAIN rows=71 3.2ms
// TIME is UTC; OUTCOME is rows=N for getData, ok for the other operations and WSDL reads,
// or fault="MESSAGE" (on one line). A field the request did not supply is "-". Lines from
// concurrent requests never interleave.

#include <cstdio>
#include <mutex>
#include <string>

namespace korvane::appserver {

class RequestLog {
public:
    // "-" writes to standard output; anything else is a file opened for appending. Throws
    // std::runtime_error naming the path and the system's reason when it cannot be opened.
    explicit RequestLog(const std::string& target);
    ~RequestLog();
    RequestLog(const RequestLog&) = delete;
    RequestLog& operator=(const RequestLog&) = delete;

    struct Entry {
        std::string peer, service, operation, source, outcome;
        double milliseconds = 0;
    };
    void Write(const Entry& e);

    // fault="MESSAGE" with quotes, backslashes and line breaks escaped.
    static std::string FaultOutcome(const std::string& message);

private:
    std::FILE* file_;
    bool own_;
    std::mutex mutex_;
};

// The number of rows in a getData result as the server sends it (plain or packed).
std::size_t CountResultRows(const std::string& result, bool plain, std::size_t maxBytes);

}  // namespace korvane::appserver
