/*
 * Lists the menu entries of the module named by ModuleCode and hands back eight columns of the
 * chosen row. ModuleCode must be set before FormShow, which picks the table by layout and loads
 * cdsSubMenu from it. OK and a double-click both end in BtnOkClick, which reads the current row.
 */
#include "pickers/SelSubMenuFrm.h"

#include <QPushButton>
#include <QTableView>

#include "pickers/PickerRules.h"
#include "platform/ui/models.h"
#include "platform/ui/widgets.h"
#include "server/CommFunc.h"
#include "server/Global.h"
#include "server/ServerPackage.h"

namespace korvane {

TFrmSelSubMKMenu::TFrmSelSubMKMenu(QWidget* parent)
    : PickerDialog(QStringLiteral("FrmSelSubMKMenu"), QStringLiteral("子系统菜单"), QSize(408, 497),
                   Sizing::Fixed, Placement::Desktop, parent) {
    ListPicker p = BuildListPicker(
        {QStringLiteral("              请选择一个子系统菜单"),
         QStringLiteral("dxdbgrdMKMenu"),
         {"dxdbgrdMKMenuColumn1", "MENUNAME", QStringLiteral("子系统菜单")}},
        cdsSubMenu, [this] { BtnOkClick(); }, [this] { dxdbgrdMKMenuDblClick(); });
    KxTopImage1 = p.banner;
    KxSeparator1 = p.separator;
    dxdbgrdMKMenu = p.grid;
    dsSubMenu = p.model;
    BtnOk = p.ok;
    BtnCancel = p.cancel;
}

// The model must not outlive cdsSubMenu, which is destroyed right after this body.
TFrmSelSubMKMenu::~TFrmSelSubMKMenu() { delete dsSubMenu; }

void TFrmSelSubMKMenu::FormShow() {
    if (IsSharedTableLayout()) {
        // The table name is fixed in this layout, so ModuleCode does not enter it and the name
        // check below is not reached.
        QueryModuleMenus(cdsSubMenu, "XTMENU", ModuleCode);
        return;
    }
    // The module code becomes part of a table name, unquoted.
    if (!IsSqlIdentifier(ModuleCode + "MAINMENU"))
        throw TARVOCheckException("FormShow", "模块简称只能由字母、数字和下划线组成：" + ModuleCode);
    // With ModuleCode "AB" the table read is ABMAINMENU.
    QueryModuleMenus(cdsSubMenu, ModuleCode + "MAINMENU", ModuleCode);
}

void TFrmSelSubMKMenu::BtnOkClick() {
    RefuseEmptyList(cdsSubMenu, "BtnOkClick", "请选择一个子系统模块菜单！");
    MenuName = cdsSubMenu.FieldByName("MENUNAME").AsString();
    FuncParams = cdsSubMenu.FieldByName("FUNCPARAMSANDVALUES").AsString();
    TyFunc = cdsSubMenu.FieldByName("TYFUNC").AsInteger();
    WebBZ = cdsSubMenu.FieldByName("WEBBZ").AsString();
    PageUrl = cdsSubMenu.FieldByName("PAGEURL").AsString();
    MenuBM = cdsSubMenu.FieldByName("BM").AsString();
    Func = cdsSubMenu.FieldByName("FUNC").AsString();
    Hide = cdsSubMenu.FieldByName("HIDE").AsString();
    done(ui::mrOk);
}

void TFrmSelSubMKMenu::dxdbgrdMKMenuDblClick() { BtnOkClick(); }

void TFrmSelSubMKMenu::BtnCancelClick() { done(ui::mrCancel); }

}  // namespace korvane
