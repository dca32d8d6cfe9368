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
    KxTopImage1 = MakeBanner(QStringLiteral("请选择管理对象类型"));
    KxSeparator1 = new ui::Separator(this);
    KxSeparator1->setObjectName(QStringLiteral("KxSeparator1"));
    dxdbgrdDxlx = MakeGrid(QStringLiteral("dxdbgrdDxlx"), QStringLiteral("管理对象类型"));
    dsGldxLx = new ui::DatasetTableModel(cdsGldxLx, {{"dxdbgrdDxlxColumn1", "DXLXNAME", QStringLiteral("管理对象类型")}},
                                         this);
    dxdbgrdDxlx->setModel(dsGldxLx);
    ui::FollowCurrentRow(dxdbgrdDxlx, dsGldxLx);
    // No default button: Enter confirms nothing here.
    BtnOK = MakeButton(QStringLiteral("BtnOK"), QStringLiteral("确定(&O)"), false);
    BtnCancel = MakeButton(QStringLiteral("BtnCancel"), QStringLiteral("取消(&C)"), false);
    LayOut(KxTopImage1, dxdbgrdDxlx, KxSeparator1, BtnOK, BtnCancel);

    connect(BtnOK, &QPushButton::clicked, this, [this] { Handle([this] { BtnOKClick(); }); });
    connect(BtnCancel, &QPushButton::clicked, this, [this] { reject(); });
    OnDoubleClick(dxdbgrdDxlx, [this] { dxdbgrdDxlxDblClick(); });
}

TFrmSelDxlx::~TFrmSelDxlx() { delete dsGldxLx; }

void TFrmSelDxlx::FormShow() { QueryObjectTypes(cdsGldxLx, ""); }

void TFrmSelDxlx::BtnOKClick() {
    if (cdsGldxLx.IsEmpty()) {
        StayOpen();
        throw TARVOCheckException("BtnOkClick", "请选择一个管理对象类型！");
    }
    DxlxName = cdsGldxLx.FieldByName("DxlxName").AsString();
    DxlxID = cdsGldxLx.FieldByName("DxlxID").AsInteger();
    Flbh = cdsGldxLx.FieldByName("flbh").AsString();
    done(ui::mrOk);
}

void TFrmSelDxlx::dxdbgrdDxlxDblClick() { BtnOKClick(); }

void TFrmSelDxlx::BtnCancelClick() { done(ui::mrCancel); }

}  // namespace korvane
