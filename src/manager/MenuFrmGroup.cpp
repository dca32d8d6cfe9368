// The menu manager's two group-page commands (their popup items are not shown): a group page
// beside or under the current entry, described in the group menu dialog. The new entry and its
// permission row stay pending until the next save.
#include <string>

#include "dialogs/FZMenuSetFrm.h"
#include "manager/MenuFrm.h"
#include "server/CommFunc.h"
#include "server/Global.h"
#include "server/ServerPackage.h"

namespace korvane {

void TFrmMenu::PMNewFZMenuClick() {
    const std::string routine = "PMNewFZMenuClick";
    CheckModuleTakesMenus(routine);
    // An inactive or empty tree gives an empty parent code, which stands for the top level.
    // Otherwise the new page gets the parent of the current entry and so becomes its sibling.
    const std::string parent = cdsMenuTree.Active() && !cdsMenuTree.IsEmpty()
                                   ? cdsMenuTree.FieldByName("parentid").AsString()
                                   : std::string();
    AddGroupMenu(NewChildCode(parent, routine));
}

void TFrmMenu::PMNewSubFZMenuClick() {
    const std::string routine = "PMNewSubFZMenuClick";
    CheckModuleTakesMenus(routine);
    // Has to pass before a code is worked out: a current entry whose pageurl holds more than
    // blanks cannot take children.
    CheckCurrentIsEmptyMenu(routine);
    const std::string code = cdsMenuTree.Active() && !cdsMenuTree.IsEmpty()
                                 ? cdsMenuTree.FieldByName("bm").AsString()
                                 : std::string();
    AddGroupMenu(NewChildCode(code, routine));
}

void TFrmMenu::AddGroupMenu(const std::string& code) {
    TFrmFzMenuSet dlg;
    dlg.cdsMenu = &cdsMenu;
    if (ui::RunModal(dlg) == ui::mrOk) {
        const bool shared = IsSharedTableLayout();
        const bool greyed = CurrentMKJC == "ZJ" || CurrentMKJC == "YW" || CurrentMKJC == "YS";
        // Checked before anything is appended, so that a refusal leaves no half-made row.
        if (greyed && !cdsMenu.FindField("displaytype"))
            throw TARVOCheckException(
                "AddGroupMenu", "模块【" + CurrentMKJC + "】的菜单表没有displaytype列，不能增加分组页面！");
        // One number joins the two rows: it goes into func of the menu entry and into QXDM of its
        // permission row. It is taken only once the displaytype check has passed.
        const std::int32_t n = GetAutoMenuFunc();
        cdsMenu.Append();
        cdsMenu.FieldByName("bm").SetAsString(code);
        cdsMenu.FieldByName("pageurl").SetAsString(dlg.PageUrl);
        cdsMenu.FieldByName("MenuName").SetAsString(dlg.MenuName);
        cdsMenu.FieldByName("WebBZ").SetAsInteger(3);
        cdsMenu.FieldByName("func").SetAsInteger(n);
        cdsMenu.FieldByName("OPENMODEL").SetAsInteger(0);
        cdsMenu.FieldByName("HIDE").SetAsInteger(0);
        // In the shared layout bm alone does not identify a menu row; DWDM, MKJC and bm do so
        // together. The permission row below names its module in MKDM in either layout, so it adds
        // only DWDM.
        if (shared) {
            cdsMenu.FieldByName("DWDM").SetAsString(HostContext().ConnectString);
            cdsMenu.FieldByName("MKJC").SetAsString(CurrentMKJC);
        }
        cdsMenu.FieldByName("TYFUNC").SetAsInteger(TYFunc);
        // Written just for ZJ, YW and YS, whose menu table was checked for this column above. For
        // other modules the field stays as Append left it.
        if (greyed) cdsMenu.FieldByName("displaytype").SetAsString("1");
        cdsMenu.Post();

        cdsQX.Append();
        cdsQX.FieldByName("MKDM").SetAsString(CurrentMKJC);
        cdsQX.FieldByName("QXDM").SetAsInteger(n);
        cdsQX.FieldByName("QXMS").SetAsString(dlg.MenuName);
        cdsQX.FieldByName("UNLIMIT").SetAsString("0");
        cdsQX.FieldByName("HIDE").SetAsString("0");
        cdsQX.FieldByName("WCSJDW").SetAsString("0");
        if (shared) cdsQX.FieldByName("DWDM").SetAsString(HostContext().ConnectString);
        cdsQX.Post();
    }
    // Also runs after a cancelled dialog, when nothing was appended.
    BuildMenuTree();
}

}  // namespace korvane
