#pragma once
// Whole-buffer zlib (RFC 1950) compression, with a cap on what one buffer may unpack to so
// that a small packet cannot expand without bound.

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

namespace korvane::text {

class ZlibError : public std::runtime_error {
public:
    enum class Kind {
        Refused,    // zlib refused to start or compress (a bad level, out of memory)
        NotZlib,    // no data, a bad header or corrupt data
        Truncated,  // the stream stops before its end
        OverLimit,  // the unpacked data would exceed the cap
    };
    ZlibError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
    Kind kind() const noexcept { return kind_; }

private:
    Kind kind_;
};

// `level` is zlib's 0..9 (-1 zlib's default). `out` is replaced; its capacity is reused.
void ZlibCompress(std::string_view data, std::string& out, int level);
std::string ZlibCompress(std::string_view data, int level);

// Inflates one whole zlib stream of at most `maxBytes` unpacked bytes; bytes after the end of
// the stream are ignored, as zlib's uncompress does. `out` is replaced; its capacity is reused
// (large packets cost page faults).
void ZlibDecompress(std::string_view data, std::string& out, std::size_t maxBytes);
std::string ZlibDecompress(std::string_view data, std::size_t maxBytes);

}  // namespace korvane::text
