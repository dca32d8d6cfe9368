/*
 * Offers the subsystem modules in a one-column grid and hands back three fields of the chosen row.
 * The grid and cdsMKData share a current row, so OK reads the dataset and never asks the grid what
 * is selected.
 */
#include "pickers/FrmSelMK.h"

#include <QHeaderView>
#include <QPushButton>
#include <QTableView>

#include "platform/ui/models.h"
#include "platform/ui/widgets.h"
#include "server/CommFunc.h"
#include "server/ServerPackage.h"

namespace korvane {

TFrmSelSubMK::TFrmSelSubMK(QWidget* parent)
    : PickerDialog(QStringLiteral("FrmSelSubMK"), QStringLiteral("子系统模块选择"), QSize(471, 532),
                   Sizing::Fixed, Placement::Desktop, parent) {
    ListPicker p = BuildListPicker(
        {QStringLiteral("请选择一个子系统模块"),
         QStringLiteral("dxdbgrd"),
         {"dxdbgrdColumn1", "MKMC", QStringLiteral("子系统模块名称")}},
        cdsMKData, [this] { BtnOkClick(); }, [this] { dxdbgrdDblClick(); });
    KxTopImage1 = p.banner;
    KxSeparator1 = p.separator;
    dxdbgrd = p.grid;
    dsMKData = p.model;
    BtnOk = p.ok;
    BtnCancel = p.cancel;
    // Only draws the arrow on the column; the order itself comes from the index set in FormShow,
    // so the two must agree.
    dxdbgrd->horizontalHeader()->setSortIndicator(0, Qt::AscendingOrder);
    dxdbgrd->horizontalHeader()->setSortIndicatorShown(true);
}

// The model refers to cdsMKData, a member that is destroyed before QObject deletes the dialog's
// children. Deleting the model here, while the dataset still lives, also takes it off the child
// list, so it is not deleted twice.
TFrmSelSubMK::~TFrmSelSubMK() { delete dsMKData; }

void TFrmSelSubMK::FormShow() {
    OpenSqlOnMain(cdsMKData, "Select MKCLSID,MKJC,MKMC,PLUGCLSID From xtmk");
    cdsMKData.SetIndexFieldNames("MKMC");
    // Makes the first module by name the current row, which OK takes if the user picks no other.
    cdsMKData.First();
}

void TFrmSelSubMK::BtnOkClick() {
    RefuseEmptyList(cdsMKData, "BtnOkClick", "请选择一个子系统模块！");
    PlugClsID = cdsMKData.FieldByName("PLUGCLSID").AsString();
    ModuleCode = cdsMKData.FieldByName("MKJC").AsString();
    ModuleName = cdsMKData.FieldByName("MKMC").AsString();
    done(ui::mrOk);
}

void TFrmSelSubMK::dxdbgrdDblClick() { BtnOkClick(); }

}  // namespace korvane
