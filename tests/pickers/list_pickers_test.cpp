// The module, module-menu, object-type and query-scheme pickers: one table of the four, each
// with its list, its choice, its refusal of an empty list and Cancel; then the two storage
// layouts of the module-menu picker and the object-type picker's missing default button.
#include <QAccessible>
#include <QAccessibleInterface>
#include <QPushButton>
#include <QTableView>

#include "picker_fixture.h"
#include "pickers/FenLeiSel.h"
#include "pickers/FrmSelMK.h"
#include "pickers/SelFenleiFrm.h"
#include "pickers/SelFlowFrm.h"
#include "pickers/SelGldxLxFrm.h"
#include "pickers/SelSchemaQuery.h"
#include "pickers/SelSubMenuFrm.h"
#include "pickers/SelTypeFrm.h"
#include "pickers/TypeSelFrm.h"

namespace korvane::testing {
namespace {

using ListPickerTest = PickerTest;

// One row of the table that drives the shared test. The dialog is held as a factory because a
// member is run three times (choose, cancel, empty list) and each run needs a new dialog with
// untouched outputs. The strings are compared character for character, so they are tied to the
// demo data and to the order in which the dialog lists it.
struct Member {
    std::string name;
    std::function<std::unique_ptr<PickerDialog>()> make;
    QString caption;
    QSize size;
    std::string listed;   // the column as shown on the demo
    std::string choose;   // the row double-clicked
    std::string chosen;   // the outputs afterwards
    std::string emptyIt;  // source|SQL that empties the list
    std::string refusal;  // the message then
};

template <class D>
D& As(PickerDialog& d) {
    return static_cast<D&>(d);
}

QTableView* GridOf(PickerDialog& d) { return d.findChild<QTableView*>(); }
// Looks for the button under the first object name and tries the second only when that finds
// nothing. The dialogs spell the OK button's name differently, BtnOk in some and BtnOK in others.
QPushButton* ButtonOf(PickerDialog& d, const char* a, const char* b) {
    QPushButton* p = d.findChild<QPushButton*>(a);
    return p ? p : d.findChild<QPushButton*>(b);
}

// Flattens the result fields of whichever picker this is into one string, so that a single
// comparison covers them all. The customer row, for example, gives "客户|14|0201": name, id and
// class number. A new picker in the table needs its own branch here, or its outputs read "?"
// before and after and the comparisons prove nothing.
std::string Outputs(PickerDialog& d) {
    if (auto* m = dynamic_cast<TFrmSelSubMK*>(&d))
        return m->PlugClsID + "|" + m->ModuleCode + "|" + m->ModuleName;
    if (auto* m = dynamic_cast<TFrmSelSubMKMenu*>(&d))
        return m->MenuName + "|" + m->FuncParams + "|" + std::to_string(m->TyFunc) + "|" + m->WebBZ + "|" +
               m->PageUrl + "|" + m->MenuBM + "|" + m->Func + "|" + m->Hide;
    if (auto* m = dynamic_cast<TFrmSelDxlx*>(&d))
        return m->DxlxName + "|" + std::to_string(m->DxlxID) + "|" + m->Flbh;
    if (auto* m = dynamic_cast<TFrmSelSchemaQuery*>(&d)) return m->SchemaID + "|" + m->SchemaName;
    return "?";
}

std::vector<Member> Members() {
    return {
        {"module", [] { return std::make_unique<TFrmSelSubMK>(); }, "子系统模块选择", QSize(471, 532),
         "业务单据,出纳管理,合同管理,工资管理,报表管理,系统管理,账务处理,资产管理,资金管理,预算管理",
         "资金管理", "0=ZJCLIENT.PLUGIN.0000001;1=YWCLIENT.PLUGIN.0000002|ZJ|资金管理",
         "MAIN|delete from XTMK", "请选择一个子系统模块！"},
        {"module menu",
         [] {
             // The module code is an input of this dialog: it decides whose menus are listed and
             // is checked while the form is shown, so it has to be set before the run.
             auto d = std::make_unique<TFrmSelSubMKMenu>();
             d->ModuleCode = "ZJ";
             return d;
         },
         "子系统菜单", QSize(408, 497),
         "资金计划,资金计划编制,资金计划审批,资金结算,结算单录入,结算单查询,按账户查询,资金报表,资金日报",
         "按账户查询", "按账户查询|ENUMIID=-1||FLIID=-1||FLBH=0202||DXLXID=15|5031|0||020201|10070007|1",
         "DW01|delete from ZJMAINMENU", "请选择一个子系统模块菜单！"},
        {"object type", [] { return std::make_unique<TFrmSelDxlx>(); }, "管理对象类型选择(菜单用)",
         QSize(436, 459), "供应商,客户,职员,资产项目,部门", "客户", "客户|14|0201",
         "DW01|update xtgldxlx set tybz=1", "请选择一个管理对象类型！"},
        {"query scheme", [] { return std::make_unique<TFrmSelSchemaQuery>(); }, "综合查询方案选择",
         QSize(407, 477), "月度费用汇总查询,部门预算执行情况,资产台账查询", "资产台账查询",
         "QS003|资产台账查询", "MAIN|delete from query_schema", "请选择一个查询方案！"},
    };
}

// Two passes over the same table. The first only reads the demo; the second empties the lists, and
// those changes stay in this test's server data, so every choice and cancel has to be finished
// before it starts.
TEST_F(ListPickerTest, ListChooseRefuseAndCancel) {
    for (const Member& m : Members()) {
        SCOPED_TRACE(m.name);
        auto dlg = m.make();
        EXPECT_EQ(dlg->windowTitle(), m.caption);
        EXPECT_EQ(dlg->size(), m.size);
        EXPECT_EQ(Run(*dlg,
                      [&] {
                          EXPECT_EQ(ColumnText(GridOf(*dlg)), m.listed);
                          // If the wanted text is not listed, RowOf returns -1 and DoubleClickRow
                          // stops with a failed assertion before any click is made.
                          DoubleClickRow(GridOf(*dlg), RowOf(GridOf(*dlg), QString::fromStdString(m.choose)));
                      }),
                  ui::mrOk);
        EXPECT_EQ(Outputs(*dlg), m.chosen);

        auto cancelled = m.make();
        // The outputs are recorded rather than assumed blank, so the comparison holds whatever
        // values a dialog starts with.
        const std::string before = Outputs(*cancelled);
        EXPECT_EQ(Run(*cancelled,
                      [&] {
                          // A row is selected first; otherwise Cancel would be tried only with
                          // nothing there to copy into the outputs.
                          ClickRow(GridOf(*cancelled), 0);
                          ButtonOf(*cancelled, "BtnCancel", "")->click();
                      }),
                  ui::mrCancel);
        EXPECT_EQ(Outputs(*cancelled), before);
    }
    // Neither choosing nor cancelling may show a message. This also empties the record, so the
    // second pass starts from nothing.
    EXPECT_TRUE(TakeMessages().empty());

    for (const Member& m : Members()) {
        SCOPED_TRACE(m.name);
        // Splits at the first bar: "MAIN|delete from XTMK" becomes the source MAIN and the
        // statement after it.
        const auto bar = m.emptyIt.find('|');
        Sql(m.emptyIt.substr(0, bar), m.emptyIt.substr(bar + 1));
        auto dlg = m.make();
        const std::string before = Outputs(*dlg);
        EXPECT_EQ(Run(*dlg,
                      [&] {
                          EXPECT_EQ(GridOf(*dlg)->model()->rowCount(), 0);
                          // With nothing to choose, OK must show the refusal once and leave the
                          // dialog open. The messages are taken after each action so that the two
                          // refusals are counted separately.
                          ButtonOf(*dlg, "BtnOk", "BtnOK")->click();
                          EXPECT_EQ(TakeMessages(), std::vector<std::string>{m.refusal});
                          EXPECT_TRUE(dlg->isVisible());
                          // Row 0 no longer exists, so its rectangle is empty and the clicks land
                          // on the bare view. DoubleClickRow sends a single click first, and the
                          // one expected message shows that only the double-click is answered.
                          DoubleClickRow(GridOf(*dlg), 0);
                          EXPECT_EQ(TakeMessages(), std::vector<std::string>{m.refusal});
                          QTest::keyClick(dlg.get(), Qt::Key_Escape);
                      }),
                  ui::mrCancel);
        EXPECT_EQ(Outputs(*dlg), before);
    }
}

TEST_F(ListPickerTest, ModuleMenusFromEitherStorageLayout) {
    // Per-module tables: ZJMAINMENU of the host's source. Shared table: XTMENU of "MAIN" for the
    // host's unit, whose ZJ entries carry other function numbers.
    struct Case {
        int controlVersion;
        const char* unit;
        const char* func;
    } const cases[] = {{0, "DW01", "10070009"}, {4, "DW01", "10070109"}, {4, "MAIN", "10070109"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.controlVersion) + " " + c.unit);
        // The host context is shared by all dialogs and outlives each of them, so every case sets
        // both values again before its dialog is built.
        HostContext().ControlVersion = c.controlVersion;
        HostContext().ConnectString = c.unit;
        TFrmSelSubMKMenu dlg;
        dlg.ModuleCode = "ZJ";
        Run(dlg, [&] {
            EXPECT_EQ(dlg.dsSubMenu->rowCount(), 9);
            DoubleClickRow(dlg.dxdbgrdMKMenu, RowOf(dlg.dxdbgrdMKMenu, "资金日报"));
        });
        EXPECT_EQ(dlg.Func, c.func);
        EXPECT_EQ(dlg.TyFunc, 5057);
        // The page address is the same text in both layouts, even where the function number beside
        // it differs, so only Func tells which table was read.
        EXPECT_EQ(dlg.PageUrl, "func_menuCall(ZJ,10070009)");
    }
    // In the shared layout another unit's rows are not listed.
    HostContext().ConnectString = "DW01";
    // ControlVersion is still 4 from the last case. The rows of unit MAIN remain in the table, so
    // a list that ignored the unit would not be empty here.
    Sql("MAIN", "delete from XTMENU where DWDM='DW01' and MKJC='ZJ'");
    TFrmSelSubMKMenu none;
    none.ModuleCode = "ZJ";
    Run(none, [&] { EXPECT_EQ(none.dsSubMenu->rowCount(), 0); });
}

TEST_F(ListPickerTest, AModuleCodeThatIsNoTableNameIsRefused) {
    // With the server gone, any request would fail with a different error. The expected text
    // therefore proves that the code is checked before anything is sent.
    server_->Stop();
    TFrmSelSubMKMenu dlg;
    dlg.ModuleCode = "ZJ where 1=1 --";
    // The code becomes part of a table name, ZJ giving ZJMAINMENU, hence the limit to letters,
    // digits and underscores. The script must not be reached, because the exception has to leave
    // the run while the form is being shown.
    EXPECT_EQ(Refusal([&] { Run(dlg, [] { ADD_FAILURE() << "the dialog ran"; }); }),
              "FormShow|模块简称只能由字母、数字和下划线组成：ZJ where 1=1 --");
}

TEST_F(ListPickerTest, ObjectTypesHaveNoDefaultButton) {
    TFrmSelDxlx dlg;
    EXPECT_FALSE(dlg.BtnOK->isDefault());
    // Qt turns autoDefault on for push buttons inside a dialog, and Enter can then press one even
    // though none is marked as default. Both properties have to be off.
    EXPECT_FALSE(dlg.BtnOK->autoDefault());
    EXPECT_EQ(Run(dlg,
                  [&] {
                      ClickRow(dlg.dxdbgrdDxlx, 0);
                      QTest::keyClick(dlg.dxdbgrdDxlx, Qt::Key_Return);
                      EXPECT_TRUE(dlg.isVisible());
                      ClickRow(dlg.dxdbgrdDxlx, RowOf(dlg.dxdbgrdDxlx, "部门"));
                      dlg.BtnOK->click();
                  }),
              ui::mrOk);
    EXPECT_EQ(dlg.DxlxID, 12);

    // Where OK is the default button, Enter confirms.
    TFrmSelSchemaQuery schemes;
    EXPECT_EQ(Run(schemes,
                  [&] {
                      ClickRow(schemes.dxdbgrdSchemaQuery, 1);
                      // Row 1 is the second scheme, QS002, so the check below also shows that
                      // Enter takes the selected row and not the first.
                      QTest::keyClick(schemes.dxdbgrdSchemaQuery, Qt::Key_Return);
                  }),
              ui::mrOk);
    EXPECT_EQ(schemes.SchemaID, "QS002");
}

TEST_F(ListPickerTest, ShownWithoutRunModalItLoadsOnShowAndClosesWhenLoadingFails) {
    TFrmSelSchemaQuery shown;
    shown.show();
    // The rows are there as soon as show() returns; no event loop has to run first.
    EXPECT_EQ(shown.dsSchemaQuery->rowCount(), 3);
    shown.hide();

    server_->Stop();
    TFrmSelSchemaQuery failing;
    failing.show();
    // Without RunModal there is no caller to receive an exception, so the failure has to arrive as
    // exactly one message.
    EXPECT_EQ(TakeMessages().size(), 1u);
    // Gives a close that was queued during show() its turn before the visibility is checked.
    QCoreApplication::processEvents();
    EXPECT_FALSE(failing.isVisible());
    EXPECT_EQ(failing.result(), ui::mrCancel);
    EXPECT_EQ(failing.SchemaID, "");
}

TEST_F(ListPickerTest, EveryControlHasAnAccessibleName) {
    std::vector<std::unique_ptr<QDialog>> dialogs;
    dialogs.push_back(std::make_unique<TFrmFenleiSel>());
    dialogs.push_back(std::make_unique<TFrmFenLei>());
    dialogs.push_back(std::make_unique<TFrmSelType>());
    dialogs.push_back(std::make_unique<TFrmTypeSel>());
    dialogs.push_back(std::make_unique<TFrmSelFlow>());
    for (const Member& m : Members()) dialogs.push_back(m.make());
    for (auto& dlg : dialogs) {
        int controls = 0;
        for (QWidget* w : dlg->findChildren<QWidget*>()) {
            // The dialogs are never shown here, so isVisible() would be false for everything.
            // isVisibleTo() asks whether the control would appear if its dialog did. Widgets that
            // cannot take the focus, such as plain labels, are passed over.
            if (w->focusPolicy() == Qt::NoFocus || !w->isVisibleTo(dlg.get())) continue;
            QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
            ASSERT_TRUE(a);
            ++controls;
            EXPECT_FALSE(a->text(QAccessible::Name).trimmed().isEmpty())
                << dlg->objectName().toStdString() << " " << w->objectName().toStdString();
        }
        // Without this lower bound, a dialog whose controls were all filtered out would pass with
        // nothing checked.
        EXPECT_GE(controls, 3) << dlg->objectName().toStdString();  // a list and two buttons at least
    }
}

}  // namespace
}  // namespace korvane::testing
