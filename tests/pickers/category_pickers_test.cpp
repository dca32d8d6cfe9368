// The category tree pickers on the demo categories: the tree as built (filtered rows, a missing
// parent, pictures), the lowest-level rule, one choice and several, their refusals and Cancel.
#include <QListWidget>
#include <QPushButton>
#include <QTreeWidgetItemIterator>

#include "picker_fixture.h"
#include "pickers/FenLeiSel.h"
#include "pickers/SelFenleiFrm.h"

namespace korvane::testing {
namespace {

// 0301 is disabled, so its child 030101 stands at the top level; the children of 0302 are all
// disabled, so it counts as lowest level; 020102 has gdbz 2 and no picture.
const char* const kDemoTree =
    "收入类单据 01 *\n"
    "  销售收入 0101 *\n"
    "    产品销售发票 010101 #\n"
    "    劳务收入单 010102 #\n"
    "  其他收入 0102 #\n"
    "支出类单据 02 *\n"
    "  费用报销 0201 *\n"
    "    差旅费报销 020101 #\n"
    "    业务招待费 020102\n"
    "  采购付款 0202 #\n"
    "资产类单据 03 *\n"
    "  资产处置 0302 *\n"
    "资产调拨单 030101 #\n";

using CategoryPickerTest = PickerTest;

TEST_F(CategoryPickerTest, SingleChoiceShowsTheTreeAndTakesOnlyALowestLevelCategory) {
    TFrmFenleiSel dlg;
    EXPECT_EQ(dlg.windowTitle(), "单据分类选择");
    EXPECT_EQ(dlg.size(), QSize(450, 500));
    EXPECT_TRUE(dlg.BtnOK->isDefault());
    const int result = Run(dlg, [&] {
        // Passing the image list makes TreeText add the picture marks * and #; a call without it
        // lists only titles and keys.
        EXPECT_EQ(TreeText(dlg.TvResume, &dlg.ImageList1), kDemoTree);
        dlg.BtnOK->click();  // nothing selected
        ClickNode(dlg.TvResume, "0201");
        dlg.BtnOK->click();  // has children
        // A double click goes through the same check as OK, so 02 is refused like 0201 and the
        // same message appears twice in the list below.
        DoubleClickNode(dlg.TvResume, "02");
        EXPECT_EQ(TakeMessages(),
                  (std::vector<std::string>{"请选择你所需要的分类", "您所选择的分类不是最低层分类",
                                            "您所选择的分类不是最低层分类"}));
        EXPECT_TRUE(dlg.isVisible());
        EXPECT_EQ(dlg.FenleiID, "");
        // Its children are all disabled: lowest level.
        DoubleClickNode(dlg.TvResume, "0302");
    });
    EXPECT_EQ(result, ui::mrOk);
    EXPECT_EQ(dlg.FenleiID + " " + dlg.FenleiName, "0302 资产处置");
    EXPECT_TRUE(TakeMessages().empty());
    // The refusals name their routine.
    dlg.TvResume->setCurrentItem(FindNodeByKeyID(dlg.TvResume, "01"));
    EXPECT_EQ(Refusal([&] { dlg.BtnOKClick(); }), "BtnOKClick|您所选择的分类不是最低层分类");
}

// An empty table is not an error: the dialog opens with an empty tree, OK refuses as it does with
// no selection, and Cancel leaves the key and the name empty.
TEST_F(CategoryPickerTest, SingleChoiceCancelAndEmptyTable) {
    Sql("MAIN", "delete from XTYWDJFENLEI");
    TFrmFenleiSel dlg;
    const int result = Run(dlg, [&] {
        EXPECT_EQ(dlg.TvResume->topLevelItemCount(), 0);
        dlg.BtnOK->click();
        EXPECT_EQ(TakeMessages(), std::vector<std::string>{"请选择你所需要的分类"});
        dlg.BtnCancel->click();
    });
    EXPECT_EQ(result, ui::mrCancel);
    EXPECT_EQ(dlg.FenleiID + dlg.FenleiName, "");
}

// The new row has key 010103 but code 020199, so it sorts after the children of 0201 although its
// parent is 0101. Building the tree must find 0101 again after having moved on to 0201; the count
// of 3 is 010101, 010102 and this row.
TEST_F(CategoryPickerTest, ARowWhoseParentChangesBackFindsItsParentAgain) {
    // Ordered by code, the rows of level 2 have the parents 0101, 0101, 0201, 0201, 0101.
    Sql("MAIN", "insert into XTYWDJFENLEI values ('010103','0101','劳务外包单',2,'020199',1,0)");
    TFrmFenleiSel dlg;
    Run(dlg, [&] {
        QTreeWidgetItem* node = FindNodeByKeyID(dlg.TvResume, "010103");
        // A failed ASSERT leaves only the lambda, which is enough to keep the lines below from
        // using a null node or a null parent.
        ASSERT_TRUE(node);
        ASSERT_TRUE(node->parent());
        EXPECT_EQ(GetKeyID(node->parent()), "0101");
        EXPECT_EQ(node->parent()->childCount(), 3);
    });
}

// The refusal carries the name GetKeyID instead of BtnOKClick, since it comes from reading the
// node's key. The node is searched by title because it has no key to find it by. Both pickers must
// show the message and give out no category.
TEST_F(CategoryPickerTest, ACategoryWithoutKeyIsRefusedByTheKeyLookUp) {
    Sql("MAIN", "insert into XTYWDJFENLEI values ('','0201','无编号分类',2,'020199',1,0)");
    TFrmFenleiSel one;
    Run(one, [&] {
        QTreeWidgetItem* node = nullptr;
        for (QTreeWidgetItemIterator it(one.TvResume); *it; ++it)
            if ((*it)->text(0) == "无编号分类") node = *it;
        ASSERT_TRUE(node);
        one.TvResume->setCurrentItem(node);
        EXPECT_EQ(Refusal([&] { one.BtnOKClick(); }), "GetKeyID|出错了，节点不存在KeyID");
        one.BtnOK->click();
        EXPECT_EQ(TakeMessages(), std::vector<std::string>{"出错了，节点不存在KeyID"});
    });
    EXPECT_EQ(one.FenleiID + one.FenleiName, "");

    TFrmFenLei several;
    Run(several, [&] {
        for (QTreeWidgetItemIterator it(several.TvResume); *it; ++it)
            if ((*it)->text(0) == "无编号分类") several.TvResume->setCurrentItem(*it);
        several.btnAddFenLei->click();
        EXPECT_EQ(TakeMessages(), std::vector<std::string>{"出错了，节点不存在KeyID"});
        EXPECT_EQ(several.lstFenLei->count(), 0);
    });
    EXPECT_TRUE(several.FenleiIDs.empty() && several.FenleiNames.empty());
}

// The tree is loaded while the dialog opens, so the failure leaves Run as an exception before the
// lambda gets its turn.
TEST_F(CategoryPickerTest, OpeningFailsWhenTheServerIsGone) {
    server_->Stop();
    TFrmFenleiSel dlg;
    EXPECT_THROW(Run(dlg, [] { ADD_FAILURE() << "the dialog ran"; }), std::exception);
    EXPECT_EQ(dlg.FenleiID, "");
}

TEST_F(CategoryPickerTest, SeveralChoicesAddRemoveAndRefuse) {
    // A second category titled like 差旅费报销, under another key.
    Sql("MAIN", "insert into XTYWDJFENLEI values ('020104','0201','差旅费报销',2,'020104',1,0)");
    TFrmFenLei dlg;
    EXPECT_EQ(dlg.windowTitle(), "单据分类选择(一或多)");
    EXPECT_EQ(dlg.size(), QSize(527, 467));
    EXPECT_FALSE(dlg.BtnOK->isDefault());
    // The two lists are parallel: entry i of one belongs to entry i of the other. What they hold
    // before the dialog runs is shown as already chosen.
    dlg.FenleiIDs = {"0102", "0202"};
    dlg.FenleiNames = {"其他收入", "采购付款"};
    // Each list entry is printed beside the key and name at the same index, so a removal that
    // missed one of the three would show as a mismatch. The loop follows the visible list, and the
    // sizes at the end reveal surplus entries in the two vectors.
    const auto listed = [&] {
        std::string out;
        for (int i = 0; i < dlg.lstFenLei->count(); ++i)
            out += (i ? "," : "") + dlg.lstFenLei->item(i)->text().toStdString() + "=" + dlg.FenleiIDs[i] +
                   "/" + dlg.FenleiNames[i];
        return out + " (" + std::to_string(dlg.FenleiIDs.size()) + "," +
               std::to_string(dlg.FenleiNames.size()) + ")";
    };
    const int result = Run(dlg, [&] {
        EXPECT_EQ(TreeText(dlg.TvResume).rfind("收入类单据 01\n  销售收入 0101\n", 0), 0u);  // no pictures
        EXPECT_EQ(listed(), "其他收入=0102/其他收入,采购付款=0202/采购付款 (2,2)");
        // Six attempts give four messages: no selection, 0102 already chosen, 01 with children,
        // and 020104. The last is refused as a duplicate although its key is new, because its
        // title equals that of 020101, added just before. 020101 and 0302 go in without a message.
        dlg.btnAddFenLei->click();  // nothing selected: never the duplicate message
        ClickNode(dlg.TvResume, "0102");
        dlg.btnAddFenLei->click();  // already chosen
        ClickNode(dlg.TvResume, "01");
        dlg.btnAddFenLei->click();  // has children
        ClickNode(dlg.TvResume, "020101");
        dlg.btnAddFenLei->click();
        DoubleClickNode(dlg.TvResume, "020104");  // same title, other key
        DoubleClickNode(dlg.TvResume, "0302");
        EXPECT_EQ(TakeMessages(), (std::vector<std::string>{
                                      "请选择你所需要的分类", "你已经选择该分类，请勿重复选择",
                                      "您所选择的分类不是最低层分类", "你已经选择该分类，请勿重复选择"}));
        EXPECT_EQ(listed(),
                  "其他收入=0102/其他收入,采购付款=0202/采购付款,差旅费报销=020101/差旅费报销,资产处置=0302/"
                  "资产处置 "
                  "(4,4)");

        // Without a selection the delete button only asks for one. Removing row 1 takes out 采购付款,
        // and the double click on row 0 then takes out 其他收入, so the two categories given at the
        // start are gone and the two added ones move up to the front.
        dlg.lstFenLei->clearSelection();
        dlg.btnDeleFenLei->click();
        EXPECT_EQ(TakeMessages(), std::vector<std::string>{"请选择你要删除的分类"});
        ClickRow(dlg.lstFenLei, 1);
        dlg.btnDeleFenLei->click();
        DoubleClickRow(dlg.lstFenLei, 0);
        EXPECT_EQ(listed(), "差旅费报销=020101/差旅费报销,资产处置=0302/资产处置 (2,2)");
        dlg.BtnOK->click();
    });
    EXPECT_EQ(result, ui::mrOk);
    EXPECT_TRUE(TakeMessages().empty());
    EXPECT_EQ(dlg.FenleiIDs, (std::vector<std::string>{"020101", "0302"}));
    EXPECT_EQ(dlg.FenleiNames, (std::vector<std::string>{"差旅费报销", "资产处置"}));
}

TEST_F(CategoryPickerTest, SeveralChoicesOkNeedsOneAndCancelAlwaysCancels) {
    TFrmFenLei dlg;
    int result = Run(dlg, [&] {
        dlg.BtnOK->click();
        EXPECT_EQ(TakeMessages(), std::vector<std::string>{"请选择你所需要的分类"});
        EXPECT_TRUE(dlg.isVisible());
        EXPECT_EQ(Refusal([&] { dlg.BtnOKClick(); }), "BtnOKClick|请选择你所需要的分类");
        // A category is added first, so that Cancel is tested with a choice in the list and must
        // still report a cancel.
        ClickNode(dlg.TvResume, "010101");
        dlg.btnAddFenLei->click();
        dlg.BtnCancel->click();
    });
    EXPECT_EQ(result, ui::mrCancel);

    // Lists that cannot be parallel: the dialog does not open and leaves them alone.
    TFrmFenLei odd;
    // One key and no name: the counts differ, so FormShow refuses before the lambda runs. Refusal
    // wraps the whole Run here because the exception comes from opening the dialog, not from a
    // button.
    odd.FenleiIDs = {"0102"};
    EXPECT_EQ(Refusal([&] { Run(odd, [] { ADD_FAILURE() << "the dialog ran"; }); }),
              "FormShow|分类编号与分类名称的个数不一致");
    EXPECT_EQ(odd.FenleiIDs, std::vector<std::string>{"0102"});
}

}  // namespace
}  // namespace korvane::testing
