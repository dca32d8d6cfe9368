/*
 * Turns the wizard's combo-box choices into page numbers, function-number ranges, addresses and
 * column values, keeping no state between calls. The kind, method and function indexes steer
 * everything: NextPageFromMain routes by them, BackPageFromAdvanced reverses that route by calling
 * it again, and ValuesByChoice picks the column values by them. ValuesByChoice gets its address
 * through the caller's callback, while GetUrl builds one from the template table and needs the new
 * function number beforehand for a shared C entry. The checks throw at the first broken rule, so
 * they have to run before the values are computed.
 */
#include "wizard/WizardRules.h"

#include <algorithm>
#include <charconv>
#include <cstddef>

#include "server/CommFunc.h"
#include "server/ServerPackage.h"

namespace korvane::wizard {
namespace {

constexpr const char* kCheck = "CheckMainValue";

// The page of a B function chosen under method 0 or 2 (also for a C entry calling the B kind).
int BFunctionPage(int func) {
    // Functions that need the same parameter share a page, and GetUrl groups its cases the same
    // way: 0 and 3 take categories, 1, 4 and 7 take bill types, 2 and 5 take a workflow. A
    // function moved to another page here needs the matching value there.
    switch (func) {
        case 0:
        case 3:
            return pgCategories;
        case 1:
        case 4:
        case 7:
            return pgBillTypes;
        case 2:
        case 5:
            return pgFlow;
        case 9:
            return pgScheme;
        case 6:
        case 8:
        case 10:
        case 11:
        case 12:
        case 13:
            return pgAdvanced;
        default:
            return pgMain;  // none: Next stays
    }
}

// Unlike the B table, the default here leads on to page 5. An unselected function (-1) takes that
// way too, so Next does not stay on page 0 for it.
int CFunctionPage(int func) {
    switch (func) {
        case 0:
            return pgObjectType;
        case 1:
            return pgReport;
        case 9:
            return pgSubModule;
        default:
            return pgAdvanced;
    }
}

// Strips the space character at both ends; tabs and inner spaces stay. For "  12 " the first other
// character is at 2 and the last at 3, so 3 - 2 + 1 = 2 characters are kept. A text of nothing but
// spaces gives "".
std::string Trimmed(std::string_view s) {
    const auto first = s.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    return std::string(s.substr(first, s.find_last_not_of(' ') - first + 1));
}

// Gives the value of an integer text, so that two spellings of one number compare equal; text that
// IsInteger rejects gives nullopt.
std::optional<std::int64_t> Number(std::string_view text) {
    if (!IsInteger(text)) return std::nullopt;
    std::int64_t v = 0;
    const char* b = text.data();
    // std::from_chars takes a leading minus but not a plus. Without this step "+12" would parse
    // nothing and come out as 0.
    if (*b == '+') ++b;
    std::from_chars(b, text.data() + text.size(), v);
    return v;
}

// A row without a B range leaves `b` at its zero defaults; ModuleFuncRange recognizes that by
// `b.high` being 0.
struct RangeRow {
    const char* code;
    FuncRange c;
    FuncRange b;  // {0, 0}: none
};

// The module codes are distinct, so the order of the rows does not matter to the search. WJ and GJ
// share 700 to 799; the other ranges do not overlap, which a new row should respect if its module
// is to have numbers of its own.
const RangeRow kRanges[] = {
    {"XT", {1, 99}, {}},
    {"ZW", {100, 199}, {}},
    {"BB", {200, 299}, {}},
    {"ZC", {300, 400}, {1004000, 1004999}},
    {"RL", {401, 499}, {}},
    {"ZB", {600, 699}, {}},
    {"WJ", {700, 799}, {}},
    {"GJ", {700, 799}, {}},
    {"DF", {800, 899}, {}},
    {"FZ", {900, 999}, {}},
    {"GC", {1000, 1099}, {}},
    {"WL", {1100, 1199}, {}},
    {"SW", {1200, 1299}, {}},
    {"TZ", {1300, 1399}, {}},
    {"RA", {1400, 1499}, {1005000, 1005999}},
    {"SF", {1500, 1599}, {}},
    {"GD", {1600, 1699}, {}},
    {"XJ", {1700, 1799}, {}},
    {"YS", {1800, 1899}, {}},
    {"FY", {1900, 1999}, {}},
    {"CX", {2400, 2499}, {}},
    {"JK", {2500, 2599}, {}},
    {"YW", {3000, 3099}, {1003000, 1003999}},
    {"GX", {3500, 3600}, {}},
    {"DS", {3601, 3699}, {}},
    {"GY", {3700, 3799}, {}},
    {"HT", {3900, 3999}, {1006000, 1006999}},
    {"SR", {4000, 4099}, {}},
    {"ZZ", {4100, 4199}, {}},
    {"XF", {4200, 4299}, {}},
    {"JS", {4300, 4399}, {}},
    {"DJ", {4500, 4599}, {}},
};

// The position in this array is the function's item index, so rows must stay in the order of the B
// functions. Neighbouring literals without a comma join into one address: the array has 14
// entries, 0 to 13, and a comma lost or added shifts the ones after it. %0:s and %1:s take the
// first and second value that GetUrl passes.
const char* const kPageUrls[] = {
    "/KxARVOWeb/faces/workflow/wfnewprocess.jsp?^KxWorkFlowNewBC/defaultFenlei=%0:s",
    "/KxARVOWeb/faces/workflow/wfnewdjpz.jsp?^KxWorkFlowNewBC/seltype=5&^KxWorkFlowNewBC/sTypeID=%0:s",
    "/KxARVOWeb/faces/workflow/wfnewywdjlist.jsp?^KxWorkFlowNewBC/"
    "processID=%0:s&paramothermethod=processNew&^"
    "KxWorkFlowNewBC/wfTypeID=%1:s",
    "/KxARVOWeb/faces/workflow/wfworklist.jsp?^KxWorkFlowBC/Fenlei=%0:s&paramothermethod=getWaitDataSet",
    "/KxARVOWeb/faces/workflow/wfworklist.jsp?^KXWORKFLOWBC/WFTYPE=%0:s&paramothermethod=getWaitDataSet",
    "/KxARVOWeb/faces/workflow/wfworklist.jsp?^KXWORKFLOWBC/WFTYPE=%0:s&^KXWORKFLOWBC/"
    "flowid=%1:s&paramothermethod="
    "getWaitDataSet",
    "/KxARVOWeb/faces/workflow/wfworkcheckallnew.jsp?^PC_ID=987654321",
    "/KxARVOWeb/faces/workflow/HZwfworklist.jsp?^KXWORKFLOWBC/WFTYPE=%0:s&paramothermethod=getWaitDataSet&^"
    "KXWORKFLOWBC/PROCESSCOMMENTFILTER=&^KXWORKFLOWBC/ISHZSP=1",
    "/KxARVOWeb/faces/query/totalquery/totalquery.jsp?mutilClick=True",
    "/KxARVOWeb/faces/query/totalquery/schemaqueryredirect.jsp?mutilClick=true&queryschema=%0:s&version=b",
    "/KxARVOWeb/faces/query/budgetadjustquery/budgetadjustquery.jsp?^query/"
    "keyName=MonthBudgetAdjustQuery&typeid=%0:s",
    "/KxARVOWeb/faces/query/bill/kyjzquery/kyjzquery.jsp?^query/keyName=BizBillKyjzQuery",
    "/KxARVOWeb/faces/workflow/wfnewprocess.jsp",
    "/KxARVOWeb/faces/workflow/wfwork.jsp",
};

}  // namespace

// ---------------------------------------------------------------- page table

int NextPageFromMain(int kind, int method, int func) {
    // The custom kind is decided first because it has no method or function that could route it.
    if (kind == kKindCustom) return pgCustom;
    // Method 1 of the B kind calls another module's menu, so the function index is ignored and the
    // page that picks that menu comes next.
    if (kind == kKindB) return method == 1 ? pgSubModule : BFunctionPage(func);
    // Method 1 of the C kind reads the B table instead. Function 9 shows the difference: with
    // method 1 it leads to pgScheme, with method 0 or 2 to pgSubModule.
    if (kind == kKindC) return method == 1 ? BFunctionPage(func) : CFunctionPage(func);
    return pgMain;
}

// Works out where Next would have gone and returns to that page. A B entry with method 0 and
// function 2 went through pgFlow, so Back shows pgFlow; with function 6 it came straight from page
// 0 and returns there. This holds as long as the three choices are unchanged since Next.
int BackPageFromAdvanced(int kind, int method, int func) {
    const int next = NextPageFromMain(kind, method, func);
    if (next == pgMain) return pgAdvanced;
    if (next == pgAdvanced) return pgMain;
    return next;
}

// ---------------------------------------------------------------- function numbers

std::optional<FuncRange> ModuleFuncRange(std::string_view moduleCode, int kind) {
    for (const RangeRow& r : kRanges) {
        if (moduleCode != r.code) continue;
        if (kind == kKindC) return r.c;
        // A module without a B range falls through to nullopt here: "XT" has numbers for the C
        // kind but none for the B kind, while "ZC" gives 1004000 to 1004999.
        if (kind == kKindB && r.b.high != 0) return r.b;
        return std::nullopt;
    }
    return std::nullopt;
}

std::string FuncTableName(std::string_view moduleCode, std::int32_t controlVersion) {
    return controlVersion == 4 ? std::string("XTMENU") : std::string(moduleCode) + "MAINMENU";
}

// ---------------------------------------------------------------- addresses

std::string PageUrlTemplate(int func) {
    // The size is cast to int so that the comparison stays signed. Index -1 (nothing selected) and
    // 14, the first one past the table, both give "".
    if (func < 0 || func >= static_cast<int>(std::size(kPageUrls))) return {};
    return kPageUrls[func];
}

std::string MenuCallText(std::string_view showStyle, std::string_view module, std::string_view func) {
    const std::string m(module), f(func);
    return showStyle == "tree" ? FormatSql("func_menuCall(%0:s,%1:s)", {m, f})
                               : FormatSql("javascript:func_menuCall('%0:s',%1:s)", {m, f});
}

std::string RemoveBlanks(std::string_view text) {
    std::string out(text);
    out.erase(std::remove(out.begin(), out.end(), ' '), out.end());
    return out;
}

std::string GetUrl(const UrlInputs& in, const std::function<std::string()>& showStyle,
                   const std::function<std::string(const std::string&)>& processId) {
    if (in.emptyMenu) return {};
    std::string url;
    // A shared C entry is opened from the web by a call back into its own module, so the address
    // carries the entry's own number. `newFunc` therefore has to be allocated before this runs.
    if (in.kind == kKindC && in.method == 2) {
        url = MenuCallText(showStyle(), in.moduleCode, in.newFunc);
    } else {
        const std::string templ = PageUrlTemplate(in.func);
        switch (in.func) {
            case 0:
            case 3:
                url = FormatSql(templ, {in.fenlei});
                break;
            case 1:
            case 4:
            case 7:
                url = FormatSql(templ, {in.billTypeIDs});
                break;
            case 2: {
                const std::string process = processId(in.flowId);
                // Refused before formatting, since the address would otherwise be stored without a
                // process id.
                if (process.empty()) throw TARVOCheckException("GetUrl", "流程传回的FlowId为空，请检查！");
                // The values follow the placeholders of the template: function 2 has the process
                // id first and the flow type second, while function 5 below has the flow type
                // first and the workflow second. Swapping them would still format without
                // complaint.
                url = FormatSql(templ, {process, in.flowTypeID});
                break;
            }
            case 5:
                url = FormatSql(templ, {in.flowTypeID, in.flowId});
                break;
            case 9:
                url = FormatSql(templ, {in.schemaID});
                break;
            default:
                url = templ;
                break;  // no value; function 10 keeps its %0:s
        }
        // With the function box disabled the entry calls a desktop function of another module, so
        // this call replaces whatever the switch built.
        if (!in.funcEnabled) url = MenuCallText(showStyle(), in.subMkCode, in.subMenuFunc);
    }
    // Done last, so that blanks inside the inserted values go as well as those of the template.
    return RemoveBlanks(url);
}

// ---------------------------------------------------------------- unified numbers, parameters

std::int32_t MenuTyFunc(int kind, int method, int func, std::int32_t baoBiaoTyFunc) {
    // Other kinds and methods have no number here; ValuesByChoice sets 6001 itself for the shared
    // B and the C-calls-B choices.
    if (kind != kKindC || (method != 0 && method != 2)) return 0;
    switch (func) {
        case 0:
            return 5031;
        case 1:
            return baoBiaoTyFunc;
        case 2:
            return 5006;
        case 3:
            return 5008;
        case 4:
            return 5065;
        case 5:
            return 5066;
        case 6:
            return 5067;
        case 7:
            return 5001;
        case 8:
            return 5063;
        case 10:
            return 6050;
        // Function 9 ends here too. ValuesByChoice does not ask for it, because it takes the
        // number of the called menu instead.
        default:
            return 0;
    }
}

std::optional<ReportFunction> ReportFunctionOf(int item) {
    // The rows follow the items of CbxBaoBiao by index. The table is built on the first call and
    // the caller gets a copy of a row.
    static const ReportFunction kReports[] = {
        {"BBMENU=报表设置||BBCLASS=Marrowin.Finance.Client.Statement.TStatementSetMainForm", 5015},
        {"BBMENU=报表折合设置||BBCLASS=Marrowin.Finance.Client.Statement.TStatementConverSetForm", 5016},
        {"BBMENU=自动折合||BBCLASS=Marrowin.Finance.Client.Statement.TStatementAutoConvertForm", 5017},
        {"BBMENU=报表数据查询||BBCLASS=Marrowin.Finance.Client.Statement.TQryResultForm", 5057},
        {"BBMENU=报表输入||BBCLASS=Marrowin.Finance.Client.Statement.TStatementInputMainForm", 5058},
        {"BBMENU=报表输入||BBCLASS=Marrowin.Finance.Client.Statement.TCompileReport", 5055},
    };
    if (item < 0 || item >= static_cast<int>(std::size(kReports))) return std::nullopt;
    return kReports[item];
}

// The result is one string of name=value parts joined by "||". With flbh " 01 " and dxlxId 7 it
// ends in "FLBH=01||DXLXID=7".
std::string ManagementObjectParams(std::string_view flbh, std::int32_t dxlxId) {
    return "ENUMIID=-1||FLIID=-1||FLBH=" + Trimmed(flbh) + "||DXLXID=" + std::to_string(dxlxId);
}

// ---------------------------------------------------------------- values by choice

ChoiceValues ValuesByChoice(const ChoiceInputs& in, const std::function<std::string()>& getUrl) {
    // Starts from empty texts and zeros, and the branches write just what differs. A choice that
    // matches no branch, such as kind -1, returns these defaults.
    ChoiceValues v;
    auto url = [&] {
        if (!in.emptyMenu) v.pageUrl = getUrl();
    };
    // The call parameters of the C functions that carry them (method 0 or 2).
    auto cParams = [&]() -> std::string {
        switch (in.func) {
            case 0:
                return ManagementObjectParams(in.flbh, in.dxlxId);
            case 1:
                return in.baoBiaoParams;
            case 8:
                return "ISDJ=FALSE";
            default:
                return {};
        }
    };
    if (in.kind == kKindB) {
        if (in.method == 0 || in.method == 1) {
            url();
            v.webBZ = 3;
        } else if (in.method == 2) {
            url();
            v.webBZ = 4;
            v.tyFunc = 6001;
        }
    } else if (in.kind == kKindC) {
        if (in.method == 1) {
            url();
            v.webBZ = 0;
            v.tyFunc = 6001;
        } else if (in.method == 0 || in.method == 2) {
            // Both methods share the number and parameters below; method 2 adds an address and web
            // mark 4, while method 0 leaves the address empty and the mark 0.
            if (in.method == 2) {
                url();
                v.webBZ = 4;
            }
            // Function 9 opens a menu of another module, so its number and target come from that
            // menu: a `subMenuFunc` of "1203" gives "MapFunc=1203". The flag tells the caller to
            // register that module's plug-in as well.
            if (in.func == 9) {
                v.tyFunc = in.subMenuTyFunc;
                v.funcParams = "MapFunc=" + in.subMenuFunc;
                v.transferSubMK = true;
            } else {
                v.tyFunc = MenuTyFunc(in.kind, in.method, in.func, in.baoBiaoTyFunc);
                v.funcParams = cParams();
            }
        }
    } else if (in.kind == kKindCustom) {
        // The typed address is taken over as it is; it does not pass through `getUrl`, so its
        // blanks are not removed here.
        if (!in.emptyMenu) v.pageUrl = in.customUrl;
        // The item order differs from the stored marks: items 0, 1, 2 become 0, 3, 4. No selection
        // (-1) leaves 0, the same as item 0.
        if (in.customWeb == 0) v.webBZ = 0;
        if (in.customWeb == 1) v.webBZ = 3;
        if (in.customWeb == 2) v.webBZ = 4;
        // An empty box passes its page check and means no unified number.
        if (auto n = Number(in.customTyFunc)) v.tyFunc = static_cast<std::int32_t>(*n);
        v.funcParams = in.customParams;
    }
    return v;
}

// ---------------------------------------------------------------- plug-in list

std::string FirstPluginId(std::string_view list) {
    // "0=A;1=B" has its first "=" at 1, the rest is "A;1=B", and the cut at ";" leaves "A". A list
    // ending in its first entry has no ";", and substr then takes everything to the end.
    const auto eq = list.find('=');
    if (eq == std::string_view::npos) return std::string(list);
    const auto rest = list.substr(eq + 1);
    return std::string(rest.substr(0, rest.find(';')));
}

PluginRegistration RegisterPlugin(std::string_view ownList, std::string_view calledList) {
    PluginRegistration r;
    const std::string called = FirstPluginId(calledList);
    // Returns with `changed` false and an empty `list`, so callers must look at `changed` before
    // they store the list.
    if (called.empty()) return r;
    // Entries are numbered from 0, so the count of "=" signs is also the next free number:
    // "0=A;1=B" counts 2 and gets ";2=P". This relies on identifiers that contain no "="
    // themselves.
    const auto n = static_cast<std::int32_t>(std::count(ownList.begin(), ownList.end(), '='));
    r.changed = true;
    if (n == 0) {
        // A bare own identifier, or none at all, becomes entry 0.
        r.list = "0=" + std::string(ownList) + ";1=" + called;
        r.usePluginNo = 1;
    } else {
        r.list = std::string(ownList) + ";" + std::to_string(n) + "=" + called;
        r.usePluginNo = n;
    }
    return r;
}

// ---------------------------------------------------------------- checks

std::size_t ColumnBytes(std::string_view utf8) {
    // Walks the text by lead bytes: the high bits of the first byte tell how many bytes the
    // character has in UTF-8. "ab菜" is 5 bytes in UTF-8 but counts 1 + 1 + 2 = 4 here. A byte that
    // is no valid lead steps by one and counts two, so the loop also advances on malformed text.
    std::size_t bytes = 0;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        const std::size_t n = b < 0x80           ? 1
                              : (b >> 5) == 0x6  ? 2
                              : (b >> 4) == 0xE  ? 3
                              : (b >> 3) == 0x1E ? 4
                                                 : 1;
        bytes += b < 0x80 ? 1 : 2;
        i += n;
    }
    return bytes;
}

void CheckFitsColumn(std::string_view text, int width, const std::string& what, const std::string& routine) {
    // The width is tested first, because a negative one cast to size_t would become a huge limit.
    // A text of exactly `width` bytes still fits.
    if (width > 0 && ColumnBytes(text) > static_cast<std::size_t>(width))
        throw TARVOCheckException(
            routine, what + "太长：最多" + std::to_string(width) + "个字节（一个汉字算两个字节），请修改。");
}

namespace {

void CheckNameAndKind(const PageState& s, const ModuleEntries& entries) {
    if (s.menuName.empty()) throw TARVOCheckException(kCheck, "菜单名称不能为空。");
    if (s.menuName.find(' ') != std::string::npos)
        throw TARVOCheckException(kCheck, "菜单名称包含空格请更改。");
    // The dataset would cut a longer name to the column and the entry would be saved so.
    CheckFitsColumn(s.menuName, s.nameWidth, "菜单名称", kCheck);
    // The comparison is exact, so names that differ in case count as different.
    if (std::find(entries.names.begin(), entries.names.end(), s.menuName) != entries.names.end())
        throw TARVOCheckException(kCheck, "菜单名称已经使用，请修改。");
    // A parent marked "4" or an empty mark accepts either kind, and the custom kind is not
    // restricted by the parent.
    if (s.parentWebBZ == "0" && s.kind == kKindB)
        throw TARVOCheckException(kCheck, "C版空菜单下不能添加B版菜单。");
    if (s.parentWebBZ == "3" && s.kind == kKindC)
        throw TARVOCheckException(kCheck, "B版空菜单下不能添加C版菜单。");
}

// Compares values rather than texts, so "+100" collides with an existing "100". An empty or
// non-integer text is reported as unused; the caller tests for that separately.
bool FuncInUse(const std::string& text, const ModuleEntries& entries) {
    const auto n = Number(text);
    if (!n) return false;
    return std::any_of(entries.funcs.begin(), entries.funcs.end(),
                       [&](const std::string& f) { return Number(f) == n; });
}

}  // namespace

void CheckMainValue(const PageState& s, const ModuleEntries& entries) {
    CheckNameAndKind(s, entries);
    // The shared method exists in both kinds' lists; the custom kind has no method.
    const bool shared = (s.kind == kKindB || s.kind == kKindC) && s.method == 2;
    auto refuse = [](const char* message) { throw TARVOCheckException(kCheck, message); };
    // Just the page being left is checked, so boxes on pages that this choice does not visit may
    // stay empty.
    switch (s.page) {
        case pgMain:
            // An empty parent mark is refused here as well, whereas CheckFinish lets it through.
            if (shared && s.parentWebBZ != "4") refuse("BC统一菜单只能加在BC统一类型菜单下。");
            break;
        case pgFlow:
            if (s.flow.empty()) refuse("请选择一个流程。");
            break;
        case pgSubModule:
            if (s.subMk.empty() || s.mkMenu.empty()) refuse("请选择子系统及其菜单。");
            break;
        case pgObjectType:
            if (s.selGldx.empty()) refuse("请选择一个管理对象类型。");
            break;
        case pgCustom:
            // A text that is no number cannot match an existing one, so it passes this line and
            // gets its own message two lines below. Both number boxes may stay empty.
            if (FuncInUse(s.gnh, entries)) refuse("功能号已经存在，请修改。");
            if (!s.tybh.empty() && !IsInteger(s.tybh)) refuse("统一功能号不是数值类型，请修改。");
            if (!s.gnh.empty() && !IsInteger(s.gnh)) refuse("功能号不是数值类型，请修改。");
            break;
        case pgBillTypes:
            if (s.lx.empty()) refuse("请选择单据类型。");
            break;
        case pgCategories:
            if (s.fenLei.empty()) refuse("请选择单据分类。");
            break;
        case pgReport:
            if (s.baoBiao.empty()) refuse("请选择报表相关功能。");
            break;
        case pgScheme:
            if (s.schemaQuery.empty()) refuse("请选择综合查询方案。");
            break;
        default:
            break;
    }
}

// Repeats the name and kind rules because Finish does not depend on a preceding Next. The
// shared-menu rule is limited to page 0, as leaving that page through Next already applies the
// stricter form.
void CheckFinish(const PageState& s, const ModuleEntries& entries) {
    CheckNameAndKind(s, entries);
    const bool shared = (s.kind == kKindB || s.kind == kKindC) && s.method == 2;
    if (s.page == pgMain && shared && s.parentWebBZ != "4" && !s.parentWebBZ.empty())
        throw TARVOCheckException(kCheck, "BC统一菜单只能加在BC统一类型菜单下。");
}

}  // namespace korvane::wizard
