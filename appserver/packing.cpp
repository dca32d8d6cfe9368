/*
 * Wraps the platform's Base64 and zlib routines so that refused text and zlib errors reach callers
 * as PackingError. Pack compresses and then encodes; Unpack undoes the two steps in reverse order,
 * unless the text is already plain.
 */
#include "packing.h"

#include "platform/text/base64.h"
#include "platform/text/zbuffer.h"

namespace korvane::appserver {

std::string Base64Encode(std::string_view bytes) { return text::Base64Encode(bytes); }

std::string Base64Decode(std::string_view encoded) {
    std::string out;
    if (!text::Base64Decode(encoded, out)) throw PackingError("the text is not Base64");
    return out;
}

std::string ZlibCompress(std::string_view bytes, int level) {
    try {
        return text::ZlibCompress(bytes, level);
    } catch (const text::ZlibError& e) {
        throw PackingError(e.what());
    }
}

std::string ZlibDecompress(std::string_view bytes, std::size_t maxBytes) {
    try {
        return text::ZlibDecompress(bytes, maxBytes);
    } catch (const text::ZlibError& e) {
        if (e.kind() == text::ZlibError::Kind::OverLimit)
            throw PackingError("the packet unpacks to more than " + std::to_string(maxBytes) + " bytes");
        throw PackingError(std::string("the packet does not unpack: ") + e.what());
    }
}

std::string Pack(std::string_view bytes) { return Base64Encode(ZlibCompress(bytes)); }

std::string Unpack(std::string_view text, std::size_t maxBytes) {
    // '<' is outside the Base64 alphabet, so a packed text cannot start with it. The size is
    // tested here because this path never reaches ZlibDecompress, which applies maxBytes to the
    // other one.
    if (!text.empty() && text.front() == '<') {
        if (text.size() > maxBytes)
            throw PackingError("the packet is larger than " + std::to_string(maxBytes) + " bytes");
        return std::string(text);
    }
    if (text.empty()) throw PackingError("the packet is empty");
    return ZlibDecompress(Base64Decode(text), maxBytes);
}

}  // namespace korvane::appserver
