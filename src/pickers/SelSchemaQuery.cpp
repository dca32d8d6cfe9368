#include "pickers/SelSchemaQuery.h"

#include <QPushButton>
#include <QTableView>

#include "platform/ui/models.h"
#include "platform/ui/widgets.h"
#include "server/CommFunc.h"
#include "server/ServerPackage.h"

namespace korvane {

TFrmSelSchemaQuery::TFrmSelSchemaQuery(QWidget* parent)
    : PickerDialog(QStringLiteral("FrmSelSchemaQuery"), QStringLiteral("综合查询方案选择"), QSize(407, 477),
                   Sizing::Fixed, Placement::Desktop, parent) {
    KxTopImage1 = MakeBanner(QStringLiteral("              请选择一个综合查询方案"));
    KxSeparator1 = new ui::Separator(this);
    KxSeparator1->setObjectName(QStringLiteral("KxSeparator1"));
    dxdbgrdSchemaQuery = MakeGrid(QStringLiteral("dxdbgrdSchemaQuery"), QStringLiteral("综合查询方案"));
    dsSchemaQuery = new ui::DatasetTableModel(
        cdsSchemaQuery, {{"dxdbgrdSchemaQueryColumn1", "S_NAME", QStringLiteral("综合查询方案")}}, this);
    dxdbgrdSchemaQuery->setModel(dsSchemaQuery);
    ui::FollowCurrentRow(dxdbgrdSchemaQuery, dsSchemaQuery);
    BtnOk = MakeButton(QStringLiteral("BtnOk"), QStringLiteral("确定(&O)"), true);
    BtnCancel = MakeButton(QStringLiteral("BtnCancel"), QStringLiteral("取消(&C)"), false);
    LayOut(KxTopImage1, dxdbgrdSchemaQuery, KxSeparator1, BtnOk, BtnCancel);

    connect(BtnOk, &QPushButton::clicked, this, [this] { Handle([this] { BtnOkClick(); }); });
    connect(BtnCancel, &QPushButton::clicked, this, [this] { reject(); });
    OnDoubleClick(dxdbgrdSchemaQuery, [this] { dxdbgrdSchemaQueryDblClick(); });
}

TFrmSelSchemaQuery::~TFrmSelSchemaQuery() { delete dsSchemaQuery; }

void TFrmSelSchemaQuery::FormShow() { QuerySchemes(cdsSchemaQuery); }

void TFrmSelSchemaQuery::BtnOkClick() {
    if (cdsSchemaQuery.IsEmpty()) {
        StayOpen();
        throw TARVOCheckException("BtnOkClick", "请选择一个查询方案！");
    }
    SchemaID = cdsSchemaQuery.FieldByName("S_ID").AsString();
    SchemaName = cdsSchemaQuery.FieldByName("S_NAME").AsString();
    done(ui::mrOk);
}

void TFrmSelSchemaQuery::dxdbgrdSchemaQueryDblClick() { BtnOkClick(); }

void TFrmSelSchemaQuery::BtnCancelClick() { done(ui::mrCancel); }

}  // namespace korvane
