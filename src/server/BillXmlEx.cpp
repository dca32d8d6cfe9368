/*
 * Packs bytes as zlib data in Base64, reverses that for server responses, and puts text and
 * decimals into the form used in packet XML. Packing and unpacking each stage their intermediate
 * bytes in a per-thread buffer, which keeps its capacity until ReleasePacketBuffers runs on the
 * same thread.
 */
#include "server/BillXmlEx.h"

#include <array>

#include "platform/text/base64.h"
#include "server/ServerPackage.h"

namespace korvane {

namespace {

// The packer's scratch buffers, reused: packets run to megabytes. ReleasePacketBuffers frees them.
struct CodecBuffers {
    std::string compressed;
    std::string packed;
};
thread_local CodecBuffers tCodec;

}  // namespace

// Swapped out: assigning an empty string would keep the capacity.
void ReleasePacketBuffers() {
    std::string().swap(tCodec.compressed);
    std::string().swap(tCodec.packed);
}

std::string Base64Encode(std::string_view bytes) {
    std::string out = text::Base64Encode(bytes);
    if (!bytes.empty() && out.empty()) throw PacketError("Base64编码失败！");
    return out;
}

std::string Base64Decode(std::string_view encoded) {
    std::string out;
    if (!text::Base64Decode(encoded, out)) throw PacketError("Base64解码失败！");
    return out;
}

std::string PackPacket(std::string_view bytes) {
    CompressBuf(bytes, tCodec.compressed);
    return Base64Encode(tCodec.compressed);
}

std::string UnpackResponse(std::string_view text) {
    std::string out;
    UnpackResponse(text, out);
    return out;
}

void UnpackResponse(std::string_view text, std::string& out) {
    // '<' is not in the Base64 alphabet, so it marks plain XML. Just the first character counts: a
    // blank before the '<' sends the text to the decoder.
    if (!text.empty() && text.front() == '<') {
        out.assign(text);
        return;
    }
    if (!korvane::text::Base64Decode(text, tCodec.packed)) throw PacketError("Base64解码失败！");
    DecompressBuf(tCodec.packed, out);
}

namespace {

// Indexed by byte value. The marked characters are below 0x40, while multi-byte UTF-8 uses bytes
// from 0x80 and GBK trail bytes start at 0x40, so escaping byte by byte splits no character.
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
            // Stands for the line feed. A character added to kEscaped needs its own case here, or
            // it comes out as a line feed too.
            default:
                rep = "&#010;";
                break;
        }
        // Copies the run of plain characters in one go: for a<b, 'a' is appended at i = 1, and
        // start = 2 leaves 'b' for the append after the loop.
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
    // Tested before the sign is written, so a negative zero gives 0 without a minus.
    if (digits.find_first_not_of('0') == std::string_view::npos) return "0";
    // With digits 0012500 and scale 4, whole is 001 and fraction 2500; trimmed to 1 and 25 they
    // give 1.25.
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
