#pragma once
// TFrmSelSubMKMenu: choose one menu entry of a module. In the shared-table layout the module's
// rows of XTMENU for the host's unit (on "MAIN"), otherwise the rows of the module's own menu
// table ModuleCode + "MAINMENU" (on the host's data source).
// Input: ModuleCode. Outputs after ui::mrOk: the chosen row's columns as named below.

#include <cstdint>
#include <string>

#include "pickers/PickerDialog.h"

class QTableView;

namespace korvane {

class TFrmSelSubMKMenu : public PickerDialog {
    Q_OBJECT

public:
    explicit TFrmSelSubMKMenu(QWidget* parent = nullptr);
    ~TFrmSelSubMKMenu() override;

    // --- input: MKJC of the module whose entries are listed
    std::string ModuleCode;
    // --- outputs
    std::string MenuName;     // MENUNAME
    std::string FuncParams;   // FUNCPARAMSANDVALUES
    std::int32_t TyFunc = 0;  // TYFUNC
    std::string WebBZ;        // WEBBZ
    std::string PageUrl;      // PAGEURL
    std::string MenuBM;       // BM
    std::string Func;         // FUNC
    std::string Hide;         // HIDE

    // --- components
    ui::Banner* KxTopImage1 = nullptr;
    ui::Separator* KxSeparator1 = nullptr;
    QTableView* dxdbgrdMKMenu = nullptr;
    dataset::Dataset cdsSubMenu;
    ui::DatasetTableModel* dsSubMenu = nullptr;
    QPushButton* BtnOk = nullptr;
    QPushButton* BtnCancel = nullptr;

    // --- handlers
    void FormShow() override;
    void BtnOkClick();             // refuses an empty list
    void dxdbgrdMKMenuDblClick();  // as BtnOkClick
    void BtnCancelClick();

protected:
    void CancelClick() override { BtnCancelClick(); }
};

}  // namespace korvane
