#pragma once
// The HTTP side: GET /KxARVOWeb/services/NAME?wsdl and POST /KxARVOWeb/services/NAME on
// cpp-httplib, keep-alive, TCP_NODELAY, a thread pool; every failure a SOAP Fault; an
// optional request log.

#include <memory>
#include <string>

#include "services.h"

namespace korvane::appserver {

class RequestLog;

class HttpFront {
public:
    HttpFront(Services& services, std::size_t threads);
    ~HttpFront();
    // Binds host:port (port 0 picks a free one) and returns the port; throws on failure.
    int Bind(const std::string& host, int port);
    // Serves until Stop(); returns false when the server could not run.
    bool Serve();
    void Stop();
    // Every request handled from now on gets a line in `log` (not owned; nullptr: none).
    void SetRequestLog(RequestLog* log);
    // Requests being handled right now (idle kept-alive connections do not count).
    int ActiveRequests() const noexcept;

private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};

}  // namespace korvane::appserver
