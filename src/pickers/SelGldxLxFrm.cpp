/*
 * Lists the management object types in a single-column grid and copies the current row of
 * cdsGldxLx into the three outputs when BtnOKClick accepts it, directly or through a double-click.
 */
#include "pickers/SelGldxLxFrm.h"

#include <QPushButton>
#include <QTableView>

#include "platform/ui/models.h"
#include "platform/ui/widgets.h"
#include "server/CommFunc.h"
#include "server/ServerPackage.h"

namespace korvane {

TFrmSelDxlx::TFrmSelDxlx(QWidget* parent)
    : PickerDialog(QStringLiteral("FrmSelDxlx"), QStringLiteral("管理对象类型选择(菜单用)"), QSize(436, 459),
                   Sizing::Fixed, Placement::Desktop, parent) {
    ListPickerSpec spec{QStringLiteral("请选择管理对象类型"),
                        QStringLiteral("dxdbgrdDxlx"),
                        {"dxdbgrdDxlxColumn1", "DXLXNAME", QStringLiteral("管理对象类型")}};
    spec.okName = QStringLiteral("BtnOK");
    spec.okIsDefault = false;  // no default button: Enter confirms nothing here
    ListPicker p = BuildListPicker(
        spec, cdsGldxLx, [this] { BtnOKClick(); }, [this] { dxdbgrdDxlxDblClick(); });
    KxTopImage1 = p.banner;
    KxSeparator1 = p.separator;
    dxdbgrdDxlx = p.grid;
    dsGldxLx = p.model;
    BtnOK = p.ok;
    BtnCancel = p.cancel;
}

// The model works on cdsGldxLx, a member destroyed before the base class runs its destructor, so
// the model must go first.
TFrmSelDxlx::~TFrmSelDxlx() { delete dsGldxLx; }

void TFrmSelDxlx::FormShow() { QueryObjectTypes(cdsGldxLx, ""); }

void TFrmSelDxlx::BtnOKClick() {
    // Stands before the first assignment so that refusing an empty list leaves the outputs
    // unchanged and the dialog open.
    RefuseEmptyList(cdsGldxLx, "BtnOkClick", "请选择一个管理对象类型！");
    DxlxName = cdsGldxLx.FieldByName("DxlxName").AsString();
    DxlxID = cdsGldxLx.FieldByName("DxlxID").AsInteger();
    Flbh = cdsGldxLx.FieldByName("flbh").AsString();
    done(ui::mrOk);
}

void TFrmSelDxlx::dxdbgrdDxlxDblClick() { BtnOKClick(); }

void TFrmSelDxlx::BtnCancelClick() { done(ui::mrCancel); }

}  // namespace korvane
