// The menu manager's commands that add an ordinary page through the new-menu wizard.
#include <cstdint>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "manager/MenuCodes.h"
#include "manager/MenuFrm.h"
#include "server/CommFunc.h"
#include "server/Global.h"
#include "server/ServerPackage.h"
#include "server/ServerUtil.h"
#include "wizard/FNewMenuInfoSet.h"
#include "wizard/WizardRules.h"

namespace korvane {
namespace {

std::string Trim(const std::string& s) {
    const auto first = s.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

// The function number the wizard left as text; refused before anything is appended.
std::int32_t FuncNumber(const std::string& text) {
    if (!IsInteger(text) && text != "-999")
        throw std::runtime_error("功能号【" + text + "】不是有效的整数，菜单未增加。");
    return static_cast<std::int32_t>(std::stol(text));
}

std::vector<dataset::Value> RowValues(dataset::Dataset& ds) {
    std::vector<dataset::Value> values;
    for (int f = 0; f < ds.FieldCount(); ++f) values.push_back(ds.Fields(f).GetValue());
    return values;
}

void AppendRow(dataset::Dataset& ds, const std::vector<dataset::Value>& values) {
    ds.Append();
    for (int f = 0; f < ds.FieldCount(); ++f) ds.Fields(f).SetValue(values[static_cast<std::size_t>(f)]);
    ds.Post();
}

// Takes a row that reached the server back off it (a delete sent at once), then appends it
// again as a pending insert, so that the next save sends it with its partner row.
void Retract(dataset::Dataset& ds, const std::vector<dataset::Value>& values, const std::string& table,
             const std::string& keys, const std::string& source) {
    for (int r = 0; r < ds.RecordCount(); ++r) {
        bool same = true;
        for (int f = 0; f < ds.FieldCount() && same; ++f)
            same = ds.ValueAt(r, f) == values[static_cast<std::size_t>(f)];
        if (!same) continue;
        ds.MoveTo(r);
        ds.Delete();
        UpdateTableOn(ds, table, keys, source);
        AppendRow(ds, values);
        return;
    }
}

}  // namespace

void TFrmMenu::CheckModuleTakesMenus(const std::string& routine) const {
    if (!cdsMenu.Active()) throw TARVOCheckException(routine, "这个模块不能增加菜单，请选择另一个模块！");
}

void TFrmMenu::CheckCurrentIsEmptyMenu(const std::string& routine) {
    const std::string url = cdsMenuTree.Active() && !cdsMenuTree.IsEmpty()
                                ? cdsMenuTree.FieldByName("pageurl").AsString()
                                : std::string();
    if (!Trim(url).empty()) throw TARVOCheckException(routine, "只能在空菜单下增加下级菜单，请检查。");
}

void TFrmMenu::PMNewMenuClick() {
    const std::string routine = "PMNewMenuClick";
    CheckModuleTakesMenus(routine);
    const std::string parent =
        cdsMenuTree.IsEmpty() ? std::string() : cdsMenuTree.FieldByName("parentid").AsString();
    const std::string code = NewChildCode(parent, routine);
    ParentWebBZ.clear();
    if (!parent.empty() && cdsMenuTree.Locate("bm", parent))
        ParentWebBZ = cdsMenuTree.FieldByName("WebBZ").AsString();
    AddMenuByWizard(code);
}

void TFrmMenu::PMNewSubMenuClick() {
    const std::string routine = "PMNewSubMenuClick";
    CheckModuleTakesMenus(routine);
    CheckCurrentIsEmptyMenu(routine);
    const bool empty = cdsMenuTree.IsEmpty();
    const std::string code =
        NewChildCode(empty ? std::string() : cdsMenuTree.FieldByName("bm").AsString(), routine);
    ParentWebBZ = empty ? std::string() : cdsMenuTree.FieldByName("WebBZ").AsString();
    AddMenuByWizard(code);
}

void TFrmMenu::AddMenuByWizard(const std::string& code) {
    // A plug-in registration still pending from a failed add goes first: the wizard numbers a
    // new one from the list on the server.
    if (ModuleChanges && ModuleChanges->Active() && ModuleChanges->ChangeCount() > 0) SaveChanges();
    {
        TFrmNewMenuInfoSet wizard;
        wizard.ModuleCode = CurrentMKJC;
        wizard.cdsMenu = &cdsMenu;
        wizard.ParentWebBZ = ParentWebBZ;
        wizard.HasDYID = !DYID.empty();
        if (ui::RunModal(wizard) == ui::mrOk) {
            if (wizard.SubMkData && wizard.SubMkData->ChangeCount() > 0) {
                ModuleChanges = std::make_unique<dataset::Dataset>();
                setCDSData(*ModuleChanges, getCDSData(*wizard.SubMkData));
            }
            const std::int32_t n = FuncNumber(wizard.Func);
            // The wizard checked the name against the menu column; the permission row's may be narrower.
            if (const dataset::Field* qxms = cdsQX.FindField("QXMS");
                qxms && dataset::IsTextType(qxms->DataType()) && !dataset::IsLargeObject(qxms->DataType()))
                wizard::CheckFitsColumn(wizard.MenuName, qxms->Size(), "菜单名称", "AddMenuByWizard");
            const bool shared = IsSharedTableLayout();

            cdsMenu.Append();
            cdsMenu.FieldByName("bm").SetAsString(Trim(code));
            if (!wizard.PageUrl.empty()) cdsMenu.FieldByName("pageurl").SetAsString(wizard.PageUrl);
            cdsMenu.FieldByName("MenuName").SetAsString(wizard.MenuName);
            cdsMenu.FieldByName("WebBZ").SetAsInteger(wizard.WebBZ);
            cdsMenu.FieldByName("func").SetAsInteger(n);
            cdsMenu.FieldByName("OPENMODEL").SetAsInteger(0);
            cdsMenu.FieldByName("HIDE").SetAsInteger(wizard.Hide);
            if (wizard.TyFunc != 0) cdsMenu.FieldByName("TYFUNC").SetAsInteger(wizard.TyFunc);
            if (wizard.UsePluginNo != 0) cdsMenu.FieldByName("USEPLUGINNO").SetAsInteger(wizard.UsePluginNo);
            if (dataset::Field* f = cdsMenu.FindField("displaytype"))
                f->SetAsString(std::to_string(wizard.DisplayType));
            if (!wizard.FuncParams.empty())
                cdsMenu.FieldByName("FUNCPARAMSANDVALUES").SetAsString(wizard.FuncParams);
            else if (!DYID.empty())
                cdsMenu.FieldByName("FUNCPARAMSANDVALUES").SetAsString("DYID=" + DYID);
            if (shared) {
                cdsMenu.FieldByName("DWDM").SetAsString(Trim(HostContext().ConnectString));
                cdsMenu.FieldByName("MKJC").SetAsString(Trim(CurrentMKJC));
            }
            cdsMenu.Post();
            const auto menuRow = RowValues(cdsMenu);

            cdsQX.Append();
            cdsQX.FieldByName("MKDM").SetAsString(Trim(CurrentMKJC));
            cdsQX.FieldByName("QXDM").SetAsInteger(n);
            cdsQX.FieldByName("QXMS").SetAsString(wizard.MenuName);
            cdsQX.FieldByName("UNLIMIT").SetAsString(std::to_string(wizard.Unlimit));
            cdsQX.FieldByName("HIDE").SetAsString("0");
            cdsQX.FieldByName("WCSJDW").SetAsString("0");
            if (shared) cdsQX.FieldByName("DWDM").SetAsString(Trim(HostContext().ConnectString));
            cdsQX.Post();
            SaveAddedEntry(Trim(code), n, menuRow, RowValues(cdsQX));
        }
    }
    BuildMenuTree();
    ModuleChanges.reset();
}

// SaveChanges sends cdsMenu, cdsQX and ModuleChanges one after the other, each in its own
// transaction. When a later one fails after the entry went through, the entry (and its
// permission row) would stand on the server half added: they are taken back off it and stay
// pending with the rest, so the next save sends the whole entry again.
void TFrmMenu::SaveAddedEntry(const std::string& code, std::int32_t func,
                              const std::vector<dataset::Value>& menuRow,
                              const std::vector<dataset::Value>& qxRow) {
    try {
        SaveChanges();
    } catch (const std::exception& e) {
        const bool menuSent = cdsMenu.ChangeCount() == 0;
        const bool qxSent = cdsQX.ChangeCount() == 0;
        std::string note = "新增的菜单【" + code + "】（功能号" + std::to_string(func) +
                           "）尚未保存到服务器，它仍待保存，下次保存时将再次发送。";
        if (menuSent) {
            const bool shared = IsSharedTableLayout();
            const std::string source = shared ? std::string("MAIN") : HostContext().ConnectString;
            try {
                if (qxSent) Retract(cdsQX, qxRow, "XTQX", "", source);
                if (shared)
                    Retract(cdsMenu, menuRow, "XTMENU", "DWDM,MKJC,BM", "MAIN");
                else
                    Retract(cdsMenu, menuRow, MenuTableName, "BM", source);
            } catch (const std::exception& undo) {
                note = "新增的菜单【" + code + "】（功能号" + std::to_string(func) +
                       "）只保存了一部分，撤回也失败了，请检查服务器上的菜单及其权限：\r\n" + undo.what();
            }
        }
        throw EServerError(std::string(e.what()) + "\r\n\r\n" + note);
    }
}

}  // namespace korvane
