/*
 * Converts text between UTF-8, GBK and GB18030 with iconv. The GBK and GB18030 conversions return
 * pure ASCII input as it is, and pass other input to a Converter that belongs to the calling
 * thread, so no locking is needed. Conversions from UTF-8 check the sequences first; when iconv
 * then stops at a character, a callback decodes it from the input and either throws or writes a
 * reference in its place. Conversions to UTF-8 have no callback, so there a refused sequence ends
 * in an EncodingError.
 */
#include "text.h"

#include <iconv.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <functional>
#include <memory>

namespace korvane::text {
namespace {

std::string Lower(std::string_view s) {
    std::string r(s);
    // The parameter is unsigned char because tolower is undefined for negative values, which a
    // plain char of 0x80 or above may give.
    std::transform(r.begin(), r.end(), r.begin(), [](unsigned char c) { return std::tolower(c); });
    return r;
}

// One converter per direction and thread, reused: opening iconv costs more than most values.
class Converter {
public:
    // iconv_open signals failure with -1, not null. Throwing here means the destructor never
    // closes a bad handle, and a thread_local whose constructor throws is tried again on the next
    // call.
    Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {
        if (cd_ == reinterpret_cast<iconv_t>(-1))
            throw EncodingError(std::string("iconv cannot convert from ") + from + " to " + to);
    }
    ~Converter() { iconv_close(cd_); }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // Converts all of `in`. On a character the target lacks, calls onUnencodable with the
    // input position; it appends a replacement to `out` and returns the bytes to skip, or
    // throws. Invalid input always throws.
    using OnUnencodable = std::function<size_t(size_t, std::string&)>;
    void Convert(std::string_view in, std::string& out, const char* what,
                 const OnUnencodable& onUnencodable) {
        // Puts the reused descriptor back in its initial state, since an earlier call may have
        // thrown halfway through its input.
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        char* src = const_cast<char*>(in.data());
        size_t srcLeft = in.size();
        char buf[4096];
        while (srcLeft > 0) {
            char* dst = buf;
            size_t dstLeft = sizeof buf;
            size_t rc = iconv(cd_, &src, &srcLeft, &dst, &dstLeft);
            out.append(buf, dst - buf);
            if (rc != static_cast<size_t>(-1)) continue;
            // E2BIG only means that buf is full. Its content is already appended and src has
            // advanced, so the next round goes on from there.
            if (errno == E2BIG) continue;
            // iconv leaves src at the start of the sequence it refused: with 10 bytes in and 7
            // left, the fault is at byte 3.
            size_t pos = in.size() - srcLeft;
            if (errno == EILSEQ && onUnencodable) {
                size_t skip = onUnencodable(pos, out);
                if (skip > 0) {
                    src += skip;
                    srcLeft -= skip;
                    continue;
                }
            }
            // Also reached for a sequence cut off at the end of the input (EINVAL), which is never
            // offered to the callback.
            throw EncodingError(std::string(what) + ": invalid or incomplete byte sequence at byte " +
                                std::to_string(pos));
        }
    }

private:
    iconv_t cd_;
};

Converter& FromUtf8ToGbk() {
    thread_local Converter c("GBK", "UTF-8");
    return c;
}
Converter& FromGbk() {
    thread_local Converter c("UTF-8", "GBK");
    return c;
}
Converter& FromGb18030() {
    thread_local Converter c("UTF-8", "GB18030");
    return c;
}

// Decodes one UTF-8 sequence at s[pos]; returns its length and code point, or 0 when invalid.
size_t DecodeUtf8(std::string_view s, size_t pos, char32_t& cp) {
    auto b = static_cast<unsigned char>(s[pos]);
    // The lead byte gives the length, and a stray continuation byte gives 0. For E4 B8 AD, n is 3
    // and cp goes from 0x4 to 0x138 to 0x4E2D.
    size_t n = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
    if (n == 0 || pos + n > s.size()) return 0;
    cp = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
    for (size_t i = 1; i < n; ++i) {
        auto c = static_cast<unsigned char>(s[pos + i]);
        if ((c & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (c & 0x3F);
    }
    return n;
}

void ValidateUtf8(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        char32_t cp;
        size_t n = DecodeUtf8(s, i, cp);
        if (n == 0) throw EncodingError("invalid UTF-8 at byte " + std::to_string(i));
        i += n;
    }
}

}  // namespace

bool IsAscii(std::string_view s) noexcept {
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::string Utf8ToGbk(std::string_view utf8) {
    if (IsAscii(utf8)) return std::string(utf8);
    ValidateUtf8(utf8);
    std::string out;
    // Enough room: a character of two or three UTF-8 bytes takes two in GBK.
    out.reserve(utf8.size());
    // This callback always throws, so conversion ends at the first character GBK lacks and no
    // partial result is returned.
    FromUtf8ToGbk().Convert(utf8, out, "UTF-8 to GBK", [&](size_t pos, std::string&) -> size_t {
        char32_t cp = 0;
        DecodeUtf8(utf8, pos, cp);
        throw EncodingError("character U+" +
                            [&] {
                                char hex[16];
                                snprintf(hex, sizeof hex, "%04X", static_cast<unsigned>(cp));
                                return std::string(hex);
                            }() +
                            " at byte " + std::to_string(pos) + " cannot be written in GBK");
    });
    return out;
}

std::string Utf8ToGbkXml(std::string_view utf8) {
    if (IsAscii(utf8)) return std::string(utf8);
    ValidateUtf8(utf8);
    std::string out;
    out.reserve(utf8.size());
    FromUtf8ToGbk().Convert(utf8, out, "UTF-8 to GBK", [&](size_t pos, std::string& o) -> size_t {
        char32_t cp = 0;
        size_t n = DecodeUtf8(utf8, pos, cp);
        // The reference is decimal and may be longer than the input: the four bytes of U+1F600
        // become the nine of "&#128512;".
        o += "&#" + std::to_string(static_cast<unsigned long>(cp)) + ";";
        return n;
    });
    return out;
}

std::string GbkToUtf8(std::string_view gbk) {
    if (IsAscii(gbk)) return std::string(gbk);
    std::string out;
    // A two-byte GBK character takes at most three bytes in UTF-8, hence half as much again.
    out.reserve(gbk.size() + gbk.size() / 2);
    FromGbk().Convert(gbk, out, "GBK to UTF-8", nullptr);
    return out;
}

bool IsKnownEncoding(std::string_view encoding) noexcept {
    std::string e = Lower(encoding);
    // Keep this list in step with the names that ToUtf8 compares.
    return e.empty() || e == "gb2312" || e == "gbk" || e == "cp936" || e == "gb18030" || e == "utf-8" ||
           e == "utf8";
}

std::string ToUtf8(std::string_view bytes, std::string_view encoding) {
    std::string e = Lower(encoding);
    if (e.empty() || e == "utf-8" || e == "utf8") {
        ValidateUtf8(bytes);
        return std::string(bytes);
    }
    if (e == "gb2312" || e == "gbk" || e == "cp936") return GbkToUtf8(bytes);
    if (e == "gb18030") {
        if (IsAscii(bytes)) return std::string(bytes);
        std::string out;
        FromGb18030().Convert(bytes, out, "GB18030 to UTF-8", nullptr);
        return out;
    }
    throw EncodingError("unknown text encoding \"" + std::string(encoding) + "\"");
}

std::size_t GbkByteLength(std::string_view utf8) {
    // Text that is not ASCII is really converted just to be measured, so this costs as much as
    // Utf8ToGbk.
    return IsAscii(utf8) ? utf8.size() : Utf8ToGbk(utf8).size();
}

}  // namespace korvane::text
