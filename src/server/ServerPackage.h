#pragma once
// The server-access package the windows and the service client build on: the check exception
// that every refusal raises, whole-buffer zlib compression for the data packets, and the
// hand-over of a client dataset's complete data.

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/dataset/dataset.h"
#include "platform/text/zbuffer.h"

namespace korvane {

// A refusal of user input. Routine() names the refusing handler or routine ("BtnOkClick"),
// Message() is the text for the user and what() returns it too. Nothing in the module catches
// it: the event-loop guard shows Message() in a message box.
class TARVOCheckException : public std::runtime_error {
public:
    TARVOCheckException(std::string routine, std::string message);
    TARVOCheckException(std::string routine, std::string message, std::string extra);

    const std::string& Routine() const noexcept { return routine_; }
    const std::string& Message() const noexcept { return message_; }
    // The third text of the three-text constructor; empty otherwise.
    const std::string& Extra() const noexcept { return extra_; }

private:
    std::string routine_;
    std::string message_;
    std::string extra_;
};

// Any failure of CompressBuf or DecompressBuf: zlib's own complaint, a truncated stream, or
// unpacked data larger than DecompressLimit().
using ZlibError = text::ZlibError;

// zlib level used by CompressBuf when none is given. The server only decompresses, and
// compression dominates the cost of a save, so the fastest level is the default.
inline constexpr int kPacketCompressionLevel = 1;

// The zlib format (RFC 1950) of the whole of `data`. `level` is zlib's 0..9 (-1 zlib's
// default). Throws ZlibError when zlib refuses (a bad level, out of memory).
std::string CompressBuf(std::string_view data, int level = kPacketCompressionLevel);
// Same, into `out` (replaced, its capacity reused across calls).
void CompressBuf(std::string_view data, std::string& out, int level = kPacketCompressionLevel);

// Inflates one whole zlib stream. Throws ZlibError when the bytes are not zlib, the stream is
// truncated or corrupt, or the unpacked size would exceed DecompressLimit(); bytes after the
// end of the stream are ignored, as zlib's uncompress does.
std::string DecompressBuf(std::string_view data);
// Same, into `out` (replaced, its capacity reused across calls: large packets cost page faults).
void DecompressBuf(std::string_view data, std::string& out);

// Cap on the unpacked size of one buffer, so that a small packet cannot expand without bound.
// Default 256 MiB, or the byte count in the environment variable KORVANE_MAX_UNPACKED when it
// holds a positive integer (read once, at the first use). SetDecompressLimit overrides both;
// 0 restores that default. Process-wide.
std::size_t DecompressLimit() noexcept;
void SetDecompressLimit(std::size_t bytes) noexcept;

// getCDSData: the complete data (field definitions, base rows, change log) of a dataset,
// after posting a pending edit. Cheap: the value shares the rows.
inline dataset::DatasetData getCDSData(const dataset::Dataset& ds) { return ds.Data(); }

// setCDSData: `ds` is open afterwards with exactly the fields, rows and change log of `data`;
// what it held before is gone. Its filter text and index names are kept.
inline void setCDSData(dataset::Dataset& ds, const dataset::DatasetData& data) { ds.SetData(data); }

}  // namespace korvane
