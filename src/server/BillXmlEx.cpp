#include "server/BillXmlEx.h"

#include <array>

#include "server/ServerPackage.h"

namespace korvane {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Sextet of each alphabet character; kPad for '=', kSkip for everything else.
constexpr signed char kPad = -2, kSkip = -1;
constexpr std::array<signed char, 256> kDecode = [] {
    std::array<signed char, 256> t{};
    t.fill(kSkip);
    for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<signed char>(i);
    t['='] = kPad;
    return t;
}();

[[noreturn]] void DecodeFailed() { throw PacketError("Base64解码失败！"); }

}  // namespace

std::string Base64Encode(std::string_view bytes) {
    std::string out;
    out.resize((bytes.size() + 2) / 3 * 4);
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
    char* o = out.data();
    std::size_t i = 0, n = bytes.size();
    for (; i + 3 <= n; i += 3) {
        unsigned v = (in[i] << 16) | (in[i + 1] << 8) | in[i + 2];
        *o++ = kAlphabet[v >> 18];
        *o++ = kAlphabet[(v >> 12) & 63];
        *o++ = kAlphabet[(v >> 6) & 63];
        *o++ = kAlphabet[v & 63];
    }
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
    if (!bytes.empty() && out.empty()) throw PacketError("Base64编码失败！");
    return out;
}

std::string Base64Decode(std::string_view text) {
    std::string out;
    out.reserve(text.size() / 4 * 3 + 3);
    signed char group[4];
    int filled = 0;
    auto flush = [&](int count) {
        if (group[0] == kPad || group[1] == kPad) DecodeFailed();
        out.push_back(static_cast<char>((group[0] << 2) | (group[1] >> 4)));
        if (count < 3 || group[2] == kPad) return;
        out.push_back(static_cast<char>(((group[1] & 15) << 4) | (group[2] >> 2)));
        if (count < 4 || group[3] == kPad) return;
        out.push_back(static_cast<char>(((group[2] & 3) << 6) | group[3]));
    };
    for (unsigned char c : text) {
        signed char v = kDecode[c];
        if (v == kSkip) continue;
        group[filled++] = v;
        if (filled == 4) {
            flush(4);
            filled = 0;
        }
    }
    if (filled == 1) DecodeFailed();
    if (filled > 1) flush(filled);
    if (!text.empty() && out.empty()) DecodeFailed();
    return out;
}

std::string PackPacket(std::string_view bytes) {
    thread_local std::string compressed;  // reused: packets run to megabytes
    CompressBuf(bytes, compressed);
    return Base64Encode(compressed);
}

std::string UnpackResponse(std::string_view text) {
    std::string out;
    UnpackResponse(text, out);
    return out;
}

void UnpackResponse(std::string_view text, std::string& out) {
    if (!text.empty() && text.front() == '<') {
        out.assign(text);
        return;
    }
    DecompressBuf(Base64Decode(text), out);
}

namespace {

constexpr std::array<bool, 256> kEscaped = [] {
    std::array<bool, 256> t{};
    // Tab too: a parser turns a raw tab in an attribute into a space, so the text would not
    // come back as it was sent.
    for (unsigned char c : {'&', '<', '>', '\'', '"', '\r', '\n', '\t'}) t[c] = true;
    return t;
}();

}  // namespace

void AppendXmlEscaped(std::string& out, std::string_view value) {
    value = value.substr(0, value.find('\0'));
    std::size_t start = 0;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (!kEscaped[static_cast<unsigned char>(value[i])]) continue;
        const char* rep;
        switch (value[i]) {
            case '&':
                rep = "&amp;";
                break;
            case '<':
                rep = "&lt;";
                break;
            case '>':
                rep = "&gt;";
                break;
            case '\'':
                rep = "&apos;";
                break;
            case '"':
                rep = "&quot;";
                break;
            case '\r':
                rep = "&#013;";
                break;
            case '\t':
                rep = "&#009;";
                break;
            default:
                rep = "&#010;";
                break;
        }
        out.append(value, start, i - start);
        out += rep;
        start = i + 1;
    }
    out.append(value, start);
}

std::string XmlEscape(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    AppendXmlEscaped(out, value);
    return out;
}

std::string BcdToText(const dataset::Bcd& value) {
    if (value.precision <= 0) return std::string();
    std::string_view digits = value.digits;
    if (digits.find_first_not_of('0') == std::string_view::npos) return "0";
    std::size_t scale = value.scale > 0 ? std::min<std::size_t>(value.scale, digits.size()) : 0;
    std::string_view whole = digits.substr(0, digits.size() - scale);
    std::string_view fraction = digits.substr(digits.size() - scale);
    whole.remove_prefix(std::min(whole.find_first_not_of('0'), whole.size()));
    fraction = fraction.substr(0, fraction.find_last_not_of('0') + 1);  // npos + 1 == 0
    std::string out;
    if (value.negative) out += '-';
    if (whole.empty()) out += '0';
    out += whole;
    if (!fraction.empty()) {
        out += '.';
        out += fraction;
    }
    return out;
}

}  // namespace korvane
