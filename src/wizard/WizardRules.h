#pragma once
// The rules of the new-menu wizard as plain functions over plain data: which page follows
// which, the function-number ranges of the modules, the page addresses and desktop calls, the
// unified function numbers and call parameters of each choice, the plug-in list, and the page
// checks. TFrmNewMenuInfoSet gathers its controls' state into these structs and writes the
// results back; nothing here touches a widget or the server.
//
// Choices are item indexes of the wizard's combo boxes; -1 means no item is selected.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::wizard {

// Items of CbxWeb.
inline constexpr int kKindB = 0;
inline constexpr int kKindC = 1;
inline constexpr int kKindCustom = 2;

// Pages of pgcMenu.
enum Page : int {
    pgMain = 0,        // tsMenuMainInfo
    pgFlow = 1,        // tsMenuSubInfoOne: category, bill type, workflow
    pgSubModule = 2,   // tsMenuSubInfoTwo: another module's menu
    pgObjectType = 3,  // tsMenuSubInfoThree
    pgCustom = 4,      // tsMenuSubInfoFour
    pgAdvanced = 5,    // tsMenuSubInfoExp
    pgBillTypes = 6,   // tsMenuMoreFlow
    pgCategories = 7,  // tsMoreFenLei
    pgReport = 8,      // tsBaoBiaoInfo
    pgScheme = 9,      // tsSchemaQuery
};

// --- page table
// The page that Next leads to from page 0; pgMain when no kind (or, for the B functions, no
// function) is selected, so that Next stays.
int NextPageFromMain(int kind, int method, int func);
// The page that Back leads to from page 5; pgAdvanced when Next would have stayed on page 0.
// pgMain for the choices that go straight from page 0 to page 5.
int BackPageFromAdvanced(int kind, int method, int func);

// --- function numbers
struct FuncRange {
    std::int32_t low = 0;
    std::int32_t high = 0;  // both inclusive
};
// The range of the module (short code, compared exactly) for the kind: kKindC its C range,
// kKindB its B range; nullopt for a code without one and for any other kind.
std::optional<FuncRange> ModuleFuncRange(std::string_view moduleCode, int kind);
// The table searched for numbers in use: "XTMENU" in the shared-table layout (ControlVersion
// 4), else the module's own menu table (code + "MAINMENU").
std::string FuncTableName(std::string_view moduleCode, std::int32_t controlVersion);

// --- addresses
// The page address template of a B function ("" for an index without one).
std::string PageUrlTemplate(int func);
// The desktop call from a web page: "func_menuCall(M,F)" for the show style "tree" (exactly),
// "javascript:func_menuCall('M',F)" for any other style.
std::string MenuCallText(std::string_view showStyle, std::string_view module, std::string_view func);
// `text` without any space character.
std::string RemoveBlanks(std::string_view text);

struct UrlInputs {
    bool emptyMenu = false;  // CboNone checked
    int kind = -1;
    int method = -1;
    int func = -1;
    bool funcEnabled = true;  // CbxFunc enabled (false: a B entry calling a desktop function)
    std::string moduleCode;   // the own module, for a shared C entry
    std::string newFunc;      // the new entry's function number, for a shared C entry
    std::string fenlei, billTypeIDs, flowTypeID, flowId, schemaID;
    std::string subMkCode, subMenuFunc;
};
// GetUrl: the page address of the choice, every blank removed. `showStyle` reads the menu show
// style (called only for a desktop call); `processId` asks the workflow service for the process
// id of a workflow (called only for function 2), and an empty answer is refused with
// TARVOCheckException("GetUrl", "流程传回的FlowId为空，请检查！").
std::string GetUrl(const UrlInputs& in, const std::function<std::string()>& showStyle,
                   const std::function<std::string(const std::string&)>& processId);

// --- unified function numbers and call parameters
// GetMenuTyFunc: the unified function number of a C function (method 0 or 2); 0 otherwise.
// The report function (1) gives `baoBiaoTyFunc`.
std::int32_t MenuTyFunc(int kind, int method, int func, std::int32_t baoBiaoTyFunc);

struct ReportFunction {
    std::string params;
    std::int32_t tyFunc = 0;
};
// The report function of a CbxBaoBiao item; nullopt for no item.
std::optional<ReportFunction> ReportFunctionOf(int item);

// "ENUMIID=-1||FLIID=-1||FLBH=" + flbh trimmed + "||DXLXID=" + dxlxId.
std::string ManagementObjectParams(std::string_view flbh, std::int32_t dxlxId);

// --- the values by choice of the finish step
struct ChoiceInputs {
    bool emptyMenu = false;
    int kind = -1;
    int method = -1;
    int func = -1;
    std::int32_t baoBiaoTyFunc = 0;
    std::string baoBiaoParams;
    std::string flbh;
    std::int32_t dxlxId = 0;
    std::string subMenuFunc;
    std::int32_t subMenuTyFunc = 0;
    // custom kind
    std::string customUrl;     // EdtUrl
    int customWeb = -1;        // cbbWeb: 0 C, 1 B, 2 shared
    std::string customTyFunc;  // EdtTybh: empty gives 0, else it passed IsInteger at its page
    std::string customParams;  // EdtGNCS
};
struct ChoiceValues {
    std::string pageUrl;
    std::int32_t webBZ = 0;
    std::int32_t tyFunc = 0;
    std::string funcParams;
    bool transferSubMK = false;  // the choice registers the called module's plug-in
};
// The column values of the choice. `getUrl` computes the page address and is called only for
// the choices that have one (never for an empty menu, whose address stays empty).
ChoiceValues ValuesByChoice(const ChoiceInputs& in, const std::function<std::string()>& getUrl);

// --- plug-in list
struct PluginRegistration {
    bool changed = false;  // false: the list stays as it is
    std::string list;      // the new list when changed
    std::int32_t usePluginNo = 0;
};
// Registers the called module's plug-in (the first identifier of `calledList`) in the own
// module's list `ownList`. Entries are counted by their "=" signs: a bare own identifier A
// becomes "0=A;1=P" (number 1), an empty own list "0=;1=P" (number 1), a list of n entries
// gets ";n=P" (number n). An empty called identifier changes nothing.
PluginRegistration RegisterPlugin(std::string_view ownList, std::string_view calledList);
// The identifier a plug-in list stands for: the list itself when it has no "=", else the
// text after its first "=" up to the next ";" (or the end).
std::string FirstPluginId(std::string_view list);

// --- checks
// The bytes a text takes in a text column of the dataset: one for an ASCII character, two for
// any other (as the column counts GBK), so that a text within `width` is never cut.
std::size_t ColumnBytes(std::string_view utf8);
// Refuses, with `routine` and "<what>太长：最多<width>个字节（一个汉字算两个字节），请修改。",
// a text longer than a column of `width` bytes; a width of 0 or less takes any text.
void CheckFitsColumn(std::string_view text, int width, const std::string& what, const std::string& routine);

struct PageState {
    std::string menuName;  // EdtMenu
    int nameWidth = 0;     // bytes of the MENUNAME column; 0: unknown, no limit
    std::string parentWebBZ;
    int kind = -1;
    int method = -1;
    int page = pgMain;
    // texts of the boxes of the detail pages
    std::string flow, subMk, mkMenu, selGldx, tybh, gnh, lx, fenLei, baoBiao, schemaQuery;
};
// What the module already holds: every entry's MENUNAME and FUNC.
struct ModuleEntries {
    std::vector<std::string> names;
    std::vector<std::string> funcs;  // as texts; those that are not integers never match
};
// CheckMainValue: the rules of Next for the page being left; the first that fails throws
// TARVOCheckException("CheckMainValue", message).
void CheckMainValue(const PageState& s, const ModuleEntries& entries);
// The checks of the finish before anything is computed (name, kind under the parent, and on
// page 0 a shared menu under a parent that is neither shared nor the top level). Routine name
// "CheckMainValue".
void CheckFinish(const PageState& s, const ModuleEntries& entries);

}  // namespace korvane::wizard
