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

}  // namespace korvane::text
