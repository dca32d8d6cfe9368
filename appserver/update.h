#pragma once
// updateData: applies one delta packet to one table in one transaction, with bound
// parameters; table, fields and key fields are checked against the schema first.

#include <string_view>

#include "datasource.h"

namespace korvane::appserver {

// Row states: 1 and 8 are the old and new values of a modified row, 2 a deleted row, 4
// an inserted row. A modified or deleted row is found by the old values of the key
// fields, or, when keyList is empty, of every field that is not a large object; under a
// key list a modified row must also hold the old values of the fields it changes (else a
// Fault says which field another user changed). Values are bound and compared in the type
// the table declares for the column (a date matches whether sent as a date or a date-time,
// a decimal whatever its spelling); a null old text also matches the empty text (the
// client cannot tell them apart). A row that matches none or several rows, or any other
// failure, rolls everything back (a Fault naming the table and the row). An empty packet
// changes nothing. The server's own tables (appserver_*) are refused.
void ApplyDelta(Connection& conn, std::string_view table, std::string_view keyList, std::string_view packet);

}  // namespace korvane::appserver
