#pragma once
// A failure the caller sees as a SOAP Fault: faultcode Client for a request that is wrong
// in itself (malformed envelope, unknown operation), Server for everything else.

#include <stdexcept>
#include <string>

namespace korvane::appserver {

class Fault : public std::runtime_error {
public:
    enum class Code { Client, Server };
    explicit Fault(std::string message, Code code = Code::Server)
        : std::runtime_error(std::move(message)), code_(code) {}
    Code code() const noexcept { return code_; }

private:
    Code code_;
};

}  // namespace korvane::appserver
