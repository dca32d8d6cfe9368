#pragma once
// One-pass writing of UTF-8 text into a GBK XML document: escaping and conversion together,
// without iconv per value. Packets run to megabytes of mostly-ASCII text, and calling iconv
// for each value costs more than writing the rest of the packet.

#include <array>
#include <string>
#include <string_view>

namespace korvane::text {

// For each ASCII byte, the text that replaces it (nullptr: written as it is). Only control
// characters and & < > ' " may be named, each by a text of at most six characters.
using XmlEntities = std::array<const char*, 128>;

// The data packets' escapes: & < > ' " CR LF TAB as &amp; &lt; &gt; &apos; &quot; &#013;
// &#010; &#009; (a literal tab in an attribute reads back as a space).
constexpr XmlEntities PacketEntities() {
    XmlEntities e{};
    e['&'] = "&amp;";
    e['<'] = "&lt;";
    e['>'] = "&gt;";
    e['\''] = "&apos;";
    e['"'] = "&quot;";
    e['\r'] = "&#013;";
    e['\n'] = "&#010;";
    e['\t'] = "&#009;";
    return e;
}

// Appends the GBK of `utf8`, exactly as Utf8ToGbkXml converts it (a character GBK lacks as
// "&#N;"), with every ASCII byte that `entities` names replaced by its text. Stops at the first
// NUL. Throws EncodingError on invalid UTF-8, leaving `out` with what came before the fault.
void AppendGbkXml(std::string& out, std::string_view utf8, const XmlEntities& entities);

// AppendGbkXml into raw room at p, which must hold 6 bytes for each byte of `utf8`. Returns the
// end of what it wrote, or nullptr where AppendGbkXml must decide (a character outside the basic
// plane, or invalid text): the caller writes the value again with it.
char* WriteGbkXml(char* p, std::string_view utf8, const XmlEntities& entities);

// Appends to `out` what `fill` writes into `room` bytes at the end, not filled first; `fill`
// is given the room's start and size and returns how many bytes it wrote.
void AppendWritten(std::string& out, std::size_t room, std::size_t (*fill)(char*, std::size_t, void*),
                   void* context);

}  // namespace korvane::text
