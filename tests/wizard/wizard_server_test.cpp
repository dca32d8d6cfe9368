// The wizard on a real korvane-appserver with the demo data: each picker button handing its
// dialog's answer over, and the finish step allocating function numbers at the ranges' bounds,
// asking for process ids and the show style, and registering a called module's plug-in.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableView>
#include <QTreeWidget>

#include "appserver/server_fixture.h"
#include "appserver/sqlite_exec.h"
#include "pickers/FenLeiSel.h"
#include "pickers/FrmSelMK.h"
#include "pickers/SelFenleiFrm.h"
#include "pickers/SelFlowFrm.h"
#include "pickers/SelGldxLxFrm.h"
#include "pickers/SelSchemaQuery.h"
#include "pickers/SelSubMenuFrm.h"
#include "pickers/SelTypeFrm.h"
#include "pickers/TypeSelFrm.h"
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

// Each test gets a fresh fixture, and with it a server process of its own. A test queues dialog
// actions in a ModalScript, drives the wizard by its own buttons and then reads the wizard's
// public fields. Message boxes are caught in messages_, so a refusal can be checked by its text.
class WizardServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The server must be started first, since the address handed to the host context comes
        // from the running process.
        server_ = std::make_unique<korvane::testing::AppServerProcess>();
        UseDemoServer(server_->BaseUrl());
    }
    // Runs before the members are destroyed, so the server is still up while the client side is
    // released.
    void TearDown() override { FreeServerUtil(); }

    // Goes to the current server's data directory directly, past the wizard and the service, so
    // tests use it both to prepare data and to check what is really stored. The source is "MAIN"
    // or "DW01".
    std::string Sql(const std::string& source, const std::string& sql) {
        return SqliteExec(server_->DataDir(), source, sql);
    }

    // A wizard for the module, shown on page 0 with a name typed in.
    std::unique_ptr<TFrmNewMenuInfoSet> Wizard(const std::string& module) {
        // The module and the menu dataset are set before FormShow is called. The wizard keeps a
        // pointer to menus_, so it must not outlive the fixture; a local in the test body meets
        // that.
        auto w = std::make_unique<TFrmNewMenuInfoSet>();
        w->ModuleCode = module;
        w->cdsMenu = &menus_;
        w->FormShow();
        w->EdtMenu->setText(QStringLiteral("新菜单"));
        return w;
    }

    // Declared first and therefore initialised first: the Qt application exists before a test
    // builds any widget.
    QApplication& app_ = App();
    dataset::Dataset menus_;  // the caller's entries: none
    std::vector<std::string> messages_;
    // Answers OK at once, so no box waits for a user. It writes to messages_, which is declared
    // above it and so outlives the handler.
    ui::ScopedMessageHandler box_{[this](const ui::MessageRequest& r) {
        messages_.push_back(r.text.toStdString());
        return ui::IdOk;
    }};
    std::unique_ptr<korvane::testing::AppServerProcess> server_;
};

}  // namespace

TEST_F(WizardServerTest, SingleChoicePickersHandOverTheirAnswers) {
    auto w = Wizard("YW");
    ModalScript script;

    // Page 1 top-down: category, then a bill type of it, then a workflow of that type.
    EXPECT_FALSE(w->EdtTypeForFlow->isEnabled());
    // An action is queued before the button is triggered, because the trigger opens a modal dialog
    // and comes back only when the dialog is closed. The lambda is the user's part inside it.
    script.Add<TFrmFenleiSel>([](TFrmFenleiSel& d) {
        PickNode(d.TvResume, QStringLiteral("差旅费报销"));
        d.BtnOK->click();
    });
    w->EdtFenLeiForType->Button()->trigger();
    // The field takes the category's code while the box shows its name. The choice also opens the
    // next box but not the one after it.
    EXPECT_EQ(w->Fenlei, "020101");
    EXPECT_EQ(w->EdtFenLeiForType->text(), "差旅费报销");
    EXPECT_TRUE(w->EdtTypeForFlow->isEnabled());
    EXPECT_FALSE(w->EdtFlow->isEnabled());
    script.Add<TFrmSelType>([](TFrmSelType& d) {
        // The dialog is given the code chosen one step earlier, so its list depends on the order
        // of the pickers.
        EXPECT_EQ(d.Fenlei, "020101");
        PickRow(d.dxDBGrid1, QStringLiteral("差旅费借款单"));
        d.BtnOk->click();
    });
    w->EdtTypeForFlow->Button()->trigger();
    EXPECT_EQ(w->FlowTypeID, "202");
    EXPECT_EQ(w->EdtTypeForFlow->text(), "差旅费借款单");
    EXPECT_TRUE(w->EdtFlow->isEnabled());
    script.Add<TFrmSelFlow>([](TFrmSelFlow& d) {
        EXPECT_EQ(d.TypeID, "202");
        PickRow(d.dxDBGrid1, QStringLiteral("借款审批流程"));
        d.BtnOk->click();
    });
    w->EdtFlow->Button()->trigger();
    EXPECT_EQ(w->FlowId, "15");
    EXPECT_EQ(w->EdtFlow->text(), "借款审批流程");
    // Cancel keeps the box and the field.
    script.Add<TFrmSelFlow>([](TFrmSelFlow& d) { d.BtnCancel->click(); });
    w->EdtFlow->Button()->trigger();
    EXPECT_EQ(w->FlowId, "15");
    EXPECT_EQ(w->EdtFlow->text(), "借款审批流程");

    // Page 2: the module menu needs a module first, and opens nothing without one.
    w->EdtMKMenu->Button()->trigger();
    // Asserted, because the next line reads element 0.
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_NE(messages_[0].find("必须选择一个子系统模块。"), std::string::npos);
    // The four runs are category, bill type, workflow and the cancelled workflow. The count has
    // not grown, so the refused button opened no dialog.
    EXPECT_EQ(script.Runs(), 4);
    script.Add<TFrmSelSubMK>([](TFrmSelSubMK& d) {
        PickRow(d.dxdbgrd, QStringLiteral("资产管理"));
        d.BtnOk->click();
    });
    w->EdtSubMk->Button()->trigger();
    EXPECT_EQ(w->SubMkCode, "ZC");
    // One picked row fills the module code and its plug-in identifier; the finish step needs the
    // identifier to register the module's plug-in.
    EXPECT_EQ(w->SubMkPlugClsID, "ZCCLIENT.PLUGIN.0000006");
    EXPECT_EQ(w->EdtSubMk->text(), "资产管理");
    script.Add<TFrmSelSubMKMenu>([](TFrmSelSubMKMenu& d) {
        EXPECT_EQ(d.ModuleCode, "ZC");
        PickRow(d.dxdbgrdMKMenu, QStringLiteral("卡片录入"));
        d.BtnOk->click();
    });
    w->EdtMKMenu->Button()->trigger();
    EXPECT_EQ(w->SubMenuFunc, "302");
    EXPECT_EQ(w->SubMenuTyFunc, 5031);
    EXPECT_EQ(w->EdtMKMenu->text(), "卡片录入");

    // Page 3 and page 9.
    script.Add<TFrmSelDxlx>([](TFrmSelDxlx& d) {
        PickRow(d.dxdbgrdDxlx, QStringLiteral("客户"));
        d.BtnOK->click();
    });
    w->EdtSelGldx->Button()->trigger();
    // Both the type number and the category code come from the one row picked.
    EXPECT_EQ(w->DxlxID, 14);
    EXPECT_EQ(w->Flbh, "0201");
    EXPECT_EQ(w->EdtSelGldx->text(), "客户");
    script.Add<TFrmSelSchemaQuery>([](TFrmSelSchemaQuery& d) {
        PickRow(d.dxdbgrdSchemaQuery, QStringLiteral("资产台账查询"));
        d.BtnOk->click();
    });
    w->EdtSchemaQuery->Button()->trigger();
    EXPECT_EQ(w->SchemaID, "QS003");
    EXPECT_EQ(w->EdtSchemaQuery->text(), "资产台账查询");
    // Fails if a queued action was left over, that is, if an expected dialog did not open.
    EXPECT_TRUE(script.Done());
}

TEST_F(WizardServerTest, SeveralBillTypesAddUpAndCategoriesAreReplaced) {
    auto w = Wizard("YW");
    ModalScript script;
    // Bill types through the real dialog: a category clicked, its types ticked, OK.
    auto tick = [](TFrmTypeSel& d, const QString& name) {
        // Ticks through the model, by the name shown, without mouse events. The type is found only
        // if its category was clicked before, as the grid lists the types of the current category.
        QAbstractItemModel* m = d.dxdbgrd1->model();
        for (int r = 0; r < m->rowCount(); ++r)
            if (m->index(r, TFrmTypeSel::colTypeName).data().toString() == name) {
                EXPECT_TRUE(m->setData(m->index(r, TFrmTypeSel::colChoose), Qt::Checked, Qt::CheckStateRole));
                return;
            }
        ADD_FAILURE() << "no type " << name.toStdString();
    };
    script.Add<TFrmTypeSel>([&](TFrmTypeSel& d) {
        EXPECT_TRUE(d.ExistingTypeIDs.empty());
        PickNode(d.TvResume, QStringLiteral("差旅费报销"));
        tick(d, QStringLiteral("差旅费报销单"));
        tick(d, QStringLiteral("差旅费借款单"));
        d.BtnOK->click();
    });
    w->EdtLX->Button()->trigger();
    script.Add<TFrmTypeSel>([&](TFrmTypeSel& d) {
        // The types taken in the first round are passed in, which lets the dialog spot a
        // duplicate.
        EXPECT_EQ(d.ExistingTypeIDs, (std::vector<std::string>{"201", "202"}));
        PickNode(d.TvResume, QStringLiteral("差旅费报销"));
        tick(d, QStringLiteral("差旅费借款单"));  // chosen before: the dialog refuses it
        d.BtnOK->click();
        // The refused OK leaves the dialog open, so the same action can go on. After the move to
        // another category the tick on 202 no longer counts: the second OK adds just 203.
        EXPECT_EQ(d.result(), ui::mrNone);
        PickNode(d.TvResume, QStringLiteral("业务招待费"));
        tick(d, QStringLiteral("业务招待费报销单"));
        d.BtnOK->click();
    });
    w->EdtLX->Button()->trigger();
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0], "你已经选择该单据类型，请勿重复选择");
    // New types are appended to the earlier ones: 201,202 and then 203, with 202 listed once.
    EXPECT_EQ(w->BillTypeIDs, "201,202,203");
    EXPECT_EQ(w->EdtLX->text(), "差旅费报销单,差旅费借款单,业务招待费报销单");
    script.Add<TFrmTypeSel>([](TFrmTypeSel& d) { d.BtnCancel->click(); });
    w->EdtLX->Button()->trigger();
    EXPECT_EQ(w->BillTypeIDs, "201,202,203");

    // Categories through the real dialog: two, then one taken out and another added.
    script.Add<TFrmFenLei>([](TFrmFenLei& d) {
        EXPECT_TRUE(d.FenleiIDs.empty());
        PickNode(d.TvResume, QStringLiteral("差旅费报销"));
        d.btnAddFenLei->click();
        PickNode(d.TvResume, QStringLiteral("业务招待费"));
        d.btnAddFenLei->click();
        d.BtnOK->click();
    });
    w->EdtFenLei->Button()->trigger();
    EXPECT_EQ(w->Fenlei, "020101,020102");
    EXPECT_EQ(w->EdtFenLei->text(), "差旅费报销,业务招待费");
    script.Add<TFrmFenLei>([](TFrmFenLei& d) {
        // Unlike bill types, the whole category list is handed in and the answer replaces it. From
        // 020101,020102 the first row is removed and 010101 added, which gives 020102,010101.
        EXPECT_EQ(d.FenleiIDs, (std::vector<std::string>{"020101", "020102"}));
        ASSERT_EQ(d.lstFenLei->count(), 2);
        d.lstFenLei->setCurrentRow(0);
        d.btnDeleFenLei->click();
        PickNode(d.TvResume, QStringLiteral("产品销售发票"));
        d.btnAddFenLei->click();
        d.BtnOK->click();
    });
    w->EdtFenLei->Button()->trigger();
    EXPECT_EQ(w->Fenlei, "020102,010101");
    EXPECT_EQ(w->EdtFenLei->text(), "业务招待费,产品销售发票");
    EXPECT_TRUE(script.Done());
}

TEST_F(WizardServerTest, FunctionNumbersAtTheRangeBounds) {
    struct Case {
        const char* what;
        int layout;
        const char* module;
        int kind;
        const char* setup;  // SQL on the layout's menu source, or ""
        const char* func;   // "" for a counter number
    };
    // The next number is the highest in the module's range plus one: 57 gives 58. An emptied range
    // starts at 2 for XT and at 1004001 for ZC's B kind. At 98 for XT or 400 for ZC the range is
    // used up and the server's counter takes over. The module code is matched by case, so "zw"
    // gets a counter number where "ZW" gets 112. GJ continues from WJ's 750 with 751.
    const Case cases[] = {
        {"XT, no entry in range", 0, "XT", 1, "delete from XTMAINMENU", "2"},
        {"XT, highest 57", 0, "XT", 1, "delete from XTMAINMENU where func<>9; update XTMAINMENU set func=57",
         "58"},
        {"XT, highest 98", 0, "XT", 1, "update XTMAINMENU set func=98 where bm='020201'", ""},
        {"XT, B kind", 0, "XT", 0, "", ""},
        {"ZC, highest 400", 0, "ZC", 1, "update ZCMAINMENU set func=400 where bm='01'", ""},
        {"ZC, B range empty", 0, "ZC", 0, "delete from ZCMAINMENU where func>=1004000", "1004001"},
        {"ZW per module", 0, "ZW", 1, "", "112"},
        {"zw lower case", 0, "zw", 1, "", ""},
        {"GJ after WJ, shared table", 4, "GJ", 1,
         "insert into XTMENU (DWDM,MKJC,BM,MENUNAME,FUNC) values ('DW01','WJ','01','文件',750)", "751"},
        {"ZW, shared table", 4, "ZW", 1, "", "112"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The setup statements change the data for good, so each case starts on a new server. The
        // new process is started before the assignment ends the old one.
        server_ = std::make_unique<korvane::testing::AppServerProcess>();
        // Releases the client side used for the previous server before the host context gets the
        // new address.
        FreeServerUtil();
        HostContext().ServerName = server_->BaseUrl();
        HostContext().ControlVersion = c.layout;
        // Layout 4 keeps the menus of all modules in one table in MAIN; layout 0 has a table for
        // each module in DW01.
        if (*c.setup) Sql(c.layout == 4 ? "MAIN" : "DW01", c.setup);
        auto w = Wizard(c.module);
        Choose(w->CbxWeb, c.kind);
        w->CboNone->click();
        // Clicking a disabled button does nothing in Qt, so this is checked first to give a clear
        // failure.
        ASSERT_TRUE(w->btnEnd->isEnabled());
        w->btnEnd->click();
        ASSERT_EQ(w->result(), ui::mrOk) << (messages_.empty() ? "" : messages_.back());
        if (*c.func) {
            EXPECT_EQ(w->Func, c.func);
        } else {
            // The counter's exact value is not fixed by the setup, so a lower bound is tested.
            EXPECT_GT(std::stoll(w->Func), 10070000) << w->Func;  // from the server's counter
        }
        EXPECT_EQ(w->PageUrl, "");  // an empty menu has no address
        EXPECT_EQ(w->WebBZ, c.kind == 0 ? 3 : 0);
    }
}

TEST_F(WizardServerTest, FinishAsksForTheProcessAndTheShowStyle) {
    // A C entry calling a B workflow page: the process id comes from the workflow service.
    auto w = Wizard("YW");
    Choose(w->CbxWeb, 1);
    Choose(w->CbxMethod, 1);
    w->CbxFunc->setCurrentIndex(2);
    // The fields and the box are set by hand to the state the pickers would leave.
    w->FlowTypeID = "201";
    w->FlowId = "18";  // a workflow without a process id
    w->EdtFlow->setText(QStringLiteral("销售发票审批流程"));
    w->btnNext->click();
    w->btnNext->click();
    ASSERT_EQ(w->pgcMenu->currentIndex(), 5);
    w->btnEnd->click();
    // With no result set, the same wizard can be finished again once the workflow is changed.
    EXPECT_EQ(w->result(), ui::mrNone);  // refused: the wizard stays
    ASSERT_FALSE(messages_.empty());
    EXPECT_NE(messages_.back().find("流程传回的FlowId为空，请检查！"), std::string::npos) << messages_.back();
    w->FlowId = "11";
    w->btnEnd->click();
    ASSERT_EQ(w->result(), ui::mrOk);
    // processID is the service's answer for workflow 11, and wfTypeID is the bill type set above.
    EXPECT_EQ(
        w->PageUrl,
        "/KxARVOWeb/faces/workflow/wfnewywdjlist.jsp?^KxWorkFlowNewBC/processID=PROC-0011&paramothermethod="
        "processNew&^KxWorkFlowNewBC/wfTypeID=201");
    EXPECT_EQ(w->WebBZ, 0);
    EXPECT_EQ(w->TyFunc, 6001);
    EXPECT_EQ(w->Func, "3007");

    // A shared C entry calls its own desktop function with its new number, in the show style.
    const std::pair<const char*, const char*> styles[] = {
        {"", "func_menuCall(YS,1807)"},
        {"update xtuserconfig set configvalue='list'", "javascript:func_menuCall('YS',1808)"},
        {"delete from xtuserconfig", "javascript:func_menuCall('YS',1809)"},
    };
    // The passes build on each other. Each saves its number, so the next gets 1807, 1808 and 1809
    // in turn; without the insert 1807 would come again. A missing configuration row gives the
    // same quoted form as 'list'.
    for (const auto& [sql, url] : styles) {
        if (*sql) Sql("MAIN", sql);
        auto s = Wizard("YS");
        // The parent's value makes the entry a shared one: WebBZ becomes 4, where the C entry
        // above got 0.
        s->ParentWebBZ = "4";
        Choose(s->CbxWeb, 1);
        Choose(s->CbxMethod, 2);
        s->CbxFunc->setCurrentIndex(2);  // 对象分类
        s->btnNext->click();
        ASSERT_EQ(s->pgcMenu->currentIndex(), 5);
        s->btnEnd->click();
        ASSERT_EQ(s->result(), ui::mrOk);
        EXPECT_EQ(s->PageUrl, url);
        EXPECT_EQ(s->WebBZ, 4);
        EXPECT_EQ(s->TyFunc, 5006);
        // The next wizard sees the number once the caller has saved it.
        Sql("DW01",
            "insert into YSMAINMENU (BM,MENUNAME,FUNC) values ('9" + s->Func + "','x'," + s->Func + ")");
    }
}

TEST_F(WizardServerTest, CallingAnotherModulesMenuRegistersItsPlugin) {
    auto w = Wizard("XT");
    Choose(w->CbxWeb, 1);
    w->CbxFunc->setCurrentIndex(9);  // 调用其他子系统菜单
    w->btnNext->click();
    ASSERT_EQ(w->pgcMenu->currentIndex(), 2);
    w->SubMkCode = "ZW";
    w->SubMkPlugClsID = "0=ZWCLIENT.PLUGIN.0000005;1=ZCCLIENT.PLUGIN.0000006;2=YSCLIENT.PLUGIN.0000003";
    w->SubMenuFunc = "106";
    w->SubMenuTyFunc = 5031;
    w->EdtSubMk->setText(QStringLiteral("账务处理"));
    w->EdtMKMenu->setText(QStringLiteral("部门核算"));
    w->btnNext->click();
    w->btnEnd->click();
    ASSERT_EQ(w->result(), ui::mrOk);
    EXPECT_EQ(w->Func, "10");
    EXPECT_EQ(w->TyFunc, 5031);
    // The called menu's function number travels as a parameter, while its TyFunc is taken over
    // unchanged.
    EXPECT_EQ(w->FuncParams, "MapFunc=106");
    EXPECT_EQ(w->PageUrl, "");
    EXPECT_EQ(w->UsePluginNo, 1);
    ASSERT_TRUE(w->SubMkData);
    // The new list is one pending change in the wizard's own dataset. SubMkData points into the
    // wizard, so the caller must save it while the wizard still exists.
    EXPECT_EQ(w->SubMkData->ChangeCount(), 1);
    EXPECT_EQ(w->SubMkData, &w->cdsSubMk);
    // XT's list was a single identifier without an index. It becomes entry 0 and the called
    // module's plug-in entry 1, the number UsePluginNo holds.
    EXPECT_EQ(w->cdsSubMk.FieldByName("plugclsid").AsString(),
              "0=XTCLIENT.PLUGIN.0000004;1=ZWCLIENT.PLUGIN.0000005");
    // Nothing is written before the caller saves.
    EXPECT_EQ(Sql("MAIN", "select plugclsid from XTMK where MKJC='XT'"), "XTCLIENT.PLUGIN.0000004");
}

TEST_F(WizardServerTest, AFullPluginListIsRefusedNotCut) {
    // 15 entries of 23-character identifiers fill 394 of the column's 400 bytes.
    std::string list;
    // The extra "0" below 10 keeps each identifier at 23 characters. Ten entries of 25 and five of
    // 26 make 380, and 14 semicolons bring it to 394.
    for (int i = 0; i < 15; ++i)
        list += (i ? ";" : "") + std::to_string(i) + "=XTCLIENT.PLUGIN.00000" + (i < 10 ? "0" : "") +
                std::to_string(i);
    ASSERT_EQ(list.size(), 394u);
    Sql("MAIN", "update XTMK set plugclsid='" + list + "' where MKJC='XT'");
    auto w = Wizard("XT");
    Choose(w->CbxWeb, 1);
    w->CbxFunc->setCurrentIndex(9);
    w->btnNext->click();
    // Registering this one would add ";15=" and 23 characters, 27 in all, and 394 + 27 = 421 is
    // over the limit of 400.
    w->SubMkPlugClsID = "ZWCLIENT.PLUGIN.0000005";
    w->SubMenuFunc = "106";
    w->EdtSubMk->setText(QStringLiteral("账务处理"));
    w->EdtMKMenu->setText(QStringLiteral("部门核算"));
    w->btnNext->click();
    w->btnEnd->click();
    EXPECT_EQ(w->result(), ui::mrNone);
    ASSERT_FALSE(messages_.empty());
    EXPECT_EQ(messages_.back(), "模块【XT】的插件列表已满（最多400个字节），不能再登记所调用模块的插件。");
    // The stored list is compared whole, so a shortened or partly extended one would show.
    EXPECT_EQ(Sql("MAIN", "select plugclsid from XTMK where MKJC='XT'"), list);
}
