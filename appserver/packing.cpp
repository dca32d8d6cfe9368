#include "packing.h"

#include <zlib.h>

#include <array>
#include <cstdint>

namespace korvane::appserver {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<std::int8_t, 256> MakeDecodeTable() {
    std::array<std::int8_t, 256> t{};
    for (auto& v : t) v = -1;
    for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
    return t;
}
constexpr auto kDecode = MakeDecodeTable();

}  // namespace

std::string Base64Encode(std::string_view bytes) {
    std::string out;
    out.resize((bytes.size() + 2) / 3 * 4);
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t n = bytes.size(), i = 0;
    char* o = out.data();
    for (; i + 3 <= n; i += 3) {
        std::uint32_t v = (in[i] << 16) | (in[i + 1] << 8) | in[i + 2];
        *o++ = kAlphabet[v >> 18];
        *o++ = kAlphabet[(v >> 12) & 63];
        *o++ = kAlphabet[(v >> 6) & 63];
        *o++ = kAlphabet[v & 63];
    }
    if (n - i == 1) {
        std::uint32_t v = in[i] << 16;
        *o++ = kAlphabet[v >> 18];
        *o++ = kAlphabet[(v >> 12) & 63];
        *o++ = '=';
        *o++ = '=';
    } else if (n - i == 2) {
        std::uint32_t v = (in[i] << 16) | (in[i + 1] << 8);
        *o++ = kAlphabet[v >> 18];
        *o++ = kAlphabet[(v >> 12) & 63];
        *o++ = kAlphabet[(v >> 6) & 63];
        *o++ = '=';
    }
    return out;
}

std::string Base64Decode(std::string_view text) {
    std::string out;
    out.reserve(text.size() / 4 * 3);
    std::uint32_t acc = 0;
    int have = 0;
    for (unsigned char c : text) {
        if (c == '=') break;  // padding ends the data
        int v = kDecode[c];
        if (v < 0) continue;
        acc = (acc << 6) | static_cast<std::uint32_t>(v);
        if (++have == 4) {
            out.push_back(static_cast<char>(acc >> 16));
            out.push_back(static_cast<char>((acc >> 8) & 0xFF));
            out.push_back(static_cast<char>(acc & 0xFF));
            acc = 0;
            have = 0;
        }
    }
    if (have == 2) {
        out.push_back(static_cast<char>(acc >> 4));
    } else if (have == 3) {
        out.push_back(static_cast<char>(acc >> 10));
        out.push_back(static_cast<char>((acc >> 2) & 0xFF));
    }
    if (!text.empty() && out.empty()) throw PackingError("the text is not Base64");
    return out;
}

std::string ZlibCompress(std::string_view bytes, int level) {
    uLongf len = compressBound(static_cast<uLong>(bytes.size()));
    std::string out(len, '\0');
    int rc = compress2(reinterpret_cast<Bytef*>(out.data()), &len, reinterpret_cast<const Bytef*>(bytes.data()),
                       static_cast<uLong>(bytes.size()), level);
    if (rc != Z_OK) throw PackingError("zlib compression failed (" + std::to_string(rc) + ")");
    out.resize(len);
    return out;
}

std::string ZlibDecompress(std::string_view bytes, std::size_t maxBytes) {
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK) throw PackingError("zlib could not start");
    std::string out;
    out.resize(std::min<std::size_t>(maxBytes, std::max<std::size_t>(bytes.size() * 4, 4096)));
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    zs.avail_in = static_cast<uInt>(bytes.size());
    int rc = Z_OK;
    for (;;) {
        if (zs.total_out == out.size()) {
            if (out.size() >= maxBytes) {
                inflateEnd(&zs);
                throw PackingError("the packet unpacks to more than " + std::to_string(maxBytes) + " bytes");
            }
            out.resize(std::min(maxBytes, out.size() * 2));
        }
        zs.next_out = reinterpret_cast<Bytef*>(out.data() + zs.total_out);
        zs.avail_out = static_cast<uInt>(out.size() - zs.total_out);
        rc = inflate(&zs, Z_NO_FLUSH);
        if (rc == Z_STREAM_END) break;
        if (rc == Z_OK) continue;
        if (rc == Z_BUF_ERROR && zs.avail_out == 0) continue;  // needs more room
        std::string msg = zs.msg ? zs.msg : (rc == Z_BUF_ERROR ? "truncated data" : "corrupt data");
        inflateEnd(&zs);
        throw PackingError("the packet does not unpack: zlib: " + msg);
    }
    out.resize(zs.total_out);
    inflateEnd(&zs);
    return out;
}

std::string Pack(std::string_view bytes) { return Base64Encode(ZlibCompress(bytes)); }

std::string Unpack(std::string_view text, std::size_t maxBytes) {
    if (!text.empty() && text.front() == '<') {
        if (text.size() > maxBytes) throw PackingError("the packet is larger than " + std::to_string(maxBytes) + " bytes");
        return std::string(text);
    }
    if (text.empty()) throw PackingError("the packet is empty");
    return ZlibDecompress(Base64Decode(text), maxBytes);
}

}  // namespace korvane::appserver
