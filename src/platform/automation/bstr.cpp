/*
 * Allocates and frees length-prefixed UTF-16 strings and converts between them and UTF-8. The
 * allocation functions share one block layout: a header, the characters, and a terminator that is
 * not counted. Every BSTR given to SysFreeString, SysStringLen or View must have that layout,
 * because they reach back into the header. The converters put U+FFFD in place of malformed input
 * instead of failing.
 */
#include "platform/automation/bstr.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

namespace korvane::automation {
namespace {

// An 8-byte header keeps the characters 8-byte aligned; the byte count is its last 4 bytes.
constexpr std::size_t kHeader = 8;

// The block starts 8 bytes before s, so the count occupies bytes 4 to 7 of the block and bytes 0
// to 3 are unused.
std::uint32_t& ByteCount(BSTR s) { return *reinterpret_cast<std::uint32_t*>(reinterpret_cast<char*>(s) - 4); }

constexpr char16_t kReplacement = 0xFFFD;

// Expects a valid code point; Utf16ToUtf8 replaces lone surrogates before calling. The lead byte's
// high bits give the length and each later byte carries six bits: U+20AC becomes E2 82 AC.
void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

}  // namespace

BSTR SysAllocStringLen(const OLECHAR* strIn, UINT cch) {
    // Keeps header, characters and terminator within 32 bits, so the stored byte count cannot
    // wrap. The largest cch accepted is 2147483642.
    if (cch > (std::numeric_limits<std::uint32_t>::max() - kHeader - 2) / 2) return nullptr;
    const std::size_t bytes = std::size_t{cch} * 2;
    char* block = static_cast<char*>(std::malloc(kHeader + bytes + 2));
    if (!block) return nullptr;
    BSTR s = reinterpret_cast<BSTR>(block + kHeader);
    ByteCount(s) = static_cast<std::uint32_t>(bytes);
    if (strIn) std::memcpy(s, strIn, bytes);
    s[cch] = 0;
    return s;
}

BSTR SysAllocString(const OLECHAR* psz) {
    if (!psz) return nullptr;
    UINT n = 0;
    while (psz[n]) ++n;
    return SysAllocStringLen(psz, n);
}

void SysFreeString(BSTR bstrString) {
    // malloc returned the start of the header, so free needs that address and not the one of the
    // characters.
    if (bstrString) std::free(reinterpret_cast<char*>(bstrString) - kHeader);
}

UINT SysStringLen(BSTR pbstr) { return pbstr ? ByteCount(pbstr) / 2 : 0; }

std::u16string Utf8ToUtf16(std::string_view utf8) {
    std::u16string out;
    // No input byte yields more than one UTF-16 unit, so this is enough for the whole result.
    out.reserve(utf8.size());
    const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
    const std::size_t n = utf8.size();
    std::size_t i = 0;
    while (i < n) {
        const unsigned char b = p[i];
        int len = 0;
        char32_t c = 0;
        // The smallest value that needs len bytes. C0 80 decodes to 0, below 0x80, so it is
        // rejected and its two bytes give two replacement characters.
        char32_t min = 0;
        if (b < 0x80) {
            len = 1;
            c = b;
        } else if ((b & 0xE0) == 0xC0) {
            len = 2;
            c = b & 0x1F;
            min = 0x80;
        } else if ((b & 0xF0) == 0xE0) {
            len = 3;
            c = b & 0x0F;
            min = 0x800;
        } else if ((b & 0xF8) == 0xF0) {
            len = 4;
            c = b & 0x07;
            min = 0x10000;
        }
        // len is still 0 for a stray continuation byte or a lead byte of F8 and above; the second
        // test stops a sequence cut off by the end.
        bool ok = len > 0 && i + len <= n;
        for (int k = 1; ok && k < len; ++k) {
            if ((p[i + k] & 0xC0) != 0x80)
                ok = false;
            else
                c = (c << 6) | (p[i + k] & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not characters.
        if (ok && (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))) ok = false;
        if (!ok) {
            out += kReplacement;
            // Skips one byte only, so that a valid character after a broken sequence survives: E2
            // 41 gives U+FFFD and then "A".
            ++i;
            continue;
        }
        if (c >= 0x10000) {
            // U+1F600 leaves F600 here, which splits into D83D and DE00.
            c -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (c >> 10));
            out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
        i += len;
    }
    return out;
}

std::string Utf16ToUtf8(std::u16string_view utf16) {
    std::string out;
    // One unit needs at most three bytes, and a surrogate pair needs four for its two units.
    out.reserve(utf16.size() * 3);
    for (std::size_t i = 0; i < utf16.size(); ++i) {
        char32_t c = utf16[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
            utf16[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = kReplacement;
        }
        AppendUtf8(out, c);
    }
    return out;
}

BSTR BstrFromUtf8(std::string_view utf8) {
    const std::u16string w = Utf8ToUtf16(utf8);
    BSTR s = SysAllocStringLen(w.data(), static_cast<UINT>(w.size()));
    // Empty text still gets an allocated BSTR of length 0, so null here means a failed or
    // oversized allocation.
    if (!s) throw std::bad_alloc();
    return s;
}

// The view borrows the characters and is valid only until s is freed.
std::u16string_view View(BSTR s) {
    return s ? std::u16string_view(s, SysStringLen(s)) : std::u16string_view();
}

std::string Utf8FromBstr(BSTR s) { return Utf16ToUtf8(View(s)); }

}  // namespace korvane::automation
