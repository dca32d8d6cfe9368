// Every SQL text the module sends runs unchanged against the demo (--init-demo), on the
// data source the module sends it to, with the rows the demo is built to give.
#include <gtest/gtest.h>

#include "soap_test_util.h"

namespace korvane::testing {
namespace {

// The module's numbered placeholders: %0:s, %1:s, %2:s, %1:d, %2:d and the plain %s.
std::string Fill(std::string templ, const std::vector<std::string>& args) {
    // The numbered placeholders go first, each argument in both spellings: index 1 replaces %1:s
    // and then %1:d. Text put in for one argument is searched again for the placeholders of later
    // ones.
    for (std::size_t i = 0; i < args.size(); ++i)
        for (const char* kind : {":s", ":d"}) {
            std::string ph = "%" + std::to_string(i) + kind;
            // Replaces every occurrence, as kNextFunc uses %1:d twice. The search goes on behind
            // the inserted text, so an argument that contains its own placeholder cannot loop
            // forever.
            for (auto p = templ.find(ph); p != std::string::npos; p = templ.find(ph, p + args[i].size()))
                templ.replace(p, ph.size(), args[i]);
        }
    // Each argument takes the first %s still left, so {"ZJ", "DW01"} fills mkjc and then dwdm.
    // Arguments beyond the last %s change nothing.
    for (const auto& a : args)
        if (auto p = templ.find("%s"); p != std::string::npos) templ.replace(p, 2, a);
    return templ;
}

// The row count is exact. A case without field checks only the count and that the result has
// fields; a case with field needs value as well.
struct Case {
    const char* what;
    const char* source;
    std::string sql;
    std::size_t rows;
    const char* field = nullptr;  // checked in the first row
    const char* value = nullptr;
};

const char* kMenus =
    "select MENUNAME,FUNCPARAMSANDVALUES,TYFUNC,WEBBZ,PAGEURL,BM,FUNC,HIDE from %0:s where MKJC='%1:s' and "
    "DWDM='%2:s'";
// nvl covers a range without rows, where max gives null: 600 to 699 in ZWMAINMENU returns the
// lower bound 600, while 100 to 199 returns 111, the highest in use.
const char* kNextFunc = "select nvl(max(func),%1:d) as func from %0:s where func>=%1:d and func<=%2:d";
// The placeholder stands for the whole condition, not for one value, so it must never be filled
// with an empty text.
const char* kBillTypes = "select * from XTYWDJTYPE where %0:s";
const char* kChoice = "select t.*,0 as CHOOSE from XTYWDJTYPE t where %0:s";
// Here the placeholder is an optional further condition that brings its own "and"; filled with an
// empty text it leaves just tybz=0.
const char* kObjects =
    "select dxlxid, dxlxname,flbh, 0 As Choose from xtgldxlx where tybz=0 %0:s order by dxlxname";
// This text and kOracle ask whether a table exists, each in its own dialect. The demo must answer
// both, and on DW01 both find ZJMAINMENU.
const char* kSqlServer = " select id,name from sysobjects where name = '%0:s' ";
const char* kOracle =
    "select table_name from T_ARVO_A_TAB where table_name='%0:s' and owner = SYS_CONTEXT('USERENV', "
    "'CURRENT_SCHEMA')";
// Differs from kFlowsUnit only by the added MAIN rows: for type 201 and DW01 it gives 5 rows
// against 3, so 2 belong to MAIN.
const char* kFlowsBoth =
    "select flowid from xtywdjflow where typeid = %0:s and (DWDH = '%1:s' or DWDH = 'MAIN')";
const char* kFlowsUnit = "select flowid from xtywdjflow where typeid = %0:s and DWDH = '%1:s'";
// The null test is needed because ISOLD <> 1 is not true for a null, which would drop those rows.
// The list in the case names '11' twice, and a repeated entry in an IN list does not repeat the
// row.
const char* kFlows =
    "select * from wf_workflow where flowid in (%0:s) and flowstate = 1 and (ISOLD <> 1 Or ISOLD Is Null)";

std::vector<Case> Cases() {
    // True for every row, so that further conditions can simply be appended with "and". For the
    // bill types this alone gives 10 rows, adding FENLEI='020101' leaves 2, and adding
    // TRIM(TYPEID)='202' leaves 1.
    const std::string cond = "  NVL(1,0)=1  ";
    // Source names are kept as sent, so two cases use lower-case main and must reach the data too.
    // Counts can be checked against each other: the module picker sees 10 xtmk rows in MAIN, and
    // the MKDW filter of the OpenModules case keeps 8 of them.
    return {
        {"ReadDBEdition", "MAIN", "select * from xtcs where upper(csmc)='DB EDITION'", 1, "csz", "ORACLE"},
        {"OpenModules of MAIN", "MAIN", "Select * From xtmk where MKDW in(2,3,7)", 8},
        {"OpenModules of a unit", "DW01", "Select * From xtmk ", 10},
        {"shared-table menus", "MAIN",
         Fill("select * from xtmenu where mkjc='%s' and dwdm='%s' ", {"ZJ", "DW01"}), 9, "MENUNAME",
         "资金计划"},
        {"per-module menus", "DW01", Fill("select * from %0:s ", {"ZJMAINMENU"}), 9, "displaytype", "1"},
        {"per-module menus of the other unit", "MAIN", Fill("select * from %0:s ", {"YWMAINMENU"}), 10},
        {"permissions, shared", "MAIN",
         Fill("Select * From XTQX Where mkdm = '%0:s' and dwdm='%1:s'", {"YW", "DW01"}), 5},
        {"permissions, per module", "DW01", Fill("Select * From XTQX Where mkdm = '%0:s'", {"ZJ"}), 9, "QXMS",
         "资金计划"},
        {"QueryModuleMenus XTMENU", "MAIN", Fill(kMenus, {"XTMENU", "ZW", "MAIN"}), 11},
        {"QueryModuleMenus module table", "DW01",
         "select MENUNAME,FUNCPARAMSANDVALUES,TYFUNC,WEBBZ,PAGEURL,BM,FUNC,HIDE from ZWMAINMENU", 11},
        {"GetNextFuncInRange in use", "DW01", Fill(kNextFunc, {"ZWMAINMENU", "100", "199"}), 1, "func",
         "111"},
        {"GetNextFuncInRange B range", "DW01", Fill(kNextFunc, {"ZCMAINMENU", "1004000", "1004999"}), 1,
         "func", "1004003"},
        {"GetNextFuncInRange empty range", "DW01", Fill(kNextFunc, {"ZWMAINMENU", "600", "699"}), 1, "func",
         "600"},
        {"GetNextFuncInRange across units", "MAIN", Fill(kNextFunc, {"XTMENU", "1", "99"}), 1, "func", "9"},
        {"QueryMenuShowStyle", "MAIN",
         "Select configvalue From xtuserconfig Where configname='MENUSHOWSTYLE'", 1, "configvalue", "tree"},
        {"QueryCategories", "MAIN", "select * from XTYWDJFENLEI order by ItemLevel,code", 17, "Title",
         "收入类单据"},
        {"QueryBillTypes, no keys", "MAIN", Fill(kBillTypes, {cond}), 10},
        {"QueryBillTypes, category", "MAIN",
         Fill(kBillTypes, {cond + Fill(" and FENLEI='%0:s' ", {"020101"})}), 2},
        {"QueryBillTypes, both keys", "MAIN",
         Fill(kBillTypes,
              {cond + Fill(" and FENLEI='%0:s' ", {"020101"}) + Fill(" and TRIM(TYPEID)='%0:s' ", {"202"})}),
         1, "TYPENAME", "差旅费借款单"},
        {"QueryBillTypesForChoice", "MAIN", Fill(kChoice, {cond + Fill(" and FENLEI='%0:s' ", {"020101"})}),
         2, "CHOOSE", "0"},
        {"QueryObjectTypes, all", "DW01", Fill(kObjects, {""}), 5},
        {"QueryObjectTypes, ids", "DW01", Fill(kObjects, {Fill(" and dxlxid in (%0:s) ", {"12,14"})}), 2,
         "Choose", "0"},
        {"QuerySchemes", "MAIN", "select s_name,s_id from query_schema where IS_DELETED=0", 3},
        {"QueryModulePlugins", "MAIN", Fill("select plugclsid,mkjc from XTMK where MKJC='%0:s'", {"ZJ"}), 1,
         "plugclsid", "0=ZJCLIENT.PLUGIN.0000001;1=YWCLIENT.PLUGIN.0000002"},
        {"TableExists, SQL Server, present", "DW01", Fill(kSqlServer, {"ZJMAINMENU"}), 1, "name",
         "ZJMAINMENU"},
        {"TableExists, SQL Server, absent", "DW01", Fill(kSqlServer, {"CNMAINMENU"}), 0},
        {"TableExists, Oracle, present", "DW01", Fill(kOracle, {"ZJMAINMENU"}), 1, "table_name",
         "ZJMAINMENU"},
        {"TableExists, Oracle, absent", "MAIN", Fill(kOracle, {"CNMAINMENU"}), 0},
        {"module picker", "MAIN", "Select MKCLSID,MKJC,MKMC,PLUGCLSID From xtmk", 10},
        {"workflow assignments, unit and MAIN", "main", Fill(kFlowsBoth, {"201", "DW01"}), 5},
        {"workflow assignments, given unit", "main", Fill(kFlowsUnit, {"201", "DW01"}), 3},
        {"current active workflows", "MAIN", Fill(kFlows, {"'11','12','11','13','14'"}), 2, "flowname",
         "差旅费报销审批流程"},
        {"no assignment", "MAIN", "select * from wf_workflow where ROWNUM<1", 0},
    };
}

TEST(ModuleSql, EveryTextRunsUnchangedAgainstTheDemo) {
    // One server is enough for all the cases, because getData refuses writes and no case can
    // change what a later one reads.
    AppServerProcess server;
    for (const Case& c : Cases()) {
        SoapReply r = GetData(server, c.source, c.sql);
        // Ends the test on the first refused text, since a fault leaves no result for ReadRows;
        // the message shows the filled-in SQL.
        ASSERT_EQ(r.status, 200) << c.what << ": " << c.sql << "\n" << r.faultString;
        Rows rows = ReadRows(r.result);
        EXPECT_EQ(rows.rows.size(), c.rows) << c.what << ": " << c.sql;
        // Holds for the cases with 0 rows as well, because the field list must arrive even when no
        // row does.
        EXPECT_FALSE(rows.fields.empty()) << c.what;
        // A wrong row count above does not stop the test, so the result may be empty here and
        // there would be no first row to read.
        if (c.field && !rows.rows.empty()) {
            EXPECT_EQ(rows.Text(0, c.field), c.value) << c.what;
        }
    }
}

// Covers what the row counts alone cannot show: how fields are typed, with and without rows, and
// how ROWNUM is recognized.
TEST(ModuleSql, EmptyResultsStillDescribeTheirFields) {
    AppServerProcess server;
    Rows none = ReadRows(GetData(server, "MAIN", "select * from wf_workflow where ROWNUM<1").result);
    // Makes sure the fields were found by name before an index is used to read the list.
    ASSERT_GE(none.Index("flowname"), 0);
    // With no rows there are no values to judge by, so the Integer type must come from the column
    // itself.
    EXPECT_EQ(none.fields[none.Index("flowstate")].type, dataset::FieldType::Integer);
    // ROWNUM counts the rows already produced, as in Oracle.
    EXPECT_EQ(
        ReadRows(GetData(server, "MAIN", "select * from wf_workflow where rownum <= 3").result).rows.size(),
        3u);
    // The quoted 'rownum' is plain text and must stay so, while the unquoted ROWNUM in the same
    // statement still limits the result to nothing.
    EXPECT_EQ(ReadRows(GetData(server, "MAIN", "select 'rownum' as x from wf_workflow where ROWNUM<1").result)
                  .rows.size(),
              0u);
    // nvl(max(func),100) is not a stored column and has no declared type, so Integer has to follow
    // from the value returned, 111.
    Rows func = ReadRows(GetData(server, "DW01", Fill(kNextFunc, {"ZWMAINMENU", "100", "199"})).result);
    EXPECT_EQ(func.fields[0].type, dataset::FieldType::Integer)
        << "an expression column typed from its values";
}

}  // namespace
}  // namespace korvane::testing
