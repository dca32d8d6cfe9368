#pragma once
// What the module's Oracle- and SQL-Server-flavoured SQL needs on SQLite: the functions
// nvl and SYS_CONTEXT, the catalogue views sysobjects and T_ARVO_A_TAB (per connection,
// so the database files stay plain SQLite), and the pseudo-column ROWNUM.

#include <string>
#include <string_view>

struct sqlite3;

namespace korvane::appserver {

// Per-connection state the functions read.
struct ConnectionContext {
    std::string schema;          // the data source's name in upper case: CURRENT_SCHEMA
    long long rowsProduced = 0;  // rows the running query has returned so far (ROWNUM)
};

// Registers the functions and creates the temporary catalogue views. ctx must outlive db.
void InstallCompatibility(sqlite3* db, ConnectionContext* ctx);

// Replaces the bare identifier ROWNUM (any case; not inside quotes or comments, not
// qualified) by a call that yields the number the next result row would get, as Oracle
// assigns it while rows pass the WHERE clause. Other text is unchanged.
std::string RewriteRownum(std::string_view sql);

}  // namespace korvane::appserver
