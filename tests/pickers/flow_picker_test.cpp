// The workflow picker on the demo assignments (host unit DW01): the unit's and "MAIN"'s
// assignments or one unit's, inactive and old workflows left out, and the unsafe inputs.
#include <QPushButton>
#include <QTableView>

#include "picker_fixture.h"
#include "pickers/SelFlowFrm.h"

namespace korvane::testing {
namespace {

using FlowPickerTest = PickerTest;

// The names listed for a type and unit, sorted: the grid keeps the server's order.
std::string Listed(TFrmSelFlow& dlg) {
    std::vector<std::string> names;
    for (int r = 0; r < dlg.dsBillFlow->rowCount(); ++r)
        names.push_back(dlg.dsBillFlow->index(r, 0).data().toString().toStdString());
    std::sort(names.begin(), names.end());
    std::string out;
    for (const auto& n : names) out += (out.empty() ? "" : ",") + n;
    return out;
}

TEST_F(FlowPickerTest, AssignmentsOfTheUnitAndOfMain) {
    // Type 201: 11 (DW01 and MAIN), 12 (DW01, ISOLD null), 13 (DW01, old), 14 (MAIN, inactive).
    struct Case {
        const char *type, *unit, *listed, *unitAfter;
    } const cases[] = {
        {"201", "", "差旅费报销审批流程,差旅费报销简易流程", "DW01"},
        {"201", "MAIN", "差旅费报销审批流程", "MAIN"},
        {"201", "DW02", "", "DW02"},
        {"204", "DW02", "采购付款审批流程", "DW02"},
        {"302", "", "资产处置审批流程", "DW01"},
        {"103", "", "", "DW01"},
        {"201", "D'W01", "", "D'W01"},  // a quote in the unit is only a character
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.unit);
        TFrmSelFlow dlg;
        dlg.TypeID = c.type;
        dlg.UnitCode = c.unit;
        Run(dlg, [&] { EXPECT_EQ(Listed(dlg), c.listed); });
        EXPECT_EQ(dlg.UnitCode, c.unitAfter);
        EXPECT_EQ(dlg.FlowId, "");
    }
    EXPECT_TRUE(TakeMessages().empty());
}

TEST_F(FlowPickerTest, OkTakesTheCurrentWorkflowAndRefusesAnEmptyList) {
    TFrmSelFlow dlg;
    EXPECT_EQ(dlg.windowTitle(), "流程选择");
    EXPECT_EQ(dlg.size(), QSize(448, 498));
    dlg.TypeID = "201";
    EXPECT_EQ(Run(dlg, [&] { DoubleClickRow(dlg.dxDBGrid1, RowOf(dlg.dxDBGrid1, "差旅费报销简易流程")); }),
              ui::mrOk);
    EXPECT_EQ(dlg.FlowId + " " + dlg.FlowName, "12 差旅费报销简易流程");

    TFrmSelFlow none;
    none.TypeID = "103";
    EXPECT_EQ(Run(none,
                  [&] {
                      none.BtnOk->click();
                      EXPECT_EQ(TakeMessages(), std::vector<std::string>{"请选择一个流程！"});
                      EXPECT_TRUE(none.isVisible());
                      EXPECT_EQ(Refusal([&] { none.BtnOkClick(); }), "BtnOkClick|请选择一个流程！");
                      none.BtnCancel->click();
                  }),
              ui::mrCancel);
    EXPECT_EQ(none.FlowId + none.FlowName, "");
}

TEST_F(FlowPickerTest, AFlowIdWithAQuoteIsListed) {
    Sql("MAIN", "insert into wf_workflow (flowid,flowname,flowstate,ISOLD) values ('X''1','引号流程',1,0)");
    Sql("MAIN", "insert into xtywdjflow values (201,'X''1','DW01')");
    TFrmSelFlow dlg;
    dlg.TypeID = "201";
    Run(dlg, [&] {
        EXPECT_EQ(Listed(dlg), "差旅费报销审批流程,差旅费报销简易流程,引号流程");
        DoubleClickRow(dlg.dxDBGrid1, RowOf(dlg.dxDBGrid1, "引号流程"));
    });
    EXPECT_EQ(dlg.FlowId, "X'1");
}

TEST_F(FlowPickerTest, ATypeIdThatIsNoIntegerIsRefusedBeforeAnyQuery) {
    // With the server gone a query would fail otherwise: the refusal shows nothing was asked.
    server_->Stop();
    for (const char* type : {"", "201 or 1=1", "20 1", "0x10", "201;", "99999999999"}) {
        SCOPED_TRACE(type);
        TFrmSelFlow dlg;
        dlg.TypeID = type;
        EXPECT_EQ(Refusal([&] { Run(dlg, [] { ADD_FAILURE() << "the dialog ran"; }); }),
                  std::string("FormShow|单据类型编号必须是整数，无法查询其流程：") + type);
        EXPECT_EQ(dlg.UnitCode, "");
    }
}

}  // namespace
}  // namespace korvane::testing
