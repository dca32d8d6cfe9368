// Adding ordinary pages in the menu manager, end to end on a real korvane-appserver: the
// popup commands, the wizard scripted through the UI services with the real pickers, and the
// rows that land on the server in both storage layouts; refusals before the wizard opens, a
// refused name, Exit, and a save that fails half-way.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableView>
#include <QTest>
#include <QTreeWidget>

#include "appserver/server_fixture.h"
#include "appserver/sqlite_exec.h"
#include "manager/MenuFrm.h"
#include "pickers/FenLeiSel.h"
#include "pickers/FrmSelMK.h"
#include "pickers/SelSubMenuFrm.h"
#include "server/CommFunc.h"
#include "server/Global.h"
#include "server/ServerUtil.h"
#include "support/choose.h"
#include "support/demo_host.h"
#include "support/qt_app.h"
#include "wizard/FNewMenuInfoSet.h"
#include "wizard/modal_script.h"

using namespace korvane;
using korvane::testing::ModalScript;
using korvane::testing::PickNode;
using korvane::testing::PickRow;
using korvane::testing::SqliteExec;

namespace {

QApplication& App() { return TestApp(); }

// A C entry "部门核算调用" calling ZW's 部门核算 (106, unified number 5031), picked through the
// real module and module-menu pickers; `look` sees the wizard as it opens, after the C kind.
void ScriptCallOfZwMenu(ModalScript& script, std::function<void(TFrmNewMenuInfoSet&)> look) {
    // The pickers open from inside this step, when their buttons are triggered, and the two steps
    // below answer them while the wizard is still running. `look` is moved in because the step
    // runs after this function has returned.
    script.Add<TFrmNewMenuInfoSet>([look = std::move(look)](TFrmNewMenuInfoSet& w) {
        w.EdtMenu->setText(QStringLiteral("部门核算调用"));
        // The kind comes before the function: `look` can then count the functions offered for this
        // kind, and index 9 below is a position in that list.
        Choose(w.CbxWeb, 1);
        look(w);
        w.CbxFunc->setCurrentIndex(9);  // 调用其他子系统菜单
        w.btnNext->click();
        EXPECT_EQ(w.pgcMenu->currentIndex(), 2);
        // The module is picked before the menu, as the second picker is there to choose one of
        // that module's entries.
        w.EdtSubMk->Button()->trigger();
        w.EdtMKMenu->Button()->trigger();
        w.btnNext->click();
        w.btnEnd->click();
    });
    script.Add<TFrmSelSubMK>([](TFrmSelSubMK& d) {
        PickRow(d.dxdbgrd, QStringLiteral("账务处理"));
        d.BtnOk->click();
    });
    script.Add<TFrmSelSubMKMenu>([](TFrmSelSubMKMenu& d) {
        PickRow(d.dxdbgrdMKMenu, QStringLiteral("部门核算"));
        d.BtnOk->click();
    });
}

struct Layout {
    const char* name;
    int controlVersion;
    const char* menuSource;  // where the module's entries live
};
// Tests that need a single layout take it by index, so the order matters: 0 keeps entries in a
// table per module in DW01, 1 keeps them in the XTMENU table in MAIN.
const Layout kLayouts[] = {{"per-module tables", 0, "DW01"}, {"shared table", 4, "MAIN"}};

// Each test calls Start, opens a window with Open, scripts the dialogs, triggers a popup command
// and then compares the rows on the server. The window is a local of the test, so it is gone
// before TearDown frees the service client, and the server goes last with the fixture.
class MenuAddTest : public ::testing::Test {
protected:
    // Looping tests call this once per layout, and the new server replaces the former one. The
    // control version is set before a window is opened. messages_ is not cleared, so those tests
    // expect it to stay empty across both rounds.
    void Start(const Layout& layout) {
        server_ = std::make_unique<korvane::testing::AppServerProcess>();
        UseDemoServer(server_->BaseUrl()).ControlVersion = layout.controlVersion;
        layout_ = layout;
    }
    void TearDown() override { FreeServerUtil(); }

    // Works on the database files directly, past the application server, so it shows what was
    // really stored. The expected texts separate columns with "|", and a query that finds no row
    // is expected to give an empty string.
    std::string Sql(const std::string& source, const std::string& sql) {
        return SqliteExec(server_->DataDir(), source, sql);
    }
    // The module's menu rows of the unit on the server, whatever the layout.
    std::string MenuRows(const std::string& module, const std::string& columns, const std::string& where) {
        // The shared table holds the entries of many units and modules, so both are filtered here.
        // In the other layout the table name carries the module, YW giving YWMAINMENU. The
        // condition is appended after "and", so one that contains "or" needs its own parentheses
        // in the shared layout.
        if (layout_.controlVersion == 4)
            return Sql("MAIN", "select " + columns + " from XTMENU where DWDM='DW01' and MKJC='" + module +
                                   "' and " + where);
        return Sql("DW01", "select " + columns + " from " + module + "MAINMENU where " + where);
    }
    // The table is XTQX in both layouts but in different databases. DWDM is read last because it
    // is filled in the shared one alone; the tests expect "DW01" or "~" there.
    std::string QxRows(const std::string& where) {
        const std::string cols = "MKDM,QXDM,QXMS,UNLIMIT,HIDE,WCSJDW,DWDM";
        if (layout_.controlVersion == 4)
            return Sql("MAIN", "select " + cols + " from XTQX where DWDM='DW01' and " + where);
        return Sql("DW01", "select " + cols + " from XTQX where " + where);
    }

    // The window shown with `module` loaded and the entry `bm` current ("" leaves the first row).
    std::unique_ptr<TFrmMenu> Open(const std::string& module, const std::string& bm) {
        auto frm = std::make_unique<TFrmMenu>();
        frm->FormShow();
        frm->show();
        // Stops with the cursor on the wanted module. If there is none the last row stays current,
        // and the CurrentMKJC check after the click reports it.
        for (int r = 0; r < frm->cdsXTMK.RecordCount(); ++r) {
            frm->cdsXTMK.MoveTo(r);
            if (frm->cdsXTMK.FieldByName("MKJC").AsString() == module) break;
        }
        frm->dxDBGrid1Click();
        EXPECT_EQ(frm->CurrentMKJC, module);
        if (!bm.empty()) {
            EXPECT_TRUE(frm->cdsMenuTree.Locate("bm", bm)) << bm;
        }
        return frm;
    }

    // Declared first so that the application exists before the other members are built.
    QApplication& app_ = App();
    Layout layout_{};
    std::vector<std::string> messages_;
    // Stands in for message boxes so that no test waits for a user: the text is recorded, and the
    // answer is Yes to a yes/no question and OK otherwise. It is declared after messages_, which
    // it writes to, and so is destroyed before it.
    ui::ScopedMessageHandler box_{[this](const ui::MessageRequest& r) {
        messages_.push_back(r.text.toStdString());
        return r.buttons == ui::MessageButtons::YesNo ? ui::IdYes : ui::IdOk;
    }};
    std::unique_ptr<korvane::testing::AppServerProcess> server_;
};

}  // namespace

TEST_F(MenuAddTest, BEntryForTwoCategoriesUnderAnEmptyEntry) {
    for (const Layout& layout : kLayouts) {
        SCOPED_TRACE(layout.name);
        Start(layout);
        auto frm = Open("YW", "01");  // 单据录入: a B folder with children 0101 to 0103
        ModalScript script;
        script.Add<TFrmNewMenuInfoSet>([&](TFrmNewMenuInfoSet& w) {
            EXPECT_EQ(w.ModuleCode, "YW");
            EXPECT_EQ(w.ParentWebBZ, "3");
            EXPECT_FALSE(w.HasDYID);
            w.EdtMenu->setText(QStringLiteral("费用报销新建"));
            w.btnNext->click();  // B, 正常调用, 新增(单据分类): the categories page
            EXPECT_EQ(w.pgcMenu->currentIndex(), 7);
            // Opens the category picker, which the next script step answers before this call
            // returns.
            w.EdtFenLei->Button()->trigger();
            w.btnNext->click();
            EXPECT_EQ(w.pgcMenu->currentIndex(), 5);
            w.CbxControl->setCurrentIndex(1);  // 不控制
            w.btnEnd->click();
        });
        script.Add<TFrmFenLei>([](TFrmFenLei& d) {
            // Two categories are added one after the other; they come back in the stored address
            // as defaultFenlei=020101,0202, in the order they were picked.
            PickNode(d.TvResume, QStringLiteral("差旅费报销"));
            d.btnAddFenLei->click();
            PickNode(d.TvResume, QStringLiteral("采购付款"));
            d.btnAddFenLei->click();
            d.BtnOK->click();
        });
        frm->PMNewSubMenu->trigger();
        EXPECT_TRUE(script.Done());
        EXPECT_TRUE(messages_.empty()) << messages_.front();

        // The last child is 0103, so the new code is 0104. WEBBZ 3 is the parent's value, which
        // the wizard also saw as ParentWebBZ.
        EXPECT_EQ(MenuRows("YW",
                           "BM,MENUNAME,FUNC,PAGEURL,WEBBZ,HIDE,OPENMODEL,TYFUNC,USEPLUGINNO,displaytype,"
                           "FUNCPARAMSANDVALUES",
                           "BM='0104'"),
                  "0104|费用报销新建|1003005|/KxARVOWeb/faces/workflow/wfnewprocess.jsp?^KxWorkFlowNewBC/"
                  "defaultFenlei=020101,0202|3|0|0|~|~|1|~");
        // The permission row carries the entry's function number and its name. UNLIMIT is 1
        // because the wizard was told not to control the entry.
        EXPECT_EQ(QxRows("QXDM=1003005"), std::string("YW|1003005|费用报销新建|1|0|0|") +
                                              (layout.controlVersion == 4 ? "DW01" : "~"));
        // No changes left in either dataset means that the save took place as part of the command,
        // without a press of the save button.
        EXPECT_EQ(frm->cdsMenu.ChangeCount(), 0);
        EXPECT_EQ(frm->cdsQX.ChangeCount(), 0);
        EXPECT_TRUE(frm->cdsMenuTree.Locate("bm", "0104"));  // the tree was rebuilt
        EXPECT_EQ(frm->cdsMenuTree.FieldByName("parentid").AsString(), "01");
    }
}

TEST_F(MenuAddTest, CEntryCallingAnotherModulesMenuRegistersThePlugin) {
    for (const Layout& layout : kLayouts) {
        SCOPED_TRACE(layout.name);
        Start(layout);
        // The command adds beside the current entry, here at the top level, so the new code is 03.
        auto frm = Open("XT", "01");
        frm->DYID = "D001";  // call parameters from the wizard win over the host's DYID
        ModalScript script;
        ScriptCallOfZwMenu(script, [](TFrmNewMenuInfoSet& w) {
            EXPECT_EQ(w.ParentWebBZ, "");  // beside a top-level entry
            EXPECT_TRUE(w.HasDYID);
            EXPECT_EQ(w.CbxFunc->count(), 11);
        });
        frm->PMNewMenu->trigger();
        EXPECT_TRUE(script.Done());
        EXPECT_TRUE(messages_.empty()) << messages_.front();

        // TYFUNC 5031 is the unified number of the menu that is called and MapFunc=106 its
        // function number, while FUNC 10 is the entry's own. D001 does not appear, since the
        // wizard supplied parameters. USEPLUGINNO 1 points at the item "1=" in the module's
        // plug-in list checked below.
        EXPECT_EQ(MenuRows("XT", "BM,MENUNAME,FUNC,PAGEURL,WEBBZ,HIDE,TYFUNC,USEPLUGINNO,FUNCPARAMSANDVALUES",
                           "BM='03'"),
                  "03|部门核算调用|10|~|0|0|5031|1|MapFunc=106");
        EXPECT_EQ(QxRows("QXDM=10"),
                  std::string("XT|10|部门核算调用|0|0|0|") + (layout.controlVersion == 4 ? "DW01" : "~"));
        EXPECT_EQ(Sql("MAIN", "select plugclsid from XTMK where MKJC='XT'"),
                  "0=XTCLIENT.PLUGIN.0000004;1=ZWCLIENT.PLUGIN.0000005");
        // An empty ModuleChanges shows that the altered plug-in list was sent and is not waiting.
        EXPECT_FALSE(frm->ModuleChanges);
    }
}

TEST_F(MenuAddTest, HostDyidBecomesTheCallParameters) {
    Start(kLayouts[0]);
    auto frm = Open("YW", "02");
    // Set after the window opened and before the command runs. Nothing in this wizard run supplies
    // parameters, so the value ends up in the row as DYID=D001.
    frm->DYID = "D001";
    ModalScript script;
    script.Add<TFrmNewMenuInfoSet>([](TFrmNewMenuInfoSet& w) {
        w.EdtMenu->setText(QStringLiteral("集中审批"));
        w.CbxFunc->setCurrentIndex(6);
        w.btnNext->click();
        w.btnEnd->click();
    });
    frm->PMNewSubMenu->trigger();
    EXPECT_EQ(MenuRows("YW", "BM,FUNC,PAGEURL,FUNCPARAMSANDVALUES", "BM='0204'"),
              "0204|1003005|/KxARVOWeb/faces/workflow/wfworkcheckallnew.jsp?^PC_ID=987654321|DYID=D001");
}

TEST_F(MenuAddTest, RefusalsBeforeTheWizardOpens) {
    Start(kLayouts[0]);
    // 99 children under 03: the 100th is refused by name.
    std::string values;
    // Makes the rows 0301 to 0398 with two-digit endings: i=7 gives '0307' and number 5007. The
    // insert adds 0399 by hand, so that the refusal can be checked against a known last code.
    for (int i = 1; i <= 98; ++i)
        values += std::string(values.empty() ? "" : ",") + "('03" + (i < 10 ? "0" : "") + std::to_string(i) +
                  "','子菜单" + std::to_string(i) + "'," + std::to_string(5000 + i) + ")";
    Sql("DW01", "insert into YWMAINMENU (BM,MENUNAME,FUNC) values " + values + ",('0399','末菜单',5099)");
    // Three blanks in place of an address, for the check further down. Both changes are made
    // before Open so that the window loads them.
    Sql("DW01", "update YWMAINMENU set PAGEURL='   ' where BM='02'");
    auto frm = Open("YW", "");
    ModalScript script;
    // The first entry is full; the second is refused because it already is a page and not an empty
    // entry.
    const std::pair<const char*, const char*> refused[] = {
        {"03", "菜单【03】下的编码已用到【0399】（每级最多99个菜单），不能再增加下级菜单！"},
        {"0101", "只能在空菜单下增加下级菜单，请检查。"},
    };
    for (const auto& [bm, message] : refused) {
        messages_.clear();
        ASSERT_TRUE(frm->cdsMenuTree.Locate("bm", bm));
        frm->PMNewSubMenu->trigger();
        ASSERT_EQ(messages_.size(), 1u) << bm;
        EXPECT_EQ(messages_[0], message);
    }
    // No dialog was opened for the two refusals; the message alone answered the command.
    EXPECT_EQ(script.Runs(), 0);

    // Blanks are no address: the wizard opens (and Exit adds nothing).
    script.Add<TFrmNewMenuInfoSet>([](TFrmNewMenuInfoSet& w) { w.btnCancel->click(); });
    ASSERT_TRUE(frm->cdsMenuTree.Locate("bm", "02"));
    frm->PMNewSubMenu->trigger();
    EXPECT_TRUE(script.Done());

    // A module without a menu table takes no menus.
    messages_.clear();
    // Moves the same window to another module, first the cursor and then the click that loads it,
    // as Open does.
    for (int r = 0; r < frm->cdsXTMK.RecordCount(); ++r) {
        frm->cdsXTMK.MoveTo(r);
        if (frm->cdsXTMK.FieldByName("MKJC").AsString() == "CN") break;
    }
    frm->dxDBGrid1Click();
    frm->PMNewMenu->trigger();
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0], "这个模块不能增加菜单，请选择另一个模块！");
}

TEST_F(MenuAddTest, RefusedNameKeepsTheWizardAndExitAddsNothing) {
    Start(kLayouts[1]);
    auto frm = Open("ZW", "02");
    // The row count and the permission rows are joined into one text, compared again at the end.
    // MenuRows needs a condition, so 1=1 takes them all.
    const std::string before = MenuRows("ZW", "count(*)", "1=1") + "/" + QxRows("MKDM='ZW'");
    ModalScript script;
    script.Add<TFrmNewMenuInfoSet>([&](TFrmNewMenuInfoSet& w) {
        Choose(w.CbxWeb, 1);
        w.EdtMenu->setText(QStringLiteral("预算科目对应"));  // an entry at another level has it
        w.btnNext->click();
        // Still page 0: a refused name must not move the wizard on.
        EXPECT_EQ(w.pgcMenu->currentIndex(), 0);
        ASSERT_EQ(messages_.size(), 1u);
        EXPECT_EQ(messages_[0], "菜单名称已经使用，请修改。");
        w.EdtMenu->setText(QStringLiteral("it's 100%"));
        // It is the space that gets this name refused, not the quote or the percent sign; the next
        // test stores both of those.
        w.btnNext->click();
        EXPECT_EQ(messages_.back(), "菜单名称包含空格请更改。");
        // Leaves after two refusals, so neither attempted name may have reached a dataset or the
        // server.
        w.btnCancel->click();
    });
    frm->PMNewSubMenu->trigger();
    EXPECT_TRUE(script.Done());
    EXPECT_EQ(frm->cdsMenu.ChangeCount(), 0);
    EXPECT_EQ(frm->cdsQX.ChangeCount(), 0);
    EXPECT_EQ(MenuRows("ZW", "count(*)", "1=1") + "/" + QxRows("MKDM='ZW'"), before);
}

TEST_F(MenuAddTest, UnsafeTextIsStoredAsTyped) {
    Start(kLayouts[1]);
    auto frm = Open("ZW", "");
    // Underscores take the place of spaces, which the wizard does not accept in a name. The other
    // characters would break a statement or a format string if the name were pasted in unescaped.
    const std::string name = "it's_100%;a=b--\"x\"𠀀";  // quotes, %, ;, =, a character outside GBK
    ModalScript script;
    script.Add<TFrmNewMenuInfoSet>([&](TFrmNewMenuInfoSet& w) {
        Choose(w.CbxWeb, 1);
        w.EdtMenu->setText(QString::fromStdString(name));
        // Choosing no function lets the wizard end on its first page, which is why the stored
        // address is "~".
        w.CboNone->click();
        w.btnEnd->click();
    });
    frm->PMNewMenu->trigger();
    EXPECT_TRUE(messages_.empty()) << messages_.front();
    EXPECT_EQ(MenuRows("ZW", "MENUNAME,FUNC,PAGEURL,WEBBZ,TYFUNC", "BM='04'"), name + "|112|~|0|5031");
    // Finished on page 0, the advanced page's boxes are unset: not controlled, as the rules say.
    EXPECT_EQ(QxRows("QXDM=112"), "ZW|112|" + name + "|1|0|0|DW01");
}

TEST_F(MenuAddTest, FailedSaveLeavesTheEntryWholeAndPending) {
    Start(kLayouts[0]);
    auto frm = Open("XT", "02");
    // The permission table refuses new rows: the entry row went through first.
    Sql("DW01",
        "create trigger qx_locked before insert on XTQX begin select raise(abort, '权限表已锁定'); end");
    // The steps run after the trigger is in place, so the wizard itself succeeds and it is the
    // save that fails.
    ModalScript script;
    script.Add<TFrmNewMenuInfoSet>([](TFrmNewMenuInfoSet& w) {
        w.EdtMenu->setText(QStringLiteral("新流程单据"));
        w.CbxFunc->setCurrentIndex(12);
        w.btnNext->click();
        w.btnEnd->click();
    });
    frm->PMNewSubMenu->trigger();
    // One message has to tell the whole story: the database's reason, the code of the new entry,
    // and that it still waits to be saved.
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_NE(messages_[0].find("权限表已锁定"), std::string::npos) << messages_[0];
    EXPECT_NE(messages_[0].find("新增的菜单【0203】"), std::string::npos) << messages_[0];
    EXPECT_NE(messages_[0].find("仍待保存"), std::string::npos) << messages_[0];
    // The entry row had been accepted before the permission row was refused, so a count of 0 shows
    // it was taken back.
    EXPECT_EQ(MenuRows("XT", "count(*)", "BM='0203' or MENUNAME='新流程单据'"), "0");
    EXPECT_EQ(QxRows("QXMS='新流程单据'"), "");
    // One change stays pending in each dataset. Both are needed, or the next save would store an
    // entry without its permission row.
    EXPECT_EQ(frm->cdsMenu.ChangeCount(), 1);
    EXPECT_EQ(frm->cdsQX.ChangeCount(), 1);

    // Once the server takes it, the next save sends the whole entry.
    Sql("DW01", "drop trigger qx_locked");
    // Saves with the button and does not run the wizard again, so the rows found below come from
    // the pending changes.
    frm->BtnSaveClick();
    // Read back rather than written down, because it comes from a counter. The same number must
    // then appear in the permission row.
    const std::string func = MenuRows("XT", "FUNC", "BM='0203'");
    EXPECT_GT(std::stoll(func), 10070000);  // XT has no B range: a counter number
    EXPECT_EQ(MenuRows("XT", "MENUNAME,PAGEURL,WEBBZ", "BM='0203'"),
              "新流程单据|/KxARVOWeb/faces/workflow/wfnewprocess.jsp|3");
    EXPECT_EQ(QxRows("QXMS='新流程单据'"), "XT|" + func + "|新流程单据|0|0|0|~");
}

TEST_F(MenuAddTest, CustomEntryKeepsWhatWasTyped) {
    Start(kLayouts[0]);
    auto frm = Open("ZW", "");
    // 64 ASCII letters are 64 bytes, exactly the limit; the attempt with one more letter makes 65
    // and is refused.
    const std::string name(64, 'n');  // the column's whole width
    ModalScript script;
    script.Add<TFrmNewMenuInfoSet>([&](TFrmNewMenuInfoSet& w) {
        // A double click with Ctrl held unlocks the custom kind, after a question that the fixture
        // answers with Yes. The override is lifted at once so that nothing later sees Ctrl as
        // pressed, and the choice of index 2 comes after the unlock.
        ui::SetCtrlDownOverride(true);
        QTest::mouseDClick(w.Image2, Qt::LeftButton);
        ui::SetCtrlDownOverride(std::nullopt);
        Choose(w.CbxWeb, 2);
        // One byte more than the column holds would be cut by the dataset: refused.
        w.EdtMenu->setText(QString::fromStdString(name + "n"));
        w.btnNext->click();
        EXPECT_EQ(messages_.back(), "菜单名称太长：最多64个字节（一个汉字算两个字节），请修改。");
        w.EdtMenu->setText(QString::fromStdString(name));
        w.btnNext->click();
        EXPECT_EQ(w.pgcMenu->currentIndex(), 4);
        // Quotes, a doubled bar and a format placeholder: the text must be stored as it is, with
        // %0:s not filled in.
        w.EdtGNCS->setText(QStringLiteral("A='1'||B=%0:s;x=\"y\""));
        w.EdtTybh->setText(QStringLiteral("5031"));
        Choose(w.cbbWeb, 2);
        w.EdtUrl->setText(QStringLiteral("/x.jsp?q='a b'&p=%"));
        w.EdtGNH->setText(QStringLiteral("106"));  // ZW's 部门核算 has it
        w.btnNext->click();
        EXPECT_EQ(messages_.back(), "功能号已经存在，请修改。");
        // Accepted as a free number and stored as 177, without the leading zero.
        w.EdtGNH->setText(QStringLiteral("0177"));
        w.btnNext->click();
        w.btnEnd->click();
    });
    frm->PMNewMenu->trigger();
    // Pins the number of messages, so a further refusal or an error during the save would be
    // noticed.
    ASSERT_EQ(messages_.size(), 3u);  // the unlock question, the long name, the number in use
    EXPECT_EQ(MenuRows("ZW", "MENUNAME,FUNC,PAGEURL,WEBBZ,TYFUNC,FUNCPARAMSANDVALUES", "BM='04'"),
              name + "|177|/x.jsp?q='a b'&p=%|4|5031|A='1'||B=%0:s;x=\"y\"");
    EXPECT_EQ(QxRows("QXDM=177"), "ZW|177|" + name + "|0|0|0|~");
}

TEST_F(MenuAddTest, FailedPluginListSaveTakesTheEntryBack) {
    Start(kLayouts[0]);
    auto frm = Open("XT", "01");
    Sql("MAIN",
        "create trigger mk_locked before update on XTMK begin select raise(abort, '模块表已锁定'); end");
    ModalScript script;
    // The wizard run is the same as in the plug-in test, with nothing to look at when it opens.
    ScriptCallOfZwMenu(script, [](TFrmNewMenuInfoSet&) {});
    frm->PMNewMenu->trigger();
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_NE(messages_[0].find("模块表已锁定"), std::string::npos) << messages_[0];
    EXPECT_NE(messages_[0].find("仍待保存"), std::string::npos) << messages_[0];
    // Neither the entry nor its permission row stays on the server without the plug-in.
    EXPECT_EQ(MenuRows("XT", "count(*)", "BM='03'"), "0");
    // The entry and permission rows are in DW01 and the refused update is in MAIN, so the save has
    // to undo work in one database because of a failure in the other.
    EXPECT_EQ(QxRows("QXDM=10"), "");
    EXPECT_EQ(frm->cdsMenu.ChangeCount(), 1);
    EXPECT_EQ(frm->cdsQX.ChangeCount(), 1);
    // Asserted before it is dereferenced on the next line. The plug-in list is the third pending
    // change, beside the entry and its permission row.
    ASSERT_TRUE(frm->ModuleChanges);
    EXPECT_EQ(frm->ModuleChanges->ChangeCount(), 1);

    Sql("MAIN", "drop trigger mk_locked");
    // One press sends all three. The list must then hold the ZW plug-in once, at the number 1 that
    // the entry refers to, so the retry may not register it a second time.
    frm->BtnSaveClick();
    EXPECT_EQ(MenuRows("XT", "FUNC,USEPLUGINNO", "BM='03'"), "10|1");
    EXPECT_EQ(QxRows("QXDM=10"), "XT|10|部门核算调用|0|0|0|~");
    EXPECT_EQ(Sql("MAIN", "select plugclsid from XTMK where MKJC='XT'"),
              "0=XTCLIENT.PLUGIN.0000004;1=ZWCLIENT.PLUGIN.0000005");
}

TEST_F(MenuAddTest, SameLevelPageTakesTheParentsWebFlagAndTheNextSiblingCode) {
    Start(kLayouts[0]);
    // The current entry is in the middle of its level: the new code has to follow the last
    // sibling, 0103, and not 0102.
    auto frm = Open("YW", "0102");  // under 01 (WEBBZ 3), siblings 0101 to 0103
    ModalScript script;
    script.Add<TFrmNewMenuInfoSet>([](TFrmNewMenuInfoSet& w) {
        EXPECT_EQ(w.ParentWebBZ, "3");
        w.EdtMenu->setText(QStringLiteral("单据文件夹"));
        w.CboNone->click();
        w.btnEnd->click();
    });
    frm->PMNewMenu->trigger();
    EXPECT_TRUE(script.Done());
    EXPECT_TRUE(messages_.empty()) << messages_.front();
    // The row is looked up by name so that the code itself is tested: 0104. The entry has no
    // address, yet it gets a function number, and WEBBZ 3 from its parent.
    EXPECT_EQ(MenuRows("YW", "BM,MENUNAME,FUNC,PAGEURL,WEBBZ", "MENUNAME='单据文件夹'"),
              "0104|单据文件夹|1003005|~|3");
}
