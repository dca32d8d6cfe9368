// The ROWNUM rewrite touches SQL text the module sends; anything but the bare identifier
// must come through byte for byte.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>

#include "datasource.h"
#include "sqlfuncs.h"

namespace korvane::appserver {
namespace {

TEST(RewriteRownum, ReplacesOnlyTheBareIdentifier) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"select * from wf_workflow where ROWNUM<1", "select * from wf_workflow where korvane_rownum()<1"},
        {"select * from t where rownum <= 3 and RowNum>0",
         "select * from t where korvane_rownum() <= 3 and korvane_rownum()>0"},
        {"select 'ROWNUM<1' from t", "select 'ROWNUM<1' from t"},
        {"select 'it''s rownum' from t", "select 'it''s rownum' from t"},
        {"select \"rownum\", [rownum], `rownum` from t", "select \"rownum\", [rownum], `rownum` from t"},
        {"select t.rownum from t", "select t.rownum from t"},
        {"select t. rownum from t", "select t. rownum from t"},
        {"select rownums, my_rownum, rownum_x from t", "select rownums, my_rownum, rownum_x from t"},
        {"select 1 -- rownum\nfrom t where rownum=1", "select 1 -- rownum\nfrom t where korvane_rownum()=1"},
        {"select /* rownum */ 1", "select /* rownum */ 1"},
        {"select '汉字rownum', 汉字rownum from t", "select '汉字rownum', 汉字rownum from t"},
        {"select 'unterminated rownum", "select 'unterminated rownum"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(RewriteRownum(in), out) << in;
}

// With two arguments fts3_tokenizer stores a pointer of the caller's, which a later read of
// an FTS3 table calls; every connection the server opens has that interface switched off.
TEST(OpenDatabase, SwitchesTheTokenizerInterfaceOff) {
    const auto file =
        std::filesystem::temp_directory_path() / ("korvane-fts-" + std::to_string(::getpid()) + ".db");
    sqlite3* db = OpenDatabase(file, true, nullptr);
    for (const char* sql : {"select fts3_tokenizer('x', zeroblob(8))",
                            "select fts3_tokenizer('x', fts3_tokenizer('simple'))"}) {
        char* err = nullptr;
        EXPECT_NE(sqlite3_exec(db, sql, nullptr, nullptr, &err), SQLITE_OK) << sql;
        sqlite3_free(err);
    }
    sqlite3_close(db);
    std::filesystem::remove(file);
}

}  // namespace
}  // namespace korvane::appserver
