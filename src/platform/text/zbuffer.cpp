#include "platform/text/zbuffer.h"

#include <zlib.h>

#include <algorithm>
#include <limits>

namespace korvane::text {
namespace {

using Kind = ZlibError::Kind;

[[noreturn]] void Fail(Kind kind, const char* what, int rc, const z_stream& zs) {
    std::string m = std::string("zlib ") + what + " failed: ";
    m += zs.msg ? zs.msg : zError(rc);
    throw ZlibError(kind, m);
}

// zlib counts in uInt; feed large buffers in pieces it can take.
constexpr std::size_t kMaxChunk = std::numeric_limits<uInt>::max();

}  // namespace

void ZlibCompress(std::string_view data, std::string& out, int level) {
    z_stream zs{};
    int rc = deflateInit(&zs, level);
    if (rc != Z_OK) Fail(Kind::Refused, "compression", rc, zs);
    out.resize(deflateBound(&zs, data.size()));
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    std::size_t inLeft = data.size(), outLeft = out.size();
    do {
        if (zs.avail_in == 0) {
            zs.avail_in = static_cast<uInt>(std::min(inLeft, kMaxChunk));
            inLeft -= zs.avail_in;
        }
        if (zs.avail_out == 0) {
            zs.avail_out = static_cast<uInt>(std::min(outLeft, kMaxChunk));
            outLeft -= zs.avail_out;
        }
        rc = deflate(&zs, inLeft == 0 ? Z_FINISH : Z_NO_FLUSH);
    } while (rc == Z_OK);
    std::size_t produced = zs.total_out;
    deflateEnd(&zs);
    if (rc != Z_STREAM_END) Fail(Kind::Refused, "compression", rc, zs);
    out.resize(produced);
}

std::string ZlibCompress(std::string_view data, int level) {
    std::string out;
    ZlibCompress(data, out, level);
    return out;
}

std::string ZlibDecompress(std::string_view data, std::size_t maxBytes) {
    std::string out;
    ZlibDecompress(data, out, maxBytes);
    return out;
}

void ZlibDecompress(std::string_view data, std::string& out, std::size_t limit) {
    if (data.empty()) throw ZlibError(Kind::NotZlib, "zlib decompression failed: there are no compressed data");
    z_stream zs{};
    int rc = inflateInit(&zs);
    if (rc != Z_OK) Fail(Kind::Refused, "decompression", rc, zs);
    struct End {
        z_stream* zs;
        ~End() { inflateEnd(zs); }
    } end{&zs};
    auto truncated = [] {
        return ZlibError(Kind::Truncated, "zlib decompression failed: the compressed data are truncated");
    };

    // Packets compress about tenfold; start near there (or at the capacity a caller reuses)
    // and grow geometrically.
    out.resize(std::min(limit, std::max({out.capacity(), data.size() * 8, std::size_t{4096}})));
    std::size_t inLeft = data.size();
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    std::size_t done = 0;
    for (;;) {
        if (zs.avail_in == 0 && inLeft > 0) {
            zs.avail_in = static_cast<uInt>(std::min(inLeft, kMaxChunk));
            inLeft -= zs.avail_in;
        }
        if (done == out.size()) {
            if (out.size() >= limit) {
                // Full at the cap: only a stream that ends right here is acceptable.
                unsigned char probe;
                zs.next_out = &probe;
                zs.avail_out = 1;
                rc = inflate(&zs, Z_NO_FLUSH);
                if (rc == Z_STREAM_END && zs.avail_out == 1) break;
                if ((rc == Z_OK || rc == Z_STREAM_END) && zs.avail_out == 0)
                    throw ZlibError(Kind::OverLimit,
                                    "zlib decompression refused: the unpacked data exceed the limit of " +
                                        std::to_string(limit) + " bytes");
                if (rc == Z_OK) continue;  // consumed input (a header or block end) without output
                if (rc == Z_BUF_ERROR) throw truncated();
                Fail(Kind::NotZlib, "decompression", rc, zs);
            }
            out.resize(std::min(limit, out.size() * 2));
        }
        std::size_t room = std::min(out.size() - done, kMaxChunk);
        zs.next_out = reinterpret_cast<Bytef*>(out.data() + done);
        zs.avail_out = static_cast<uInt>(room);
        rc = inflate(&zs, Z_NO_FLUSH);
        done += room - zs.avail_out;
        if (rc == Z_STREAM_END) break;
        if (rc == Z_OK) continue;
        if (rc == Z_BUF_ERROR && zs.avail_in == 0 && inLeft == 0) throw truncated();
        if (rc == Z_BUF_ERROR) continue;  // no progress possible only for want of output room
        if (rc == Z_NEED_DICT)
            throw ZlibError(Kind::NotZlib, "zlib decompression failed: the data need a preset dictionary");
        Fail(rc == Z_MEM_ERROR ? Kind::Refused : Kind::NotZlib, "decompression", rc, zs);
    }
    out.resize(done);
}

}  // namespace korvane::text
