#pragma once
// A failure the caller sees as a SOAP Fault: faultcode Client for a request that is wrong
// in itself (malformed envelope, unknown operation), Server for everything else.

#include <stdexcept>
#include <string>
#include <string_view>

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

// Client input quoted in a message, cut to its first 200 characters (UTF-8 sequences kept
// whole) with "..." after a cut, so that a fault never echoes a huge request back.
inline std::string Echo(std::string_view input) {
    constexpr std::size_t kMaxChars = 200;
    std::size_t chars = 0, i = 0;
    for (; i < input.size(); ++i) {
        if ((static_cast<unsigned char>(input[i]) & 0xC0) == 0x80) continue;
        if (chars++ == kMaxChars) break;
    }
    return i < input.size() ? std::string(input.substr(0, i)) + "..." : std::string(input);
}

}  // namespace korvane::appserver
