/*
 * Builds the check exception and puts the module's size cap around the zlib helpers of the text
 * library. Both DecompressBuf forms ask DecompressLimit at each call, so a new cap holds from the
 * next call on. The cap is the process-wide override when that is not 0, else the environment
 * value, which is read once.
 */
#include "server/ServerPackage.h"

#include <atomic>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "platform/text/zbuffer.h"

namespace korvane {

TARVOCheckException::TARVOCheckException(std::string routine, std::string message)
    : TARVOCheckException(std::move(routine), std::move(message), std::string()) {}

// The base is initialised before the members, so runtime_error copies the text before message_
// takes it.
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
        // The whole text must be digits: "64M", "0" or a number too big for size_t falls back to
        // the default.
        auto [p, ec] = std::from_chars(env, end, v);
        return ec == std::errc() && p == end && v > 0 ? v : kDefaultLimit;
    }();
    return limit;
}

}  // namespace

std::size_t DecompressLimit() noexcept {
    std::size_t o = g_limitOverride.load(std::memory_order_relaxed);
    return o ? o : EnvironmentLimit();
}

void SetDecompressLimit(std::size_t bytes) noexcept {
    g_limitOverride.store(bytes, std::memory_order_relaxed);
}

void CompressBuf(std::string_view data, std::string& out, int level) { text::ZlibCompress(data, out, level); }

std::string CompressBuf(std::string_view data, int level) { return text::ZlibCompress(data, level); }

std::string DecompressBuf(std::string_view data) { return text::ZlibDecompress(data, DecompressLimit()); }

void DecompressBuf(std::string_view data, std::string& out) {
    text::ZlibDecompress(data, out, DecompressLimit());
}

}  // namespace korvane
