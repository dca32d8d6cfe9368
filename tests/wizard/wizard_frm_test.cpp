// The new-menu wizard's window: its layout and lists, the page flow through its real buttons,
// the empty menu, the unlock gesture, refusals keeping the page, and Exit.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>

#include "platform/ui/services.h"
#include "platform/ui/widgets.h"
#include "support/choose.h"
#include "support/qt_app.h"
#include "wizard/FNewMenuInfoSet.h"

using namespace korvane;

namespace {

// Goes through TestApp(), so the whole program shares one QApplication however many fixtures gtest
// builds.
QApplication& App() { return TestApp(); }

// Joins the entries in order, so one comparison checks texts, order and count together. An empty
// box gives "", and no comma leads: two entries a and b give "a,b".
std::string Items(const QComboBox* c) {
    std::string out;
    for (int i = 0; i < c->count(); ++i) out += (i ? "," : "") + c->itemText(i).toStdString();
    return out;
}

// The page and the enabled buttons, as "page B N E" with '-' for a disabled button.
std::string Buttons(const TFrmNewMenuInfoSet& w) {
    // "0 -N-" reads as page 0 with Back and Finish disabled and Next enabled. The page is the
    // stack's index, the same number the rule tables use.
    return std::to_string(w.pgcMenu->currentIndex()) + " " + (w.btnLast->isEnabled() ? "B" : "-") +
           (w.btnNext->isEnabled() ? "N" : "-") + (w.btnEnd->isEnabled() ? "E" : "-");
}

// Picks an item as the user does, so that the handlers of a user's choice run.
class WizardFrmTest : public ::testing::Test {
protected:
    // FormShow() is called directly because most tests don't show the window. The name is filled
    // in since Next refuses an empty one on page 0; tests of that refusal overwrite it.
    void SetUp() override {
        w_.ModuleCode = "YW";
        w_.FormShow();
        w_.EdtMenu->setText(QStringLiteral("新菜单"));
    }
    // The override is set through a free function and would outlive the fixture. gtest runs
    // TearDown even after a failed ASSERT, so the next test starts with the override cleared.
    void TearDown() override { ui::SetCtrlDownOverride(std::nullopt); }

    // Members are built in this order and destroyed in reverse. The window must stay last: it
    // needs the application, and the message handler should be in place before it exists and until
    // after it is gone.
    QApplication& app_ = App();  // before any widget
    std::vector<std::string> messages_;
    // Reply to Yes/No boxes. It is read when a box opens, so a test can change it between two
    // clicks.
    int answer_ = ui::IdYes;
    // Answers message boxes at once and records each as "caption: text". Boxes without a Yes/No
    // choice get IdOk, whatever answer_ holds.
    ui::ScopedMessageHandler box_{[this](const ui::MessageRequest& r) {
        messages_.push_back(r.caption.toStdString() + ": " + r.text.toStdString());
        return r.buttons == ui::MessageButtons::YesNo ? answer_ : ui::IdOk;
    }};
    TFrmNewMenuInfoSet w_;
};

}  // namespace

TEST_F(WizardFrmTest, LayoutListsAndStateOnShow) {
    EXPECT_EQ(w_.windowTitle(), "新增菜单");
    EXPECT_EQ(w_.size(), QSize(624, 449));
    // pixelSize() is -1 for a font set in points, so this also requires the size to be given in
    // pixels.
    EXPECT_EQ(w_.font().pixelSize(), 12);
    EXPECT_EQ(w_.KxTopImage1->Subtitle(), "请设置您所需要的菜单");
    EXPECT_EQ(w_.pgcMenu->count(), 10);
    EXPECT_EQ(w_.btnLast->text(), "上一步(&B)");
    EXPECT_EQ(w_.btnNext->text(), "下一步(&N)");
    EXPECT_EQ(w_.btnEnd->text(), "完成(&E)");
    EXPECT_EQ(w_.btnCancel->text(), "退出(&X)");

    EXPECT_EQ(Buttons(w_), "0 -N-");
    EXPECT_EQ(w_.CbxWeb->currentText(), "B版菜单");
    EXPECT_EQ(w_.CbxMethod->currentText(), "正常调用");
    EXPECT_EQ(w_.CbxFunc->currentText(), "新增(单据分类)");
    EXPECT_FALSE(w_.CboNone->isChecked());
    EXPECT_EQ(w_.cbbWeb->currentText(), "C版菜单");
    EXPECT_FALSE(w_.EdtTypeForFlow->isEnabled());
    EXPECT_FALSE(w_.EdtFlow->isEnabled());

    // The texts are compared in index order because the rules work on the index: in the function
    // list, 8 is 综合查询 and 9 is 综合查询某查询方案. Moving an entry would shift the meaning of those behind
    // it.
    EXPECT_EQ(Items(w_.CbxWeb), "B版菜单,C版菜单");
    EXPECT_EQ(Items(w_.CbxMethod), "正常调用,B版调C版,B、C统一菜单");
    EXPECT_EQ(
        Items(w_.CbxFunc),
        "新增(单据分类),新增(单据类型),新增(单据流程),待处理(单据分类),待处理(单据类型),待处理(单据流程),"
        "集中审批,汇总审批,综合查询,综合查询某查询方案,预算调整,单据结转,新增(所有单据),待办(所有单据)");
    EXPECT_EQ(Items(w_.cbbWeb), "C版菜单,B版菜单,BC统一菜单");
    EXPECT_EQ(Items(w_.CbxHide), "是,否");
    EXPECT_EQ(Items(w_.CbxShowMethod), "灰色显示,不显示");
    EXPECT_EQ(Items(w_.CbxControl), "控制,不控制");
    EXPECT_EQ(Items(w_.CbxBaoBiao), "报表设置,报表折合设置,报表折合,报表数据查询,报表输入,汇编工作底稿");

    // Every control a screen reader reaches has a name; the pages' help texts are whole.
    for (QWidget* c : w_.findChildren<QWidget*>()) {
        // findChildren() is recursive, so controls on pages that aren't current are checked too.
        // Labels, containers and other widgets are skipped.
        if (!qobject_cast<QLineEdit*>(c) && !qobject_cast<QComboBox*>(c) && !qobject_cast<QPushButton*>(c) &&
            !qobject_cast<QCheckBox*>(c))
            continue;
        // The query may return null; the ASSERT ends the test before the pointer is used.
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(c);
        ASSERT_TRUE(a);
        EXPECT_FALSE(a->text(QAccessible::Name).isEmpty()) << c->objectName().toStdString();
    }
    EXPECT_EQ(w_.EdtFlow->accessibleName(), "流程");
    EXPECT_EQ(w_.EdtFlow->Button()->text(), "选择流程");
    std::string help;
    // The help label is recognised by its line break. If no label has one, help stays empty and
    // the comparison fails.
    for (QLabel* l : w_.tsMenuMoreFlow->findChildren<QLabel*>())
        if (l->text().contains(QLatin1Char('\n'))) help = l->text().toStdString();
    EXPECT_EQ(help,
              "该页面针对某个或某几个单据类型添加菜单，您可以一次\n\n在以上控件中选择一个或多个单据类型，也可"
              "以多次选择");
}

TEST_F(WizardFrmTest, KindAndMethodReloadTheLists) {
    // Kind C with the default method: the method list now offers C calling B, and the function
    // list is the C one.
    Choose(w_.CbxWeb, 1);
    EXPECT_EQ(w_.CbxMethod->currentText(), "正常调用");
    EXPECT_EQ(Items(w_.CbxMethod), "正常调用,C版调B版,B、C统一菜单");
    EXPECT_EQ(w_.CbxFunc->count(), 10);
    EXPECT_EQ(w_.CbxFunc->currentText(), "管理对象");
    // Index 1 is already current, but Choose() emits activated() regardless, so the list is loaded
    // again and gains its eleventh entry.
    w_.HasDYID = true;
    Choose(w_.CbxWeb, 1);
    ASSERT_EQ(w_.CbxFunc->count(), 11);
    EXPECT_EQ(w_.CbxFunc->itemText(10), "管理对象对应关系");

    // C calling B chooses among the B functions and takes the B flow.
    Choose(w_.CbxMethod, 1);
    EXPECT_EQ(w_.CbxFunc->count(), 14);
    // Page 1 proves the B flow: function 2 leads there in the B table, while in the C table it
    // leads straight to page 5.
    w_.CbxFunc->setCurrentIndex(2);  // 新增(单据流程)
    w_.btnNext->click();
    EXPECT_EQ(Buttons(w_), "1 BN-");
    w_.btnLast->click();
    Choose(w_.CbxMethod, 2);
    EXPECT_EQ(w_.CbxFunc->count(), 11);  // back to the C list

    // B calling C: the function box is emptied and disabled, and Next goes to page 2.
    Choose(w_.CbxWeb, 0);
    // A function is selected first, so that the empty box below can be put down to the change of
    // method.
    w_.CbxFunc->setCurrentIndex(8);
    Choose(w_.CbxMethod, 1);
    EXPECT_EQ(w_.CbxFunc->currentIndex(), -1);
    EXPECT_EQ(w_.CbxFunc->currentText(), "");
    EXPECT_FALSE(w_.CbxFunc->isEnabled());
    w_.btnNext->click();
    EXPECT_EQ(Buttons(w_), "2 BN-");
    EXPECT_FALSE(w_.CbxFunc->isEnabled());  // stays disabled for the finish's desktop call
    // Leaving the call method enables the box again and selects its first entry; the earlier
    // choice of 8 is not restored.
    Choose(w_.CbxMethod, 0);
    EXPECT_TRUE(w_.CbxFunc->isEnabled());
    EXPECT_EQ(w_.CbxFunc->currentText(), "新增(单据分类)");
}

TEST_F(WizardFrmTest, StraightToTheAdvancedPageAndBack) {
    Choose(w_.CbxWeb, 1);
    w_.CbxFunc->setCurrentIndex(8);  // 自动生成凭证
    // Enter in the name box moves on, as Next does.
    EXPECT_TRUE(w_.btnNext->isDefault());
    // QDialog passes Enter to its default button only if that button is visible, so the window has
    // to be shown first.
    w_.show();
    w_.EdtMenu->setFocus();
    QTest::keyClick(w_.EdtMenu, Qt::Key_Return);
    EXPECT_EQ(Buttons(w_), "5 B-E");
    // The default button follows the page: Enter now finishes, where on page 0 it moved on.
    EXPECT_TRUE(w_.btnEnd->isDefault());
    EXPECT_FALSE(w_.btnNext->isDefault());
    EXPECT_EQ(w_.CbxHide->currentText(), "否");
    EXPECT_EQ(w_.CbxShowMethod->currentText(), "灰色显示");
    EXPECT_EQ(w_.CbxControl->currentText(), "控制");
    w_.btnLast->click();
    EXPECT_EQ(Buttons(w_), "0 -N-");
}

TEST_F(WizardFrmTest, DetailPageRoundTripResetsTheAdvancedDefaults) {
    w_.CbxFunc->setCurrentIndex(9);  // 综合查询某查询方案
    w_.btnNext->click();
    EXPECT_EQ(Buttons(w_), "9 BN-");
    w_.btnNext->click();  // refused: no scheme chosen
    EXPECT_EQ(Buttons(w_), "9 BN-");
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_NE(messages_[0].find("请选择综合查询方案。"), std::string::npos) << messages_[0];
    w_.EdtSchemaQuery->setText(QStringLiteral("部门预算执行情况"));
    w_.btnNext->click();
    EXPECT_EQ(Buttons(w_), "5 B-E");
    // All three boxes are moved off their defaults. Going back and entering page 5 again must set
    // them anew, so these choices don't survive the round trip.
    w_.CbxHide->setCurrentIndex(0);
    w_.CbxShowMethod->setCurrentIndex(1);
    w_.CbxControl->setCurrentIndex(1);
    w_.btnLast->click();
    EXPECT_EQ(Buttons(w_), "9 BN-");
    w_.btnNext->click();
    EXPECT_EQ(Buttons(w_), "5 B-E");
    EXPECT_EQ(w_.CbxHide->currentText(), "否");
    EXPECT_EQ(w_.CbxShowMethod->currentText(), "灰色显示");
    EXPECT_EQ(w_.CbxControl->currentText(), "控制");
    // Back from a detail page returns to page 0.
    w_.btnLast->click();
    w_.btnLast->click();
    EXPECT_EQ(Buttons(w_), "0 -N-");
}

TEST_F(WizardFrmTest, EmptyMenuFinishesOnPageZero) {
    // A mouse click emits clicked() as well as toggled(); setChecked() would leave clicked() out.
    QTest::mouseClick(w_.CboNone, Qt::LeftButton);
    EXPECT_TRUE(w_.CboNone->isChecked());
    // An empty menu has no further pages, so Finish takes over from Next on page 0.
    EXPECT_EQ(Buttons(w_), "0 --E");
    EXPECT_FALSE(w_.CbxMethod->isEnabled());
    EXPECT_FALSE(w_.CbxFunc->isEnabled());
    EXPECT_EQ(w_.CbxFunc->currentText(), "新增(单据分类)");  // kept, and still counts
    QTest::mouseClick(w_.CboNone, Qt::LeftButton);
    EXPECT_EQ(Buttons(w_), "0 -N-");
    EXPECT_TRUE(w_.CbxMethod->isEnabled());
    EXPECT_TRUE(w_.CbxFunc->isEnabled());
}

TEST_F(WizardFrmTest, RefusedNextKeepsPageZero) {
    const std::pair<std::string, std::string> cases[] = {
        {"", "菜单名称不能为空。"},
        {"新 菜单", "菜单名称包含空格请更改。"},
    };
    for (const auto& [name, message] : cases) {
        // Cleared in each round, so that the count of one belongs to this click alone.
        messages_.clear();
        w_.EdtMenu->setText(QString::fromStdString(name));
        w_.btnNext->click();
        EXPECT_EQ(Buttons(w_), "0 -N-");
        ASSERT_EQ(messages_.size(), 1u);
        EXPECT_NE(messages_[0].find(message), std::string::npos) << messages_[0];
    }
    // A shared menu with a function is refused at the top level.
    messages_.clear();
    w_.EdtMenu->setText(QStringLiteral("新菜单"));
    Choose(w_.CbxMethod, 2);
    w_.btnNext->click();
    EXPECT_EQ(Buttons(w_), "0 -N-");
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_NE(messages_[0].find("BC统一菜单只能加在BC统一类型菜单下。"), std::string::npos);
}

TEST_F(WizardFrmTest, CtrlDoubleClickUnlocksTheCustomKind) {
    // The gesture itself is a plain double click; whether Ctrl counts as held comes from the
    // override, not from the keyboard.
    auto doubleClick = [&] { QTest::mouseDClick(w_.Image2, Qt::LeftButton); };
    ui::SetCtrlDownOverride(false);
    doubleClick();
    EXPECT_TRUE(messages_.empty());
    EXPECT_EQ(w_.CbxWeb->count(), 2);

    ui::SetCtrlDownOverride(true);
    // Declining the question leaves the list at two kinds, and a later double click asks again.
    answer_ = ui::IdNo;
    doubleClick();
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0], "提示: 自定义菜单功能要求对菜单参数十分熟悉，否则请勿轻易使用。您确定使用吗？");
    EXPECT_EQ(w_.CbxWeb->count(), 2);

    answer_ = ui::IdYes;
    doubleClick();
    EXPECT_EQ(Items(w_.CbxWeb), "B版菜单,C版菜单,其他自定义菜单");
    // The unlock reloads the list with nothing selected. For kind -1 the page rule answers 0,
    // which is why Next stays put.
    EXPECT_EQ(w_.CbxWeb->currentIndex(), -1);
    EXPECT_EQ(w_.CbxWeb->currentText(), "");
    w_.btnNext->click();
    EXPECT_EQ(Buttons(w_), "0 -N-");  // no kind: Next moves nowhere

    Choose(w_.CbxWeb, 2);
    EXPECT_FALSE(w_.CbxMethod->isEnabled());
    EXPECT_FALSE(w_.CbxFunc->isEnabled());
    w_.btnNext->click();
    EXPECT_EQ(Buttons(w_), "4 BN-");
    // The text starts with digits, yet a number followed by a letter is refused as a whole.
    w_.EdtGNH->setText(QStringLiteral("12a"));
    w_.btnNext->click();
    EXPECT_EQ(Buttons(w_), "4 BN-");
    // The two unlock questions are still recorded, so the refusal is the last message rather than
    // the first.
    EXPECT_NE(messages_.back().find("功能号不是数值类型，请修改。"), std::string::npos);
    w_.btnLast->click();
    EXPECT_EQ(Buttons(w_), "0 -N-");
    EXPECT_FALSE(w_.CbxFunc->isEnabled());
}

TEST_F(WizardFrmTest, ExitAndTheCloseBoxGiveCancel) {
    int result = -1;
    // Stands in for the modal loop: RunModal() hands the window to this handler, which shows it,
    // clicks Exit and returns the result. The outer variable proves that the dialog itself held
    // that result.
    ui::ScopedModalHandler modal([&](QDialog& dlg) {
        dlg.show();
        w_.btnCancel->click();
        result = dlg.result();
        return result;
    });
    EXPECT_EQ(ui::RunModal(w_), ui::mrCancel);
    EXPECT_EQ(result, ui::mrCancel);

    // A second window, without FormShow() or RunModal(), so Escape is tested on its own. It must
    // be hidden and hold the cancel result.
    TFrmNewMenuInfoSet other;
    other.show();
    QTest::keyClick(&other, Qt::Key_Escape);
    EXPECT_EQ(other.result(), ui::mrCancel);
    EXPECT_FALSE(other.isVisible());
}
