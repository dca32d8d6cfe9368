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
    : PickerDialog(QStringLiteral("FrmSelSubMK"), QStringLiteral("子系统模块选择"), QSize(471, 532), Sizing::Fixed,
                   Placement::Desktop, parent) {
    KxTopImage1 = MakeBanner(QStringLiteral("请选择一个子系统模块"));
    KxSeparator1 = new ui::Separator(this);
    KxSeparator1->setObjectName(QStringLiteral("KxSeparator1"));
    dxdbgrd = MakeGrid(QStringLiteral("dxdbgrd"), QStringLiteral("子系统模块名称"));
    dsMKData = new ui::DatasetTableModel(cdsMKData, {{"dxdbgrdColumn1", "MKMC", QStringLiteral("子系统模块名称")}}, this);
    dxdbgrd->setModel(dsMKData);
    ui::FollowCurrentRow(dxdbgrd, dsMKData);
    dxdbgrd->horizontalHeader()->setSortIndicator(0, Qt::AscendingOrder);
    dxdbgrd->horizontalHeader()->setSortIndicatorShown(true);
    BtnOk = MakeButton(QStringLiteral("BtnOk"), QStringLiteral("确定(&O)"), true);
    BtnCancel = MakeButton(QStringLiteral("BtnCancel"), QStringLiteral("取消(&C)"), false);
    LayOut(KxTopImage1, dxdbgrd, KxSeparator1, BtnOk, BtnCancel);

    connect(BtnOk, &QPushButton::clicked, this, [this] { Handle([this] { BtnOkClick(); }); });
    connect(BtnCancel, &QPushButton::clicked, this, [this] { reject(); });
    OnDoubleClick(dxdbgrd, [this] { dxdbgrdDblClick(); });
}

TFrmSelSubMK::~TFrmSelSubMK() { delete dsMKData; }

void TFrmSelSubMK::FormShow() {
    OpenSqlOnMain(cdsMKData, "Select MKCLSID,MKJC,MKMC,PLUGCLSID From xtmk");
    cdsMKData.SetIndexFieldNames("MKMC");
    cdsMKData.First();
}

void TFrmSelSubMK::BtnOkClick() {
    if (cdsMKData.IsEmpty()) {
        StayOpen();
        throw TARVOCheckException("BtnOkClick", "请选择一个子系统模块！");
    }
    PlugClsID = cdsMKData.FieldByName("PLUGCLSID").AsString();
    ModuleCode = cdsMKData.FieldByName("MKJC").AsString();
    ModuleName = cdsMKData.FieldByName("MKMC").AsString();
    done(ui::mrOk);
}

void TFrmSelSubMK::dxdbgrdDblClick() { BtnOkClick(); }

}  // namespace korvane
