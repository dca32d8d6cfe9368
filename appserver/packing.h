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
// The shared decoder's rules (characters outside the alphabet skipped, '=' ends a group).
// Throws PackingError "the text is not Base64" when it refuses the text.
std::string Base64Decode(std::string_view text);

// zlib format, whole buffer. Level 1: the server packs every query result and the client
// only decompresses, so speed matters more than size.
std::string ZlibCompress(std::string_view bytes, int level = 1);
// Throws PackingError on data that are not zlib, truncated or corrupt ("the packet does not
// unpack: ...") or when the output would exceed maxBytes ("the packet unpacks to more than").
std::string ZlibDecompress(std::string_view bytes, std::size_t maxBytes);

// Base64 of zlib.
std::string Pack(std::string_view bytes);
// A text beginning with '<' is taken as it is; anything else is Base64 of zlib.
std::string Unpack(std::string_view text, std::size_t maxBytes);

}  // namespace korvane::appserver
