/*
 * Lets SQL written for other databases run on a SQLite connection, through two parts that depend
 * on each other. InstallCompatibility adds functions and views to a connection, and RewriteRownum
 * edits a query's text so that ROWNUM becomes a call to one of those functions; rewritten text
 * therefore needs a connection that has been set up first. The functions keep no state of their
 * own: the context-dependent ones read the ConnectionContext given to SQLite at registration, and
 * nothing here advances its row counter.
 */
#include "sqlfuncs.h"

#include <sqlite3.h>
#include <strings.h>

#include <cctype>
#include <stdexcept>

namespace korvane::appserver {
namespace {

void Nvl(sqlite3_context* c, int, sqlite3_value** argv) {
    sqlite3_result_value(c, sqlite3_value_type(argv[0]) != SQLITE_NULL ? argv[0] : argv[1]);
}

// sqlite3_value_text gives a null pointer for SQL NULL, so the null test both protects strcasecmp
// and makes a NULL argument match no name.
bool EqualsNoCase(const unsigned char* a, const char* b) {
    return a && strcasecmp(reinterpret_cast<const char*>(a), b) == 0;
}

// SYS_CONTEXT('USERENV', name): the schema is the data source; other names give NULL.
void SysContext(sqlite3_context* c, int, sqlite3_value** argv) {
    auto* ctx = static_cast<ConnectionContext*>(sqlite3_user_data(c));
    const unsigned char* ns = sqlite3_value_text(argv[0]);
    const unsigned char* name = sqlite3_value_text(argv[1]);
    if (EqualsNoCase(ns, "USERENV") &&
        (EqualsNoCase(name, "CURRENT_SCHEMA") || EqualsNoCase(name, "CURRENT_USER") ||
         EqualsNoCase(name, "SESSION_USER"))) {
        sqlite3_result_text(c, ctx->schema.c_str(), static_cast<int>(ctx->schema.size()), SQLITE_TRANSIENT);
        return;
    }
    sqlite3_result_null(c);
}

void Rownum(sqlite3_context* c, int, sqlite3_value**) {
    auto* ctx = static_cast<ConnectionContext*>(sqlite3_user_data(c));
    // The number stays the same until a row is returned: with "ROWNUM <= 2" the candidates see 1,
    // then 2, then 3, where the test fails. "ROWNUM > 1" rejects the first candidate and so each
    // one after it.
    sqlite3_result_int64(c, ctx->rowsProduced + 1);
}

constexpr const char* kRownumCall = "korvane_rownum()";

}  // namespace

void InstallCompatibility(sqlite3* db, ConnectionContext* ctx) {
    // Only nvl depends on its arguments alone. The other two read the context and go without the
    // deterministic flag, or SQLite could compute korvane_rownum() once and reuse it for later
    // rows.
    const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
    int rc = sqlite3_create_function(db, "nvl", 2, flags, nullptr, Nvl, nullptr, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_create_function(db, "sys_context", 2, SQLITE_UTF8, ctx, SysContext, nullptr, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_create_function(db, "korvane_rownum", 0, SQLITE_UTF8, ctx, Rownum, nullptr, nullptr);
    if (rc != SQLITE_OK)
        throw std::runtime_error(std::string("cannot register SQL functions: ") + sqlite3_errmsg(db));
    // Upper-case names, as both catalogues report them; internal tables are left out.
    const char* views =
        "CREATE TEMP VIEW sysobjects AS SELECT rowid AS id, upper(name) AS name FROM main.sqlite_master "
        "WHERE type IN ('table','view') AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\';"
        "CREATE TEMP VIEW T_ARVO_A_TAB AS SELECT upper(name) AS table_name, "
        "SYS_CONTEXT('USERENV','CURRENT_SCHEMA') AS owner FROM main.sqlite_master "
        "WHERE type = 'table' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\';";
    char* err = nullptr;
    // The views live as long as the connection, so a second call on the same connection fails here
    // because the names exist.
    if (sqlite3_exec(db, views, nullptr, nullptr, &err) != SQLITE_OK) {
        std::string msg = std::string("cannot create the catalogue views: ") + (err ? err : "");
        sqlite3_free(err);
        throw std::runtime_error(msg);
    }
}

std::string RewriteRownum(std::string_view sql) {
    std::string out;
    out.reserve(sql.size() + 16);
    const std::size_t n = sql.size();
    std::size_t i = 0;
    auto isIdent = [](char ch) {
        return std::isalnum(static_cast<unsigned char>(ch)) || ch == '_' || ch == '$' ||
               (static_cast<unsigned char>(ch) & 0x80);
    };
    // Last character that is neither space nor comment, so "t . rownum" still counts as qualified.
    // After a word it is set to 'a', which just means "not a dot".
    char prevSignificant = 0;
    while (i < n) {
        char c = sql[i];
        if (c == '\'' || c == '"' || c == '`' || c == '[') {
            char close = c == '[' ? ']' : c;
            std::size_t j = i + 1;
            while (j < n) {
                if (sql[j] == close) {
                    // A doubled quote is an escape, so 'it''s rownum' stays one literal; brackets
                    // have no such escape.
                    if (close != ']' && j + 1 < n && sql[j + 1] == close) {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            // An unclosed quote runs to the end of the text; min keeps j from passing it.
            j = std::min(j + 1, n);
            out.append(sql.substr(i, j - i));
            prevSignificant = close;
            i = j;
        } else if (c == '-' && i + 1 < n && sql[i + 1] == '-') {
            std::size_t j = sql.find('\n', i);
            j = j == std::string_view::npos ? n : j;
            out.append(sql.substr(i, j - i));
            i = j;
        } else if (c == '/' && i + 1 < n && sql[i + 1] == '*') {
            std::size_t j = sql.find("*/", i + 2);
            j = j == std::string_view::npos ? n : j + 2;
            out.append(sql.substr(i, j - i));
            i = j;
        } else if (isIdent(c)) {
            std::size_t j = i;
            while (j < n && isIdent(sql[j])) ++j;
            // Whole words are compared, so rownum1 and my_rownum are copied as they are.
            std::string_view word = sql.substr(i, j - i);
            if (word.size() == 6 && strncasecmp(word.data(), "rownum", 6) == 0 && prevSignificant != '.')
                out.append(kRownumCall);
            else
                out.append(word);
            prevSignificant = 'a';
            i = j;
        } else {
            out.push_back(c);
            if (!std::isspace(static_cast<unsigned char>(c))) prevSignificant = c;
            ++i;
        }
    }
    return out;
}

}  // namespace korvane::appserver
