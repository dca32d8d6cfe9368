#pragma once
// Packed texts on the wire: Base64 of zlib-format bytes. The server packs getData results
// and unpacks updateData deltas; unpacking is capped so that a small bomb cannot exhaust
// memory.

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

namespace korvane::appserver {

class PackingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Standard alphabet, '=' padding, no line breaks.
std::string Base64Encode(std::string_view bytes);
// Skips characters outside the alphabet (line breaks, spaces). A final group of two or
// three characters yields its one or two bytes. Throws PackingError when a non-empty
// input yields nothing.
std::string Base64Decode(std::string_view text);

// zlib format, whole buffer. Level 1: the server packs every query result and the client
// only decompresses, so speed matters more than size.
std::string ZlibCompress(std::string_view bytes, int level = 1);
// Throws PackingError on corrupt data or when the output would exceed maxBytes.
std::string ZlibDecompress(std::string_view bytes, std::size_t maxBytes);

// Base64 of zlib.
std::string Pack(std::string_view bytes);
// A text beginning with '<' is taken as it is; anything else is Base64 of zlib.
std::string Unpack(std::string_view text, std::size_t maxBytes);

}  // namespace korvane::appserver
