#pragma once
// The one Base64 codec of the program: packets, blob values and SOAP arguments all use it.

#include <string>
#include <string_view>

namespace korvane::text {

// Standard alphabet, '=' padding, no line breaks.
std::string Base64Encode(std::string_view bytes);
// Same, appended to `out`.
void AppendBase64(std::string& out, std::string_view bytes);

// What the decoder does with a character outside the alphabet and '='.
enum class Base64Junk {
    Skip,        // ignore it (texts that went through mail or line-wrapping)
    SkipSpaces,  // ignore space, tab, CR and LF; anything else is a failure
};

// Decodes `text` into `out` (replaced; its capacity is reused). Reads groups of four, '=' in
// the third or fourth place ending the group; a final group of two or three characters decodes
// as if padded. False for a non-empty input that yields no bytes, '=' in the first two places
// of a group, a final group of one character, or a character `junk` does not let pass; `out`
// is then unspecified.
bool Base64Decode(std::string_view text, std::string& out, Base64Junk junk = Base64Junk::Skip);

}  // namespace korvane::text
