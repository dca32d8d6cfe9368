// The bill type pickers on the demo bill types: one type with the search box and the kind and
// extra conditions, several types ticked under a category of the tree.
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTreeWidgetItemIterator>

#include "picker_fixture.h"
#include "pickers/PickerRules.h"
#include "pickers/SelTypeFrm.h"
#include "pickers/TypeSelFrm.h"

namespace korvane::testing {
namespace {

using BillTypePickerTest = PickerTest;

// Kind 3 yields the same neutral 1=1 as an empty kind, so the other conditions can be appended
// with "and" in either case. A quote in the search text is doubled to stay inside the SQL literal:
// O'Neil becomes O''Neil.
TEST(BillTypeFilterTest, KindExtraConditionAndSearch) {
    struct Case {
        const char *kind, *extra, *search, *filter;
    } const cases[] = {
        {"", "", "", "1=1"},
        {"1", "", "", "BillType = 1"},
        {"2", "typeid <> '201'", "", "BillType = 2 and typeid <> '201'"},
        {"3", "", "报销", "1=1 and typename like '%报销%'"},
        {"2", "", "O'Neil", "BillType = 2 and typename like '%O''Neil%'"},
    };
    for (const Case& c : cases) EXPECT_EQ(BillTypeFilter(c.kind, c.extra, c.search), c.filter) << c.search;
}

// With neither a category nor a kind set, the grid lists ten types. The search then narrows them
// on each edit, without a button.
TEST_F(BillTypePickerTest, OneTypeOfEveryCategoryWithTheSearchBox) {
    TFrmSelType dlg;
    EXPECT_EQ(dlg.windowTitle(), "单据类型选择");
    EXPECT_EQ(dlg.size(), QSize(463, 454));
    EXPECT_TRUE(dlg.BtnOk->isDefault());
    EXPECT_EQ(dlg.edtSearch->accessibleName(), "过滤");
    const int result = Run(dlg, [&] {
        EXPECT_EQ(ColumnText(dlg.dxDBGrid1),
                  "业务招待费报销单,产品销售发票,其他收入登记单,劳务收入确认单,差旅费借款单,差旅费报销单,"
                  "资产报废申请单,资产调拨单,采购付款申请单,销售退货单");
        dlg.edtSearch->insert("报销");  // anywhere in the name
        EXPECT_EQ(ColumnText(dlg.dxDBGrid1), "业务招待费报销单,差旅费报销单");
        // The key is added to the text already there, so the search is now 报销x and no name
        // contains it. OK then has no current row to take and must refuse while the dialog stays
        // open.
        QTest::keyClicks(dlg.edtSearch, "x");
        EXPECT_EQ(ColumnText(dlg.dxDBGrid1), "");
        dlg.BtnOk->click();
        EXPECT_EQ(TakeMessages(), std::vector<std::string>{"请选择一种单据类型！"});
        EXPECT_TRUE(dlg.isVisible());
        // Calling the handler directly shows which routine raises the refusal, as
        // "routine|message"; the click above shows the same text as a message to the user.
        EXPECT_EQ(Refusal([&] { dlg.BtnOkClick(); }), "BtnOkClick|请选择一种单据类型！");
        // Clearing the search asks the server nothing: the rows come back while it is gone.
        server_->Stop();
        dlg.edtSearch->clear();
        EXPECT_EQ(dlg.dsBillType->rowCount(), 10);
        DoubleClickRow(dlg.dxDBGrid1, RowOf(dlg.dxDBGrid1, "资产调拨单"));
    });
    EXPECT_EQ(result, ui::mrOk);
    EXPECT_TRUE(TakeMessages().empty());
    EXPECT_EQ(dlg.TypeID + " " + dlg.TypeName, "301 资产调拨单");
}

// Both 报销 types are of kind 1, so kind 2 finds none of them, and the extra condition removes
// 差旅费报销单, which is type 201. Kind 7 adds no condition, like an empty kind, and gives the same two
// rows as kind 1 here.
TEST_F(BillTypePickerTest, SearchKeepsTheKindAndTheExtraCondition) {
    struct Case {
        const char *kind, *extra, *search, *rows;
    } const cases[] = {
        {"2", "", "申请", "资产报废申请单,采购付款申请单"},
        {"2", "", "报销", ""},
        {"1", "", "报销", "业务招待费报销单,差旅费报销单"},
        {"1", "typeid <> '201'", "报销", "业务招待费报销单"},
        {"7", "", "报销", "业务招待费报销单,差旅费报销单"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " " + c.extra + " " + c.search);
        TFrmSelType dlg;
        dlg.BillKind = c.kind;
        dlg.ExtraFilter = c.extra;
        Run(dlg, [&] {
            dlg.edtSearch->insert(QString::fromUtf8(c.search));
            EXPECT_EQ(ColumnText(dlg.dxDBGrid1), c.rows);
        });
    }
}

// The doubled quote in the insert stores the name as O'Neil报销单. The search text grows from step to
// step: ' and then 'N still match that name, while 'N' or '1'='1 is looked for as one piece of
// text and matches nothing instead of changing the condition.
TEST_F(BillTypePickerTest, AQuoteInTheSearchMatchesAQuote) {
    Sql("MAIN",
        "insert into XTYWDJTYPE (TYPEID,TYPENAME,FENLEI,BillType) values ('205','O''Neil报销单','020101',1)");
    TFrmSelType dlg;
    dlg.Fenlei = "020101";
    Run(dlg, [&] {
        EXPECT_EQ(ColumnText(dlg.dxDBGrid1), "O'Neil报销单,差旅费借款单,差旅费报销单");
        QTest::keyClicks(dlg.edtSearch, "'");
        EXPECT_EQ(ColumnText(dlg.dxDBGrid1), "O'Neil报销单");
        QTest::keyClicks(dlg.edtSearch, "N");
        EXPECT_EQ(ColumnText(dlg.dxDBGrid1), "O'Neil报销单");
        QTest::keyClicks(dlg.edtSearch, "' or '1'='1");
        EXPECT_EQ(ColumnText(dlg.dxDBGrid1), "");
    });
    EXPECT_TRUE(TakeMessages().empty());
}

// OK is clicked without touching the grid, so the result is the row that was current when the
// dialog opened. TypeName starts empty and is filled only on OK, which is why the cancelled dialog
// still holds 201 with no name.
TEST_F(BillTypePickerTest, OpensOnTheGivenTypeAndCancelKeepsIt) {
    TFrmSelType dlg;
    dlg.Fenlei = "020101";
    dlg.TypeID = "202";
    EXPECT_EQ(Run(dlg,
                  [&] {
                      EXPECT_EQ(ColumnText(dlg.dxDBGrid1), "差旅费借款单,差旅费报销单");
                      dlg.BtnOk->click();
                  }),
              ui::mrOk);
    EXPECT_EQ(dlg.TypeID + " " + dlg.TypeName, "202 差旅费借款单");

    TFrmSelType cancelled;
    cancelled.Fenlei = "020101";
    cancelled.TypeID = "201";
    EXPECT_EQ(Run(cancelled, [&] { QTest::keyClick(&cancelled, Qt::Key_Escape); }), ui::mrCancel);
    EXPECT_EQ(cancelled.TypeID + "|" + cancelled.TypeName, "201|");
}

// The tick column of the grid, as "name:0/1" per row.
std::string Ticks(const TFrmTypeSel& dlg) {
    // The tick is read from the check state role, not from the cell's text. A cell without a check
    // state would give 0, which counts as unticked.
    const QAbstractItemModel& m = *dlg.dxdbgrd1->model();
    std::string out;
    for (int r = 0; r < m.rowCount(); ++r)
        out +=
            (r ? "," : "") + m.index(r, TFrmTypeSel::colTypeName).data().toString().toStdString() + ":" +
            (m.index(r, TFrmTypeSel::colChoose).data(Qt::CheckStateRole).toInt() == Qt::Checked ? "1" : "0");
    return out;
}

// The row is looked up by name, so the tests do not depend on the order in which the types are
// listed, and the tick is set by a click on its column as a user would do it.
void Tick(TFrmTypeSel& dlg, const char* name) {
    ClickRow(dlg.dxdbgrd1, RowOf(dlg.dxdbgrd1, QString::fromUtf8(name), TFrmTypeSel::colTypeName),
             TFrmTypeSel::colChoose);
}

TEST_F(BillTypePickerTest, SeveralTypesOnlyFromTheLastCategory) {
    TFrmTypeSel dlg;
    EXPECT_EQ(dlg.windowTitle(), "单据类型选择(菜单用)");
    EXPECT_EQ(dlg.size(), QSize(507, 494));
    const int result = Run(dlg, [&] {
        EXPECT_EQ(dlg.dxdbgrd1->model()->rowCount(), 0);
        EXPECT_EQ(TreeText(dlg.TvResume).rfind("收入类单据 01\n  销售收入 0101\n", 0), 0u);
        // OK is pressed once with no category selected and once with a category but no tick. The
        // messages are taken together further down, so their order is checked as well.
        dlg.BtnOK->click();
        ClickNode(dlg.TvResume, "020101");
        EXPECT_EQ(dlg.Fenlei, "020101");
        EXPECT_EQ(Ticks(dlg), "差旅费报销单:0,差旅费借款单:0");
        dlg.BtnOK->click();
        EXPECT_EQ(TakeMessages(),
                  (std::vector<std::string>{"请先选择一个你所需要的分类", "请选择需要的单据类型"}));
        Tick(dlg, "差旅费报销单");
        Tick(dlg, "差旅费借款单");
        EXPECT_EQ(Ticks(dlg), "差旅费报销单:1,差旅费借款单:1");
        // Changing the category loads other rows and drops the ticks made before. The two types
        // ticked under 020101 are therefore missing from the result, which holds only 102.
        ClickNode(dlg.TvResume, "010101");
        EXPECT_EQ(Ticks(dlg), "产品销售发票:0,销售退货单:0");
        Tick(dlg, "销售退货单");
        dlg.BtnOK->click();
    });
    EXPECT_EQ(result, ui::mrOk);
    EXPECT_TRUE(TakeMessages().empty());
    EXPECT_EQ(dlg.TypeIDs, std::vector<std::string>{"102"});
    EXPECT_EQ(dlg.TypeNames, std::vector<std::string>{"销售退货单"});
}

// 201 is already held and 202 is new. The refusal removes the tick of 201 but leaves 202 ticked,
// and hands out nothing, not even the acceptable type. The second OK can then succeed without
// another click in the grid.
TEST_F(BillTypePickerTest, ATypeAlreadyHeldIsRefusedAndUnticked) {
    TFrmTypeSel dlg;
    dlg.ExistingTypeIDs = {"201"};
    dlg.BillKind = "";
    const int result = Run(dlg, [&] {
        ClickNode(dlg.TvResume, "020101");
        Tick(dlg, "差旅费报销单");
        Tick(dlg, "差旅费借款单");
        EXPECT_EQ(Refusal([&] { dlg.BtnOKClick(); }), "BtnOKClick|你已经选择该单据类型，请勿重复选择");
        EXPECT_EQ(Ticks(dlg), "差旅费报销单:0,差旅费借款单:1");
        EXPECT_TRUE(dlg.TypeIDs.empty());
        dlg.BtnOK->click();
    });
    EXPECT_EQ(result, ui::mrOk);
    EXPECT_EQ(dlg.TypeIDs, std::vector<std::string>{"202"});
    EXPECT_EQ(dlg.TypeNames, std::vector<std::string>{"差旅费借款单"});
}

TEST_F(BillTypePickerTest, ACategoryWithoutKeyEmptiesTheGrid) {
    Sql("MAIN", "insert into XTYWDJFENLEI values ('','0201','无编号分类',2,'020199',1,0)");
    TFrmTypeSel dlg;
    Run(dlg, [&] {
        // A category with a key comes first, so that there are two rows for the keyless one to
        // clear.
        ClickNode(dlg.TvResume, "020101");
        EXPECT_EQ(dlg.dxdbgrd1->model()->rowCount(), 2);
        // ClickNode finds a node by its key, which this one lacks, so it is searched by title.
        // Fenlei still names the last category with a key afterwards, although the grid is empty.
        for (QTreeWidgetItemIterator it(dlg.TvResume); *it; ++it)
            if ((*it)->text(0) == "无编号分类") dlg.TvResume->setCurrentItem(*it);
        EXPECT_EQ(TakeMessages(), std::vector<std::string>{"出错了，节点不存在KeyID"});
        EXPECT_EQ(dlg.dxdbgrd1->model()->rowCount(), 0);
        EXPECT_EQ(dlg.Fenlei, "020101");
    });
}

// Selecting 010101 needs the server, so it fails with a single message and leaves no rows from
// 020101 behind, ticked or not. OK then asks for a type, not for a category, because a node is
// selected. Only the number of messages is checked for the failure, not its wording.
TEST_F(BillTypePickerTest, ServerGoneMidDialogLeavesAnEmptyGridAndCancelWorks) {
    TFrmTypeSel dlg;
    const int result = Run(dlg, [&] {
        ClickNode(dlg.TvResume, "020101");
        Tick(dlg, "差旅费报销单");
        server_->Stop();
        ClickNode(dlg.TvResume, "010101");
        EXPECT_EQ(TakeMessages().size(), 1u);
        EXPECT_EQ(dlg.dxdbgrd1->model()->rowCount(), 0);
        dlg.BtnOK->click();
        EXPECT_EQ(TakeMessages(), std::vector<std::string>{"请选择需要的单据类型"});
        EXPECT_TRUE(dlg.isVisible());
        dlg.BtnCancel->click();
    });
    EXPECT_EQ(result, ui::mrCancel);
    EXPECT_TRUE(dlg.TypeIDs.empty());
    EXPECT_TRUE(dlg.TypeNames.empty());
}

}  // namespace
}  // namespace korvane::testing
