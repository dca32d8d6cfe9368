#pragma once
// Dataset query and update helpers the windows use instead of the service client, and the
// catalogue of SQL statements several windows share. Stateless free functions; each reads the
// host context (default data source, layout, database edition) when it runs.
//
// SQL safety: the wire carries SQL text. A value placed inside a quoted literal has its single
// quotes doubled (QuoteSqlValue); a value placed unquoted must be a strict integer or a list of
// them (IsIntegerList), a table name a plain identifier (IsSqlIdentifier), else the routine
// refuses with TARVOCheckException.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/dataset/dataset.h"

namespace korvane {

// --- opening by SQL. Each switches the dataset's filter off (its text stays), clears its
// index names, then fills it with exactly the query's fields and rows (no change pending).
// On failure (EServerError from GetRmtData) the dataset keeps its former rows.
void OpenSql(dataset::Dataset& ds, const std::string& sql);  // ConnectString
void OpenSqlOn(dataset::Dataset& ds, const std::string& sql, const std::string& source);
void OpenSqlOnMain(dataset::Dataset& ds, const std::string& sql);  // "MAIN"

// --- sending changes. Posts a pending row; sends nothing when no change is pending; else
// UpdateDelta and merge. A failed update leaves the changes pending. `keyFields` is a
// comma-separated list of field names, possibly empty.
void UpdateTable(dataset::Dataset& ds, const std::string& table);  // no keys, ConnectString
void UpdateTableByKeys(dataset::Dataset& ds, const std::string& table, const std::string& keyFields);
void UpdateTableOn(dataset::Dataset& ds, const std::string& table, const std::string& keyFields,
                   const std::string& source);

// True when the whole text is a 32-bit signed decimal integer (an optional sign, digits) whose
// value is not -999.
bool IsInteger(std::string_view text);

// getAutoProduceID of "DataQueryBS" with the five arguments in order. Failures are the SOAP
// client's error (soap::SoapError) or the connection error (EServerError), unwrapped.
std::int32_t AutoProduceID(const std::string& source, const std::string& key, const std::string& field,
                           std::int32_t a, std::int32_t b);
// A new menu function number from the server's counter: on "MAIN" under "MAINMENU_" plus the
// unit code in the shared-table layout, else on ConnectString under "MAINMENU".
std::int32_t GetAutoMenuFunc();

// --- catalogue queries (see each routine's data source in CommFunc.cpp).
// Refuses an empty (trimmed) table name with TARVOCheckException("GetDxlxByGldxFLBH", ...),
// any other that is not a plain identifier (spaces around it aside) with
// TARVOCheckException("QueryModuleMenus", "表名不是合法的标识符：" + table).
// "XTMENU" exactly: the module's rows of the unit on "MAIN"; any other name (also "xtmenu"):
// the whole module menu table on ConnectString.
void QueryModuleMenus(dataset::Dataset& ds, const std::string& table, const std::string& moduleCode);
// The next function number in [low, high] of the table (see the header comment of the source).
// Refuses a table name that is not a plain identifier as QueryModuleMenus does, under its own
// routine name.
std::int32_t GetNextFuncInRange(std::int32_t low, std::int32_t high, const std::string& table);
void QueryMenuShowStyle(dataset::Dataset& ds);
void QueryCategories(dataset::Dataset& ds);
void QueryBillTypes(const std::string& category, const std::string& typeId, dataset::Dataset& ds);
void QueryBillTypesForChoice(const std::string& category, dataset::Dataset& ds);
// `ids`: empty, or comma-separated integers; anything else is refused with
// TARVOCheckException("QueryObjectTypes", ...) before any query.
void QueryObjectTypes(dataset::Dataset& ds, const std::string& ids);
void QuerySchemes(dataset::Dataset& ds);
void QueryModulePlugins(dataset::Dataset& ds, const std::string& moduleCode);
// Asks the catalogue of the host's database edition for the table (upper-cased); true when a
// row comes back. The dataset keeps the rows.
bool TableExists(dataset::Dataset& ds, const std::string& table);

// --- SQL building.
// The value with every single quote doubled, for use between single quotes.
std::string QuoteSqlValue(std::string_view value);
// True for a plain SQL identifier: ASCII letters, digits and underscores, not starting with a
// digit, not empty.
bool IsSqlIdentifier(std::string_view name);
// True for "12", "-3", "1,2, 3": integers (optional '-', digits, spaces around) separated by
// commas, no empty item.
bool IsIntegerList(std::string_view text);
// Fills numbered placeholders "%N:s" and "%N:d" with args[N] (texts, inserted unchanged).
std::string FormatSql(std::string_view templ, std::initializer_list<std::string> args);

}  // namespace korvane
