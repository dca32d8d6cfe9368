/*
 * Builds the SQL for menu, type and scheme lookups, loads the resulting rows into the caller's
 * dataset, and sends a dataset's pending changes back. Queries meet in OpenSqlOn and updates in
 * UpdateTableOn; the source is either MAIN or the host's ConnectString unless the caller names
 * one. FormatSql inserts values without quoting or checking them, so text first goes through
 * QuoteSqlValue, caller-given table names through CheckTableName and number lists through
 * IsIntegerList.
 */
#include "server/CommFunc.h"

#include <cctype>
#include <charconv>
#include <vector>

#include "server/Global.h"
#include "server/ServerPackage.h"
#include "server/ServerUtil.h"

namespace korvane {

namespace {

const std::string kMain = "MAIN";

std::string Trim(std::string_view s) {
    // As the desktop's Trim: every control character and space counts as blank.
    while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
    return std::string(s);
}

// Accepts one whole decimal 32-bit number, so blanks, trailing characters and 2147483648 fail. The
// plus is stripped by hand because std::from_chars does not take one. out is written only on
// success.
bool IsStrictInt32(std::string_view s, std::int32_t* out = nullptr) {
    // One sign at most: "+-5" and "++5" are not numbers.
    if (!s.empty() && s.front() == '+') {
        s.remove_prefix(1);
        if (!s.empty() && s.front() == '-') return false;
    }
    if (s.empty() || s.front() == '+' || (s.front() == '-' && s.size() == 1)) return false;
    std::int32_t v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || p != s.data() + s.size()) return false;
    if (out) *out = v;
    return true;
}

}  // namespace

// Doubles each single quote but adds none around the value; the SQL template must supply those.
// it's becomes it''s.
std::string QuoteSqlValue(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (char c : value) {
        out += c;
        if (c == '\'') out += '\'';
    }
    return out;
}

bool IsSqlIdentifier(std::string_view name) {
    if (name.empty() || (name[0] >= '0' && name[0] <= '9')) return false;
    for (char c : name)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'))
            return false;
    return true;
}

namespace {
// A table name goes into the SQL unquoted; spaces around it are harmless there.
void CheckTableName(const std::string& table, const char* routine) {
    if (!IsSqlIdentifier(Trim(table))) throw TARVOCheckException(routine, "表名不是合法的标识符：" + table);
}
}  // namespace

// An empty item fails the whole list: "1, 2" passes, while "1,,2" and "1," do not. A plus sign is
// refused here although IsStrictInt32 takes one.
bool IsIntegerList(std::string_view text) {
    if (text.empty()) return false;
    std::size_t start = 0;
    while (true) {
        auto comma = text.find(',', start);
        std::string item =
            Trim(text.substr(start, comma == std::string_view::npos ? text.npos : comma - start));
        if (item.empty() || item.front() == '+' || !IsStrictInt32(item)) return false;
        if (comma == std::string_view::npos) return true;
        start = comma + 1;
    }
}

// Replaces %n:s and %n:d, n being a single digit, with argument n as it stands; d makes no number
// check. A placeholder without a matching argument stays in the text. Inserted values are not
// scanned again, so a %0:s inside a value is left alone.
std::string FormatSql(std::string_view templ, std::initializer_list<std::string> args) {
    const std::vector<std::string> values(args);
    std::string out;
    out.reserve(templ.size() + 64);
    for (std::size_t i = 0; i < templ.size(); ++i) {
        if (templ[i] == '%' && i + 3 < templ.size() &&
            std::isdigit(static_cast<unsigned char>(templ[i + 1])) && templ[i + 2] == ':' &&
            (templ[i + 3] == 's' || templ[i + 3] == 'd')) {
            std::size_t n = static_cast<std::size_t>(templ[i + 1] - '0');
            if (n < values.size()) {
                out += values[n];
                i += 3;
                continue;
            }
        }
        out += templ[i];
    }
    return out;
}

// --- opening by SQL

void OpenSqlOn(dataset::Dataset& ds, const std::string& sql, const std::string& source) {
    // A filter or index left from the dataset's last use could hide or reorder the new rows, or
    // name fields they lack, so both are reset before loading.
    ds.SetFiltered(false);
    ds.SetIndexFieldNames("");
    setCDSData(ds, GetRmtData(source, sql));
}

void OpenSql(dataset::Dataset& ds, const std::string& sql) {
    OpenSqlOn(ds, sql, HostContext().ConnectString);
}

void OpenSqlOnMain(dataset::Dataset& ds, const std::string& sql) { OpenSqlOn(ds, sql, kMain); }

// --- sending changes

void UpdateTableOn(dataset::Dataset& ds, const std::string& table, const std::string& keyFields,
                   const std::string& source) {
    // Posting first brings the row being edited into the change log before the changes are
    // counted.
    if (ds.State() == dataset::DatasetState::Edit || ds.State() == dataset::DatasetState::Insert) ds.Post();
    if (ds.ChangeCount() == 0) return;
    UpdateDelta(ds, source, table, keyFields);
    // Reached only when UpdateDelta returns; an exception from it leaves the change log unmerged,
    // so the changes are still pending.
    ds.MergeChangeLog();
}

void UpdateTable(dataset::Dataset& ds, const std::string& table) {
    UpdateTableOn(ds, table, "", HostContext().ConnectString);
}

void UpdateTableByKeys(dataset::Dataset& ds, const std::string& table, const std::string& keyFields) {
    UpdateTableOn(ds, table, keyFields, HostContext().ConnectString);
}

// --- numbers

bool IsInteger(std::string_view text) {
    std::int32_t v = 0;
    // -999 is a valid number but is refused here, so a text holding it does not count as an
    // integer.
    return IsStrictInt32(text, &v) && v != -999;
}

std::int32_t AutoProduceID(const std::string& source, const std::string& key, const std::string& field,
                           std::int32_t a, std::int32_t b) {
    return GetDataQueryService()
        .Call("getAutoProduceID", {source, key, field, soap::Argument(a), soap::Argument(b)})
        .ToInt32();
}

std::int32_t GetAutoMenuFunc() {
    const THostContext& host = HostContext();
    // In the shared layout the counter is asked for on MAIN, with ConnectString in the key to keep
    // the hosts' counters apart; otherwise the host's own source is asked with the plain key.
    if (IsSharedTableLayout())
        return AutoProduceID(kMain, std::string("MAINMENU") + "_" + host.ConnectString, "Func", 10070000, 1);
    return AutoProduceID(host.ConnectString, "MAINMENU", "Func", 10070000, 1);
}

// --- catalogue

void QueryModuleMenus(dataset::Dataset& ds, const std::string& table, const std::string& moduleCode) {
    if (Trim(table).empty()) throw TARVOCheckException("GetDxlxByGldxFLBH", "调用者没有选择子系统");
    CheckTableName(table, "QueryModuleMenus");
    // XTMENU is read from MAIN, narrowed to the module and the host's ConnectString. Any other
    // table is read whole from the host's source, and moduleCode plays no part. Both branches
    // select the same columns.
    if (table == "XTMENU") {
        OpenSqlOn(ds,
                  FormatSql("select MENUNAME,FUNCPARAMSANDVALUES,TYFUNC,WEBBZ,PAGEURL,BM,FUNC,HIDE from %0:s "
                            "where MKJC='%1:s' and DWDM='%2:s'",
                            {table, QuoteSqlValue(moduleCode), QuoteSqlValue(HostContext().ConnectString)}),
                  kMain);
    } else {
        OpenSql(ds,
                FormatSql("select MENUNAME,FUNCPARAMSANDVALUES,TYFUNC,WEBBZ,PAGEURL,BM,FUNC,HIDE from %0:s",
                          {table}));
    }
}

// The highest number in use in the range plus one (low + 1 for an empty range); once that
// would reach `high`, a number from the server's counter. Searches every unit and module of
// the table.
std::int32_t GetNextFuncInRange(std::int32_t low, std::int32_t high, const std::string& table) {
    CheckTableName(table, "GetNextFuncInRange");
    const std::string sql =
        FormatSql("select nvl(max(func),%1:d) as func from %0:s where func>=%1:d and func<=%2:d",
                  {table, std::to_string(low), std::to_string(high)});
    dataset::Dataset scratch;
    OpenSqlOn(scratch, sql, table == "XTMENU" ? kMain : HostContext().ConnectString);
    std::int32_t n = scratch.FieldByName("func").AsInteger();
    // With low 100 and high 199, an empty range gives 101 and a highest number of 197 gives 198.
    // Highest numbers 198 and 199 both arrive at 199 and go on to GetAutoMenuFunc, so high itself
    // is not handed out from the range.
    if (n != high) n = n + 1;
    if (n == high) n = GetAutoMenuFunc();
    return n;
}

void QueryMenuShowStyle(dataset::Dataset& ds) {
    OpenSqlOnMain(ds, "Select configvalue From xtuserconfig Where configname='MENUSHOWSTYLE'");
}

void QueryCategories(dataset::Dataset& ds) {
    OpenSqlOnMain(ds, "select * from XTYWDJFENLEI order by ItemLevel,code");
}

namespace {
std::string BillTypeCondition(const std::string& category, const std::string* typeId) {
    // The always-true start lets each later part begin with "and", and keeps the where clause
    // valid when no part follows. Category A adds and FENLEI='A'. A null typeId has the same
    // effect as a blank one.
    std::string cond = "  NVL(1,0)=1  ";
    if (!Trim(category).empty()) cond += FormatSql(" and FENLEI='%0:s' ", {QuoteSqlValue(category)});
    if (typeId && !Trim(*typeId).empty())
        cond += FormatSql(" and TRIM(TYPEID)='%0:s' ", {QuoteSqlValue(*typeId)});
    return cond;
}
}  // namespace

void QueryBillTypes(const std::string& category, const std::string& typeId, dataset::Dataset& ds) {
    OpenSqlOnMain(ds,
                  FormatSql("select * from XTYWDJTYPE where %0:s", {BillTypeCondition(category, &typeId)}));
}

void QueryBillTypesForChoice(const std::string& category, dataset::Dataset& ds) {
    // CHOOSE is a constant column, not read from the table, so every loaded row starts with 0 in
    // it.
    OpenSqlOnMain(ds, FormatSql("select t.*,0 as CHOOSE from XTYWDJTYPE t where %0:s",
                                {BillTypeCondition(category, nullptr)}));
}

void QueryObjectTypes(dataset::Dataset& ds, const std::string& ids) {
    std::string filter;
    if (!ids.empty()) {
        // The list goes into the SQL unquoted, so it has to pass as integers first. Empty ids skip
        // the filter and select every row with tybz=0.
        if (!IsIntegerList(ids))
            throw TARVOCheckException("QueryObjectTypes", "管理对象类型编号必须是以逗号分隔的整数：" + ids);
        filter = FormatSql(" and dxlxid in (%0:s) ", {ids});
    }
    OpenSql(ds,
            FormatSql(
                "select dxlxid, dxlxname,flbh, 0 As Choose from xtgldxlx where tybz=0 %0:s order by dxlxname",
                {filter}));
}

void QuerySchemes(dataset::Dataset& ds) {
    OpenSqlOnMain(ds, "select s_name,s_id from query_schema where IS_DELETED=0");
}

void QueryModulePlugins(dataset::Dataset& ds, const std::string& moduleCode) {
    OpenSqlOnMain(
        ds, FormatSql("select plugclsid,mkjc from XTMK where MKJC='%0:s'", {QuoteSqlValue(moduleCode)}));
}

// Loads the lookup result into ds, replacing what the caller had there. The name is uppercased
// first, so abc and ABC give the same query. DBEdition 1 looks only in the current schema, so a
// table of that name under another owner does not count; other editions query sysobjects.
bool TableExists(dataset::Dataset& ds, const std::string& table) {
    std::string upper = table;
    for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const std::string sql =
        HostContext().DBEdition == 1
            ? FormatSql(
                  "select table_name from T_ARVO_A_TAB where table_name='%0:s' and owner = "
                  "SYS_CONTEXT('USERENV', 'CURRENT_SCHEMA')",
                  {QuoteSqlValue(upper)})
            : FormatSql(" select id,name from sysobjects where name = '%0:s' ", {QuoteSqlValue(upper)});
    OpenSql(ds, sql);
    return ds.RecordCount() > 0;
}

}  // namespace korvane
