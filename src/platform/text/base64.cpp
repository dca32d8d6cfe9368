/*
 * Converts between raw bytes and Base64 text, using one alphabet string for both directions.
 * Encoding sizes the output first and then writes through a raw pointer, so the size formula and
 * the writer must agree. Decoding looks up each character in a table built from that alphabet at
 * compile time, gathers sextets into groups of four, and trims an oversized buffer to the bytes
 * written.
 */
#include "platform/text/base64.h"

#include <array>

namespace korvane::text {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Sextet of each alphabet character; the negative codes classify the rest.
constexpr signed char kPad = -1, kSpace = -2, kJunk = -3;
constexpr std::array<signed char, 256> kDecode = [] {
    std::array<signed char, 256> t{};
    t.fill(kJunk);
    for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<signed char>(i);
    t['='] = kPad;
    for (unsigned char c : {' ', '\t', '\r', '\n'}) t[c] = kSpace;
    return t;
}();

// Writes four characters for each started group of three bytes and returns the end; it checks no
// bounds, so the caller must provide that room.
char* EncodeInto(char* o, std::string_view bytes) {
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t i = 0, n = bytes.size();
    for (; i + 3 <= n; i += 3) {
        unsigned v = (in[i] << 16) | (in[i + 1] << 8) | in[i + 2];
        *o++ = kAlphabet[v >> 18];
        *o++ = kAlphabet[(v >> 12) & 63];
        *o++ = kAlphabet[(v >> 6) & 63];
        *o++ = kAlphabet[v & 63];
    }
    // One byte left over gives two characters and two pads: "A" (0x41) yields sextets 16 and 16,
    // so "QQ==".
    if (n - i == 1) {
        unsigned v = in[i] << 16;
        *o++ = kAlphabet[v >> 18];
        *o++ = kAlphabet[(v >> 12) & 63];
        *o++ = '=';
        *o++ = '=';
    } else if (n - i == 2) {
        unsigned v = (in[i] << 16) | (in[i + 1] << 8);
        *o++ = kAlphabet[v >> 18];
        *o++ = kAlphabet[(v >> 12) & 63];
        *o++ = kAlphabet[(v >> 6) & 63];
        *o++ = '=';
    }
    return o;
}

}  // namespace

std::string Base64Encode(std::string_view bytes) {
    std::string out;
    AppendBase64(out, bytes);
    return out;
}

void AppendBase64(std::string& out, std::string_view bytes) {
    std::size_t at = out.size();
    // Rounds up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8 characters. Resizing may move
    // the storage, so `bytes` must not view `out`.
    out.resize(at + (bytes.size() + 2) / 3 * 4);
    EncodeInto(out.data() + at, bytes);
}

bool Base64Decode(std::string_view text, std::string& out, Base64Junk junk) {
    // An upper bound: 7 characters reserve 6 bytes and decode to at most 5.
    out.resize(text.size() / 4 * 3 + 3);
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    char* const start = out.data();
    char* o = start;
    signed char group[4];
    int filled = 0;
    // A group ends at a fourth sextet or at '=' in its third or fourth place.
    auto flush = [&](int count) {
        if (group[0] == kPad || group[1] == kPad) return false;
        *o++ = static_cast<char>((group[0] << 2) | (group[1] >> 4));
        // `count` is tested first because a short final group leaves stale sextets in the later
        // places.
        if (count < 3 || group[2] == kPad) return true;
        *o++ = static_cast<char>(((group[1] & 15) << 4) | (group[2] >> 2));
        if (count < 4 || group[3] == kPad) return true;
        *o++ = static_cast<char>(((group[2] & 3) << 6) | group[3]);
        return true;
    };
    std::size_t i = 0;
    while (i < n) {
        // Fast path: four alphabet characters at a group boundary.
        if (filled == 0 && i + 4 <= n) {
            int a = kDecode[in[i]], b = kDecode[in[i + 1]], c = kDecode[in[i + 2]], d = kDecode[in[i + 3]];
            // The class codes are negative, so a single one makes the OR negative and sends the
            // group down the slow path.
            if ((a | b | c | d) >= 0) {
                unsigned v = (unsigned(a) << 18) | (unsigned(b) << 12) | (unsigned(c) << 6) | unsigned(d);
                *o++ = static_cast<char>(v >> 16);
                *o++ = static_cast<char>((v >> 8) & 0xFF);
                *o++ = static_cast<char>(v & 0xFF);
                i += 4;
                continue;
            }
        }
        signed char v = kDecode[in[i++]];
        if (v == kSpace) continue;
        if (v == kJunk) {
            if (junk == Base64Junk::Skip) continue;
            return false;
        }
        group[filled++] = v;
        if (filled == 4) {
            if (!flush(4)) return false;
            filled = 0;
        }
    }
    if (filled == 1) return false;
    if (filled > 1 && !flush(filled)) return false;
    out.resize(static_cast<std::size_t>(o - start));
    // Non-empty text made up solely of skipped characters fails here.
    return n == 0 || !out.empty();
}

}  // namespace korvane::text
