#pragma once
// A cap on SQLite's temporary files (sort spills, temporary tables and indexes, statement
// journals) across every connection of the process, so that no query can fill the disk.

#include <cstdint>

namespace korvane::appserver {

// Registers, as the default, a file layer over the platform's that refuses (SQLITE_FULL) a
// write that would take all temporary files together beyond `bytes`; other files pass
// through untouched. Call once, before any database is opened.
void CapTemporaryFiles(std::int64_t bytes);

// Bytes held in temporary files right now.
std::int64_t TemporaryFileBytes() noexcept;

}  // namespace korvane::appserver
