#pragma once
// Direct access to a data source's SQLite file beside a running server, to set up and inspect
// the rows a test needs. Header-only; the caller links SQLite.

#include <sqlite3.h>

#include <filesystem>
#include <stdexcept>
#include <string>

namespace korvane::testing {

// Runs SQL on DIR/<source>.db and returns the rows as "a|b;c|d" (nulls as "~").
inline std::string SqliteExec(const std::filesystem::path& dir, const std::string& source,
                              const std::string& sql) {
    sqlite3* db = nullptr;
    if (sqlite3_open((dir / (source + ".db")).c_str(), &db) != SQLITE_OK)
        throw std::runtime_error("cannot open " + source);
    sqlite3_busy_timeout(db, 5000);
    std::string out;
    char* err = nullptr;
    auto cb = [](void* p, int n, char** v, char**) {
        auto& s = *static_cast<std::string*>(p);
        if (!s.empty()) s += ';';
        for (int i = 0; i < n; ++i) {
            if (i) s += '|';
            s += v[i] ? v[i] : "~";
        }
        return 0;
    };
    int rc = sqlite3_exec(db, sql.c_str(), cb, &out, &err);
    std::string message = err ? err : "";
    sqlite3_free(err);
    sqlite3_close(db);
    if (rc != SQLITE_OK) throw std::runtime_error("sqlite: " + message + " in " + sql);
    return out;
}

}  // namespace korvane::testing
