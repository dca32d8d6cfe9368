#pragma once
// Text encodings at the edges of the program. Everything inside is UTF-8.

#include <stdexcept>
#include <string>
#include <string_view>

namespace korvane::text {

// Thrown when bytes are not valid in their encoding, or a character cannot be encoded.
class EncodingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// True when every byte is below 0x80: such text is the same in UTF-8 and GBK.
bool IsAscii(std::string_view s) noexcept;

// UTF-8 to GBK. Throws EncodingError naming the first character GBK cannot encode
// (or the first invalid UTF-8 sequence).
std::string Utf8ToGbk(std::string_view utf8);

// UTF-8 to GBK for XML text: a character GBK cannot encode is written as "&#N;".
// Throws EncodingError on invalid UTF-8 only.
std::string Utf8ToGbkXml(std::string_view utf8);

// GBK to UTF-8. Throws EncodingError on a byte sequence that is not GBK.
std::string GbkToUtf8(std::string_view gbk);

// Bytes in a named encoding to UTF-8. Accepts (without regard to case) "gb2312", "gbk",
// "cp936", "gb18030", "utf-8", "utf8" and the empty name (UTF-8). gb2312 is read as GBK,
// its superset, as the desktop does. Throws EncodingError on an unknown name or bad bytes.
std::string ToUtf8(std::string_view bytes, std::string_view encoding);

// True when the name is one that ToUtf8 accepts.
bool IsKnownEncoding(std::string_view encoding) noexcept;

// Number of bytes the text takes in GBK. Throws EncodingError like Utf8ToGbk.
std::size_t GbkByteLength(std::string_view utf8);

}  // namespace korvane::text
