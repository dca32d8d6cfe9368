#include "platform/text/gbkxml.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "platform/text/text.h"

namespace korvane::text {
namespace {

// The GBK of each character of the basic plane, filled a page of 256 characters at a time on
// first use (Chinese text touches few pages), shared by all threads. An entry holds its
// length (0: GBK lacks it) and up to two bytes.
class GbkTable {
public:
    static GbkTable& Get() {
        static GbkTable t;
        return t;
    }
    std::uint32_t Entry(char32_t cp) {
        Page& p = pages_[cp >> 8];
        std::call_once(p.once, [&] { Fill(p, cp & ~char32_t{0xFF}); });
        return p.entries[cp & 0xFF];
    }

private:
    struct Page {
        std::once_flag once;
        std::uint32_t entries[256];
    };

    static void Fill(Page& p, char32_t first) {
        for (char32_t k = 0; k < 256; ++k) {
            const char32_t cp = first + k;
            p.entries[k] = 0;
            if (cp < 0x80 || (cp >= 0xD800 && cp <= 0xDFFF)) continue;
            char u[3];
            std::size_t n = 0;
            if (cp < 0x800) {
                u[n++] = static_cast<char>(0xC0 | (cp >> 6));
            } else {
                u[n++] = static_cast<char>(0xE0 | (cp >> 12));
                u[n++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            }
            u[n++] = static_cast<char>(0x80 | (cp & 0x3F));
            std::string g = Utf8ToGbkXml(std::string_view(u, n));
            if (g.empty() || g.size() > 2 || g[0] == '&') continue;  // written as a reference
            std::uint32_t e = static_cast<std::uint32_t>(g.size());
            for (std::size_t i = 0; i < g.size(); ++i) e |= std::uint32_t{static_cast<unsigned char>(g[i])} << (8 * (i + 1));
            p.entries[k] = e;
        }
    }

    Page pages_[256];
};

// Length of the well-formed 2- or 3-byte sequence at the start of s, or 0.
std::size_t DecodeBmp(const unsigned char* s, std::size_t left, char32_t& cp) {
    auto cont = [&](std::size_t k) { return k < left && (s[k] & 0xC0) == 0x80; };
    if ((s[0] & 0xE0) == 0xC0 && cont(1)) {
        cp = (char32_t(s[0] & 0x1F) << 6) | (s[1] & 0x3F);
        return cp >= 0x80 ? 2 : 0;
    }
    if ((s[0] & 0xF0) == 0xE0 && cont(1) && cont(2)) {
        cp = (char32_t(s[0] & 0x0F) << 12) | (char32_t(s[1] & 0x3F) << 6) | (s[2] & 0x3F);
        return cp >= 0x800 && (cp < 0xD800 || cp > 0xDFFF) ? 3 : 0;
    }
    return 0;
}

// Index of the first byte at or after i that may need more than copying: a control
// character, one of & < > ' ", or a non-ASCII byte (a superset of what `entities` may name).
std::size_t PlainRunEnd(const unsigned char* s, std::size_t i, std::size_t size, const XmlEntities& entities) {
#ifdef __SSE2__
    const __m128i space = _mm_set1_epi8(0x20), amp = _mm_set1_epi8('&'), lt = _mm_set1_epi8('<'),
                  gt = _mm_set1_epi8('>'), apos = _mm_set1_epi8('\''), quot = _mm_set1_epi8('"');
    while (i + 16 <= size) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        // Signed: bytes of 0x80 and above count as below the space too.
        __m128i hit = _mm_cmplt_epi8(v, space);
        hit = _mm_or_si128(hit, _mm_or_si128(_mm_cmpeq_epi8(v, amp), _mm_cmpeq_epi8(v, lt)));
        hit = _mm_or_si128(hit, _mm_or_si128(_mm_cmpeq_epi8(v, gt), _mm_cmpeq_epi8(v, apos)));
        hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, quot));
        const int mask = _mm_movemask_epi8(hit);
        if (mask != 0) {
            i += static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
            break;
        }
        i += 16;
    }
#endif
    while (i < size && s[i] < 0x80 && s[i] != 0 && !entities[s[i]]) ++i;
    return i;
}

}  // namespace

void AppendGbkXml(std::string& out, std::string_view utf8, const XmlEntities& entities) {
    const auto* s = reinterpret_cast<const unsigned char*>(utf8.data());
    const std::size_t size = utf8.size();
    std::size_t i = 0;
    while (i < size) {
        std::size_t start = i;
        i = PlainRunEnd(s, i, size, entities);
        out.append(utf8.data() + start, i - start);
        if (i == size || s[i] == 0) return;
        if (s[i] < 0x80) {
            out += entities[s[i]];
            ++i;
            continue;
        }
        char32_t cp = 0;
        std::size_t n = DecodeBmp(s + i, size - i, cp);
        if (n == 0) {
            // Outside the basic plane, or invalid: the converter decides for this one
            // sequence (and throws on invalid text).
            const unsigned char lead = s[i];
            std::size_t take = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
            take = std::min(take, size - i);
            std::string_view seq = utf8.substr(i, take);
            out += Utf8ToGbkXml(seq.substr(0, seq.find('\0')));
            i += take;
            continue;
        }
        const std::uint32_t e = GbkTable::Get().Entry(cp);
        if (e == 0) {
            out += "&#";
            out += std::to_string(static_cast<unsigned long>(cp));
            out += ';';
        } else {
            const char b[2] = {static_cast<char>(e >> 8), static_cast<char>(e >> 16)};
            out.append(b, e & 0xFF);
        }
        i += n;
    }
}

}  // namespace korvane::text
