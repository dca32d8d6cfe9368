#pragma once
// The tables of every data source, from appserver/schema/*.sql (embedded at build time).

#include <string>
#include <vector>

struct sqlite3;

namespace korvane::appserver {

struct SchemaFile {
    const char* name;  // file name, e.g. "10_menu.sql"
    const char* sql;
};

// In file-name order; module_menu.sql is the template of a module menu table.
const std::vector<SchemaFile>& SchemaFiles();

// Creates the tables of every schema file except the module menu template.
void CreateSchema(sqlite3* db);
// Adds the indexes of 15_key_indexes.sql that are missing, each where its table exists;
// failures are ignored (a busy or read-only database keeps serving without them).
void AddKeyIndexes(sqlite3* db);
// Creates the module menu table <mkjc>MAINMENU, with or without the displaytype column.
void CreateModuleMenuTable(sqlite3* db, const std::string& mkjc, bool withDisplayType);

}  // namespace korvane::appserver
