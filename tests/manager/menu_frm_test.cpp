// The menu-manager window on a real korvane-appserver with a fresh demo, through the real
// service client: both storage layouts, the module list, the tree, the module without a menu
// table, reloading, and the three ways to close with and without pending changes.
#include <gtest/gtest.h>

#include <functional>

#include <QAbstractItemModelTester>
#include <QAction>
#include <QEnterEvent>
#include <QHeaderView>
#include <QMenu>
#include <QSplitter>
#include <QTableView>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>

#include "manager/MenuFrm.h"
#include "platform/ui/models.h"
#include "platform/ui/services.h"
#include "platform/ui/widgets.h"
#include "server/CommFunc.h"
#include "server/Global.h"
#include "server/ServerUtil.h"
#include "appserver/server_fixture.h"

using namespace korvane;

namespace {

QApplication& App() {
    static int argc = 1;
    static char name[] = "menu_frm_test";
    static char* argv[] = {name, nullptr};
    // Never destroyed: tearing Qt down among the other statics at exit crashes.
    static auto* app = new QApplication(argc, argv);
    return *app;
}

// The tree as indented "bm name" lines, as the view's model shows it.
std::string Tree(const TFrmMenu& frm, const QModelIndex& parent = {}, int depth = 0) {
    const QAbstractItemModel& m = *frm.DbtMenu->model();
    std::string out;
    for (int r = 0; r < m.rowCount(parent); ++r) {
        const QModelIndex i = m.index(r, TFrmMenu::DbtMenuColumn1, parent);
        out += std::string(static_cast<std::size_t>(depth * 2), ' ') +
               m.index(r, TFrmMenu::colBM, parent).data().toString().toStdString() + " " +
               i.data().toString().toStdString() + "\n";
        out += Tree(frm, i, depth + 1);
    }
    return out;
}

std::string Modules(const TFrmMenu& frm) {
    std::string out;
    const QAbstractItemModel& m = *frm.dxDBGrid1->model();
    for (int r = 0; r < m.rowCount(); ++r) out += (r ? "," : "") + m.index(r, 0).data().toString().toStdString();
    return out;
}

// Rows of a query on the server, one "a|b|..." line each.
std::string Rows(const std::string& sql, const std::string& source) {
    dataset::Dataset ds;
    OpenSqlOn(ds, sql, source);
    std::string out;
    for (ds.First(); !ds.Eof(); ds.Next()) {
        for (int f = 0; f < ds.FieldCount(); ++f) out += (f ? "|" : "") + ds.Fields(f).AsString();
        out += "\n";
    }
    return out;
}

class MenuFrmTest : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        server_ = std::make_unique<korvane::testing::AppServerProcess>();
        FreeServerUtil();
        THostContext& h = HostContext();
        h = THostContext{};
        h.ServerName = server_->BaseUrl();
        h.ServerProtocol = "http";
        h.UserName = "管理员";
        h.DBEdition = 1;  // the demo declares an Oracle database
    }
    void TearDown() override { FreeServerUtil(); }

    void Layout(int controlVersion, const std::string& unit) {
        HostContext().ControlVersion = controlVersion;
        HostContext().ConnectString = unit;
    }

    // Runs the window modally; `script` acts inside the modal run. Returns the modal result.
    int Run(TFrmMenu& frm, const std::function<void()>& script) {
        ui::ScopedModalHandler modal([&](QDialog& dlg) {
            dlg.show();
            EXPECT_TRUE(QTest::qWaitForWindowExposed(&dlg));
            script();
            return dlg.result();
        });
        return ui::RunModal(frm);
    }

    // Clicks the module's row in the grid with the mouse.
    void ClickModule(TFrmMenu& frm, const std::string& mkjc) {
        const int row = [&] {
            for (int r = 0; r < frm.cdsXTMK.RecordCount(); ++r) {
                frm.cdsXTMK.MoveTo(r);
                if (frm.cdsXTMK.FieldByName("MKJC").AsString() == mkjc) return r;
            }
            return -1;
        }();
        ASSERT_GE(row, 0) << mkjc;
        const QRect cell = frm.dxDBGrid1->visualRect(frm.dxDBGrid1->model()->index(row, 0));
        QTest::mouseClick(frm.dxDBGrid1->viewport(), Qt::LeftButton, {}, cell.center());
    }

    // Messages shown during the test, answered with OK.
    std::vector<std::string> messages_;
    ui::ScopedMessageHandler answer_{[this](const ui::MessageRequest& r) {
        messages_.push_back(r.text.toStdString());
        return ui::IdOk;
    }};
    std::unique_ptr<korvane::testing::AppServerProcess> server_;
};

const char* const kZjTree =
    "01 资金计划\n  0101 资金计划编制\n  0102 资金计划审批\n"
    "02 资金结算\n  0201 结算单录入\n  0202 结算单查询\n    020201 按账户查询\n"
    "03 资金报表\n  0301 资金日报\n";

}  // namespace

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
    EXPECT_EQ(buttons, "新增菜单[新增业务单据类型] 修改菜单 删除菜单 |保存(hidden) 确定[以其他帐号登录设置工具] "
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
    for (QAction* a : frm.PMNew->actions()) popup += a->text().toStdString() + (a->isVisible() ? " " : "(hidden) ");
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
        EXPECT_EQ(Tree(frm),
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
    QAbstractItemModelTester treeTester(frm.dsMenuTree, QAbstractItemModelTester::FailureReportingMode::Fatal);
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
        frm.ModuleChanges->FieldByName("PLUGCLSID").SetAsString("0=HTCLIENT.PLUGIN.0000008;1=ZJCLIENT.PLUGIN.0000001");
        frm.ModuleChanges->Post();
        frm.BtnOk->click();
    });
    EXPECT_EQ(result, ui::mrOk);
    EXPECT_FALSE(frm.isVisible());
    EXPECT_EQ(Rows("select BM from XTMENU where MKJC='ZJ' and DWDM='MAIN' and BM like '01%' order by BM", "MAIN"),
              "01\n0101\n");
    EXPECT_EQ(Rows("select count(*) as n from XTQX where MKDM='ZJ' and DWDM='MAIN'", "MAIN"), "8\n");
    EXPECT_EQ(Rows("select PLUGCLSID from XTMK where MKJC='HT'", "MAIN"),
              "0=HTCLIENT.PLUGIN.0000008;1=ZJCLIENT.PLUGIN.0000001\n");
    // The other unit's copy of the entry is untouched.
    EXPECT_EQ(Rows("select count(*) as n from XTMENU where MKJC='ZJ' and DWDM='DW01' and BM='0102'", "MAIN"), "1\n");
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

TEST_F(MenuFrmTest, CancelDropsPendingChanges) {
    Layout(0, "DW01");
    TFrmMenu frm;
    const int result = Run(frm, [&] {
        ASSERT_TRUE(frm.cdsMenu.Locate("BM", "0102"));
        frm.cdsMenu.Delete();
        frm.BtnQuit->click();
    });
    EXPECT_EQ(result, ui::mrCancel);
    EXPECT_EQ(Rows("select MENUNAME from ZJMAINMENU where BM='0102'", "DW01"), "资金计划审批\n");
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
        EXPECT_EQ(messages_[0].rfind("[UpdateDelta]：更新数据表[ZJMAINMENU]数据失败！\r\n\r\n", 0), 0u) << messages_[0];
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
