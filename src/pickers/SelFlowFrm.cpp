/*
 * Lists the workflows open to one document type and unit and returns the chosen one. The caller
 * sets TypeID, and UnitCode if wanted, before the run. FormShow works in two queries, first the
 * flow ids tied to the type, then the workflow rows for those ids, and BtnOkClick reads the
 * current row of the second result.
 */
#include "pickers/SelFlowFrm.h"

#include <QPushButton>
#include <QTableView>

#include "platform/ui/models.h"
#include "platform/ui/widgets.h"
#include "server/CommFunc.h"
#include "server/Global.h"
#include "server/ServerPackage.h"

namespace korvane {

TFrmSelFlow::TFrmSelFlow(QWidget* parent)
    : PickerDialog(QStringLiteral("FrmSelFlow"), QStringLiteral("流程选择"), QSize(448, 498),
                   Sizing::Sizeable, Placement::Desktop, parent) {
    ListPickerSpec spec{QStringLiteral("请选择一个流程"),
                        QStringLiteral("dxDBGrid1"),
                        {"dxDBGrid1Column1", "flowname", QStringLiteral("流程名称")}};
    spec.okCaption = QStringLiteral("确定");
    spec.cancelCaption = QStringLiteral("取消");
    spec.separator = false;
    ListPicker p = BuildListPicker(
        spec, cdsBillFlow, [this] { BtnOkClick(); }, [this] { dxDBGrid1DblClick(); });
    KxTopImage1 = p.banner;
    dxDBGrid1 = p.grid;
    dsBillFlow = p.model;
    BtnOk = p.ok;
    BtnCancel = p.cancel;
}

// The model must go while cdsBillFlow is still alive; left to the QObject parent, it would outlast
// the dataset.
TFrmSelFlow::~TFrmSelFlow() { delete dsBillFlow; }

void TFrmSelFlow::FormShow() {
    // The type id goes into the statement without quotes: only a plain integer may.
    if (!IsInteger(TypeID))
        throw TARVOCheckException("FormShow", "单据类型编号必须是整数，无法查询其流程：" + TypeID);
    std::string sql;
    // With no unit given, flows of the host's unit and those filed under 'MAIN' both count; a
    // given unit sees its own flows only.
    if (UnitCode.empty()) {
        UnitCode = HostContext().ConnectString;
        sql = FormatSql(
            "select flowid from xtywdjflow where typeid = %0:s and (DWDH = '%1:s' or DWDH = 'MAIN')",
            {TypeID, QuoteSqlValue(UnitCode)});
    } else {
        sql = FormatSql("select flowid from xtywdjflow where typeid = %0:s and DWDH = '%1:s'",
                        {TypeID, QuoteSqlValue(UnitCode)});
    }
    OpenSqlOn(cdsTmp, sql, "main");

    std::string ids;
    // Each id is added with a leading comma and the first comma is cut afterwards: ids 7 and 9
    // give ,'7','9' and then '7','9'.
    for (cdsTmp.First(); !cdsTmp.Eof(); cdsTmp.Next())
        ids += ",'" + QuoteSqlValue(cdsTmp.FieldByName("flowid").AsString()) + "'";
    if (!ids.empty()) ids.erase(0, 1);

    // An empty "in ()" is not valid SQL, so without ids a query that matches no row is opened
    // instead. The dataset is then open but empty, and OK meets the ordinary refusal. In the main
    // query a null ISOLD needs its own test, because null <> 1 is not true in SQL.
    if (!ids.empty())
        OpenSqlOn(
            cdsBillFlow,
            FormatSql("select * from wf_workflow where flowid in (%0:s) and flowstate = 1 and (ISOLD <> 1 Or "
                      "ISOLD Is Null)",
                      {ids}),
            "MAIN");
    else
        OpenSqlOn(cdsBillFlow, "select * from wf_workflow where ROWNUM<1", "MAIN");
    cdsBillFlow.First();
}

void TFrmSelFlow::BtnOkClick() {
    RefuseEmptyList(cdsBillFlow, "BtnOkClick", "请选择一个流程！");
    FlowId = cdsBillFlow.FieldByName("FlowId").AsString();
    FlowName = cdsBillFlow.FieldByName("FlowName").AsString();
    done(ui::mrOk);
}

void TFrmSelFlow::dxDBGrid1DblClick() { BtnOkClick(); }

}  // namespace korvane
