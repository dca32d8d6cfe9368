#include "platform/text/gbkxml.h"

#include <algorithm>
#include <atomic>
#include <charconv>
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
    static GbkTable& Get();
    // A flag per page rather than std::call_once: this runs for every character of Chinese text.
    std::uint32_t Entry(char32_t cp) {
        if (!ready_[cp >> 8].load(std::memory_order_acquire)) [[unlikely]]
            FillOnce(cp >> 8);
        return entries_[cp];
    }

private:
    [[gnu::noinline]] void FillOnce(char32_t page) {
        std::lock_guard<std::mutex> lock(fill_);
        if (ready_[page].load(std::memory_order_relaxed)) return;
        Fill(entries_ + page * 256, page * 256);
        ready_[page].store(true, std::memory_order_release);
    }

    static void Fill(std::uint32_t* entries, char32_t first) {
        for (char32_t k = 0; k < 256; ++k) {
            const char32_t cp = first + k;
            entries[k] = 0;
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
            for (std::size_t i = 0; i < g.size(); ++i)
                e |= std::uint32_t{static_cast<unsigned char>(g[i])} << (8 * (i + 1));
            entries[k] = e;
        }
    }

    std::mutex fill_;
    std::atomic<bool> ready_[256]{};
    std::uint32_t entries_[0x10000]{};
};

// Constant-initialised, so that using it needs no guard for a first use.
constinit GbkTable gGbkTable;
GbkTable& GbkTable::Get() { return gGbkTable; }

// Length of the well-formed 2- or 3-byte sequence at the start of s, or 0.
inline std::size_t DecodeBmp(const unsigned char* s, std::size_t left, char32_t& cp) {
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

#ifdef __SSE2__
// Bit k set where byte k of v may need more than copying: a control character, one of
// & < > ' ", or a non-ASCII byte.
[[gnu::always_inline]] inline int BlockStops(__m128i v) {
    const __m128i space = _mm_set1_epi8(0x20), amp = _mm_set1_epi8('&'), lt = _mm_set1_epi8('<'),
                  gt = _mm_set1_epi8('>'), apos = _mm_set1_epi8('\''), quot = _mm_set1_epi8('"');
    // Signed: bytes of 0x80 and above count as below the space too.
    __m128i hit = _mm_cmplt_epi8(v, space);
    hit = _mm_or_si128(hit, _mm_or_si128(_mm_cmpeq_epi8(v, amp), _mm_cmpeq_epi8(v, lt)));
    hit = _mm_or_si128(hit, _mm_or_si128(_mm_cmpeq_epi8(v, gt), _mm_cmpeq_epi8(v, apos)));
    hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, quot));
    return _mm_movemask_epi8(hit);
}

[[gnu::always_inline]] inline int BlockStops(const unsigned char* s) {
    return BlockStops(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s)));
}
#endif

// Index of the first byte at or after i that may need more than copying: a control
// character, one of & < > ' ", or a non-ASCII byte (a superset of what `entities` may name).
std::size_t PlainRunEnd(const unsigned char* s, std::size_t i, std::size_t size,
                        const XmlEntities& entities) {
#ifdef __SSE2__
    while (i + 16 <= size) {
        const int mask = BlockStops(s + i);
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

namespace {

// Hands `fill` room for n bytes in `out`, what it held kept at the start, and gives `out` the
// length `fill` returns (resize_and_overwrite: the room is not filled first).
template <typename Fill>
void Overwrite(std::string& out, std::size_t n, Fill fill) {
#ifdef __cpp_lib_string_resize_and_overwrite
    // libstdc++ 12 may hand over more room than asked for; `fill` uses only n.
    out.resize_and_overwrite(n, [&](char* p, std::size_t) { return fill(p); });
#else
    out.resize(n);
    out.resize(fill(out.data()));
#endif
}

#ifdef __SSE2__
// BlockStops over the n bytes at s, 4 <= n < 16, read in two overlapping loads so that nothing
// past the text is read; 0 when all are plain, else the index of the first stop plus one.
[[gnu::always_inline]] inline std::size_t ShortRunStop(const unsigned char* s, std::size_t n) {
    // Straight into the register: through memory, the wide load would wait for the narrow stores.
    __m128i v;
    std::size_t half;  // the bytes of the first load
    if (n >= 8) {
        v = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(s)),
                               _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + n - 8)));
        half = 8;
    } else {
        std::int32_t a, b;
        std::memcpy(&a, s, 4);
        std::memcpy(&b, s + n - 4, 4);
        v = _mm_unpacklo_epi32(_mm_cvtsi32_si128(a), _mm_cvtsi32_si128(b));
        half = 4;
    }
    const auto mask = static_cast<unsigned>(BlockStops(v)) & ((1u << (2 * half)) - 1);
    if (mask == 0) return 0;
    const auto k = static_cast<std::size_t>(__builtin_ctz(mask));
    // A stop in the second load lies past the first one's bytes, which had none.
    return (k < half ? k : k - 2 * half + n) + 1;
}

// Copies n bytes, 4 <= n < 16, as ShortRunPlain reads them.
[[gnu::always_inline]] inline void CopyShortRun(char* p, const unsigned char* s, std::size_t n) {
    if (n >= 8) {
        std::uint64_t a, b;
        std::memcpy(&a, s, 8);
        std::memcpy(&b, s + n - 8, 8);
        std::memcpy(p, &a, 8);
        std::memcpy(p + n - 8, &b, 8);
    } else {
        std::uint32_t a, b;
        std::memcpy(&a, s, 4);
        std::memcpy(&b, s + n - 4, 4);
        std::memcpy(p, &a, 4);
        std::memcpy(p + n - 4, &b, 4);
    }
}
#endif

// Writes the GBK of s[i, size) at p (room for 6 bytes an input byte: an entity for one ASCII
// byte, "&#N;" for a two- or three-byte character), up to the end, a NUL (`stop`) or a sequence
// the table cannot decide (`rare`); `i` is left at where it ended. Returns the end of the output.
// Plain text is copied 16 bytes at a time as it is scanned (the room of 6 bytes a byte takes a
// whole block), and a run of Chinese characters is converted in one loop.
[[gnu::always_inline]] inline char* WriteBmp(char* p, const unsigned char* s, std::size_t& i,
                                             std::size_t size, const XmlEntities& entities, bool& stop,
                                             bool& rare) {
    GbkTable& table = GbkTable::Get();
    while (i < size) {
#ifdef __SSE2__
        while (i + 16 <= size) {
            std::memcpy(p, s + i, 16);
            const int mask = BlockStops(s + i);
            if (mask != 0) {
                const auto n = static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
                i += n;
                p += n;
                goto special;
            }
            i += 16;
            p += 16;
        }
        if (const std::size_t n = size - i; n >= 4) {
            // Copied whole, and only what comes before a stop is kept.
            const std::size_t stop1 = ShortRunStop(s + i, n);
            CopyShortRun(p, s + i, n);
            if (stop1 == 0) {
                p += n;
                i = size;
                break;
            }
            p += stop1 - 1;
            i += stop1 - 1;
            goto special;
        }
        if (const std::size_t n = size - i; n != 0) {
            // One to three bytes: the first, the middle and the last cover them all.
            const unsigned char a = s[i], b = s[i + n / 2], c = s[i + n - 1];
            const int mask = BlockStops(_mm_cvtsi32_si128(a | (b << 8) | (c << 16))) & 7;
            if (mask == 0) {
                p[0] = static_cast<char>(a);
                p[n / 2] = static_cast<char>(b);
                p[n - 1] = static_cast<char>(c);
                p += n;
                i = size;
                break;
            }
        }
#endif
        while (i < size && s[i] < 0x80 && s[i] != 0 && !entities[s[i]]) *p++ = static_cast<char>(s[i++]);
        if (i == size) break;
#ifdef __SSE2__
    special:
#endif
        if (s[i] == 0) {
            stop = true;
            break;
        }
        if (s[i] < 0x80) {
            if (const char* e = entities[s[i]]) {
                const std::size_t len = std::strlen(e);
                std::memcpy(p, e, len);
                p += len;
            } else {
                *p++ = static_cast<char>(s[i]);  // a byte BlockStops stops at that needs no escape
            }
            ++i;
            continue;
        }
        do {
            char32_t cp = 0;
            std::size_t n = 3;
            // Chinese takes three bytes: decided here without DecodeBmp's steps.
            if (const unsigned lead = s[i];
                (lead & 0xF0) == 0xE0 && size - i >= 3 && ((s[i + 1] ^ 0x80u) | (s[i + 2] ^ 0x80u)) < 0x40) {
                cp = (char32_t(lead & 0x0F) << 12) | (char32_t(s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F);
                if (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF)) n = 0;
            } else {
                n = DecodeBmp(s + i, size - i, cp);
            }
            if (n == 0) {
                rare = true;
                return p;
            }
            const std::uint32_t e = table.Entry(cp);
            if (e == 0) {
                *p++ = '&';
                *p++ = '#';
                p = std::to_chars(p, p + 8, static_cast<unsigned long>(cp)).ptr;
                *p++ = ';';
            } else {
                p[0] = static_cast<char>(e >> 8);
                p[1] = static_cast<char>(e >> 16);
                p += e & 0xFF;
            }
            i += n;
        } while (i < size && s[i] >= 0x80);
    }
    return p;
}

}  // namespace

char* WriteGbkXml(char* p, std::string_view utf8, const XmlEntities& entities) {
    const auto* s = reinterpret_cast<const unsigned char*>(utf8.data());
    std::size_t i = 0;
    bool stop = false, rare = false;
    p = WriteBmp(p, s, i, utf8.size(), entities, stop, rare);
    return rare ? nullptr : p;
}

void AppendWritten(std::string& out, std::size_t room, std::size_t (*fill)(char*, std::size_t, void*),
                   void* context) {
    const std::size_t old = out.size();
    Overwrite(out, old + room, [&](char* base) { return old + fill(base + old, room, context); });
}

void AppendGbkXml(std::string& out, std::string_view utf8, const XmlEntities& entities) {
    const auto* s = reinterpret_cast<const unsigned char*>(utf8.data());
    const std::size_t size = utf8.size();
    // Most values (codes, numbers, addresses) need nothing but copying.
    std::size_t i = PlainRunEnd(s, 0, size, entities);
    out.append(utf8.data(), i);
    if (i == size) return;
    bool stop = false;
    while (i < size && !stop) {
        bool rare = false;
        const std::size_t old = out.size();
        Overwrite(out, old + (size - i) * 6, [&](char* base) {
            return static_cast<std::size_t>(WriteBmp(base + old, s, i, size, entities, stop, rare) - base);
        });
        if (rare) {
            // Outside the basic plane, or invalid: the converter decides for this one
            // sequence (and throws on invalid text).
            const unsigned char lead = s[i];
            std::size_t take = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
            take = std::min(take, size - i);
            std::string_view seq = utf8.substr(i, take);
            const std::size_t nul = seq.find('\0');
            out += Utf8ToGbkXml(seq.substr(0, nul));
            stop = nul != std::string_view::npos;
            i += take;
        }
    }
}

}  // namespace korvane::text
