// The ROWNUM rewrite touches SQL text the module sends; anything but the bare identifier
// must come through byte for byte.
#include "sqlfuncs.h"

#include <gtest/gtest.h>

namespace korvane::appserver {
namespace {

TEST(RewriteRownum, ReplacesOnlyTheBareIdentifier) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"select * from wf_workflow where ROWNUM<1", "select * from wf_workflow where korvane_rownum()<1"},
        {"select * from t where rownum <= 3 and RowNum>0", "select * from t where korvane_rownum() <= 3 and korvane_rownum()>0"},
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

}  // namespace
}  // namespace korvane::appserver
