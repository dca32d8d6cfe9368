#pragma once
// getData: one read-only statement, its rows written as a data packet whose field types
// come from the declared column types.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "datasource.h"
#include "platform/dataset/dataset.h"

namespace korvane::appserver {

// The packet field for a declared column type ("VARCHAR(20)" → text of width 20,
// "INTEGER" → 32-bit integer, "NUMERIC(12,2)" → decimal, "TEXT" → memo, ...); nothing for
// a type that says nothing (an expression, or a column declared without a type).
std::optional<dataset::FieldDef> FieldFromDeclaredType(std::string_view name, std::string_view declared);

// Runs sql on the connection and returns the data packet bytes (GBK, declared gb2312).
// Faults: not exactly one statement, a statement that is not read-only, SQL errors,
// values that do not fit their declared type.
// cacheable (when given) tells whether the result depends on the data alone: every
// function the statement calls is deterministic. A result whose packet would pass
// maxPacketBytes is a Fault naming the limit; a statement interrupted (see Connection)
// is a Fault saying why.
std::string QueryPacket(Connection& conn, std::string_view sql, bool* cacheable = nullptr,
                        std::size_t maxPacketBytes = SIZE_MAX);

// The packet as getData sends it: Base64 of zlib of the bytes, or, when plain, the packet
// as UTF-8 text re-declared encoding="UTF-8" (the SOAP envelope is UTF-8, so the client
// receives exactly the characters of the data).
std::string EncodeResult(const std::string& packet, bool plain);

}  // namespace korvane::appserver
