/*
 * Fills a folder with two demo databases, DW01.db and MAIN.db. InitDemo calls Write for each, and
 * Write runs one transaction: CreateSchema makes the tables, CommonRows and, for MAIN alone,
 * MainRows fill them, and Counters comes last. The constant tables kModules and Menus() feed both
 * menu layouts, the table per module and the shared XTMENU, so a change to one menu row can show
 * up in both. Rows reach the database through Insert as lists of Cell. Errors travel as exceptions
 * up to InitDemo's caller.
 */
#include "demo.h"

#include <sqlite3.h>

#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "datasource.h"
#include "schema.h"

namespace korvane::appserver {
namespace {

using Cell = std::variant<std::nullptr_t, long long, std::string>;

void Exec(sqlite3* db, const char* sql) {
    // sqlite3_exec allocates the message, so it is copied and freed before the throw. If err stays
    // null, the text is empty.
    char* err = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
        std::string msg = err ? err : "";
        sqlite3_free(err);
        throw std::runtime_error(std::string("demo: ") + msg);
    }
}

// Builds the statement from cols: table T with columns A and B gives INSERT INTO T (A,B) VALUES
// (?,?). Table and column names cannot be bound and go into the text as they are, so they have to
// be identifiers from this code; the values are bound. cols and row match by position, and a row
// shorter than cols leaves the remaining columns NULL.
void Insert(sqlite3* db, const std::string& table, const std::vector<std::string>& cols,
            const std::vector<Cell>& row) {
    std::string names, marks;
    for (std::size_t i = 0; i < cols.size(); ++i) {
        names += (i ? "," : "") + cols[i];
        marks += i ? ",?" : "?";
    }
    std::string sql = "INSERT INTO " + table + " (" + names + ") VALUES (" + marks + ")";
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK)
        throw std::runtime_error("demo: " + std::string(sqlite3_errmsg(db)) + " in " + sql);
    for (std::size_t i = 0; i < row.size(); ++i) {
        // SQLite counts parameters from 1. A nullptr cell matches neither branch and stays
        // unbound, which SQLite stores as NULL. SQLITE_TRANSIENT makes SQLite take its own copy of
        // the text.
        int idx = static_cast<int>(i) + 1;
        if (auto* v = std::get_if<long long>(&row[i]))
            sqlite3_bind_int64(st, idx, *v);
        else if (auto* t = std::get_if<std::string>(&row[i]))
            sqlite3_bind_text(st, idx, t->c_str(), -1, SQLITE_TRANSIENT);
    }
    int rc = sqlite3_step(st);
    // Finalized before the result is checked, because a statement left open after a failed insert
    // would make the sqlite3_close in Write refuse to close the database.
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE)
        throw std::runtime_error("demo: " + std::string(sqlite3_errmsg(db)) + " in " + table);
}

// One row of XTMK plus two switches for the module's own menu table. mkjc is the link: it selects
// the group in Menus() and begins the table's name. A module with hasMenuTable false, such as CN,
// gets its XTMK row but no menu table and no permission rows.
struct Module {
    const char* mkdm;
    const char* mkmc;
    const char* mkjc;
    int mkdw;
    // Holds one identifier, or several written as number=identifier and joined by semicolons, as
    // in ZJ and ZW.
    const char* plugclsid;  // nullptr: none
    bool hasMenuTable;
    // When set, the module's table takes a displaytype column filled from Menu::display. In the
    // modules without it, the menu rows leave display null.
    bool hasDisplayType;
};

// Plug-in identifiers are 23 characters: <MKJC>CLIENT.PLUGIN.<7 digits>.
const Module kModules[] = {
    {"01", "资金管理", "ZJ", 2, "0=ZJCLIENT.PLUGIN.0000001;1=YWCLIENT.PLUGIN.0000002", true, true},
    {"02", "业务单据", "YW", 3, "YWCLIENT.PLUGIN.0000002", true, true},
    {"03", "预算管理", "YS", 7, "YSCLIENT.PLUGIN.0000003", true, true},
    {"04", "系统管理", "XT", 2, "XTCLIENT.PLUGIN.0000004", true, false},
    {"05", "账务处理", "ZW", 3,
     "0=ZWCLIENT.PLUGIN.0000005;1=ZCCLIENT.PLUGIN.0000006;2=YSCLIENT.PLUGIN.0000003", true, false},
    {"06", "资产管理", "ZC", 7, "ZCCLIENT.PLUGIN.0000006", true, false},
    {"07", "报表管理", "BB", 5, "BBCLIENT.PLUGIN.0000007", true, false},
    {"08", "合同管理", "HT", 2, "HTCLIENT.PLUGIN.0000008", true, false},
    {"09", "出纳管理", "CN", 3, nullptr, false, false},
    {"10", "工资管理", "GZ", 5, "GZCLIENT.PLUGIN.0000010", true, false},
};

// One menu entry, written to the module's own table and, for some modules, again to XTMENU. func
// also becomes the QXDM of the permission row, which ties the two rows together. The values marked
// as none are turned into NULL by Num, Text and Url, while webbz and hide are stored as they
// stand, 0 included.
struct Menu {
    const char* bm;
    const char* name;
    long long func;
    const char* url;  // nullptr: none (folders and desktop entries)
    int webbz;
    int hide;
    long long tyfunc;     // 0: none
    // Nonzero only in rows of ZJ and ZW, the modules whose plugclsid is a numbered list.
    long long plugNo;     // 0: none
    const char* display;  // nullptr: none
    const char* params;   // nullptr: none
    int unlimit;          // the permission row's UNLIMIT
};

constexpr const char* kFaces = "/KxARVOWeb/faces/";

// The menu rows of one module. mkjc has to equal the mkjc of an entry in kModules, or CommonRows
// passes the group over silently.
struct ModuleMenus {
    const char* mkjc;
    std::vector<Menu> rows;
};

// FUNC values follow the module number ranges; ZJ and GZ have none and hold counter numbers.
const std::vector<ModuleMenus>& Menus() {
    // Built at the first call and constant from then on, so a caller that needs a changed row
    // works on a copy, as MainRows does. Within a module the rows are sorted by bm, and an entry's
    // bm begins with that of the entry above it in the tree: 0101 is under 01, 020201 under 0202.
    static const std::vector<ModuleMenus> menus = {
        {"ZJ",
         {{"01", "资金计划", 10070001, nullptr, 3, 0, 0, 0, "1", nullptr, 0},
          {"0101", "资金计划编制", 10070002, "workflow/wfnewprocess.jsp?^KxWorkFlowNewBC/defaultFenlei=0202",
           3, 0, 0, 0, "1", nullptr, 0},
          {"0102", "资金计划审批", 10070003,
           "workflow/wfworklist.jsp?^KXWORKFLOWBC/WFTYPE=204&paramothermethod=getWaitDataSet", 3, 0, 0, 0,
           "0", nullptr, 0},
          {"02", "资金结算", 10070004, nullptr, 3, 0, 0, 0, "1", nullptr, 0},
          {"0201", "结算单录入", 10070005, nullptr, 0, 0, 5065, 0, "1", nullptr, 0},
          {"0202", "结算单查询", 10070006, nullptr, 0, 0, 5031, 0, "1",
           "ENUMIID=-1||FLIID=-1||FLBH=0201||DXLXID=14", 1},
          {"020201", "按账户查询", 10070007, nullptr, 0, 1, 5031, 0, "0",
           "ENUMIID=-1||FLIID=-1||FLBH=0202||DXLXID=15", 0},
          {"03", "资金报表", 10070008, nullptr, 3, 0, 0, 0, "1", nullptr, 0},
          {"0301", "资金日报", 10070009, "func_menuCall(ZJ,10070009)", 4, 0, 5057, 1, "1",
           "BBMENU=报表数据查询||BBCLASS=Marrowin.Finance.Client.Statement.TQryResultForm", 0}}},
        {"YW",
         {{"01", "单据录入", 3001, nullptr, 3, 0, 0, 0, "1", nullptr, 0},
          {"0101", "新建业务单据", 1003001,
           "workflow/wfnewprocess.jsp?^KxWorkFlowNewBC/defaultFenlei=010101,020101", 3, 0, 0, 0, "1", nullptr,
           0},
          {"0102", "凭证单据输入", 3002, nullptr, 0, 0, 5065, 0, "1", nullptr, 0},
          {"0103", "凭证单据修改", 3003, nullptr, 0, 0, 5066, 0, "1", nullptr, 0},
          {"02", "单据处理", 3004, nullptr, 3, 0, 0, 0, "1", nullptr, 0},
          {"0201", "待办单据", 1003002,
           "workflow/wfworklist.jsp?^KxWorkFlowBC/Fenlei=02&paramothermethod=getWaitDataSet", 3, 0, 0, 0, "1",
           nullptr, 0},
          {"0202", "差旅费审批", 1003003,
           "workflow/wfnewywdjlist.jsp?^KxWorkFlowNewBC/"
           "processID=PROC-0011&paramothermethod=processNew&^KxWorkFlowNewBC/"
           "wfTypeID=201",
           3, 0, 0, 0, "1", nullptr, 0},
          {"020201", "差旅费汇总审批", 1003004,
           "workflow/HZwfworklist.jsp?^KXWORKFLOWBC/WFTYPE=201&paramothermethod=getWaitDataSet&^KXWORKFLOWBC/"
           "PROCESSCOMMENTFILTER=&^KXWORKFLOWBC/ISHZSP=1",
           3, 0, 0, 0, "0", nullptr, 1},
          {"0203", "自动生成凭证", 3005, nullptr, 0, 0, 5063, 0, "1", "ISDJ=FALSE", 0},
          {"03", "凭证单据作废", 3006, nullptr, 0, 1, 5067, 0, "1", nullptr, 0}}},
        {"YS",
         {{"01", "预算编制", 1801, nullptr, 3, 0, 0, 0, "1", nullptr, 0},
          {"0101", "预算调整查询", 1802,
           "query/budgetadjustquery/budgetadjustquery.jsp?^query/keyName=MonthBudgetAdjustQuery&typeid=%0:s",
           3, 0, 0, 0, "1", nullptr, 0},
          {"0102", "可用金额查询", 1803, "query/bill/kyjzquery/kyjzquery.jsp?^query/keyName=BizBillKyjzQuery",
           3, 0, 0, 0, "1", nullptr, 0},
          {"02", "预算报表", 1804, nullptr, 3, 0, 0, 0, "1", nullptr, 0},
          {"0201", "综合查询", 1805, "query/totalquery/totalquery.jsp?mutilClick=True", 3, 0, 0, 0, "1",
           nullptr, 1},
          {"0202", "部门预算执行情况", 1806,
           "query/totalquery/schemaqueryredirect.jsp?mutilClick=true&queryschema=QS002&version=b", 3, 0, 0, 0,
           "1", nullptr, 0}}},
        {"XT",
         {{"01", "系统设置", 2, nullptr, 3, 0, 0, 0, nullptr, nullptr, 0},
          {"0101", "设置管理对象类型", 3, nullptr, 0, 0, 5001, 0, nullptr, nullptr, 0},
          {"0102", "对象分类", 4, nullptr, 0, 0, 5006, 0, nullptr, nullptr, 0},
          {"0103", "业务分类", 5, nullptr, 0, 0, 5008, 0, nullptr, nullptr, 0},
          {"02", "审批管理", 6, nullptr, 3, 0, 0, 0, nullptr, nullptr, 0},
          {"0201", "新建流程单据", 7, "workflow/wfnewprocess.jsp", 3, 0, 0, 0, nullptr, nullptr, 1},
          {"0202", "全部待审单据", 8, "workflow/wfworkcheckallnew.jsp?^PC_ID=987654321", 3, 0, 0, 0, nullptr,
           nullptr, 0},
          {"020201", "我的工作", 9, "workflow/wfwork.jsp", 3, 1, 0, 0, nullptr, nullptr, 0}}},
        {"ZW",
         {{"01", "凭证管理", 101, nullptr, 3, 0, 0, 0, nullptr, nullptr, 0},
          {"0101", "凭证输入", 102, nullptr, 0, 0, 5065, 0, nullptr, nullptr, 0},
          {"0102", "凭证修改", 103, nullptr, 0, 0, 5066, 0, nullptr, nullptr, 0},
          {"0103", "凭证作废", 104, nullptr, 0, 0, 5067, 0, nullptr, nullptr, 0},
          {"02", "账簿查询", 105, nullptr, 3, 0, 0, 0, nullptr, nullptr, 0},
          {"0201", "部门核算", 106, nullptr, 0, 0, 5031, 0, nullptr,
           "ENUMIID=-1||FLIID=-1||FLBH=0102||DXLXID=12", 0},
          {"0202", "资产卡片查询", 107, nullptr, 0, 0, 5031, 1, nullptr, "MapFunc=302", 0},
          {"03", "期末处理", 108, nullptr, 3, 0, 0, 0, nullptr, nullptr, 0},
          {"0301", "自动转账", 109, nullptr, 0, 0, 5063, 0, nullptr, "ISDJ=FALSE", 0},
          {"0302", "管理对象对应关系", 110, nullptr, 0, 0, 6050, 0, nullptr, nullptr, 0},
          {"030201", "预算科目对应", 111, "javascript:func_menuCall('YS',1805)", 3, 0, 6001, 2, nullptr,
           nullptr, 1}}},
        {"ZC",
         {{"01", "资产卡片", 301, nullptr, 3, 0, 0, 0, nullptr, nullptr, 0},
          {"0101", "卡片录入", 302, nullptr, 0, 0, 5031, 0, nullptr,
           "ENUMIID=-1||FLIID=-1||FLBH=0301||DXLXID=16", 0},
          {"0102", "卡片查询", 1004001,
           "workflow/wfworklist.jsp?^KXWORKFLOWBC/WFTYPE=301&paramothermethod=getWaitDataSet", 3, 0, 0, 0,
           nullptr, nullptr, 0},
          {"02", "资产变动", 303, nullptr, 3, 0, 0, 0, nullptr, nullptr, 0},
          {"0201", "资产调拨", 1004002,
           "workflow/wfnewdjpz.jsp?^KxWorkFlowNewBC/seltype=5&^KxWorkFlowNewBC/sTypeID=301", 3, 0, 0, 0,
           nullptr, nullptr, 0},
          {"0202", "报废处理", 1004003,
           "workflow/wfworklist.jsp?^KXWORKFLOWBC/WFTYPE=302&^KXWORKFLOWBC/"
           "flowid=16&paramothermethod=getWaitDataSet",
           3, 0, 0, 0, nullptr, nullptr, 0}}},
        {"BB",
         {{"01", "报表管理", 201, nullptr, 3, 0, 0, 0, nullptr, nullptr, 0},
          {"0101", "报表设置", 202, nullptr, 0, 0, 5015, 0, nullptr,
           "BBMENU=报表设置||BBCLASS=Marrowin.Finance.Client.Statement.TStatementSetMainForm", 0},
          {"0102", "报表输入", 203, nullptr, 0, 0, 5058, 0, nullptr,
           "BBMENU=报表输入||BBCLASS=Marrowin.Finance.Client.Statement.TStatementInputMainForm", 0},
          {"0103", "报表数据查询", 204, nullptr, 0, 0, 5057, 0, nullptr,
           "BBMENU=报表数据查询||BBCLASS=Marrowin.Finance.Client.Statement.TQryResultForm", 1}}},
        {"HT",
         {{"01", "合同管理", 3901, nullptr, 3, 0, 0, 0, nullptr, nullptr, 0},
          {"0101", "合同登记", 1006001, "workflow/wfnewprocess.jsp?^KxWorkFlowNewBC/defaultFenlei=0202", 3, 0,
           0, 0, nullptr, nullptr, 0},
          {"0102", "合同台账", 3902, nullptr, 0, 0, 5031, 0, nullptr, nullptr, 0},
          {"010201", "合同执行情况", 1006002,
           "workflow/wfworklist.jsp?^KXWORKFLOWBC/WFTYPE=204&paramothermethod=getWaitDataSet", 3, 0, 0, 0,
           nullptr, nullptr, 0}}},
        {"GZ",
         {{"01", "工资核算", 10070011, nullptr, 3, 0, 0, 0, nullptr, nullptr, 0},
          {"0101", "工资录入", 10070012, nullptr, 0, 0, 5031, 0, nullptr, nullptr, 0},
          {"0102", "工资发放表", 10070013, nullptr, 0, 0, 5057, 0, nullptr, nullptr, 0}}},
    };
    return menus;
}

// A null pointer becomes SQL NULL, not an empty string.
Cell Text(const char* s) { return s ? Cell(std::string(s)) : Cell(nullptr); }
// 0 counts as none and becomes NULL, so columns in which 0 has to be stored, such as WEBBZ and
// HIDE, must not pass through here.
Cell Num(long long v) { return v ? Cell(v) : Cell(nullptr); }
// workflow/wfwork.jsp becomes /KxARVOWeb/faces/workflow/wfwork.jsp, while
// func_menuCall(ZJ,10070009) is stored unchanged. rfind with position 0 tests only the beginning
// of the string, so a call further inside an address would not count.
Cell Url(const char* u) {
    if (!u) return nullptr;
    std::string s(u);
    // Desktop calls stand as they are; page addresses live under the faces folder.
    if (s.rfind("func_menuCall", 0) == 0 || s.rfind("javascript:", 0) == 0) return s;
    return std::string(kFaces) + s;
}

// The order has to match MenuCells item by item, ten on each side. Callers copy this list and
// append their extra columns at the end, as they do with the cells.
const std::vector<std::string> kMenuCols = {
    "BM",   "MENUNAME",  "FUNC",   "PAGEURL",     "WEBBZ",
    "HIDE", "OPENMODEL", "TYFUNC", "USEPLUGINNO", "FUNCPARAMSANDVALUES"};

// OPENMODEL is the fixed 0 in seventh place. display and unlimit are left out on purpose of the
// layout: the callers add display where the table takes it, and unlimit goes into the row that
// Permission writes.
std::vector<Cell> MenuCells(const Menu& m) {
    return {std::string(m.bm),  std::string(m.name), m.func, Url(m.url),
            (long long)m.webbz, (long long)m.hide,   0LL,    Num(m.tyfunc),
            Num(m.plugNo),      Text(m.params)};
}

// Writes the permission row of one menu entry. It needs the same Menu as the menu insert beside
// it, so that QXDM equals FUNC. MKDM receives the mkjc here, such as ZJ, and HIDE is 0 whatever
// m.hide holds. A null dwdm is stored as NULL, which marks the rows of the per-module tables; the
// shared table passes MAIN or DW01.
void Permission(sqlite3* db, const char* mkjc, const Menu& m, const char* dwdm) {
    Insert(db, "XTQX", {"MKDM", "QXDM", "QXMS", "UNLIMIT", "HIDE", "WCSJDW", "DWDM"},
           {std::string(mkjc), m.func, std::string(m.name), std::to_string(m.unlimit), std::string("0"),
            std::string("0"), Text(dwdm)});
}

// Writes the rows that both files have in common. The module number goes into MKCLSID twice: 01
// gives {6A3F0C2E-0100-4B7D-9E1A-5C2B8D40F001}, so modules with different numbers get different
// values.
void CommonRows(sqlite3* db) {
    for (const auto& m : kModules)
        Insert(db, "XTMK", {"MKDM", "MKMC", "MKJC", "MKDW", "MKCLSID", "PLUGCLSID"},
               {std::string(m.mkdm), std::string(m.mkmc), std::string(m.mkjc), (long long)m.mkdw,
                "{6A3F0C2E-" + std::string(m.mkdm) + "00-4B7D-9E1A-5C2B8D40F0" + m.mkdm + "}",
                Text(m.plugclsid)});
    // Per-module menu tables with their permission rows.
    for (const auto& m : kModules) {
        // CN leaves the loop here. For the other modules the table has to be created before the
        // first insert; its name is mkjc followed by MAINMENU, so ZJ gives ZJMAINMENU.
        if (!m.hasMenuTable) continue;
        CreateModuleMenuTable(db, m.mkjc, m.hasDisplayType);
        for (const auto& mm : Menus()) {
            // One side is made a std::string because comparing two const char pointers would
            // compare addresses, not text.
            if (std::string(mm.mkjc) != m.mkjc) continue;
            for (const auto& row : mm.rows) {
                // Both lists are built anew for each row, since displaytype may be appended. It
                // has to go into names and cells together, or their counts would differ and the
                // value would not reach its column.
                auto cols = kMenuCols;
                auto cells = MenuCells(row);
                if (m.hasDisplayType) {
                    cols.push_back("displaytype");
                    cells.push_back(Text(row.display));
                }
                Insert(db, std::string(m.mkjc) + "MAINMENU", cols, cells);
                // Uses the same row as the insert above and no unit, because the module's own
                // table has no DWDM among its columns here.
                Permission(db, m.mkjc, row, nullptr);
            }
        }
    }
    // The settings in xtcs are found by name and stored as text, the year included.
    Insert(db, "xtcs", {"csmc", "csz", "csms"},
           {std::string("DB EDITION"), std::string("ORACLE"), std::string("数据库版本")});
    Insert(db, "xtcs", {"csmc", "csz", "csms"},
           {std::string("CURRENT YEAR"), std::string("2026"), std::string("当前会计年度")});
    // The ids and flbh values come back in the menu parameters: DXLXID=14 stands beside FLBH=0201
    // in ZJ and is the third row here, so both places have to change together. The last row is the
    // disabled case, with tybz 1.
    const std::vector<std::vector<Cell>> objectTypes = {
        {12LL, std::string("部门"), std::string("0102"), 0LL},
        {13LL, std::string("职员"), std::string("0103"), 0LL},
        {14LL, std::string("客户"), std::string("0201"), 0LL},
        {15LL, std::string("供应商"), std::string("0202"), 0LL},
        {16LL, std::string("资产项目"), std::string("0301"), 0LL},
        {17LL, std::string("已停用类型"), std::string("0401"), 1LL}};
    for (const auto& r : objectTypes) Insert(db, "xtgldxlx", {"dxlxid", "dxlxname", "flbh", "tybz"}, r);
}

// Adds what only MAIN.db receives: the shared menu table, the category tree, bill types, query
// schemes and workflows. The tables have to exist already, so it runs after CreateSchema.
void MainRows(sqlite3* db) {
    // The shared table: four modules for each of the two units.
    for (const char* unit : {"MAIN", "DW01"}) {
        for (const auto& mm : Menus()) {
            std::string mkjc = mm.mkjc;
            // YS, ZC, BB, HT and GZ do not enter XTMENU; their menus are found only in their own
            // tables.
            if (mkjc != "ZJ" && mkjc != "YW" && mkjc != "XT" && mkjc != "ZW") continue;
            // The prefix test below works because bm carries the whole path. For DW01 it drops 02,
            // 0201, 0202, 020201 and 0203 of YW and leaves 01, 0101, 0102, 0103 and 03.
            for (const auto& row : mm.rows) {
                // The second unit keeps a smaller YW tree, so the units can be told apart.
                if (std::string(unit) == "DW01" && mkjc == "YW" && std::string(row.bm).rfind("02", 0) == 0)
                    continue;
                // A copy, since the rows of Menus() are constant and are used again for the other
                // unit. With the shift below, ZJ's 10070001 becomes 10070101 in both units and
                // differs from the number in ZJMAINMENU.
                Menu m = row;
                if (mkjc == "ZJ") m.func += 100;  // counter numbers of the shared layout
                auto cols = kMenuCols;
                // These three names pair with the three cells appended below, in the same order.
                cols.insert(cols.end(), {"DWDM", "MKJC", "displaytype"});
                auto cells = MenuCells(m);
                cells.insert(cells.end(), {std::string(unit), mkjc, Text(m.display)});
                Insert(db, "XTMENU", cols, cells);
                // Takes m rather than row, so that the permission of a ZJ entry carries the
                // shifted number as well.
                Permission(db, mm.mkjc, m, unit);
            }
        }
    }
    Insert(db, "xtuserconfig", {"configname", "configvalue", "configdesc"},
           {std::string("MENUSHOWSTYLE"), std::string("tree"), std::string("菜单显示方式")});

    // A three-level category tree: 0301 is disabled (its child then stands alone), all
    // children of 0302 are disabled, 020102 has a picture code other than 0 and 1.
    const std::vector<std::vector<Cell>> categories = {
        {std::string("01"), nullptr, std::string("收入类单据"), 0LL, std::string("01"), 0LL, 0LL},
        {std::string("0101"), std::string("01"), std::string("销售收入"), 1LL, std::string("0101"), 0LL, 0LL},
        {std::string("010101"), std::string("0101"), std::string("产品销售发票"), 2LL, std::string("010101"),
         1LL, 0LL},
        {std::string("010102"), std::string("0101"), std::string("劳务收入单"), 2LL, std::string("010102"),
         1LL, 0LL},
        {std::string("0102"), std::string("01"), std::string("其他收入"), 1LL, std::string("0102"), 1LL, 0LL},
        {std::string("02"), nullptr, std::string("支出类单据"), 0LL, std::string("02"), 0LL, 0LL},
        {std::string("0201"), std::string("02"), std::string("费用报销"), 1LL, std::string("0201"), 0LL, 0LL},
        {std::string("020101"), std::string("0201"), std::string("差旅费报销"), 2LL, std::string("020101"),
         1LL, 0LL},
        {std::string("020102"), std::string("0201"), std::string("业务招待费"), 2LL, std::string("020102"),
         2LL, 0LL},
        {std::string("020103"), std::string("0201"), std::string("已停用报销类"), 2LL, std::string("020103"),
         1LL, 1LL},
        {std::string("0202"), std::string("02"), std::string("采购付款"), 1LL, std::string("0202"), 1LL, 0LL},
        {std::string("03"), nullptr, std::string("资产类单据"), 0LL, std::string("03"), 0LL, 0LL},
        {std::string("0301"), std::string("03"), std::string("资产调拨"), 1LL, std::string("0301"), 0LL, 1LL},
        {std::string("030101"), std::string("0301"), std::string("资产调拨单"), 2LL, std::string("030101"),
         1LL, 0LL},
        {std::string("0302"), std::string("03"), std::string("资产处置"), 1LL, std::string("0302"), 0LL, 0LL},
        {std::string("030201"), std::string("0302"), std::string("报废申请"), 2LL, std::string("030201"), 1LL,
         1LL},
        {std::string("04"), nullptr, std::string("已停用分类"), 0LL, std::string("04"), 0LL, 1LL},
    };
    // A root has a null ParentID and ItemLevel 0. Each level down adds two digits to KeyID and one
    // to ItemLevel, so 020101 has level 2 and the parent 0201. code repeats KeyID in every row.
    for (const auto& r : categories)
        Insert(db, "XTYWDJFENLEI", {"KeyID", "ParentID", "Title", "ItemLevel", "code", "gdbz", "tybz"}, r);

    // FENLEI names a category by its KeyID. Types hang on second-level categories (0102, 0202) as
    // well as on third-level ones, so a reader must not expect them at one depth. Type 302 belongs
    // to the disabled 030201, and 301 to 030101, whose parent is disabled.
    const std::vector<std::vector<Cell>> billTypes = {
        {std::string("101"), std::string("产品销售发票"), std::string("010101"), 1LL},
        {std::string("102"), std::string("销售退货单"), std::string("010101"), 2LL},
        {std::string("103"), std::string("劳务收入确认单"), std::string("010102"), 1LL},
        {std::string("104"), std::string("其他收入登记单"), std::string("0102"), 2LL},
        {std::string("201"), std::string("差旅费报销单"), std::string("020101"), 1LL},
        {std::string("202"), std::string("差旅费借款单"), std::string("020101"), 2LL},
        {std::string("203"), std::string("业务招待费报销单"), std::string("020102"), 1LL},
        {std::string("204"), std::string("采购付款申请单"), std::string("0202"), 2LL},
        {std::string("301"), std::string("资产调拨单"), std::string("030101"), 1LL},
        {std::string("302"), std::string("资产报废申请单"), std::string("030201"), 2LL},
    };
    for (const auto& r : billTypes) Insert(db, "XTYWDJTYPE", {"TYPEID", "TYPENAME", "FENLEI", "BillType"}, r);

    // QS002 is also named in the address of the YS menu entry 0202, so the two have to agree.
    // QS004 is the one scheme with IS_DELETED set.
    const std::vector<std::vector<Cell>> schemes = {
        {std::string("QS001"), std::string("月度费用汇总查询"), 0LL},
        {std::string("QS002"), std::string("部门预算执行情况"), 0LL},
        {std::string("QS003"), std::string("资产台账查询"), 0LL},
        {std::string("QS004"), std::string("已删除的查询方案"), 1LL},
    };
    for (const auto& r : schemes) Insert(db, "query_schema", {"s_id", "s_name", "IS_DELETED"}, r);

    // Workflows: 11 and 12 current, 13 old, 14 inactive, 18 without a process id.
    const std::vector<std::vector<Cell>> flows = {
        {std::string("11"), std::string("差旅费报销审批流程"), std::string("PROC-0011"), 1LL, 0LL},
        {std::string("12"), std::string("差旅费报销简易流程"), std::string("PROC-0012"), 1LL, nullptr},
        {std::string("13"), std::string("差旅费报销旧流程"), std::string("PROC-0013"), 1LL, 1LL},
        {std::string("14"), std::string("差旅费报销停用流程"), std::string("PROC-0014"), 0LL, 0LL},
        {std::string("15"), std::string("借款审批流程"), std::string("PROC-0015"), 1LL, 0LL},
        {std::string("16"), std::string("资产处置审批流程"), std::string("PROC-0016"), 1LL, 0LL},
        {std::string("17"), std::string("采购付款审批流程"), std::string("PROC-0017"), 1LL, 0LL},
        {std::string("18"), std::string("销售发票审批流程"), nullptr, 1LL, 0LL},
    };
    // Flow 12 has NULL in ISOLD and still counts as current, so a query that tests only ISOLD = 0
    // would miss it. PROC-0011 of flow 11 also stands in the address of the YW menu entry 0202 and
    // must stay the same in both.
    for (const auto& r : flows)
        Insert(db, "wf_workflow", {"flowid", "flowname", "processid", "flowstate", "ISOLD"}, r);
    // Each row gives a bill type one flow in one unit. For type 201, DW01 has flows 11, 12 and 13,
    // of which 13 is old, so two are current; MAIN has 11 and the inactive 14, so one is. Type 204
    // is assigned only in DW02, a unit for which no menu rows are written. typeid is bound as a
    // number here, whereas TYPEID in XTYWDJTYPE is bound as text.
    const std::vector<std::vector<Cell>> assignments = {
        {201LL, std::string("11"), std::string("DW01")}, {201LL, std::string("11"), std::string("MAIN")},
        {201LL, std::string("12"), std::string("DW01")}, {201LL, std::string("13"), std::string("DW01")},
        {201LL, std::string("14"), std::string("MAIN")}, {202LL, std::string("15"), std::string("DW01")},
        {302LL, std::string("16"), std::string("MAIN")}, {204LL, std::string("17"), std::string("DW02")},
        {101LL, std::string("18"), std::string("DW01")},
    };
    for (const auto& r : assignments) Insert(db, "xtywdjflow", {"typeid", "flowid", "DWDH"}, r);
}

// The highest FUNC in the module tables is 10070013, in GZ, which is below 10070050. In XTMENU it
// is 10070109, ZJ's 10070009 plus 100, which is below 10070150. Whoever adds demo rows beyond
// these limits has to raise the counters too, or a number counted up from here could meet one
// already in use.
void Counters(sqlite3* db, bool main) {
    // Above every number the demo menus hold.
    std::vector<std::pair<std::string, long long>> counters = {{"MAINMENU", 10070050}};
    if (main) {
        counters.push_back({"MAINMENU_MAIN", 10070150});
        counters.push_back({"MAINMENU_DW01", 10070150});
    }
    for (const auto& [key, value] : counters)
        Insert(db, "appserver_counter", {"counter_key", "counter_field", "last_value"},
               {key, std::string("Func"), value});
}

void Write(const std::filesystem::path& file, bool main) {
    // ctx outlives the connection it is handed to, as db is closed on both ways out of this
    // function.
    ConnectionContext ctx;
    ctx.schema = main ? "MAIN" : "DW01";
    sqlite3* db = OpenDatabase(file, true, &ctx);
    try {
        // One transaction spans the whole fill, so a failure leaves no half-filled tables, and
        // SQLite need not commit after each insert. The schema comes first because the later steps
        // insert into its tables.
        Exec(db, "BEGIN");
        CreateSchema(db);
        CommonRows(db);
        if (main) MainRows(db);
        Counters(db, main);
        Exec(db, "COMMIT");
    } catch (...) {
        // Closing with the transaction still open rolls it back. The exception then goes on to the
        // caller unchanged.
        sqlite3_close(db);
        throw;
    }
    // When the last connection to a WAL database closes, SQLite moves the log's contents into the
    // database file. InitDemo depends on this, because it renames that file alone.
    sqlite3_close(db);
}

}  // namespace

// Returns false and leaves the databases as they are when MAIN.db exists, and true after writing
// both. Failures come out as exceptions.
bool InitDemo(const std::filesystem::path& dir) {
    std::filesystem::create_directories(dir);
    if (std::filesystem::exists(dir / "MAIN.db")) return false;
    // The unit first: MAIN.db marks a finished demo.
    std::filesystem::remove(dir / "DW01.db");
    // A DW01.db left by a run that stopped early could already hold these rows, which is why it is
    // removed before this fill.
    Write(dir / "DW01.db", false);
    // Filled under a temporary name, so that a crash during the fill leaves no MAIN.db behind and
    // the check above does not take the demo for finished.
    Write(dir / "MAIN.db.tmp", true);
    // These two are named after the temporary file and would not follow the rename. remove accepts
    // a file that does not exist.
    for (const char* suffix : {"-wal", "-shm"})
        std::filesystem::remove(dir / ("MAIN.db.tmp" + std::string(suffix)));
    // Comes last, since the new name is what later calls look for. Both names are in the same
    // folder, so the file is renamed and not copied.
    std::filesystem::rename(dir / "MAIN.db.tmp", dir / "MAIN.db");
    return true;
}

}  // namespace korvane::appserver
