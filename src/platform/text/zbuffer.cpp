#include "platform/text/zbuffer.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <limits>
#include <memory>

namespace korvane::text {
namespace {

using Kind = ZlibError::Kind;

[[noreturn]] void Fail(Kind kind, const char* what, int rc, const z_stream& zs) {
    std::string m = std::string("zlib ") + what + " failed: ";
    m += zs.msg ? zs.msg : zError(rc);
    throw ZlibError(kind, m);
}

[[noreturn]] void OverLimit(std::size_t limit) {
    throw ZlibError(Kind::OverLimit, "zlib decompression refused: the unpacked data exceed the limit of " +
                                         std::to_string(limit) + " bytes");
}

// zlib counts in uInt; feed large buffers in pieces it can take.
constexpr std::size_t kMaxChunk = std::numeric_limits<uInt>::max();

struct FreeCompressor {
    void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};
struct FreeDecompressor {
    void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

// A compressor holds its level's tables (up to about a megabyte); one per level and thread
// keeps small packets from paying for them on every call.
libdeflate_compressor* Compressor(int level) {
    thread_local std::array<std::unique_ptr<libdeflate_compressor, FreeCompressor>, 10> byLevel;
    auto& c = byLevel[static_cast<std::size_t>(level)];
    if (!c) c.reset(libdeflate_alloc_compressor(level));
    return c.get();
}

libdeflate_decompressor* Decompressor() {
    thread_local std::unique_ptr<libdeflate_decompressor, FreeDecompressor> d{
        libdeflate_alloc_decompressor()};
    return d.get();
}

// libdeflate says only "bad data" about a stream it cannot read. Streaming zlib over the same
// bytes tells a bad header from corrupt data from a stream that stops early, in zlib's own
// words; it runs only on data already refused. Throws, unless zlib reads what libdeflate
// would not, in which case `out` holds the result.
void InflateWithZlib(std::string_view data, std::string& out, std::size_t limit) {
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
    out.resize(std::min(limit, std::max(data.size() * 8, std::size_t{4096})));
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
                unsigned char probe;
                zs.next_out = &probe;
                zs.avail_out = 1;
                rc = inflate(&zs, Z_NO_FLUSH);
                if (rc == Z_STREAM_END && zs.avail_out == 1) break;
                if ((rc == Z_OK || rc == Z_STREAM_END) && zs.avail_out == 0) OverLimit(limit);
                if (rc == Z_OK) continue;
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
        if (rc == Z_BUF_ERROR) continue;
        if (rc == Z_NEED_DICT)
            throw ZlibError(Kind::NotZlib, "zlib decompression failed: the data need a preset dictionary");
        Fail(rc == Z_MEM_ERROR ? Kind::Refused : Kind::NotZlib, "decompression", rc, zs);
    }
    out.resize(done);
}

// Replaces `out` with what `fill(p, n)` writes into n bytes of room, returning its length.
template <typename Fill>
void WriteInto(std::string& out, std::size_t n, Fill fill) {
    out.clear();
#ifdef __cpp_lib_string_resize_and_overwrite
    // The room handed over may be more than asked for (libstdc++ 12 passes the grown
    // capacity); the cap depends on using no more than `n`.
    out.resize_and_overwrite(n, [&](char* p, std::size_t) { return fill(p, n); });
#else
    out.resize(n);
    out.resize(fill(out.data(), n));
#endif
}

}  // namespace

void ZlibCompress(std::string_view data, std::string& out, int level) {
    if (level == Z_DEFAULT_COMPRESSION) level = 6;
    libdeflate_compressor* c = level >= 0 && level <= 9 ? Compressor(level) : nullptr;
    if (!c)
        throw ZlibError(Kind::Refused, level >= 0 && level <= 9
                                           ? "zlib compression failed: insufficient memory"
                                           : "zlib compression failed: stream error");
    WriteInto(out, libdeflate_zlib_compress_bound(c, data.size()), [&](char* p, std::size_t n) {
        return libdeflate_zlib_compress(c, data.data(), data.size(), p, n);
    });
    if (out.empty()) throw ZlibError(Kind::Refused, "zlib compression failed: buffer error");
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
    if (data.empty())
        throw ZlibError(Kind::NotZlib, "zlib decompression failed: there are no compressed data");
    libdeflate_decompressor* d = Decompressor();
    if (!d) throw ZlibError(Kind::Refused, "zlib decompression failed: insufficient memory");
    // The unpacked size is not on the wire. Packets compress 8 to 14 times at level 1: start
    // above that (or at the capacity a caller reuses) and, when it is short, start again at
    // twice the room up to the cap, which costs at most as much inflating again as was needed.
    // The room is never filled first: pages that the output does not reach are never touched,
    // and page faults cost here more than the inflating.
    std::size_t room = std::min(limit, std::max({out.capacity(), data.size() * 16, std::size_t{4096}}));
    for (;;) {
        libdeflate_result rc = LIBDEFLATE_SUCCESS;
        WriteInto(out, room, [&](char* p, std::size_t n) {
            std::size_t inUsed = 0, produced = 0;
            rc = libdeflate_zlib_decompress_ex(d, data.data(), data.size(), p, n, &inUsed, &produced);
            return rc == LIBDEFLATE_SUCCESS ? produced : 0;
        });
        if (rc == LIBDEFLATE_SUCCESS) return;
        if (rc != LIBDEFLATE_INSUFFICIENT_SPACE) break;
        if (room >= limit) OverLimit(limit);
        room = room > limit / 2 ? limit : room * 2;
    }
    InflateWithZlib(data, out, limit);
}

}  // namespace korvane::text
