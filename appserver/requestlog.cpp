/*
 * Formats one finished request as a single text line and appends it to a file or to standard
 * output. Write builds the line from cleaned fields, a UTC time and a duration, then takes the
 * mutex just for the output. FaultOutcome prepares an error message for the outcome field
 * beforehand, and CountResultRows supplies a row count from a result text.
 */
#include "requestlog.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <stdexcept>

#include "packing.h"

namespace korvane::appserver {
namespace {

// Spaces separate the fields; a field from the request must not add any.
std::string Field(const std::string& s) {
    if (s.empty()) return "-";
    std::string out = s;
    // The cast keeps bytes from 0x80 up, such as UTF-8 text; a signed char would compare as
    // negative and turn into '?'.
    for (char& c : out)
        if (static_cast<unsigned char>(c) <= ' ' || c == 0x7f) c = '?';
    return out;
}

std::string Now() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm tm{};
    // gmtime_r fills a local tm, as Now runs outside the mutex and gmtime shares one static buffer
    // between threads.
    gmtime_r(&t, &tm);
    char buf[40];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
    char out[48];
    std::snprintf(out, sizeof out, "%s.%03dZ", buf, static_cast<int>(ms));
    return out;
}

}  // namespace

RequestLog::RequestLog(const std::string& target) : file_(nullptr), own_(target != "-") {
    file_ = own_ ? std::fopen(target.c_str(), "a") : stdout;
    if (!file_)
        throw std::runtime_error("cannot open the request log " + target + ": " + std::strerror(errno));
}

RequestLog::~RequestLog() {
    // Standard output belongs to the process, so only a file opened here is closed.
    if (own_) std::fclose(file_);
}

void RequestLog::Write(const Entry& e) {
    char ms[32];
    std::snprintf(ms, sizeof ms, "%.1fms", e.milliseconds);
    // outcome skips Field because its quoted message may hold spaces; the caller must pass it free
    // of raw line breaks, as FaultOutcome does.
    const std::string line = Now() + ' ' + Field(e.peer) + ' ' + Field(e.service) + ' ' + Field(e.operation) +
                             ' ' + Field(e.source) + ' ' + e.outcome + ' ' + ms + '\n';
    std::lock_guard lock(mutex_);
    std::fwrite(line.data(), 1, line.size(), file_);
    std::fflush(file_);
}

std::string RequestLog::FaultOutcome(const std::string& message) {
    std::string out = "fault=\"";
    for (char c : message) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                out += c;
        }
    }
    return out + '"';
}

std::size_t CountResultRows(const std::string& result, bool plain, std::size_t maxBytes) {
    const std::string xml = plain ? std::string() : Unpack(result, maxBytes);
    const std::string& text = plain ? result : xml;
    // Attribute values hold '<' only as &lt;, so every "<ROW " opens a row.
    std::size_t rows = 0;
    // The space in the pattern keeps a longer name such as ROWDATA from counting as a row.
    for (std::size_t at = text.find("<ROW "); at != std::string::npos; at = text.find("<ROW ", at + 5))
        ++rows;
    return rows;
}

}  // namespace korvane::appserver
