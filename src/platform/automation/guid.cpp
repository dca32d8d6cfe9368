/*
 * Converts GUIDs to and from the 38-character braced text used in registry section names and
 * values. Parsing checks length and punctuation first, then reads each digit group at its fixed
 * offset, and one bad digit rejects the whole text.
 */
#include "platform/automation/guid.h"

#include <cstdio>

namespace korvane::automation {
namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads `digits` hex digits at `pos`; false when one is not a hex digit.
bool ReadHex(std::string_view s, std::size_t pos, int digits, std::uint64_t& out) {
    // Shifts in four bits per digit, so "1aF" grows as 0x1, 0x1A, 0x1AF. The caller must ensure
    // that pos + digits lies within s.
    out = 0;
    for (int i = 0; i < digits; ++i) {
        const int d = HexDigit(s[pos + i]);
        if (d < 0) return false;
        out = (out << 4) | static_cast<std::uint64_t>(d);
    }
    return true;
}

}  // namespace

std::string GuidToString(const GUID& g) {
    // 38 characters and the terminator.
    char buf[39];
    std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2,
                  g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6],
                  g.Data4[7]);
    return buf;
}

std::optional<GUID> GuidFromString(std::string_view s) {
    // The length test must come first: the fixed indexes here and below depend on it.
    if (s.size() != 38 || s.front() != '{' || s.back() != '}' || s[9] != '-' || s[14] != '-' ||
        s[19] != '-' || s[24] != '-')
        return std::nullopt;
    GUID g{};
    std::uint64_t v = 0;
    if (!ReadHex(s, 1, 8, v)) return std::nullopt;
    g.Data1 = static_cast<std::uint32_t>(v);
    if (!ReadHex(s, 10, 4, v)) return std::nullopt;
    g.Data2 = static_cast<std::uint16_t>(v);
    if (!ReadHex(s, 15, 4, v)) return std::nullopt;
    g.Data3 = static_cast<std::uint16_t>(v);
    // The step from 22 to 25 skips the dash at 24.
    const std::size_t bytePos[8] = {20, 22, 25, 27, 29, 31, 33, 35};
    for (int i = 0; i < 8; ++i) {
        if (!ReadHex(s, bytePos[i], 2, v)) return std::nullopt;
        g.Data4[i] = static_cast<std::uint8_t>(v);
    }
    return g;
}

}  // namespace korvane::automation
