// The menu manager's commands on existing entries, on a real korvane-appserver: modify (with
// the modify dialog driven through its widgets), delete, hide and show a subtree, the page and
// icon addresses through the address viewer, and the group-page commands.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>

#include "dialogs/FZMenuSetFrm.h"
#include "dialogs/ModifyMenuFrm.h"
#include "dialogs/UrlFrm.h"
#include "manager/menu_frm_fixture.h"
#include "pickers/SelFenleiFrm.h"
#include "pickers/SelTypeFrm.h"
#include "platform/ui/delegates.h"

using namespace korvane;
using korvane::testing::kZjTree;
using korvane::testing::MenuFrmTest;
using korvane::testing::Rows;
using korvane::testing::Tree;

namespace {

// Searches depth first and returns the cell in `column` of the row whose code matches. An invalid
// index means the code is not in the tree, which callers have to check for themselves.
QModelIndex NodeOf(const TFrmMenu& frm, const std::string& code, int column, const QModelIndex& parent = {}) {
    const QAbstractItemModel& m = *frm.DbtMenu->model();
    for (int r = 0; r < m.rowCount(parent); ++r) {
        // The code is read from its own column whichever column the caller asks for, so a search
        // for a check box or address cell still matches by code.
        if (m.index(r, TFrmMenu::colBM, parent).data().toString().toStdString() == code)
            return m.index(r, column, parent);
        // The recursion hangs on the column 0 index, not on the requested column, because the
        // child rows belong to the first cell of a row.
        if (QModelIndex found = NodeOf(frm, code, column, m.index(r, 0, parent)); found.isValid())
            return found;
    }
    return {};
}

// Clicks the centre of one cell of the entry's row. The column matters: the default selects the
// row, while the hide column also flips its check box. A failed ASSERT here leaves just this
// helper, so the calling test carries on.
void ClickNode(TFrmMenu& frm, const std::string& code, int column = TFrmMenu::DbtMenuColumn1) {
    const QModelIndex node = NodeOf(frm, code, column);
    ASSERT_TRUE(node.isValid()) << code;
    QTest::mouseClick(frm.DbtMenu->viewport(), Qt::LeftButton, {}, frm.DbtMenu->visualRect(node).center());
}

// Clicks the "…" button of an address cell: the press selects the row, the release on the
// button opens the viewer.
void ClickAddressButton(TFrmMenu& frm, const std::string& code, int column) {
    ClickNode(frm, code);
    // The button's rectangle is derived from the address cell, not from the cell clicked before
    // it, so the second click lands on the button inside that column.
    const QRect button =
        ui::ButtonColumnDelegate::ButtonRect(frm.DbtMenu->visualRect(NodeOf(frm, code, column)));
    QTest::mouseClick(frm.DbtMenu->viewport(), Qt::LeftButton, {}, button.center());
}

// Reads one field by key. "(none)" tells a missing row from a row whose field is empty. The lookup
// moves the dataset's cursor, so a check of the current row must allow for an earlier call on the
// same dataset.
std::string Field(dataset::Dataset& ds, const std::string& keyField, const std::string& key,
                  const std::string& field) {
    return ds.Locate(keyField, key) ? ds.FieldByName(field).AsString() : "(none)";
}

// Answers Yes to every question and OK to every other box, recording the texts.
class MenuEditTest : public MenuFrmTest {
protected:
    // Declared before the handler that writes to it, so it is still alive until the handler has
    // been destroyed.
    std::vector<std::string> shown_;
    ui::ScopedMessageHandler yes_{[this](const ui::MessageRequest& r) {
        shown_.push_back(r.text.toStdString());
        return r.buttons == ui::MessageButtons::YesNo ? ui::IdYes : ui::IdOk;
    }};
};

}  // namespace

// The window is left with BtnQuit and not BtnOk, so the values read back from the server can come
// from nothing but the save made by the modify command itself.
TEST_F(MenuEditTest, ModifyMovesThePermissionRowWithTheFunctionNumberAndSavesAtOnce) {
    Layout(0, "DW01");
    TFrmMenu frm;
    Run(frm, [&] {
        ClickNode(frm, "0102");
        // Stands in for the user while the dialog is open: it works the widgets, and the value it
        // returns serves as the dialog's result.
        ui::ScopedModalHandler dialog([&](QDialog& d) {
            auto& dlg = dynamic_cast<TFrmMenuModify&>(d);
            EXPECT_EQ(dlg.EdtMenuName->text(), "资金计划审批");
            EXPECT_EQ(dlg.EdtGNH->text(), "10070003");
            EXPECT_FALSE(dlg.EdtGNH->isEnabled());
            dlg.show();
            // The function number starts locked, and a double click with Ctrl held unlocks it
            // after a question that the fixture answers Yes. The override is cleared right after
            // the click so that it does not reach later input.
            ui::SetCtrlDownOverride(true);
            QTest::mouseDClick(&dlg, Qt::LeftButton, {}, QPoint(5, dlg.height() - 5));
            ui::SetCtrlDownOverride(std::nullopt);
            EXPECT_TRUE(dlg.EdtGNH->isEnabled());
            dlg.EdtMenuName->setText(QStringLiteral("资金计划复核"));
            dlg.EdtGNH->setText(QStringLiteral("10070020"));
            dlg.BtnOk->click();
            return dlg.result();
        });
        frm.btnModifyClick();
        // Both datasets must be clean at this point: the menu row and its permission row were
        // saved together, before the window closes.
        EXPECT_EQ(frm.cdsMenu.ChangeCount(), 0);
        EXPECT_EQ(frm.cdsQX.ChangeCount(), 0);
        EXPECT_NE(Tree(frm).find("0102 资金计划复核\n"), std::string::npos) << Tree(frm);
        EXPECT_EQ(frm.cdsMenuTree.FieldByName("func").AsString(), "10070020");
        frm.BtnQuit->click();
    });
    EXPECT_EQ(Rows("select MENUNAME, FUNC, WEBBZ, TYFUNC from ZJMAINMENU where BM='0102'", "DW01"),
              "资金计划复核|10070020|3|0\n");
    // Asking for the old and the new number together and getting one line shows that the
    // permission row was renumbered, not copied under the new number.
    EXPECT_EQ(Rows("select QXDM, QXMS from XTQX where MKDM='ZJ' and QXDM in (10070003, 10070020)", "DW01"),
              "10070020|资金计划复核\n");
    // Questions: the unlock and the confirmation.
    ASSERT_EQ(shown_.size(), 2u);
    EXPECT_EQ(shown_[1], "确认要修改吗？");
}

// Delete keeps its changes pending; a modify dialog closed with Cancel still saves them.
TEST_F(MenuEditTest, DeleteTakesThePermissionRowAndIsSavedByTheNextModifyEvenOnCancel) {
    // In layout 4 the entries are in XTMENU in the MAIN database, told apart by module and unit.
    // Layout 0 has a table for each module, such as ZJMAINMENU, in the unit's own database.
    Layout(4, "MAIN");
    TFrmMenu frm;
    Run(frm, [&] {
        ClickNode(frm, "0301");
        frm.BtnDelMenu->click();
        EXPECT_EQ(shown_.back(), "确认要删除吗？");
        EXPECT_EQ(Tree(frm).find("0301"), std::string::npos);
        EXPECT_EQ(frm.cdsMenu.ChangeCount(), 1);
        EXPECT_EQ(frm.cdsQX.ChangeCount(), 1);
        // The row is still on the server although the tree no longer shows it: the deletion exists
        // just as a pending change in the two datasets.
        EXPECT_EQ(
            Rows("select count(*) as n from XTMENU where MKJC='ZJ' and DWDM='MAIN' and BM='0301'", "MAIN"),
            "1\n");

        ClickNode(frm, "0101");
        // Closes the dialog without touching a widget, so the counts falling to zero afterwards
        // cannot come from an edit made in it.
        ui::ScopedModalHandler cancel([](QDialog&) { return ui::mrCancel; });
        frm.btnModifyClick();
        EXPECT_EQ(frm.cdsMenu.ChangeCount(), 0);
        frm.BtnQuit->click();
    });
    EXPECT_EQ(Rows("select count(*) as n from XTMENU where MKJC='ZJ' and DWDM='MAIN' and BM='0301'", "MAIN"),
              "0\n");
    EXPECT_EQ(
        Rows("select count(*) as n from XTQX where MKDM='ZJ' and DWDM='MAIN' and QXDM=10070109", "MAIN"),
        "0\n");
    // The other unit's copy stays.
    EXPECT_EQ(
        Rows("select count(*) as n from XTQX where MKDM='ZJ' and DWDM='DW01' and QXDM=10070109", "MAIN"),
        "1\n");
}

// Entry 0202 has the child 020201 and is refused; the leaf 020201 is then deleted, but leaving by
// BtnQuit discards that deletion.
TEST_F(MenuEditTest, DeleteRefusesAnEntryWithChildrenAndCancelKeepsADeletedEntry) {
    Layout(0, "DW01");
    TFrmMenu frm;
    Run(frm, [&] {
        ClickNode(frm, "0202");
        frm.BtnDelMenu->click();
        // Two boxes appear because the refusal comes after an earlier box has been answered; the
        // tree and the change count show that the answer had no effect.
        ASSERT_EQ(shown_.size(), 2u);
        EXPECT_EQ(shown_[1], "该节点下有子节点，不能删除，请先删除子节点！");
        EXPECT_EQ(Tree(frm), kZjTree);
        EXPECT_EQ(frm.cdsMenu.ChangeCount(), 0);

        ClickNode(frm, "020201");
        frm.BtnDelMenu->click();
        EXPECT_EQ(frm.cdsMenu.ChangeCount(), 1);
        EXPECT_EQ(Field(frm.cdsQX, "QXDM", "10070007", "QXMS"), "(none)");
        frm.BtnQuit->click();  // asks, answered Yes
    });
    // The text is compared as a prefix. Its number is the count of changed menu entries: one
    // deleted row gives 1, and the permission row removed with it is not added. Yes here means
    // leaving without saving, so both rows survive on the server.
    EXPECT_EQ(shown_.back().rfind("有1个菜单的修改尚未保存", 0), 0u) << shown_.back();
    EXPECT_EQ(Rows("select MENUNAME from ZJMAINMENU where BM='020201'", "DW01"), "按账户查询\n");
    EXPECT_EQ(Rows("select QXMS from XTQX where MKDM='ZJ' and QXDM=10070007", "DW01"), "按账户查询\n");
}

TEST_F(MenuEditTest, HideCheckBoxHidesAndShowsTheWholeSubtree) {
    Layout(0, "DW01");
    TFrmMenu frm;
    // Gives one HIDE digit per entry in the order of the list, so "0000010" says that 020201 alone
    // is hidden.
    auto hidden = [&] {
        std::string out;
        for (const char* code : {"01", "0101", "02", "0201", "0202", "020201", "03"})
            out += Field(frm.cdsMenu, "BM", code, "HIDE");
        return out;
    };
    Run(frm, [&] {
        EXPECT_EQ(hidden(), "0000010");
        // The subtree takes the clicked entry's new value instead of each entry flipping: 020201
        // was already hidden and stays 1, giving "0011110". The second click shows all four
        // entries, 020201 included, giving "0000000".
        ClickNode(frm, "02", TFrmMenu::DbtMenuColumn10);
        EXPECT_EQ(hidden(), "0011110");
        EXPECT_EQ(frm.cdsMenuTree.FieldByName("bm").AsString(), "02");
        // The descendant's check box in the view has to follow too, not just the field in the
        // dataset.
        EXPECT_EQ(NodeOf(frm, "0202", TFrmMenu::DbtMenuColumn10).data(Qt::CheckStateRole).toInt(),
                  Qt::Checked);
        ClickNode(frm, "02", TFrmMenu::DbtMenuColumn10);
        EXPECT_EQ(hidden(), "0000000");
        ClickNode(frm, "020201", TFrmMenu::DbtMenuColumn10);
        EXPECT_EQ(hidden(), "0000010");
        // Hiding changes menu rows and leaves the permission rows alone.
        EXPECT_EQ(frm.cdsQX.ChangeCount(), 0);
        frm.BtnOk->click();
    });
    EXPECT_EQ(Rows("select BM, HIDE from ZJMAINMENU where BM like '02%' order by BM", "DW01"),
              "02|0\n0201|0\n0202|0\n020201|1\n");
    EXPECT_EQ(shown_.size(), 0u);
}

TEST_F(MenuEditTest, AddressButtonsEditTheRowsButNotThePermissionRows) {
    Layout(0, "DW01");
    TFrmMenu frm;
    Run(frm, [&] {
        // One handler serves both address columns. It appends a blank, a line break and more text
        // to whatever address is there, to show what the viewer's result keeps.
        ui::ScopedModalHandler viewer([&](QDialog& d) {
            auto& dlg = dynamic_cast<TFrmUrl&>(d);
            EXPECT_EQ(dlg.EdtMenuName->text(), "资金计划编制");
            dlg.mmUrl->setPlainText(dlg.mmUrl->toPlainText() + " \r\n&x='1%'");
            dlg.Button1->click();
            return dlg.result();
        });
        ClickAddressButton(frm, "0101", TFrmMenu::DbtMenuColumn8);
        ClickAddressButton(frm, "0101", TFrmMenu::DbtMenuColumn7);
        // The blank and the line break are gone, while the quote and the percent sign remain. The
        // second address was empty before, so it becomes just the appended text.
        const std::string page =
            "/KxARVOWeb/faces/workflow/wfnewprocess.jsp?^KxWorkFlowNewBC/defaultFenlei=0202&x='1%'";
        // An edited address has to reach both datasets: the one behind the tree and the one that
        // is saved.
        EXPECT_EQ(Field(frm.cdsMenuTree, "bm", "0101", "pageurl"), page);
        EXPECT_EQ(Field(frm.cdsMenu, "BM", "0101", "PAGEURL"), page);
        EXPECT_EQ(Field(frm.cdsMenu, "BM", "0101", "imageUrl"), "&x='1%'");
        // Two addresses were edited, but they belong to the same row, which counts as one change.
        EXPECT_EQ(frm.cdsMenu.ChangeCount(), 1);
        EXPECT_EQ(frm.cdsQX.ChangeCount(), 0);
        frm.BtnOk->click();
    });
    EXPECT_EQ(
        Rows("select PAGEURL, imageUrl from ZJMAINMENU where BM='0101'", "DW01"),
        "/KxARVOWeb/faces/workflow/wfnewprocess.jsp?^KxWorkFlowNewBC/defaultFenlei=0202&x='1%'|&x='1%'\n");
}

// Quotes, percent signs, colons, semicolons and line breaks in a name reach the server and come
// back unchanged.
TEST_F(MenuEditTest, ModifiedNamesWithQuotesPercentAndLineBreaksReadBackUnchanged) {
    Layout(4, "DW01");
    const std::string name = "\"甲\"%乙:丙;\r\n丁<&>";
    TFrmMenu frm;
    Run(frm, [&] {
        ClickNode(frm, "0101");
        ui::ScopedModalHandler dialog([&](QDialog& d) {
            auto& dlg = dynamic_cast<TFrmMenuModify&>(d);
            dlg.EdtMenuName->setText(QString::fromStdString(name));
            dlg.BtnOk->click();
            return dlg.result();
        });
        frm.btnModifyClick();
        EXPECT_EQ(frm.cdsMenu.ChangeCount(), 0);
        frm.BtnQuit->click();
    });
    EXPECT_EQ(Rows("select MENUNAME from XTMENU where MKJC='ZJ' and DWDM='DW01' and BM='0101'", "MAIN"),
              name + "\n");
    // The permission row carries the menu name as its text, so the special characters have to
    // survive the save into this table as well.
    EXPECT_EQ(Rows("select QXMS from XTQX where MKDM='ZJ' and DWDM='DW01' and QXDM=10070102", "MAIN"),
              name + "\n");
}

// The group-page commands behind the hidden popup items: the next child code, the dialog's
// name and address, a number from the server's counter shared with the permission row, and
// displaytype "1" only in ZJ, YW and YS. The rows wait for the next save.
TEST_F(MenuEditTest, GroupPagesBesideAndUnderTheCurrentEntry) {
    Layout(0, "DW01");
    TFrmMenu frm;
    // Set directly on the window; both new rows are expected to carry this value in TYFUNC.
    frm.TYFunc = 5099;
    std::string ywFunc, xtFunc;
    Run(frm, [&] {
        // Serves the group dialog and the two pickers. The pickers open from the button clicks
        // inside the first branch, so this handler is entered again before that branch has
        // returned.
        ui::ScopedModalHandler dialogs([&](QDialog& d) {
            if (auto* group = dynamic_cast<TFrmFzMenuSet*>(&d)) {
                // In XT the group is made without an address, which leaves PAGEURL empty; in YW
                // the picked type ends up in it as sTypeID=201.
                if (frm.CurrentMKJC == "XT") {
                    group->EdtMenu->setText(QStringLiteral("系统分组"));
                    group->CboNone->setChecked(true);
                } else {
                    group->EdtMenu->setText(QStringLiteral("差旅待审"));
                    group->BtnFenlei->click();
                    group->BtnType->click();
                    group->cbxNew->setCurrentIndex(1);
                }
                group->BtnOk->click();
                return group->result();
            }
            // A picker hands its choice back through a public field, so setting the field and
            // returning mrOk is enough to stand for a selection.
            if (auto* fenlei = dynamic_cast<TFrmFenleiSel*>(&d)) fenlei->FenleiID = "020101";
            if (auto* type = dynamic_cast<TFrmSelType*>(&d)) type->TypeID = "201";
            return ui::mrOk;
        });
        ClickModule(frm, "YW");
        ClickNode(frm, "0101");
        // The popup item is not visible, yet triggering its action runs the command.
        EXPECT_FALSE(frm.PMNewFZMenu->isVisible());
        frm.PMNewFZMenu->trigger();
        // The new page goes beside 0101, under 01, with the next free code there.
        ASSERT_TRUE(frm.cdsMenu.Locate("BM", "0104")) << Tree(frm);
        // The number comes from the server's counter and is not known beforehand, so it is read
        // from the new row and then used to find the matching permission row.
        ywFunc = frm.cdsMenu.FieldByName("FUNC").AsString();
        EXPECT_EQ(Field(frm.cdsMenu, "BM", "0104", "PAGEURL"),
                  "/KxARVOWeb/faces/workflow/wfwait.jsp?^KxWorkFlowBC/seltype=9&^KxWorkFlowBC/sTypeID=201");
        EXPECT_EQ(
            Field(frm.cdsQX, "QXDM", ywFunc, "QXMS") + "|" + Field(frm.cdsQX, "QXDM", ywFunc, "UNLIMIT"),
            "差旅待审|0");
        EXPECT_EQ(frm.cdsMenu.ChangeCount(), 1);
        EXPECT_NE(Tree(frm).find("  0104 差旅待审\n"), std::string::npos) << Tree(frm);

        ClickModule(frm, "XT");  // saves YW first
        ClickNode(frm, "0201");
        frm.PMNewSubFZMenu->trigger();  // 0201 has a page address
        // An entry with a page address cannot take children, so this command is refused; 01
        // accepts one below.
        EXPECT_EQ(shown_.back(), "只能在空菜单下增加下级菜单，请检查。");
        ClickNode(frm, "01");
        frm.PMNewSubFZMenu->trigger();
        ASSERT_TRUE(frm.cdsMenu.Locate("BM", "0104")) << Tree(frm);
        xtFunc = frm.cdsMenu.FieldByName("FUNC").AsString();
        EXPECT_EQ(Field(frm.cdsMenu, "BM", "0104", "PAGEURL"), "");
        frm.BtnOk->click();
    });
    EXPECT_EQ(Rows("select MENUNAME, WEBBZ, FUNC, TYFUNC, HIDE, OPENMODEL, displaytype from YWMAINMENU where "
                   "BM='0104'",
                   "DW01"),
              "差旅待审|3|" + ywFunc + "|5099|0|0|1\n");
    EXPECT_EQ(Rows("select QXMS, UNLIMIT, HIDE, WCSJDW from XTQX where MKDM='YW' and QXDM=" + ywFunc, "DW01"),
              "差旅待审|0|0|0\n");
    EXPECT_EQ(Rows("select MENUNAME, PAGEURL, FUNC, TYFUNC from XTMAINMENU where BM='0104'", "DW01"),
              "系统分组||" + xtFunc + "|5099\n");
    EXPECT_EQ(Rows("select QXMS from XTQX where MKDM='XT' and QXDM=" + xtFunc, "DW01"), "系统分组\n");
    // The numbers differ although the pages are in different modules, so a number given out in one
    // module is not repeated in the next.
    EXPECT_NE(ywFunc, xtFunc);
}

TEST_F(MenuEditTest, GroupPageInTheSharedLayoutCarriesUnitAndModuleAndCancelAddsNothing) {
    Layout(4, "DW01");
    TFrmMenu frm;
    int dialogsRun = 0;
    Run(frm, [&] {
        ui::ScopedModalHandler dialogs([&](QDialog& d) {
            auto& group = dynamic_cast<TFrmFzMenuSet&>(d);
            // The first dialog is cancelled and the second is filled in, so one test covers both
            // outcomes.
            if (++dialogsRun == 1) return ui::mrCancel;
            group.EdtMenu->setText(QStringLiteral("审批分组"));
            group.CboNone->setChecked(true);
            group.BtnOk->click();
            return group.result();
        });
        ClickModule(frm, "XT");
        ClickNode(frm, "0201");
        frm.PMNewFZMenu->trigger();
        EXPECT_EQ(frm.cdsMenu.ChangeCount(), 0);
        EXPECT_EQ(frm.cdsMenuTree.FieldByName("bm").AsString(), "01");  // the tree was rebuilt
        // The rebuilt tree is back on 01, so 0201 has to be selected again; otherwise the page
        // would be added beside 01 at the top level instead of as 0203.
        ClickNode(frm, "0201");
        frm.PMNewFZMenu->trigger();
        EXPECT_EQ(frm.cdsMenu.ChangeCount(), 1);
        frm.BtnOk->click();
    });
    // The empty last column is displaytype, which stays unset because XT is not one of the modules
    // that get "1".
    EXPECT_EQ(Rows("select BM, WEBBZ, displaytype from XTMENU where MKJC='XT' and DWDM='DW01' and "
                   "MENUNAME='审批分组'",
                   "MAIN"),
              "0203|3|\n");
    // No unit is given in the condition, so the single line shows that one permission row was
    // added and that it carries the unit DW01.
    EXPECT_EQ(Rows("select DWDM, UNLIMIT from XTQX where MKDM='XT' and QXMS='审批分组'", "MAIN"), "DW01|0\n");
}
