#include "server/ServerPackage.h"

#include <zlib.h>

#include <atomic>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace korvane {

TARVOCheckException::TARVOCheckException(std::string routine, std::string message)
    : TARVOCheckException(std::move(routine), std::move(message), std::string()) {}

TARVOCheckException::TARVOCheckException(std::string routine, std::string message, std::string extra)
    : std::runtime_error(message),
      routine_(std::move(routine)),
      message_(std::move(message)),
      extra_(std::move(extra)) {}

namespace {

constexpr std::size_t kDefaultLimit = std::size_t{256} << 20;

std::atomic<std::size_t> g_limitOverride{0};

std::size_t EnvironmentLimit() noexcept {
    static const std::size_t limit = [] {
        const char* env = std::getenv("KORVANE_MAX_UNPACKED");
        if (!env) return kDefaultLimit;
        std::size_t v = 0;
        const char* end = env + std::strlen(env);
        auto [p, ec] = std::from_chars(env, end, v);
        return ec == std::errc() && p == end && v > 0 ? v : kDefaultLimit;
    }();
    return limit;
}

std::string ZlibMessage(const char* what, int rc, const z_stream& zs) {
    std::string m = std::string("zlib ") + what + " failed: ";
    m += zs.msg ? zs.msg : zError(rc);
    return m;
}

// zlib counts in uInt; feed large buffers in pieces it can take.
constexpr std::size_t kMaxChunk = std::numeric_limits<uInt>::max();

}  // namespace

std::size_t DecompressLimit() noexcept {
    std::size_t o = g_limitOverride.load(std::memory_order_relaxed);
    return o ? o : EnvironmentLimit();
}

void SetDecompressLimit(std::size_t bytes) noexcept {
    g_limitOverride.store(bytes, std::memory_order_relaxed);
}

void CompressBuf(std::string_view data, std::string& out, int level) {
    z_stream zs{};
    int rc = deflateInit(&zs, level);
    if (rc != Z_OK) throw ZlibError(ZlibMessage("compression", rc, zs));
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
    if (rc != Z_STREAM_END) throw ZlibError(ZlibMessage("compression", rc, zs));
    out.resize(produced);
}

std::string CompressBuf(std::string_view data, int level) {
    std::string out;
    CompressBuf(data, out, level);
    return out;
}

std::string DecompressBuf(std::string_view data) {
    std::string out;
    DecompressBuf(data, out);
    return out;
}

void DecompressBuf(std::string_view data, std::string& out) {
    const std::size_t limit = DecompressLimit();
    if (data.empty()) throw ZlibError("zlib decompression failed: there are no compressed data");
    z_stream zs{};
    int rc = inflateInit(&zs);
    if (rc != Z_OK) throw ZlibError(ZlibMessage("decompression", rc, zs));
    struct End {
        z_stream* zs;
        ~End() { inflateEnd(zs); }
    } end{&zs};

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
                    throw ZlibError("zlib decompression refused: the unpacked data exceed the limit of " +
                                    std::to_string(limit) + " bytes");
                if (rc == Z_OK) continue;  // consumed input (a header or block end) without output
                if (rc == Z_BUF_ERROR)
                    throw ZlibError("zlib decompression failed: the compressed data are truncated");
                throw ZlibError(ZlibMessage("decompression", rc, zs));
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
        if (rc == Z_BUF_ERROR && zs.avail_in == 0 && inLeft == 0)
            throw ZlibError("zlib decompression failed: the compressed data are truncated");
        if (rc == Z_BUF_ERROR) continue;  // no progress possible only for want of output room
        if (rc == Z_NEED_DICT)
            throw ZlibError("zlib decompression failed: the data need a preset dictionary");
        throw ZlibError(ZlibMessage("decompression", rc, zs));
    }
    out.resize(done);
}

}  // namespace korvane
