// The three menu property dialogs driven through their widgets: the modify dialog's checks and
// unlock gesture, the address viewer's cleaning and edit actions, and the group menu dialog's
// addresses with the category and bill type pickers on a real korvane-appserver.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "appserver/server_fixture.h"
#include "dialogs/FZMenuSetFrm.h"
#include "dialogs/ModifyMenuFrm.h"
#include "dialogs/UrlFrm.h"
#include "pickers/SelFenleiFrm.h"
#include "pickers/SelTypeFrm.h"
#include "platform/ui/services.h"
#include "server/Global.h"
#include "server/ServerPackage.h"
#include "server/ServerUtil.h"
#include "support/demo_host.h"
#include "support/qt_app.h"

using namespace korvane;

namespace {

// Qt cannot build a widget before a QApplication exists, so SetUp calls this ahead of each
// DialogsTest body.
QApplication& App() { return TestApp(); }

// A module's menu rows as the manager holds them.
void MenuRows(dataset::Dataset& ds) {
    using dataset::FieldType;
    ds.CreateDataSet({{"BM", FieldType::String, 20},
                      {"MENUNAME", FieldType::String, 64},
                      {"FUNC", FieldType::Integer, 0},
                      {"FUNCPARAMSANDVALUES", FieldType::String, 1000},
                      {"TYFUNC", FieldType::Integer, 0},
                      {"WEBBZ", FieldType::Integer, 0},
                      {"PAGEURL", FieldType::String, 800}});
    struct Row {
        const char *bm, *name;
        int func;
        const char* params;
        int tyfunc, webbz;
        const char* url;
    };
    // 0101 is the entry the tests edit. The other two supply the names and function numbers it can
    // collide with, such as 资金计划 with 120, and 122.
    for (const Row& r : {Row{"01", "资金计划", 120, "", 0, 3, ""},
                         Row{"0101", "资金计划编制", 121, "ISDJ=FALSE", 5031, 0, "/KxARVOWeb/faces/a.jsp"},
                         Row{"0102", "资金计划审批", 122, "", 0, 3, ""}}) {
        ds.Append();
        ds.FieldByName("BM").SetAsString(r.bm);
        ds.FieldByName("MENUNAME").SetAsString(r.name);
        ds.FieldByName("FUNC").SetAsInteger(r.func);
        ds.FieldByName("FUNCPARAMSANDVALUES").SetAsString(r.params);
        // A zero leaves TYFUNC unset in the row instead of storing 0.
        if (r.tyfunc) ds.FieldByName("TYFUNC").SetAsInteger(r.tyfunc);
        ds.FieldByName("WEBBZ").SetAsInteger(r.webbz);
        ds.FieldByName("PAGEURL").SetAsString(r.url);
        ds.Post();
    }
    // Merges the appended rows into the base data, so that they stand as loaded rows and not as
    // pending inserts.
    ds.MergeChangeLog();
}

// Runs `dlg` modally with `script` inside; returns the result.
int RunDialog(QDialog& dlg, const std::function<void()>& script) {
    // The handler takes the place of the modal loop: the script runs straight through on the shown
    // dialog, and the result it leaves there is returned. A script therefore has to end the dialog
    // itself, by a button, a key or done().
    ui::ScopedModalHandler modal([&](QDialog& d) {
        d.show();
        script();
        return d.result();
    });
    return ui::RunModal(dlg);
}

// Answers message boxes without a user and records each request in shown_, so tests can check the
// wording and the number of questions. answer_ is read at every Yes/No question, so a script can
// change it between two clicks; other boxes get IdOk.
class DialogsTest : public ::testing::Test {
protected:
    void SetUp() override { App(); }
    std::vector<ui::MessageRequest> shown_;
    int answer_ = ui::IdYes;
    // Declared after shown_ and answer_, so it is destroyed before them and the handler cannot
    // outlive what it uses.
    ui::ScopedMessageHandler reply_{[this](const ui::MessageRequest& r) {
        shown_.push_back(r);
        return r.buttons == ui::MessageButtons::YesNo ? answer_ : ui::IdOk;
    }};
};

}  // namespace

// ---------------------------------------------------------------- TFrmMenuModify

TEST_F(DialogsTest, ModifyDialogChecksInTheirOrder) {
    // The name limit counts GBK bytes, not characters: 20 Chinese characters make 40 bytes and
    // pass, 21 make 42 and are refused, while letters count one byte each, so 40 pass and 41 do
    // not.
    dataset::Dataset menus;
    MenuRows(menus);
    struct Case {
        const char* what;
        // A field given as {} is a null string and stands for the entry's usual value, whereas
        // QString("") is empty but not null and really empties the box. The case "0120" collides
        // with 120 of entry 01, so function numbers are compared as numbers and not as text.
        QString name, func = QStringLiteral("121"), web = QStringLiteral("0"),
                      tyfunc = QStringLiteral("5031");
        // In all three number boxes -999 is refused like text that is no number. An empty unified
        // number passes, but an empty function number or web flag does not.
        std::string expected;  // "routine: message", or empty for no refusal
    } cases[] = {
        {"20 Chinese characters are 40 bytes", QString(20, QChar(0x8D44)), {}, {}, {}, ""},
        {"21 Chinese characters",
         QString(21, QChar(0x8D44)),
         {},
         {},
         {},
         "CheckValue: 菜单名称不能超过40个字符，请修改。"},
        {"40 letters", QString(40, QLatin1Char('a')), {}, {}, {}, ""},
        {"41 letters",
         QString(41, QLatin1Char('a')),
         {},
         {},
         {},
         "CheckValue: 菜单名称不能超过40个字符，请修改。"},
        {"a character GBK cannot hold",
         QStringLiteral("资金\U0001F600"),
         {},
         {},
         {},
         "CheckValue: 菜单名称中的字符【\U0001F600】不能保存（不是GBK字符），请修改。"},
        {"another entry's name",
         QStringLiteral("资金计划"),
         {},
         {},
         {},
         "CheckValue: 菜单名称已经使用，请修改。"},
        {"the entry's own name", QStringLiteral("资金计划编制"), {}, {}, {}, ""},
        {"another entry's function number",
         QStringLiteral("编制"),
         QStringLiteral("122"),
         {},
         {},
         "CheckValue: 菜单功能号已经使用，请修改。"},
        {"the same number written otherwise",
         QStringLiteral("编制"),
         QStringLiteral("0120"),
         {},
         {},
         "CheckValue: 菜单功能号已经使用，请修改。"},
        {"a space (pasted)",
         QStringLiteral("资金 计划"),
         {},
         {},
         {},
         "CheckValue: 菜单名称包含非法字符，请更改！"},
        {"a single quote (pasted)",
         QStringLiteral("x'y"),
         {},
         {},
         {},
         "CheckValue: 菜单名称包含非法字符，请更改！"},
        {"double quote, colon, semicolon, percent pass", QStringLiteral("a\"b:c;d%"), {}, {}, {}, ""},
        {"unified number not numeric",
         QStringLiteral("编制"),
         {},
         {},
         QStringLiteral("5031a"),
         "CheckMainValue: 统一功能号不是数值类型，请修改。"},
        {"unified number -999",
         QStringLiteral("编制"),
         {},
         {},
         QStringLiteral("-999"),
         "CheckMainValue: 统一功能号不是数值类型，请修改。"},
        {"empty unified number", QStringLiteral("编制"), {}, {}, QString(""), ""},
        {"empty name", QString(""), {}, {}, {}, "CheckMainValue: 菜单名称不能为空。"},
        {"empty function number",
         QStringLiteral("编制"),
         QString(""),
         {},
         {},
         "CheckMainValue: 功能号不是数值类型，请修改。"},
        {"function number -999",
         QStringLiteral("编制"),
         QStringLiteral("-999"),
         {},
         {},
         "CheckMainValue: 功能号不是数值类型，请修改。"},
        {"empty web flag",
         QStringLiteral("编制"),
         {},
         QString(""),
         {},
         "CheckMainValue: WEBb标志不是数值类型，请修改。"},
        {"web flag -999",
         QStringLiteral("编制"),
         {},
         QStringLiteral("-999"),
         {},
         "CheckMainValue: WEBb标志不是数值类型，请修改。"},
    };
    // Each case gets a new dialog over the same rows, so nothing typed in one case carries over to
    // the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TFrmMenuModify dlg;
        dlg.cdsMenu = &menus;
        // The entry being edited is left out of the duplicate check, which is why its own name
        // passes.
        dlg.MenuBM = "0101";
        RunDialog(dlg, [&] {
            // Set as a paste would: the key filter sees only typed keys.
            dlg.EdtMenuName->setText(c.name);
            // isNull, not isEmpty: an emptied box is a case of its own and must reach the check as
            // it is.
            dlg.EdtGNH->setText(c.func.isNull() ? QStringLiteral("121") : c.func);
            dlg.EdtWeb->setText(c.web.isNull() ? QStringLiteral("0") : c.web);
            dlg.EdtTybh->setText(c.tyfunc.isNull() ? QStringLiteral("5031") : c.tyfunc);
            std::string got;
            try {
                // Called directly, so the confirmation question of the OK button does not come in
                // between. The first failed check throws and ends the call; got stays empty when
                // nothing is refused.
                dlg.ChenkValue();
            } catch (const TARVOCheckException& e) {
                got = e.Routine() + ": " + e.Message();
            }
            EXPECT_EQ(got, c.expected);
            // Ends the dialog without going through the OK button, whatever the check said.
            dlg.done(ui::mrCancel);
        });
    }
}

TEST_F(DialogsTest, ModifyDialogFillsLocksUnlocksAndConfirms) {
    dataset::Dataset menus;
    MenuRows(menus);
    TFrmMenuModify dlg;
    dlg.cdsMenu = &menus;
    dlg.MenuBM = "0101";
    EXPECT_EQ(dlg.windowTitle(), "修改菜单属性");
    EXPECT_EQ(dlg.size(), QSize(439, 438));
    // The steps share one open dialog and build on each other: the name typed first appears in the
    // address viewer, and the address cleaned there is part of the final result.
    const int result = RunDialog(dlg, [&] {
        EXPECT_EQ(dlg.EdtMenuName->text(), "资金计划编制");
        EXPECT_EQ(dlg.EdtGNCS->text(), "ISDJ=FALSE");
        EXPECT_EQ(dlg.EdtTybh->text(), "5031");
        EXPECT_EQ(dlg.EdtWeb->text(), "0");
        EXPECT_EQ(dlg.EdtUrl->text(), "/KxARVOWeb/faces/a.jsp");
        EXPECT_EQ(dlg.EdtGNH->text(), "121");
        // The parameters and numbers start disabled; the address is only read-only, and changes
        // through the viewer.
        for (QLineEdit* e : {dlg.EdtGNCS, dlg.EdtTybh, dlg.EdtWeb, dlg.EdtGNH}) EXPECT_FALSE(e->isEnabled());
        EXPECT_TRUE(dlg.EdtUrl->isReadOnly());
        EXPECT_EQ(dlg.EdtMenuName->accessibleName(), "菜单名称：");
        EXPECT_EQ(dlg.BtnFlow->accessibleName(), "查看菜单URL");

        // Typed blanks, quotes, colons and semicolons never reach the name.
        dlg.EdtMenuName->clear();
        // keyClicks sends real key events, which the name box filters; setText, used further down,
        // bypasses that filter and leaves the refusal to the check.
        QTest::keyClicks(dlg.EdtMenuName, "a b\"c'd:e;f");
        EXPECT_EQ(dlg.EdtMenuName->text(), "abcdef");

        // A point near the lower left corner, where no control lies, so the double click reaches
        // the dialog itself.
        const QPoint background(5, dlg.height() - 5);
        QTest::mouseDClick(&dlg, Qt::LeftButton, {}, background);  // no Ctrl: nothing
        EXPECT_TRUE(shown_.empty());
        // The dialog takes the Ctrl state from this override and not from the mouse event, whose
        // modifiers stay empty in every click here. The override outlasts the clicks, so it is
        // reset with nullopt below.
        ui::SetCtrlDownOverride(true);
        // With No the question is asked but the fields stay locked; the same gesture answered Yes
        // unlocks them.
        answer_ = ui::IdNo;
        QTest::mouseDClick(&dlg, Qt::LeftButton, {}, background);
        // An ASSERT, because shown_[0] is read next. Inside a lambda it leaves only the script,
        // not the whole test.
        ASSERT_EQ(shown_.size(), 1u);
        EXPECT_EQ(shown_[0].text, "修改菜单其他参数要求对菜单参数十分熟悉，否则请勿轻易使用！您确定使用吗？");
        EXPECT_EQ(shown_[0].icon, ui::MessageIcon::Question);
        EXPECT_FALSE(dlg.EdtGNH->isEnabled());
        answer_ = ui::IdYes;
        QTest::mouseDClick(&dlg, Qt::LeftButton, {}, background);
        ui::SetCtrlDownOverride(std::nullopt);
        for (QLineEdit* e : {dlg.EdtGNCS, dlg.EdtTybh, dlg.EdtWeb, dlg.EdtGNH}) EXPECT_TRUE(e->isEnabled());

        // The address viewer gives the address back cleaned.
        {
            // Takes over for the dialog opened from within the script. Its scope ends right after
            // the click, so later modal dialogs do not reach it.
            ui::ScopedModalHandler viewer([&](QDialog& d) {
                // The cast to a reference throws if another dialog than the viewer was opened.
                auto& url = dynamic_cast<TFrmUrl&>(d);
                EXPECT_EQ(url.EdtMenuName->text(), "abcdef");
                EXPECT_EQ(url.mmUrl->toPlainText(), "/KxARVOWeb/faces/a.jsp");
                // The line break and both blanks are removed on OK, which turns "?\nx = 1" into
                // "?x=1".
                url.mmUrl->setPlainText(QStringLiteral("/KxARVOWeb/faces/b.jsp?\nx = 1"));
                url.Button1->click();
                return url.result();
            });
            dlg.BtnFlow->click();
        }
        EXPECT_EQ(dlg.EdtUrl->text(), "/KxARVOWeb/faces/b.jsp?x=1");

        // No to the confirmation: nothing is checked, the dialog stays.
        dlg.EdtTybh->clear();
        dlg.EdtGNH->setText(QStringLiteral("125"));
        // An invalid name is in place before the answer No. The last message is still the
        // question, which shows that the question comes before the checks.
        dlg.EdtMenuName->setText(QStringLiteral("x y"));
        answer_ = ui::IdNo;
        dlg.BtnOk->click();
        EXPECT_EQ(shown_.back().text, "确认要修改吗？");
        // mrNone means that the dialog has not been closed.
        EXPECT_EQ(dlg.result(), ui::mrNone);
        answer_ = ui::IdYes;
        // After Yes the check refuses the name and the dialog stays open for a correction.
        dlg.BtnOk->click();  // refused: the space
        EXPECT_EQ(shown_.back().text, "菜单名称包含非法字符，请更改！");
        EXPECT_EQ(dlg.result(), ui::mrNone);
        dlg.EdtMenuName->setText(QStringLiteral("资金计划编制二"));
        dlg.BtnOk->click();
    });
    EXPECT_EQ(result, ui::mrOk);
    EXPECT_EQ(dlg.MenuName, "资金计划编制二");
    EXPECT_EQ(dlg.FuncParams, "ISDJ=FALSE");
    // The unified number box was emptied above; an empty box gives 0.
    EXPECT_EQ(dlg.TyFunc, 0);
    EXPECT_EQ(dlg.WebBZ, 0);
    EXPECT_EQ(dlg.PageUrl, "/KxARVOWeb/faces/b.jsp?x=1");
    EXPECT_EQ(dlg.Func, 125);
}

// ---------------------------------------------------------------- TFrmUrl

TEST_F(DialogsTest, AddressViewerCleansCopiesAndSelects) {
    // Blanks, carriage returns and line feeds go, wherever they stand; a tab stays.
    EXPECT_EQ(CleanUrl(" /a b.jsp?x = 1\r\n&y=\t2 "), "/ab.jsp?x=1&y=\t2");
    EXPECT_EQ(CleanUrl(""), "");

    TFrmUrl dlg;
    dlg.EdtMenuName->setText(QStringLiteral("资金日报"));
    dlg.UrlText = "/KxARVOWeb/faces/a.jsp? x=1\r\n";
    EXPECT_EQ(dlg.windowTitle(), "菜单地址");
    EXPECT_EQ(dlg.size(), QSize(459, 502));
    int result = RunDialog(dlg, [&] {
        // Opening the dialog already cleans the address, both in UrlText and in the box: the blank
        // after the question mark and the line end are gone.
        EXPECT_EQ(dlg.UrlText, "/KxARVOWeb/faces/a.jsp?x=1");
        EXPECT_EQ(dlg.mmUrl->toPlainText(), "/KxARVOWeb/faces/a.jsp?x=1");
        EXPECT_TRUE(dlg.EdtMenuName->isReadOnly());
        EXPECT_EQ(dlg.mmUrl->accessibleName(), "URL：");

        // The copy and select actions work on the box that has the focus.
        dlg.mmUrl->setFocus();
        QTextCursor part = dlg.mmUrl->textCursor();
        // Positions lie between characters: from 1 to 10 skips the slash and selects the nine
        // letters of KxARVOWeb.
        part.setPosition(1);
        part.setPosition(10, QTextCursor::KeepAnchor);
        dlg.mmUrl->setTextCursor(part);
        QTest::keyClick(dlg.mmUrl, Qt::Key_C, Qt::ControlModifier);
        EXPECT_EQ(QApplication::clipboard()->text(), "KxARVOWeb");
        QTest::keyClick(dlg.mmUrl, Qt::Key_A, Qt::ControlModifier);
        EXPECT_EQ(dlg.mmUrl->textCursor().selectedText(), "/KxARVOWeb/faces/a.jsp?x=1");
        // The popup's actions act on the focused box too.
        dlg.mmUrl->moveCursor(QTextCursor::End);
        dlg.EditSelectAll1->trigger();
        EXPECT_EQ(dlg.mmUrl->textCursor().selectedText(), "/KxARVOWeb/faces/a.jsp?x=1");
        EXPECT_EQ(dlg.pm1->actions().size(), 2);

        // Typed over two lines with Enter, back as one line.
        dlg.mmUrl->moveCursor(QTextCursor::End);
        // Enter must insert a line in the box and not press a button; otherwise the text typed
        // next would be lost. On OK the line break and the blanks go, leaving "&y=2" joined to the
        // address.
        QTest::keyClick(dlg.mmUrl, Qt::Key_Return);
        QTest::keyClicks(dlg.mmUrl, "&y = 2");
        dlg.Button1->click();
    });
    EXPECT_EQ(result, ui::mrOk);
    EXPECT_EQ(dlg.UrlText, "/KxARVOWeb/faces/a.jsp?x=1&y=2");

    // With neither name nor address set, OK is still accepted and gives an empty address.
    TFrmUrl empty;
    result = RunDialog(empty, [&] { empty.Button1->click(); });
    EXPECT_EQ(result, ui::mrOk);
    EXPECT_EQ(empty.UrlText, "");
}

// ---------------------------------------------------------------- TFrmFzMenuSet

TEST(GroupPageUrlTest, TemplatesByChoice) {
    // The choice picks the page and its seltype: 0 gives wfnewdjpz.jsp with 5, 1 gives wfwait.jsp
    // with 9. The type number is put in at the end.
    EXPECT_EQ(
        GroupPageUrl(false, 0, "57"),
        "/KxARVOWeb/faces/workflow/wfnewdjpz.jsp?^KxWorkFlowNewBC/seltype=5&^KxWorkFlowNewBC/sTypeID=57");
    EXPECT_EQ(GroupPageUrl(false, 1, "57"),
              "/KxARVOWeb/faces/workflow/wfwait.jsp?^KxWorkFlowBC/seltype=9&^KxWorkFlowBC/sTypeID=57");
    // Without a choice in the box there is no address, even though a type is given.
    EXPECT_EQ(GroupPageUrl(false, -1, "57"), "");
    // For an empty menu the missing type is no error: the flag is decided before the type is
    // looked at.
    EXPECT_EQ(GroupPageUrl(true, 0, ""), "");
    try {
        GroupPageUrl(false, 0, "");
        // Reached only if the call above did not throw, which would otherwise pass unnoticed.
        ADD_FAILURE() << "no refusal";
    } catch (const TARVOCheckException& e) {
        EXPECT_EQ(e.Routine(), "GetUrl");
        EXPECT_EQ(e.Message(), "请选择单据类型！");
    }
}

TEST_F(DialogsTest, GroupMenuDialogChoosesThroughThePickersOrMakesAnEmptyMenu) {
    korvane::testing::AppServerProcess server;
    // Points the module's server calls at this test's own process, so it must come before the
    // dialog is used.
    UseDemoServer(server.BaseUrl());

    TFrmFzMenuSet dlg;
    EXPECT_EQ(dlg.windowTitle(), "分组菜单设置");
    EXPECT_EQ(dlg.size(), QSize(441, 330));
    std::vector<std::string> pickers;
    const int result = RunDialog(dlg, [&] {
        EXPECT_EQ(dlg.cbxNew->currentText(), "新增");
        EXPECT_EQ(dlg.EdtFenlei->accessibleName(), "单据分类：");
        // A bill type can be picked only within a category, so the button refuses with a message
        // until one is chosen.
        dlg.BtnType->click();
        ASSERT_EQ(shown_.size(), 1u);
        EXPECT_EQ(shown_[0].text, "请选择单据分类！");

        // Plays the user in both pickers: it fills in a choice and returns mrOk. The category a
        // type picker was opened with goes into the list, so "type of 020101" proves that the
        // first choice was passed on.
        ui::ScopedModalHandler picker([&](QDialog& d) {
            if (auto* fenlei = dynamic_cast<TFrmFenleiSel*>(&d)) {
                pickers.push_back("category");
                fenlei->FenleiID = "020101";
                fenlei->FenleiName = "差旅费报销";
            } else if (auto* type = dynamic_cast<TFrmSelType*>(&d)) {
                pickers.push_back("type of " + type->Fenlei);
                type->TypeID = "201";
                type->TypeName = "差旅费报销单";
            }
            return ui::mrOk;
        });
        dlg.BtnFenlei->click();
        EXPECT_EQ(dlg.EdtFenlei->text(), "差旅费报销");
        EXPECT_TRUE(dlg.BtnType->isEnabled());
        dlg.BtnType->click();
        EXPECT_EQ(dlg.EdtType->text(), "差旅费报销单");

        // Category and type are chosen by now, so the missing name is the one thing left to
        // refuse.
        dlg.BtnOk->click();  // no name yet
        EXPECT_EQ(shown_.back().text, "菜单名称不能为空！");

        // The empty menu clears both choices; unticked, they must be chosen again.
        dlg.CboNone->setChecked(true);
        EXPECT_FALSE(dlg.BtnFenlei->isEnabled());
        EXPECT_FALSE(dlg.EdtType->isEnabled());
        EXPECT_EQ(dlg.EdtFenlei->text(), "");
        EXPECT_EQ(dlg.TypeId(), "");
        // Unticking enables the buttons again but does not bring back the choices, so OK is
        // refused below although the name is now filled in.
        dlg.CboNone->setChecked(false);
        EXPECT_TRUE(dlg.BtnType->isEnabled());
        dlg.EdtMenu->setText(QStringLiteral("差旅待审"));
        dlg.BtnOk->click();
        EXPECT_EQ(shown_.back().text, "请选择单据类型！");
        EXPECT_EQ(dlg.result(), ui::mrNone);

        dlg.BtnFenlei->click();
        dlg.BtnType->click();
        // Index 1 selects the wfwait.jsp address, which with type 201 gives the PageUrl expected
        // below.
        dlg.cbxNew->setCurrentIndex(1);
        dlg.BtnOk->click();
    });
    EXPECT_EQ(result, ui::mrOk);
    // Two rounds of picking, each category first; any further picker opened would lengthen the
    // list.
    EXPECT_EQ(pickers,
              (std::vector<std::string>{"category", "type of 020101", "category", "type of 020101"}));
    EXPECT_EQ(dlg.MenuName, "差旅待审");
    EXPECT_EQ(dlg.PageUrl,
              "/KxARVOWeb/faces/workflow/wfwait.jsp?^KxWorkFlowBC/seltype=9&^KxWorkFlowBC/sTypeID=201");

    // An empty menu needs just a name: no picker is opened, and the address stays empty.
    TFrmFzMenuSet folder;
    RunDialog(folder, [&] {
        folder.EdtMenu->setText(QStringLiteral("空的分组"));
        folder.CboNone->setChecked(true);
        folder.BtnOk->click();
    });
    EXPECT_EQ(folder.result(), ui::mrOk);
    EXPECT_EQ(folder.PageUrl, "");
    // Releases the module's server object while the process it talks to is still running; server
    // is destroyed only when the test returns.
    FreeServerUtil();
}

// Every control a user can reach is found by name, as a screen reader finds it.
TEST_F(DialogsTest, EveryControlHasAnAccessibleName) {
    TFrmMenuModify modify;
    TFrmFzMenuSet group;
    TFrmUrl url;
    // The forms are built but not shown, so the loop asks for enabled state relative to the form
    // and not for visibility.
    for (QWidget* form : std::initializer_list<QWidget*>{&modify, &group, &url}) {
        SCOPED_TRACE(form->windowTitle().toStdString());
        int controls = 0;
        for (QWidget* w : form->findChildren<QWidget*>()) {
            // Leaves out what the Tab key or a click cannot focus, what is disabled at the start,
            // such as the locked boxes of the modify dialog, and popups that are windows of their
            // own.
            if (w->focusPolicy() == Qt::NoFocus || !w->isEnabledTo(form) || w->isWindow()) continue;
            // A widget that its parent names as focus proxy is the inner part of a compound
            // control.
            if (qobject_cast<QWidget*>(w->parent()) && w->parentWidget()->focusProxy() == w) continue;
            QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
            ASSERT_NE(a, nullptr);
            EXPECT_FALSE(a->text(QAccessible::Name).trimmed().isEmpty())
                << w->metaObject()->className() << " " << w->objectName().toStdString();
            ++controls;
        }
        // Guards against an empty pass: if the filters above skipped everything, no name would
        // have been checked.
        EXPECT_GE(controls, 4);
    }
}

TEST_F(DialogsTest, EscapeClosesEachDialogWithCancel) {
    dataset::Dataset menus;
    MenuRows(menus);
    // This dialog needs the rows and an entry code to fill itself; the other two open without any
    // input.
    TFrmMenuModify modify;
    modify.cdsMenu = &menus;
    modify.MenuBM = "0101";
    TFrmFzMenuSet group;
    TFrmUrl url;
    for (QDialog* dlg : std::initializer_list<QDialog*>{&modify, &group, &url}) {
        SCOPED_TRACE(dlg->windowTitle().toStdString());
        EXPECT_EQ(
            RunDialog(
                *dlg,
                [&] { QTest::keyClick(dlg->focusWidget() ? dlg->focusWidget() : dlg, Qt::Key_Escape); }),
            ui::mrCancel);
    }
    // Escape closes without any question or refusal, even where required boxes are empty.
    EXPECT_TRUE(shown_.empty());
}
