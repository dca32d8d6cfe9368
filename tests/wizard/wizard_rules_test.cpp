// The wizard's rules as tables: page flow, function ranges, addresses and calls, call
// parameters by choice, the plug-in list, and the page checks with their messages.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>

#include "server/ServerPackage.h"
#include "wizard/WizardRules.h"

using namespace korvane;
using namespace korvane::wizard;

namespace {

// The pages for functions -1 (none), 0, 1, ... as one line of numbers.
std::string Pages(int kind, int method, int lastFunc, int (*rule)(int, int, int)) {
    // Calls the rule for each function from -1 to lastFunc, so lastFunc 13 gives 15 numbers. The
    // first belongs to "no function" and the third to function 1. Taking the rule as a pointer
    // lets Next and Back share one helper.
    std::string out;
    for (int f = -1; f <= lastFunc; ++f) out += (f < 0 ? "" : " ") + std::to_string(rule(kind, method, f));
    return out;
}

}  // namespace

// The two directions must agree. Where Next opens a detail page, Back from page 5 returns to it;
// where Next goes straight to page 5, Back returns to page 0. For kind B, function 9 gives 9 and
// 9, function 8 gives 5 and 0.
TEST(WizardPageTableTest, NextFromMainAndBackFromAdvanced) {
    struct Case {
        int kind, method, lastFunc;
        const char* next;  // functions none, 0, 1, ...
        const char* back;
    };
    // Functions 0 and 3 share page 7, functions 1, 4 and 7 share page 6, and functions 2 and 5
    // share page 1. With no function the answer is 0, so Next stays where it is.
    const char* bNext = "0 7 6 1 7 6 1 5 6 5 9 5 5 5 5";
    const char* bBack = "5 7 6 1 7 6 1 0 6 0 9 0 0 0 0";
    // lastFunc follows the length of the function list in force: 13 for the B list, 10 for the C
    // list. Kind B with method 1 gives page 2 for each function, and for none as well, since the
    // window empties the function box for that method.
    const Case cases[] = {
        {kKindB, 0, 13, bNext, bBack},
        {kKindB, 2, 13, bNext, bBack},
        {kKindB, 1, 13, "2 2 2 2 2 2 2 2 2 2 2 2 2 2 2", "2 2 2 2 2 2 2 2 2 2 2 2 2 2 2"},
        {kKindC, 1, 13, bNext, bBack},  // a C entry calling the B kind takes the B flow
        {kKindC, 0, 10, "5 3 8 5 5 5 5 5 5 5 2 5", "0 3 8 0 0 0 0 0 0 0 2 0"},
        {kKindC, 2, 10, "5 3 8 5 5 5 5 5 5 5 2 5", "0 3 8 0 0 0 0 0 0 0 2 0"},
        {kKindCustom, 0, 2, "4 4 4 4", "4 4 4 4"},
        {kKindCustom, -1, 2, "4 4 4 4", "4 4 4 4"},
        {-1, 0, 2, "0 0 0 0", "5 5 5 5"},  // no kind after the unlock: nothing moves
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.kind) + "/" + std::to_string(c.method));
        EXPECT_EQ(Pages(c.kind, c.method, c.lastFunc, NextPageFromMain), c.next);
        EXPECT_EQ(Pages(c.kind, c.method, c.lastFunc, BackPageFromAdvanced), c.back);
    }
}

// The range depends on the module and the kind together: ZC has 300 to 400 for C and 1004000 to
// 1004999 for B, while XT has one for C and none for B.
TEST(WizardFuncRangeTest, ModuleRangesAndTables) {
    struct Case {
        const char* code;
        int kind;
        std::int32_t low, high;  // 0, 0: none
    };
    // Two modules may share a range, as WJ and GJ do. The last rows pin the cases without one: the
    // lower-case code, the custom kind, no kind and an empty code.
    const Case cases[] = {
        {"XT", kKindC, 1, 99},
        {"XT", kKindB, 0, 0},
        {"ZC", kKindC, 300, 400},
        {"ZC", kKindB, 1004000, 1004999},
        {"RL", kKindC, 401, 499},
        {"WJ", kKindC, 700, 799},
        {"GJ", kKindC, 700, 799},
        {"GX", kKindC, 3500, 3600},
        {"DS", kKindC, 3601, 3699},
        {"RA", kKindB, 1005000, 1005999},
        {"YW", kKindB, 1003000, 1003999},
        {"HT", kKindB, 1006000, 1006999},
        {"DJ", kKindC, 4500, 4599},
        {"zw", kKindC, 0, 0},
        {"ZJ", kKindC, 0, 0},
        {"ZW", kKindCustom, 0, 0},
        {"ZW", -1, 0, 0},
        {"", kKindC, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.code) + "/" + std::to_string(c.kind));
        const auto r = ModuleFuncRange(c.code, c.kind);
        // high serves as the marker for "none", which works because no range in the table ends at
        // 0.
        if (c.high == 0) {
            EXPECT_FALSE(r.has_value());
        } else {
            ASSERT_TRUE(r.has_value());
            EXPECT_EQ(r->low, c.low);
            EXPECT_EQ(r->high, c.high);
        }
    }
    // With 4 the name is XTMENU and doesn't carry the module code; with 0 it is the code followed
    // by MAINMENU.
    EXPECT_EQ(FuncTableName("ZW", 4), "XTMENU");
    EXPECT_EQ(FuncTableName("ZW", 0), "ZWMAINMENU");
}

// One set of inputs serves all fourteen functions, so each template shows which of them it uses.
// The two callbacks count their calls, because asking for a process or a show style is work that
// should happen only where the address needs it.
TEST(WizardUrlTest, EveryTemplateFilledAndStripped) {
    UrlInputs in;
    in.kind = kKindB;
    in.method = 0;
    in.fenlei = "01,0203";
    in.billTypeIDs = "201, 202";  // blanks go after filling
    in.flowTypeID = "201";
    in.flowId = "11";
    in.schemaID = "QS002";
    int processCalls = 0, styleCalls = 0;
    auto style = [&] {
        ++styleCalls;
        return std::string("tree");
    };
    // The callback receives the flow number, not the flow type: flowId 11 comes back as PROC-0011
    // in the address of function 2.
    auto process = [&](const std::string& flow) {
        ++processCalls;
        return "PROC-00" + flow;
    };
    // Indexed by function number, so the order is part of the test. Adjacent literals join into
    // one address; a comma lost between two entries would merge them and shift the rest.
    const char* expected[] = {
        "/KxARVOWeb/faces/workflow/wfnewprocess.jsp?^KxWorkFlowNewBC/defaultFenlei=01,0203",
        "/KxARVOWeb/faces/workflow/wfnewdjpz.jsp?^KxWorkFlowNewBC/seltype=5&^KxWorkFlowNewBC/sTypeID=201,202",
        "/KxARVOWeb/faces/workflow/wfnewywdjlist.jsp?^KxWorkFlowNewBC/"
        "processID=PROC-0011&paramothermethod=processNew&^"
        "KxWorkFlowNewBC/wfTypeID=201",
        "/KxARVOWeb/faces/workflow/wfworklist.jsp?^KxWorkFlowBC/"
        "Fenlei=01,0203&paramothermethod=getWaitDataSet",
        "/KxARVOWeb/faces/workflow/wfworklist.jsp?^KXWORKFLOWBC/"
        "WFTYPE=201,202&paramothermethod=getWaitDataSet",
        "/KxARVOWeb/faces/workflow/wfworklist.jsp?^KXWORKFLOWBC/WFTYPE=201&^KXWORKFLOWBC/"
        "flowid=11&paramothermethod="
        "getWaitDataSet",
        "/KxARVOWeb/faces/workflow/wfworkcheckallnew.jsp?^PC_ID=987654321",
        "/KxARVOWeb/faces/workflow/HZwfworklist.jsp?^KXWORKFLOWBC/"
        "WFTYPE=201,202&paramothermethod=getWaitDataSet&^"
        "KXWORKFLOWBC/PROCESSCOMMENTFILTER=&^KXWORKFLOWBC/ISHZSP=1",
        "/KxARVOWeb/faces/query/totalquery/totalquery.jsp?mutilClick=True",
        "/KxARVOWeb/faces/query/totalquery/"
        "schemaqueryredirect.jsp?mutilClick=true&queryschema=QS002&version=b",
        "/KxARVOWeb/faces/query/budgetadjustquery/budgetadjustquery.jsp?^query/"
        "keyName=MonthBudgetAdjustQuery&typeid=%0:s",
        "/KxARVOWeb/faces/query/bill/kyjzquery/kyjzquery.jsp?^query/keyName=BizBillKyjzQuery",
        "/KxARVOWeb/faces/workflow/wfnewprocess.jsp",
        "/KxARVOWeb/faces/workflow/wfwork.jsp",
    };
    for (int f = 0; f <= 13; ++f) {
        in.func = f;
        EXPECT_EQ(GetUrl(in, style, process), expected[f]) << f;
    }
    EXPECT_EQ(processCalls, 1);  // only function 2 asks for the process
    // Page addresses don't depend on the show style; only the desktop calls of the next test ask
    // for it.
    EXPECT_EQ(styleCalls, 0);
    in.func = -1;
    EXPECT_EQ(GetUrl(in, style, process), "");
    // Function 0 produced an address in the loop above, so the empty result here can come only
    // from emptyMenu.
    in.func = 0;
    in.emptyMenu = true;
    EXPECT_EQ(GetUrl(in, style, process), "");
}

// Desktop calls have two spellings. The style "tree", matched exactly, gives the bare call;
// another value, "Tree" and the empty string included, gives the javascript: form with the module
// code in quotes.
TEST(WizardUrlTest, DesktopCallsInBothShowStyles) {
    struct Case {
        int kind, method;
        bool funcEnabled;
        const char* style;
        const char* url;
    };
    // Kind B with method 1 names the called module and its menu, ZW and 1234. A shared C entry
    // names its own module and its new number, YS and 1807.
    const Case cases[] = {
        {kKindB, 1, false, "tree", "func_menuCall(ZW,1234)"},
        {kKindB, 1, false, "list", "javascript:func_menuCall('ZW',1234)"},
        {kKindB, 1, false, "", "javascript:func_menuCall('ZW',1234)"},  // no configuration row
        {kKindB, 1, false, "Tree", "javascript:func_menuCall('ZW',1234)"},
        {kKindC, 2, true, "tree", "func_menuCall(YS,1807)"},  // shared C: own module, new number
        {kKindC, 2, true, "x y", "javascript:func_menuCall('YS',1807)"},
    };
    for (const Case& c : cases) {
        UrlInputs in;
        in.kind = c.kind;
        in.method = c.method;
        in.func = 2;  // would ask for a process: a desktop call never does
        // False matches the window's state when B calls C, where the function box is disabled.
        in.funcEnabled = c.funcEnabled;
        in.moduleCode = "YS";
        in.newFunc = "1807";
        in.subMkCode = "ZW";
        // The blank shows that stripping covers desktop calls too: "12 34" arrives as 1234.
        in.subMenuFunc = "12 34";
        EXPECT_EQ(GetUrl(
                      in, [&] { return std::string(c.style); },
                      [](const std::string&) { return std::string("P"); }),
                  c.url)
            << c.style;
    }
}

// A C entry calling B uses the B addresses, so function 2 asks for the process of flow 18. An
// empty answer must raise an exception rather than end up as an address without a process.
TEST(WizardUrlTest, EmptyProcessIdIsRefused) {
    UrlInputs in;
    in.kind = kKindC;
    in.method = 1;
    in.func = 2;
    in.flowId = "18";
    try {
        GetUrl(
            in, [] { return std::string(); }, [](const std::string&) { return std::string(); });
        // Reached only if GetUrl returned normally, which would otherwise pass unnoticed.
        ADD_FAILURE() << "accepted";
    } catch (const TARVOCheckException& e) {
        EXPECT_EQ(e.Routine(), "GetUrl");
        EXPECT_EQ(e.Message(), "流程传回的FlowId为空，请检查！");
    }
}

// Checks the five values together, since one choice decides them all. The flag depends on kind and
// method: 3 for B, 0 for C, 4 for the shared method. The custom kind takes its values from its own
// boxes.
TEST(WizardChoiceTest, ValuesByChoice) {
    struct Case {
        int kind, method, func;
        bool emptyMenu;
        // "U" stands for the address from the callback. The parameters contain "||" themselves, so
        // this string is for comparing whole and can't be split at "|".
        const char* expected;  // url|webbz|tyfunc|params|transfer
    };
    // A shared B entry and a C entry calling B both get 6001, although MenuTyFunc answers 0 for
    // the latter. Function 9 of kind C takes the called menu's numbers, giving 77 and MapFunc=302,
    // and is the one choice here with the last value at 1. An empty menu loses its address but
    // keeps its number and parameters.
    const Case cases[] = {
        {kKindB, 0, 3, false, "U|3|0||0"},
        {kKindB, 1, -1, false, "U|3|0||0"},
        {kKindB, 2, 8, false, "U|4|6001||0"},
        {kKindC, 1, 2, false, "U|0|6001||0"},
        {kKindC, 0, 0, false, "|0|5031|ENUMIID=-1||FLIID=-1||FLBH=0102||DXLXID=12|0"},
        {kKindC, 0, 1, false, "|0|5057|BBMENU=x|0"},
        {kKindC, 0, 8, false, "|0|5063|ISDJ=FALSE|0"},
        {kKindC, 0, 9, false, "|0|77|MapFunc=302|1"},
        {kKindC, 0, 3, false, "|0|5008||0"},
        {kKindC, 0, 10, false, "|0|6050||0"},
        {kKindC, 0, -1, false, "|0|0||0"},
        {kKindC, 2, 0, false, "U|4|5031|ENUMIID=-1||FLIID=-1||FLBH=0102||DXLXID=12|0"},
        {kKindC, 2, 9, false, "U|4|77|MapFunc=302|1"},
        {kKindC, 2, 2, false, "U|4|5006||0"},
        {kKindC, 2, 2, true, "|4|5006||0"},  // an empty menu never has an address
        {kKindB, 0, 0, true, "|3|0||0"},
        {kKindCustom, 0, 0, false, "/my/page.jsp?a='1'|4|5031|A=1||B=%0:s|0"},
        {kKindCustom, 0, 0, true, "|4|5031|A=1||B=%0:s|0"},
        {-1, 0, 0, false, "|0|0||0"},
    };
    for (const Case& c : cases) {
        ChoiceInputs in;
        in.kind = c.kind;
        in.method = c.method;
        in.func = c.func;
        in.emptyMenu = c.emptyMenu;
        in.baoBiaoTyFunc = 5057;
        in.baoBiaoParams = "BBMENU=x";
        // The blanks around the number must be gone in the result: with dxlxId 12 it becomes
        // FLBH=0102||DXLXID=12.
        in.flbh = " 0102 ";
        in.dxlxId = 12;
        in.subMenuFunc = "302";
        in.subMenuTyFunc = 77;
        // The quotes must come through unchanged: a custom address is passed on as typed, not
        // built from a template.
        in.customUrl = "/my/page.jsp?a='1'";
        in.customWeb = 2;
        in.customTyFunc = "5031";
        in.customParams = "A=1||B=%0:s";
        int urlCalls = 0;
        const ChoiceValues v = ValuesByChoice(in, [&] {
            ++urlCalls;
            return std::string("U");
        });
        std::ostringstream got;
        got << v.pageUrl << "|" << v.webBZ << "|" << v.tyFunc << "|" << v.funcParams << "|"
            << v.transferSubMK;
        EXPECT_EQ(got.str(), c.expected) << c.kind << "/" << c.method << "/" << c.func;
        // For an empty menu the callback must not run at all, since building an address can mean
        // asking for a process.
        if (c.emptyMenu) {
            EXPECT_EQ(urlCalls, 0);
        }
    }
}

TEST(WizardChoiceTest, CustomWebFlagAndUnifiedNumber) {
    // The custom page's box lists C, B and shared in that order, unlike the kind box on page 0,
    // which starts with B. Item 1 is therefore B and gives 3; no selection counts as C and gives
    // 0.
    const std::pair<int, int> webs[] = {{0, 0}, {1, 3}, {2, 4}, {-1, 0}};
    for (auto [item, webbz] : webs) {
        ChoiceInputs in;
        in.kind = kKindCustom;
        in.customWeb = item;
        // The callback is left empty on purpose: the custom kind has its own address and must not
        // call it.
        EXPECT_EQ(ValuesByChoice(in, {}).webBZ, webbz) << item;
        EXPECT_EQ(ValuesByChoice(in, {}).tyFunc, 0);  // an empty box: no unified number
    }
}

TEST(WizardChoiceTest, UnifiedNumbersAndReportFunctions) {
    // Entry 1 equals the report number passed as the fourth argument. Entry 9 is 0 here because
    // that number belongs to the called menu, which this function isn't given; ValuesByChoice
    // fills it in.
    const std::int32_t c0[] = {5031, 5057, 5006, 5008, 5065, 5066, 5067, 5001, 5063, 0, 6050};
    for (int f = 0; f <= 10; ++f) {
        EXPECT_EQ(MenuTyFunc(kKindC, 0, f, 5057), c0[f]) << f;
        EXPECT_EQ(MenuTyFunc(kKindC, 2, f, 5057), c0[f]) << f;
        // With method 1, or with kind B, the C numbers don't apply and the answer is 0 for each
        // function.
        EXPECT_EQ(MenuTyFunc(kKindC, 1, f, 5057), 0) << f;
        EXPECT_EQ(MenuTyFunc(kKindB, 0, f, 5057), 0) << f;
    }
    // In the order of the report box, whose index is the argument. The BBMENU text doesn't
    // identify an entry: the last two share it and differ in their class and number, 5058 and
    // 5055.
    const std::pair<const char*, std::int32_t> reports[] = {
        {"BBMENU=报表设置||BBCLASS=Marrowin.Finance.Client.Statement.TStatementSetMainForm", 5015},
        {"BBMENU=报表折合设置||BBCLASS=Marrowin.Finance.Client.Statement.TStatementConverSetForm", 5016},
        {"BBMENU=自动折合||BBCLASS=Marrowin.Finance.Client.Statement.TStatementAutoConvertForm", 5017},
        {"BBMENU=报表数据查询||BBCLASS=Marrowin.Finance.Client.Statement.TQryResultForm", 5057},
        {"BBMENU=报表输入||BBCLASS=Marrowin.Finance.Client.Statement.TStatementInputMainForm", 5058},
        {"BBMENU=报表输入||BBCLASS=Marrowin.Finance.Client.Statement.TCompileReport", 5055},
    };
    for (int i = 0; i < 6; ++i) {
        const auto r = ReportFunctionOf(i);
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(r->params, reports[i].first);
        EXPECT_EQ(r->tyFunc, reports[i].second);
    }
    // Both sides of the valid range 0 to 5: -1 is a box without a selection, 6 is one past the
    // last entry.
    EXPECT_FALSE(ReportFunctionOf(-1).has_value());
    EXPECT_FALSE(ReportFunctionOf(6).has_value());
    EXPECT_EQ(ManagementObjectParams("  0102 ", 12), "ENUMIID=-1||FLIID=-1||FLBH=0102||DXLXID=12");
}

// The own list keeps its entries and numbers, and the called module's entry 0 is added at the end.
// Existing numbers must not move, because usePluginNo refers to a position in the list.
TEST(WizardPluginTest, RegisterPlugin) {
    struct Case {
        const char* own;
        const char* called;
        bool changed;
        const char* list;
        std::int32_t number;
    };
    // In the second row the own list holds 0 and 1, so the called module's C becomes 2 and its D
    // is left out. An own identifier without a number is first turned into entry 0, which makes
    // the added one number 1.
    const Case cases[] = {
        {"AAAAAAAAAAAAAAAAAAAAAAA", "BBBBBBBBBBBBBBBBBBBBBBB", true,
         "0=AAAAAAAAAAAAAAAAAAAAAAA;1=BBBBBBBBBBBBBBBBBBBBBBB", 1},
        {"0=A;1=B", "0=C;1=D", true, "0=A;1=B;2=C", 2},
        {"", "B", true, "0=;1=B", 1},  // no own identifier: entry 0 stays empty
        {"LONGER.THAN.TWENTY.THREE.CHARACTERS", "B", true, "0=LONGER.THAN.TWENTY.THREE.CHARACTERS;1=B", 1},
        {"0=SHORT;1=X", "Y", true, "0=SHORT;1=X;2=Y", 2},  // counted by "=", whatever the length
        {"0=A", "0=C", true, "0=A;1=C", 1},                // a single numbered entry, no ";"
        {"A", "", false, "", 0},
        {"A", "0=;1=D", false, "", 0},             // the called module has no own identifier
        {"0=A;1=B", "B", true, "0=A;1=B;2=B", 2},  // the same module twice: two numbers
    };
    for (const Case& c : cases) {
        const PluginRegistration r = RegisterPlugin(c.own, c.called);
        EXPECT_EQ(r.changed, c.changed) << c.own << " + " << c.called;
        // Without a change only the flag is checked; the list and number in those rows are
        // fillers.
        if (!c.changed) continue;
        EXPECT_EQ(r.list, c.list);
        EXPECT_EQ(r.usePluginNo, c.number);
    }
}

namespace {

// A state that passes the checks on the given page, with each page's own field filled. Tests spoil
// one field at a time, so a refusal can be traced to that field. The parent flag, the two custom
// numbers and the name width keep their defaults.
PageState Valid(int page) {
    PageState s;
    s.menuName = "新菜单";
    s.kind = kKindB;
    s.method = 0;
    s.page = page;
    s.flow = "f";
    s.subMk = "m";
    s.mkMenu = "mm";
    s.selGldx = "g";
    s.lx = "l";
    s.fenLei = "c";
    s.baoBiao = "b";
    s.schemaQuery = "q";
    return s;
}

// Turns a refusal into "routine: message" and acceptance into "", so both compare as strings.
// Another type of exception isn't caught and fails the test.
std::string Refusal(const std::function<void()>& check) {
    try {
        check();
        return "";
    } catch (const TARVOCheckException& e) {
        return e.Routine() + ": " + e.Message();
    }
}

}  // namespace

TEST(WizardCheckTest, CheckMainValueRules) {
    // Names already used, then numbers already used. The "x" and the empty entry show that a
    // stored number which isn't numeric must not disturb the check of a new one.
    const ModuleEntries entries{{"凭证输入", "Voucher"}, {"12", "x", ""}};
    struct Case {
        const char* what;
        // Applied to a fresh valid state on page 0, so rows don't affect each other and can be
        // added in any order.
        std::function<void(PageState&)> change;
        const char* message;  // "" passes
    };
    // The parent's flag is "0" for C, "3" for B and "4" for shared; the default state stands for
    // the top level. B and C entries may sit at the top or under their own kind, shared ones under
    // "4" alone while on page 0.
    const Case cases[] = {
        {"valid", [](PageState&) {}, ""},
        {"empty name", [](PageState& s) { s.menuName.clear(); }, "菜单名称不能为空。"},
        {"blank at the end", [](PageState& s) { s.menuName = "新菜单 "; }, "菜单名称包含空格请更改。"},
        {"blank only", [](PageState& s) { s.menuName = " "; }, "菜单名称包含空格请更改。"},
        {"used name", [](PageState& s) { s.menuName = "凭证输入"; }, "菜单名称已经使用，请修改。"},
        {"case differs", [](PageState& s) { s.menuName = "voucher"; }, ""},
        {"quotes and %", [](PageState& s) { s.menuName = "it's_100%;a=b"; }, ""},
        {"B under C", [](PageState& s) { s.parentWebBZ = "0"; }, "C版空菜单下不能添加B版菜单。"},
        {"C under B",
         [](PageState& s) {
             s.parentWebBZ = "3";
             s.kind = kKindC;
         },
         "B版空菜单下不能添加C版菜单。"},
        {"B under B", [](PageState& s) { s.parentWebBZ = "3"; }, ""},
        {"C under C",
         [](PageState& s) {
             s.parentWebBZ = "0";
             s.kind = kKindC;
         },
         ""},
        {"shared at top", [](PageState& s) { s.method = 2; }, "BC统一菜单只能加在BC统一类型菜单下。"},
        {"shared under B",
         [](PageState& s) {
             s.method = 2;
             s.parentWebBZ = "3";
         },
         "BC统一菜单只能加在BC统一类型菜单下。"},
        {"shared under shared",
         [](PageState& s) {
             s.method = 2;
             s.parentWebBZ = "4";
         },
         ""},
        {"shared, leaving page 5",
         [](PageState& s) {
             // The rule for shared menus is tied to page 0, so the same state passes on page 5.
             s.method = 2;
             s.page = pgAdvanced;
         },
         ""},
        {"custom kind, method 2 left",
         [](PageState& s) {
             // The method box may still hold 2 from an earlier kind; for the custom kind it has no
             // effect.
             s.kind = kKindCustom;
             s.method = 2;
         },
         ""},
        {"no flow",
         [](PageState& s) {
             // A field is required on its own page only. The page has to be set together with the
             // empty field, or the check wouldn't look at it.
             s.page = pgFlow;
             s.flow.clear();
         },
         "请选择一个流程。"},
        {"no module menu",
         [](PageState& s) {
             s.page = pgSubModule;
             s.mkMenu.clear();
         },
         "请选择子系统及其菜单。"},
        {"no module",
         [](PageState& s) {
             // The module and its menu are needed together, and lacking either gives the same
             // message.
             s.page = pgSubModule;
             s.subMk.clear();
         },
         "请选择子系统及其菜单。"},
        {"no object type",
         [](PageState& s) {
             s.page = pgObjectType;
             s.selGldx.clear();
         },
         "请选择一个管理对象类型。"},
        {"page 4 empty boxes", [](PageState& s) { s.page = pgCustom; }, ""},
        {"number in use as 012",
         [](PageState& s) {
             // Numbers are compared by value, not as text: "012" is 12, which is in the list.
             s.page = pgCustom;
             s.gnh = "012";
         },
         "功能号已经存在，请修改。"},
        {"number 12a",
         [](PageState& s) {
             s.page = pgCustom;
             s.gnh = "12a";
         },
         "功能号不是数值类型，请修改。"},
        {"number -999",
         [](PageState& s) {
             // A well-formed integer, yet refused with the same message as text that is no number.
             s.page = pgCustom;
             s.gnh = "-999";
         },
         "功能号不是数值类型，请修改。"},
        {"number too large",
         [](PageState& s) {
             // One above 2147483647, the largest 32-bit signed value. It must be refused, not
             // wrapped or cut.
             s.page = pgCustom;
             s.gnh = "2147483648";
         },
         "功能号不是数值类型，请修改。"},
        {"unified x1",
         [](PageState& s) {
             s.page = pgCustom;
             // Both boxes are wrong here, and the message names the unified one, which shows that
             // it is checked first.
             s.tybh = "x1";
             s.gnh = "12a";
         },
         "统一功能号不是数值类型，请修改。"},
        {"free number",
         [](PageState& s) {
             s.page = pgCustom;
             s.gnh = "13";
             s.tybh = "5031";
         },
         ""},
        {"no bill type",
         [](PageState& s) {
             s.page = pgBillTypes;
             s.lx.clear();
         },
         "请选择单据类型。"},
        {"no category",
         [](PageState& s) {
             s.page = pgCategories;
             s.fenLei.clear();
         },
         "请选择单据分类。"},
        {"no report",
         [](PageState& s) {
             s.page = pgReport;
             s.baoBiao.clear();
         },
         "请选择报表相关功能。"},
        {"no scheme",
         [](PageState& s) {
             s.page = pgScheme;
             s.schemaQuery.clear();
         },
         "请选择综合查询方案。"},
        {"32 Chinese characters",
         [](PageState& s) {
             // Width counts two bytes for a Chinese character, so 32 of them fill 64 exactly. In
             // UTF-8 the same name takes 96 bytes, so the string's own size would be the wrong
             // measure.
             s.nameWidth = 64;
             s.menuName.clear();
             for (int i = 0; i < 32; ++i) s.menuName += "菜";
         },
         ""},
        {"33 Chinese characters",
         [](PageState& s) {
             // 33 characters count as 66 bytes, two over the limit.
             s.nameWidth = 64;
             s.menuName.clear();
             for (int i = 0; i < 33; ++i) s.menuName += "菜";
         },
         "菜单名称太长：最多64个字节（一个汉字算两个字节），请修改。"},
        {"64 letters",
         [](PageState& s) {
             // Letters count one byte each: 64 fit, and the 65 of the next row don't.
             s.nameWidth = 64;
             s.menuName = std::string(64, 'a');
         },
         ""},
        {"65 letters",
         [](PageState& s) {
             s.nameWidth = 64;
             s.menuName = std::string(65, 'a');
         },
         "菜单名称太长：最多64个字节（一个汉字算两个字节），请修改。"},
        {"name before page",
         [](PageState& s) {
             s.page = pgScheme;
             s.schemaQuery.clear();
             // Both the name and the scheme are missing. The name is reported, so the general
             // checks come before those of the page.
             s.menuName.clear();
         },
         "菜单名称不能为空。"},
    };
    for (const Case& c : cases) {
        PageState s = Valid(pgMain);
        c.change(s);
        // Refusals carry the routine's name in front, while a pass is the empty string without it.
        const std::string expected = *c.message ? std::string("CheckMainValue: ") + c.message : "";
        EXPECT_EQ(Refusal([&] { CheckMainValue(s, entries); }), expected) << c.what;
    }
}

// On page 0 Finish is enabled for an empty menu, and there a shared one may stand at the top
// level, which CheckMainValue refuses for Next. The same state is changed step by step, so the
// order of the lines matters.
TEST(WizardCheckTest, FinishAcceptsASharedEmptyMenuAtTheTop) {
    const ModuleEntries entries{{"凭证输入"}, {}};
    PageState s = Valid(pgMain);
    s.method = 2;
    EXPECT_EQ(Refusal([&] { CheckFinish(s, entries); }), "");
    s.parentWebBZ = "4";
    EXPECT_EQ(Refusal([&] { CheckFinish(s, entries); }), "");
    // The exception covers the top level only: under a B parent a shared menu is still refused.
    s.parentWebBZ = "3";
    EXPECT_EQ(Refusal([&] { CheckFinish(s, entries); }),
              "CheckMainValue: BC统一菜单只能加在BC统一类型菜单下。");
    s.page = pgAdvanced;  // on page 5 the check was Next's on page 0
    EXPECT_EQ(Refusal([&] { CheckFinish(s, entries); }), "");
    // Page 5 waives the shared-menu rule but not the name check. The state still has method 2
    // under a B parent, and the message is about the name.
    s.menuName = "凭证输入";
    EXPECT_EQ(Refusal([&] { CheckFinish(s, entries); }), "CheckMainValue: 菜单名称已经使用，请修改。");
    // A fresh state drops the shared method. For a plain C entry the parent rule does apply on
    // page 5, unlike the rule for shared menus.
    s = Valid(pgAdvanced);
    s.kind = kKindC;
    s.parentWebBZ = "3";
    EXPECT_EQ(Refusal([&] { CheckFinish(s, entries); }), "CheckMainValue: B版空菜单下不能添加C版菜单。");
}
