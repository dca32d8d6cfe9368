/*
 * Creates the BENCHMAINMENU table in an SQLite file and fills it with rows computed purely from
 * the row number, so equal row counts give equal contents. One prepared insert is rebound for each
 * row inside a single transaction. The file must not hold the table yet, or the CREATE fails and
 * throws.
 */
#pragma once
// The benchmarks' module menu table in a data source file: three levels of codes, Chinese
// captions, web addresses on two rows in three, plug-in parameters on the rest.

#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace korvane::bench {

inline void FillMenuTable(const std::filesystem::path& file, int rows) {
    sqlite3* db = nullptr;
    if (sqlite3_open(file.c_str(), &db) != SQLITE_OK)
        throw std::runtime_error("cannot open " + file.string());
    // Waits up to five seconds for another connection's lock instead of failing at once.
    sqlite3_busy_timeout(db, 5000);
    auto exec = [&](const char* sql) {
        if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(db));
    };
    exec(
        "CREATE TABLE BENCHMAINMENU (BM VARCHAR(20) NOT NULL PRIMARY KEY, MENUNAME VARCHAR(64), FUNC "
        "INTEGER, "
        "PAGEURL VARCHAR(800), imageUrl VARCHAR(400), WEBBZ INTEGER, HIDE INTEGER DEFAULT 0, OPENMODEL "
        "INTEGER DEFAULT 0, "
        "TYFUNC INTEGER, USEPLUGINNO INTEGER, displaytype VARCHAR(20), FUNCPARAMSANDVALUES VARCHAR(1000))");
    // One transaction for all rows avoids a commit per insert.
    exec("BEGIN");
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO BENCHMAINMENU VALUES (?,?,?,?,?,?,?,0,?,?,?,?)", -1, &st, nullptr);
    for (int n = 0; n < rows; ++n) {
        // Row 0 gets 01, row 10 gets 0101, row 5 gets 010005 and row 123 gets 020203; row 9900 is
        // the first with a = 100 and gets 01000000.
        const int a = n / 100 + 1, b = n / 10 % 10, c = n % 10;
        char bm[24];
        // Past 99 top-level entries a fourth level keeps the codes unique.
        if (a >= 100)
            std::snprintf(bm, sizeof bm, "%02d%02d%02d%02d", a / 100, a % 100, b, c);
        else if (b == 0 && c == 0)
            std::snprintf(bm, sizeof bm, "%02d", a);
        else if (c == 0)
            std::snprintf(bm, sizeof bm, "%02d%02d", a, b);
        else
            std::snprintf(bm, sizeof bm, "%02d%02d%02d", a, b, c);
        std::string name = "业务单据查询菜单" + std::to_string(n);
        bool web = n % 3 != 0;
        std::string url =
            "/KxARVOWeb/faces/workflow/wfworklist.jsp?^KXWORKFLOWBC/WFTYPE=" + std::to_string(100 + n % 50) +
            "&paramothermethod=getWaitDataSet";
        sqlite3_bind_text(st, 1, bm, -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 2, name.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(st, 3, 3000 + n);
        if (web)
            sqlite3_bind_text(st, 4, url.c_str(), -1, SQLITE_TRANSIENT);
        else
            sqlite3_bind_null(st, 4);
        // Nulls are bound explicitly because sqlite3_reset keeps old bindings, and the previous
        // row's value would carry over.
        sqlite3_bind_null(st, 5);
        sqlite3_bind_int(st, 6, web ? 3 : 0);
        sqlite3_bind_int(st, 7, n % 17 == 0);
        // OPENMODEL is a literal 0 in the statement, so from here parameter 8 is the ninth column,
        // TYFUNC.
        if (web)
            sqlite3_bind_null(st, 8);
        else
            sqlite3_bind_int(st, 8, 5031);
        sqlite3_bind_null(st, 9);
        sqlite3_bind_text(st, 10, "1", -1, SQLITE_STATIC);
        if (web)
            sqlite3_bind_null(st, 11);
        else
            sqlite3_bind_text(st, 11, "ENUMIID=-1||FLIID=-1||FLBH=0102||DXLXID=12", -1, SQLITE_STATIC);
        if (sqlite3_step(st) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db));
        sqlite3_reset(st);
    }
    // The statement must be finalized first, or sqlite3_close refuses to close the connection.
    sqlite3_finalize(st);
    exec("COMMIT");
    sqlite3_close(db);
}

}  // namespace korvane::bench
