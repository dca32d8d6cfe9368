// The menu-manager window on a real korvane-appserver with a fresh demo, through the real
// service client: both storage layouts, the module list, the tree, the module without a menu
// table, reloading, and the three ways to close with and without pending changes.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QAction>
#include <QEnterEvent>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QSplitter>
#include <QTableView>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <functional>

#include "appserver/sqlite_exec.h"
#include "manager/MenuFrm.h"
#include "manager/menu_frm_fixture.h"
#include "platform/ui/models.h"
#include "platform/ui/services.h"
#include "platform/ui/widgets.h"
#include "server/CommFunc.h"
#include "server/Global.h"
#include "server/ServerUtil.h"

using namespace korvane;
using korvane::testing::kZjTree;
using korvane::testing::MenuFrmTest;
using korvane::testing::Modules;
using korvane::testing::Rows;
using korvane::testing::SqliteExec;
using korvane::testing::Tree;

TEST_F(MenuFrmTest, LayoutOfTheWindow) {
    TFrmMenu frm;
    EXPECT_EQ(frm.windowTitle(), "欢迎进入菜单管理");
    EXPECT_EQ(frm.size(), QSize(1012, 683));
    EXPECT_EQ(frm.font().pixelSize(), 12);
    EXPECT_EQ(frm.font().families().value(0), "SimSun");
    EXPECT_EQ(frm.CoolBar1->height(), 47);
    EXPECT_EQ(frm.StatusBar1->height(), 22);
    EXPECT_EQ(frm.Splitter1->handleWidth(), 3);

    std::string buttons;
    for (QAction* a : frm.ToolBar1->actions()) {
        auto* b = qobject_cast<QToolButton*>(frm.ToolBar1->widgetForAction(a));
        if (!b) {
            buttons += "|";
            continue;
        }
        buttons += b->text().toStdString() + (a->isVisible() ? "" : "(hidden)") +
                   (b->toolTip().isEmpty() ? "" : "[" + b->toolTip().toStdString() + "]") + " ";
    }
    EXPECT_EQ(buttons,
              "新增菜单[新增业务单据类型] 修改菜单 删除菜单 |保存(hidden) 确定[以其他帐号登录设置工具] "
              "取消[退出设置工具] ");

    std::string columns;
    for (int c = 0; c < frm.DbtMenu->model()->columnCount(); ++c)
        if (!frm.DbtMenu->isColumnHidden(c))
            columns += frm.DbtMenu->model()->headerData(c, Qt::Horizontal).toString().toStdString() + ":" +
                       std::to_string(frm.DbtMenu->columnWidth(c)) + " ";
    EXPECT_EQ(columns, "菜单名称:270 链接地址:214 图标地址:151 是否隐藏:100 ");
    EXPECT_EQ(frm.dxDBGrid1->model()->headerData(0, Qt::Horizontal).toString(), "系统模块");
    EXPECT_EQ(frm.dxDBGrid1->columnWidth(0), 223);

    std::string popup;
    for (QAction* a : frm.PMNew->actions())
        popup += a->text().toStdString() + (a->isVisible() ? " " : "(hidden) ");
    EXPECT_EQ(popup, "同级普通页面 下级普通页面 同级分组页面(hidden) 下级分组页面(hidden) ");
    ASSERT_EQ(frm.StatusBar1->PanelCount(), 4);
    EXPECT_EQ(frm.StatusBar1->PanelText(3), "可以拖动菜单来调整菜单顺序。");
}

// Shown: a control's hint is in the status bar while the mouse is over it; the splitter divides.
TEST_F(MenuFrmTest, ShownWindowShowsHintsInTheStatusBarAndSplitsAtTheModuleList) {
    Layout(0, "DW01");
    TFrmMenu frm;
    Run(frm, [&] {
        const QPointF at(4, 4);
        QEnterEvent enter(at, at, frm.BtnQuit->mapToGlobal(at));
        QApplication::sendEvent(frm.BtnQuit, &enter);
        EXPECT_EQ(frm.StatusBar1->currentMessage(), "退出设置工具");
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(frm.BtnQuit, &leave);
        EXPECT_EQ(frm.StatusBar1->currentMessage(), "");
        // Sizes settle once the window shows: the module list keeps its width, the tree takes the rest.
        EXPECT_EQ(frm.dxDBGrid1->width(), 249);
        EXPECT_EQ(frm.DbtMenu->width(), 1012 - 249 - 3);
        frm.BtnQuit->click();
    });
}

TEST_F(MenuFrmTest, SharedLayoutOnMainListsModuleKinds237AndLoadsTheUnitsRows) {
    Layout(4, "MAIN");
    TFrmMenu frm;
    Run(frm, [&] {
        EXPECT_EQ(Modules(frm), "资金管理,业务单据,预算管理,系统管理,账务处理,资产管理,合同管理,出纳管理");
        EXPECT_EQ(frm.CurrentMKJC, "ZJ");
        EXPECT_EQ(Tree(frm), kZjTree);
        EXPECT_EQ(frm.cdsQX.RecordCount(), 9);
        EXPECT_TRUE(frm.StatusBar1->PanelText(2).endsWith("管理员"));
        frm.BtnQuit->click();
    });
    EXPECT_TRUE(messages_.empty()) << messages_.front();
}

TEST_F(MenuFrmTest, SharedLayoutOnAUnitListsEveryModuleAndOnlyThatUnitsRows) {
    Layout(4, "DW01");
    TFrmMenu frm;
    Run(frm, [&] {
        EXPECT_EQ(frm.cdsXTMK.RecordCount(), 10);  // MKDW 5 included
        ClickModule(frm, "YW");
        EXPECT_EQ(frm.CurrentMKJC, "YW");
        // DW01 keeps only the first branch of YW.
        EXPECT_EQ(
            Tree(frm),
            "01 单据录入\n  0101 新建业务单据\n  0102 凭证单据输入\n  0103 凭证单据修改\n03 凭证单据作废\n");
        EXPECT_EQ(frm.cdsQX.RecordCount(), 5);
        frm.BtnQuit->click();
    });
    EXPECT_TRUE(messages_.empty());
}

TEST_F(MenuFrmTest, PerModuleLayoutTreeOrphansAndModuleWithoutMenuTable) {
    Layout(0, "DW01");
    // 0301 without a 03, and a one-character code: both stand at the top level.
    dataset::Dataset gz;
    OpenSql(gz, "select * from GZMAINMENU");
    for (const char* code : {"0301", "5"}) {
        gz.Append();
        gz.FieldByName("BM").SetAsString(code);
        gz.FieldByName("MENUNAME").SetAsString(std::string("孤立") + code);
        gz.FieldByName("FUNC").SetAsInteger(code[0] == '5' ? 10070015 : 10070014);
        gz.Post();
    }
    UpdateTableOn(gz, "GZMAINMENU", "BM", "DW01");

    TFrmMenu frm;
    QAbstractItemModelTester treeTester(frm.dsMenuTree,
                                        QAbstractItemModelTester::FailureReportingMode::Fatal);
    QAbstractItemModelTester gridTester(frm.dsXTMK, QAbstractItemModelTester::FailureReportingMode::Fatal);
    Run(frm, [&] {
        EXPECT_EQ(frm.cdsXTMK.RecordCount(), 10);
        EXPECT_EQ(frm.MenuTableName, "ZJMAINMENU");
        EXPECT_EQ(Tree(frm), kZjTree);

        ClickModule(frm, "GZ");
        EXPECT_EQ(frm.MenuTableName, "GZMAINMENU");
        EXPECT_EQ(Tree(frm), "01 工资核算\n  0101 工资录入\n  0102 工资发放表\n0301 孤立0301\n5 孤立5\n");
        EXPECT_EQ(frm.cdsQX.RecordCount(), 3);

        ClickModule(frm, "CN");  // no CNMAINMENU
        EXPECT_EQ(frm.CurrentMKJC, "CN");
        EXPECT_EQ(Tree(frm), "");
        EXPECT_FALSE(frm.cdsMenu.Active());

        ClickModule(frm, "HT");  // and back to a module with menus
        EXPECT_EQ(Tree(frm), "01 合同管理\n  0101 合同登记\n  0102 合同台账\n    010201 合同执行情况\n");
        frm.BtnQuit->click();
    });
    EXPECT_TRUE(messages_.empty()) << messages_.front();
}

TEST_F(MenuFrmTest, ClickingTheShownModuleSavesItsChangesAndReloadsIt) {
    Layout(0, "DW01");
    TFrmMenu frm;
    Run(frm, [&] {
        // A pending change in the window, and a change behind its back on the server.
        ASSERT_TRUE(frm.cdsMenu.Locate("BM", "0101"));
        frm.cdsMenu.Edit();
        frm.cdsMenu.FieldByName("MENUNAME").SetAsString("计划编制（改）");
        frm.cdsMenu.Post();
        dataset::Dataset other;
        OpenSql(other, "select * from ZJMAINMENU where BM='0301'");
        other.Edit();
        other.FieldByName("MENUNAME").SetAsString("资金日报表");
        other.Post();
        UpdateTableOn(other, "ZJMAINMENU", "BM", "DW01");

        ClickModule(frm, "ZJ");
        EXPECT_EQ(frm.cdsMenu.ChangeCount(), 0);
        const std::string tree = Tree(frm);
        EXPECT_NE(tree.find("0101 计划编制（改）"), std::string::npos) << tree;
        EXPECT_NE(tree.find("0301 资金日报表"), std::string::npos) << tree;
        frm.BtnQuit->click();
    });
    EXPECT_EQ(Rows("select MENUNAME from ZJMAINMENU where BM='0101'", "DW01"), "计划编制（改）\n");
    EXPECT_TRUE(messages_.empty());
}

TEST_F(MenuFrmTest, OkSavesPendingChangesAndCloses) {
    Layout(4, "MAIN");
    TFrmMenu frm;
    const int result = Run(frm, [&] {
        // Delete a leaf and its permission row as the delete command does.
        ASSERT_TRUE(frm.cdsMenu.Locate("BM", "0102"));
        const std::string func = frm.cdsMenu.FieldByName("FUNC").AsString();
        frm.cdsMenu.Delete();
        ASSERT_TRUE(frm.cdsQX.Locate("QXDM", func));
        frm.cdsQX.Delete();
        // A module row changed while an entry is added goes to MAIN with the rest.
        frm.ModuleChanges = std::make_unique<dataset::Dataset>();
        OpenSqlOn(*frm.ModuleChanges, "select * from XTMK where MKJC='HT'", "MAIN");
        frm.ModuleChanges->Edit();
        frm.ModuleChanges->FieldByName("PLUGCLSID")
            .SetAsString("0=HTCLIENT.PLUGIN.0000008;1=ZJCLIENT.PLUGIN.0000001");
        frm.ModuleChanges->Post();
        frm.BtnOk->click();
    });
    EXPECT_EQ(result, ui::mrOk);
    EXPECT_FALSE(frm.isVisible());
    EXPECT_EQ(
        Rows("select BM from XTMENU where MKJC='ZJ' and DWDM='MAIN' and BM like '01%' order by BM", "MAIN"),
        "01\n0101\n");
    EXPECT_EQ(Rows("select count(*) as n from XTQX where MKDM='ZJ' and DWDM='MAIN'", "MAIN"), "8\n");
    EXPECT_EQ(Rows("select PLUGCLSID from XTMK where MKJC='HT'", "MAIN"),
              "0=HTCLIENT.PLUGIN.0000008;1=ZJCLIENT.PLUGIN.0000001\n");
    // The other unit's copy of the entry is untouched.
    EXPECT_EQ(Rows("select count(*) as n from XTMENU where MKJC='ZJ' and DWDM='DW01' and BM='0102'", "MAIN"),
              "1\n");
    EXPECT_TRUE(messages_.empty());
}

TEST_F(MenuFrmTest, OkWithoutChangesClosesAndLeavesTheServerAlone) {
    Layout(0, "DW01");
    TFrmMenu frm;
    const int result = Run(frm, [&] {
        // Changed behind the window: OK must not write the window's older rows back.
        dataset::Dataset other;
        OpenSql(other, "select * from ZJMAINMENU where BM='01'");
        other.Edit();
        other.FieldByName("MENUNAME").SetAsString("资金计划（服务器）");
        other.Post();
        UpdateTableOn(other, "ZJMAINMENU", "BM", "DW01");
        frm.BtnOk->click();
    });
    EXPECT_EQ(result, ui::mrOk);
    EXPECT_EQ(Rows("select MENUNAME from ZJMAINMENU where BM='01'", "DW01"), "资金计划（服务器）\n");
}

// Cancel, Esc and the close box: with pending changes they ask first (No keeps the window and
// the changes), Yes drops the changes; without pending changes they close at once.
TEST_F(MenuFrmTest, ClosingWithoutOkAsksBeforeDroppingPendingChanges) {
    Layout(0, "DW01");
    const std::vector<std::pair<const char*, std::function<void(TFrmMenu&)>>> ways = {
        {"Cancel", [](TFrmMenu& frm) { frm.BtnQuit->click(); }},
        {"Esc", [](TFrmMenu& frm) { QTest::keyClick(frm.DbtMenu, Qt::Key_Escape); }},
        {"close box", [](TFrmMenu& frm) { frm.close(); }},
    };
    for (const auto& [way, close] : ways) {
        SCOPED_TRACE(way);
        std::vector<ui::MessageRequest> asked;
        int answer = ui::IdNo;
        ui::ScopedMessageHandler reply([&](const ui::MessageRequest& r) {
            asked.push_back(r);
            return answer;
        });
        TFrmMenu frm;
        const int result = Run(frm, [&] {
            close(frm);  // nothing pending: closes without a question
            EXPECT_TRUE(asked.empty());
            EXPECT_EQ(frm.result(), ui::mrCancel);
        });
        EXPECT_EQ(result, ui::mrCancel);

        TFrmMenu edited;
        const int editedResult = Run(edited, [&] {
            ASSERT_TRUE(edited.cdsMenu.Locate("BM", "0102"));
            const std::string func = edited.cdsMenu.FieldByName("FUNC").AsString();
            edited.cdsMenu.Delete();
            ASSERT_TRUE(edited.cdsQX.Locate("QXDM", func));
            edited.cdsQX.Delete();
            close(edited);
            ASSERT_EQ(asked.size(), 1u);
            EXPECT_EQ(asked[0].text,
                      "有1个菜单的修改尚未保存，退出后这些修改将丢失。\r\n确定要放弃这些修改并退出吗？");
            EXPECT_EQ(asked[0].caption, "提示");
            EXPECT_EQ(asked[0].buttons, ui::MessageButtons::YesNo);
            EXPECT_TRUE(edited.isVisible());
            EXPECT_EQ(edited.result(), ui::mrNone);
            EXPECT_EQ(edited.cdsMenu.ChangeCount(), 1);
            answer = ui::IdYes;
            close(edited);
            EXPECT_EQ(asked.size(), 2u);
        });
        EXPECT_EQ(editedResult, ui::mrCancel);
        EXPECT_EQ(Rows("select MENUNAME from ZJMAINMENU where BM='0102'", "DW01"), "资金计划审批\n");
        EXPECT_EQ(Rows("select count(*) as n from XTQX where MKDM='ZJ' and QXDM=10070003", "DW01"), "1\n");
    }
}

namespace {

// MKJC of the module grid's row, without moving the dataset.
std::string MkjcAt(const TFrmMenu& frm, int row) {
    return dataset::ValueToText(frm.cdsXTMK.ValueAt(row, frm.cdsXTMK.FieldIndex("MKJC")),
                                dataset::FieldType::String);
}

}  // namespace

// The module column fills the grid: a click anywhere on a row loads that module and leaves
// it highlighted.
TEST_F(MenuFrmTest, ClickRightOfTheModuleNameLoadsTheModule) {
    Layout(0, "DW01");
    TFrmMenu frm;
    Run(frm, [&] {
        QTableView& grid = *frm.dxDBGrid1;
        EXPECT_EQ(grid.columnWidth(0), grid.viewport()->width());
        ASSERT_EQ(MkjcAt(frm, 1), "YW");
        const QRect cell = grid.visualRect(grid.model()->index(1, 0));
        QTest::mouseClick(grid.viewport(), Qt::LeftButton, {},
                          QPoint(grid.viewport()->width() - 2, cell.center().y()));
        EXPECT_EQ(frm.CurrentMKJC, "YW");
        EXPECT_EQ(grid.currentIndex().row(), 1);
        EXPECT_TRUE(grid.selectionModel()->isRowSelected(1));
        frm.BtnQuit->click();
    });
    EXPECT_TRUE(messages_.empty()) << messages_.front();
}

// Moving to another module with the keyboard acts as a click on it (save, then load), so the
// highlighted module is always the one the tree shows; a save that fails keeps both where
// they were.
TEST_F(MenuFrmTest, KeyboardMoveInTheModuleListLoadsTheModuleReached) {
    Layout(0, "DW01");
    TFrmMenu frm;
    Run(frm, [&] {
        QTableView& grid = *frm.dxDBGrid1;
        grid.setFocus();
        ASSERT_EQ(frm.CurrentMKJC, "ZJ");
        ASSERT_TRUE(frm.cdsMenu.Locate("BM", "0101"));
        frm.cdsMenu.Edit();
        frm.cdsMenu.FieldByName("MENUNAME").SetAsString("计划编制（键盘）");
        frm.cdsMenu.Post();

        QTest::keyClick(&grid, Qt::Key_Down);
        EXPECT_EQ(frm.CurrentMKJC, "YW");
        EXPECT_EQ(MkjcAt(frm, grid.currentIndex().row()), "YW");
        EXPECT_EQ(std::to_string(frm.cdsMenu.RecordCount()) + "\n",
                  Rows("select count(*) as n from YWMAINMENU", "DW01"));
        EXPECT_EQ(Rows("select MENUNAME from ZJMAINMENU where BM='0101'", "DW01"), "计划编制（键盘）\n");

        QTest::keyClick(&grid, Qt::Key_Up);
        EXPECT_EQ(frm.CurrentMKJC, "ZJ");
        EXPECT_NE(Tree(frm).find("0101 计划编制（键盘）"), std::string::npos) << Tree(frm);

        // Another session deletes the entry being edited: the save is refused.
        ASSERT_TRUE(frm.cdsMenu.Locate("BM", "0102"));
        frm.cdsMenu.Edit();
        frm.cdsMenu.FieldByName("MENUNAME").SetAsString("改名");
        frm.cdsMenu.Post();
        dataset::Dataset other;
        OpenSql(other, "select * from ZJMAINMENU where BM='0102'");
        other.Delete();
        UpdateTableOn(other, "ZJMAINMENU", "BM", "DW01");
        QTest::keyClick(&grid, Qt::Key_Down);
        ASSERT_EQ(messages_.size(), 1u);
        EXPECT_EQ(frm.CurrentMKJC, "ZJ");
        EXPECT_EQ(grid.currentIndex().row(), 0);
        EXPECT_EQ(frm.cdsXTMK.FieldByName("MKJC").AsString(), "ZJ");
        EXPECT_EQ(frm.cdsMenu.ChangeCount(), 1);
        frm.cdsMenu.CancelUpdates();
        frm.BtnQuit->click();
    });
}

TEST_F(MenuFrmTest, RefusedSaveKeepsTheWindowOpenAndTheChangesPending) {
    Layout(0, "DW01");
    TFrmMenu frm;
    const int result = Run(frm, [&] {
        // The window edits 0101 while another session deletes it: the update matches no row.
        ASSERT_TRUE(frm.cdsMenu.Locate("BM", "0101"));
        frm.cdsMenu.Edit();
        frm.cdsMenu.FieldByName("MENUNAME").SetAsString("改名");
        frm.cdsMenu.Post();
        ASSERT_TRUE(frm.cdsQX.Locate("QXDM", "10070003"));
        frm.cdsQX.Delete();
        frm.ModuleChanges = std::make_unique<dataset::Dataset>();
        OpenSqlOn(*frm.ModuleChanges, "select * from XTMK where MKJC='ZJ'", "MAIN");
        frm.ModuleChanges->Edit();
        frm.ModuleChanges->FieldByName("MKMC").SetAsString("资金管理二");
        frm.ModuleChanges->Post();
        dataset::Dataset other;
        OpenSql(other, "select * from ZJMAINMENU where BM='0101'");
        other.Delete();
        UpdateTableOn(other, "ZJMAINMENU", "BM", "DW01");

        frm.BtnOk->click();
        ASSERT_EQ(messages_.size(), 1u);
        EXPECT_EQ(messages_[0].rfind("[UpdateDelta]：更新数据表[ZJMAINMENU]数据失败！\r\n\r\n", 0), 0u)
            << messages_[0];
        EXPECT_TRUE(frm.isVisible());
        EXPECT_EQ(frm.result(), ui::mrNone);
        EXPECT_EQ(frm.cdsMenu.ChangeCount(), 1);
        EXPECT_EQ(frm.cdsQX.ChangeCount(), 1);  // not sent after the failed step
        EXPECT_EQ(frm.ModuleChanges->ChangeCount(), 1);

        // Clicking another module saves first and so does not load it.
        ClickModule(frm, "HT");
        EXPECT_EQ(messages_.size(), 2u);
        EXPECT_EQ(frm.CurrentMKJC, "ZJ");
        EXPECT_EQ(Tree(frm), kZjTree);

        // Corrected, the same OK goes through.
        frm.cdsMenu.CancelUpdates();
        frm.BtnOk->click();
    });
    EXPECT_EQ(result, ui::mrOk);
    EXPECT_EQ(Rows("select count(*) as n from XTQX where MKDM='ZJ' and QXDM=10070003", "DW01"), "0\n");
    EXPECT_EQ(Rows("select MKMC from XTMK where MKJC='ZJ'", "MAIN"), "资金管理二\n");
}

// Two administrators on one module: both edit the same entry; the first save goes through,
// the second is refused whole, naming the field the first one changed, its changes stay
// pending in its window, and a reload shows the first one's.
TEST_F(MenuFrmTest, TwoManagersOnOneModuleNeverOverwriteEachOther) {
    Layout(0, "DW01");
    const std::string before =
        Rows("select BM, MENUNAME, HIDE from ZJMAINMENU where BM in ('0101','0102') order by BM", "DW01");
    TFrmMenu first;
    TFrmMenu second;
    second.show();  // loads on its first show
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&second));
    Run(first, [&] {
        ASSERT_TRUE(first.cdsMenu.Locate("BM", "0101"));
        ASSERT_TRUE(second.cdsMenu.Locate("BM", "0101"));
        first.cdsMenu.Edit();
        first.cdsMenu.FieldByName("MENUNAME").SetAsString("甲改的名称");
        first.cdsMenu.Post();
        second.cdsMenu.Edit();
        second.cdsMenu.FieldByName("MENUNAME").SetAsString("乙改的名称");
        second.cdsMenu.Post();
        ASSERT_TRUE(second.cdsMenu.Locate("BM", "0102"));
        second.cdsMenu.Edit();
        second.cdsMenu.FieldByName("HIDE").SetAsInteger(1);
        second.cdsMenu.Post();

        ClickModule(first, "ZJ");  // saves, then reloads
        EXPECT_TRUE(messages_.empty()) << messages_.front();
        ClickModule(second, "ZJ");
        ASSERT_EQ(messages_.size(), 1u);
        EXPECT_EQ(messages_[0].rfind("[UpdateDelta]：更新数据表[ZJMAINMENU]数据失败！\r\n\r\n", 0), 0u)
            << messages_[0];
        EXPECT_NE(messages_[0].find("(modified; BM='0101'): the field MENUNAME was changed by another user"),
                  std::string::npos)
            << messages_[0];
        EXPECT_EQ(second.cdsMenu.ChangeCount(), 2) << "the refused changes stay pending in the second window";
        EXPECT_EQ(
            Rows("select BM, MENUNAME, HIDE from ZJMAINMENU where BM in ('0101','0102') order by BM", "DW01"),
            before.substr(0, before.find('|') + 1) + "甲改的名称" +
                before.substr(before.find('|', before.find('|') + 1)))
            << "only the first save is stored, and none of the second";
        first.BtnQuit->click();
    });
    TFrmMenu reloaded;
    Run(reloaded, [&] {
        EXPECT_NE(Tree(reloaded).find("0101 甲改的名称"), std::string::npos) << Tree(reloaded);
        reloaded.BtnQuit->click();
    });
}

// The server goes away between two clicks: the window names the clicked module but must not
// keep the previous module's rows, which the next save would write into the new module's table.
TEST_F(MenuFrmTest, ModuleThatFailsToLoadKeepsNothingOfThePreviousModule) {
    Layout(0, "DW01");
    TFrmMenu frm;
    const int result = Run(frm, [&] {
        ASSERT_EQ(Tree(frm), kZjTree);
        server_->Stop();
        ClickModule(frm, "GZ");
        ASSERT_EQ(messages_.size(), 1u);
        EXPECT_EQ(messages_[0].rfind("[GetRmtData]：", 0), 0u) << messages_[0];
        EXPECT_EQ(frm.CurrentMKJC, "GZ");
        EXPECT_EQ(frm.MenuTableName, "GZMAINMENU");
        EXPECT_FALSE(frm.cdsMenu.Active());
        EXPECT_FALSE(frm.cdsQX.Active());
        EXPECT_EQ(Tree(frm), "");
        frm.BtnOk->click();  // nothing is pending, so OK closes without the server
    });
    EXPECT_EQ(result, ui::mrOk);
    EXPECT_EQ(messages_.size(), 1u);
}

// After a failed load the tree is empty, and says why until a load succeeds again.
TEST_F(MenuFrmTest, FailedLoadIsShownInTheTreeUntilTheNextLoad) {
    Layout(0, "DW01");
    TFrmMenu frm;
    Run(frm, [&] {
        auto notice = [&] {
            auto* label = frm.DbtMenu->findChild<QLabel*>(QStringLiteral("lblLoadFailed"));
            return label && label->isVisible() ? label->text().toStdString() : std::string();
        };
        EXPECT_EQ(notice(), "");
        SqliteExec(server_->DataDir(), "DW01", "ALTER TABLE XTQX RENAME TO XTQX_GONE");
        ClickModule(frm, "GZ");
        ASSERT_EQ(messages_.size(), 1u);
        EXPECT_EQ(Tree(frm), "");
        EXPECT_EQ(notice(), "模块【工资管理】的菜单读取失败，请重新选择该模块。");
        ClickModule(frm, "HT");  // fails the same way
        EXPECT_EQ(notice(), "模块【合同管理】的菜单读取失败，请重新选择该模块。");

        SqliteExec(server_->DataDir(), "DW01", "ALTER TABLE XTQX_GONE RENAME TO XTQX");
        ClickModule(frm, "CN");  // no menu table: empty, but loaded
        EXPECT_EQ(notice(), "");
        ClickModule(frm, "ZJ");
        EXPECT_EQ(Tree(frm), kZjTree);
        EXPECT_EQ(notice(), "");
        frm.BtnQuit->click();
    });
    EXPECT_EQ(messages_.size(), 2u);
}

TEST_F(MenuFrmTest, FailingModuleListEscapesTheModalRun) {
    Layout(0, "NO_SUCH_UNIT");
    TFrmMenu frm;
    bool ran = false;
    ui::ScopedModalHandler modal([&](QDialog&) {
        ran = true;
        return ui::mrOk;
    });
    try {
        ui::RunModal(frm);
        ADD_FAILURE() << "the window opened";
    } catch (const std::exception& e) {
        EXPECT_EQ(std::string(e.what()).rfind("[GetRmtData]：", 0), 0u) << e.what();
    }
    EXPECT_FALSE(ran);
    EXPECT_TRUE(messages_.empty());
}

TEST_F(MenuFrmTest, MissingProtocolNoticeShowsInAMessageBox) {
    Layout(0, "DW01");
    HostContext().ServerName = server_->Host() + ":" + std::to_string(server_->Port());
    HostContext().ServerProtocol.clear();
    TFrmMenu frm;
    std::vector<ui::MessageRequest> boxes;
    ui::ScopedMessageHandler record([&](const ui::MessageRequest& r) {
        boxes.push_back(r);
        return ui::IdOk;
    });
    EXPECT_ANY_THROW(ui::RunModal(frm));  // an address without protocol cannot be reached
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes[0].buttons, ui::MessageButtons::OkCancel);
    EXPECT_EQ(boxes[0].icon, ui::MessageIcon::Information);
    EXPECT_FALSE(boxes[0].text.isEmpty());
}
