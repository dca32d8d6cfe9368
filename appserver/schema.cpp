/*
 * Runs the embedded SQL files against an open SQLite database to build tables and indexes.
 * CreateSchema and AddKeyIndexes walk the same file list, the first stopping at an error and the
 * second passing over it. CreateModuleMenuTable fills in the one template that CreateSchema leaves
 * out.
 */
#include "schema.h"

#include <sqlite3.h>

#include <stdexcept>
#include <string_view>

namespace korvane::appserver {
namespace {

void Exec(sqlite3* db, const std::string& sql, std::string_view what) {
    char* err = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
        // The message is copied before sqlite3_free releases SQLite's buffer; sqlite3_errmsg
        // stands in when there is no such buffer.
        std::string msg = std::string(what) + ": " + (err ? err : sqlite3_errmsg(db));
        sqlite3_free(err);
        throw std::runtime_error(msg);
    }
}

void ReplaceAll(std::string& s, std::string_view from, std::string_view to) {
    // The search resumes behind the inserted text, so a replacement that contains the pattern
    // cannot loop.
    for (std::size_t p = s.find(from); p != std::string::npos; p = s.find(from, p + to.size()))
        s.replace(p, from.size(), to);
}

}  // namespace

void CreateSchema(sqlite3* db) {
    for (const auto& f : SchemaFiles()) {
        if (std::string_view(f.name) == "module_menu.sql") continue;
        Exec(db, f.sql, f.name);
    }
}

void AddKeyIndexes(sqlite3* db) {
    for (const auto& f : SchemaFiles()) {
        if (std::string_view(f.name) != "15_key_indexes.sql") continue;
        // One statement at a time (the file holds no other semicolons), so that a missing
        // table skips only its own index.
        std::string_view text = f.sql;
        for (std::size_t start = 0; start < text.size();) {
            std::size_t end = text.find(';', start);
            // The last statement may lack a semicolon; end + 1 then passes the size and ends the
            // loop.
            if (end == std::string_view::npos) end = text.size();
            std::string statement(text.substr(start, end - start));
            sqlite3_exec(db, statement.c_str(), nullptr, nullptr, nullptr);
            start = end + 1;
        }
    }
}

void CreateModuleMenuTable(sqlite3* db, const std::string& mkjc, bool withDisplayType) {
    for (const auto& f : SchemaFiles()) {
        if (std::string_view(f.name) != "module_menu.sql") continue;
        std::string sql = f.sql;
        ReplaceAll(sql, "{{TABLE}}", mkjc + "MAINMENU");
        // The column text brings its own comma, so leaving it out keeps the column list valid.
        ReplaceAll(sql, "{{DISPLAYTYPE}}", withDisplayType ? "displaytype         VARCHAR(20),\n  " : "");
        Exec(db, sql, "module_menu.sql");
        return;
    }
    throw std::runtime_error("module_menu.sql is missing from the schema");
}

}  // namespace korvane::appserver
