// Re-ordering by a real drag and drop in the menu tree: a mouse press on one node, moves and a
// release on another, through Qt's own drag machinery, on a real korvane-appserver.
//
// The offscreen platform's drag ends every drag at once without delivering a drop, so this
// test runs on the minimal platform, whose drag is Qt's in-process one.
#include <gtest/gtest.h>

#include <QTimer>
#include <QToolButton>

#include "appserver/sqlite_exec.h"
#include "manager/menu_frm_fixture.h"

using namespace korvane;
using korvane::testing::MenuFrmTest;
using korvane::testing::Rows;
using korvane::testing::SqliteExec;
using korvane::testing::Tree;

namespace {

// Before the fixture creates the application.
const bool kMinimalPlatform = [] {
    qputenv("QT_QPA_PLATFORM", "minimal:enable_fonts");
    return true;
}();

QModelIndex NodeOf(const TFrmMenu& frm, const std::string& code, const QModelIndex& parent = {}) {
    const QAbstractItemModel& m = *frm.DbtMenu->model();
    for (int r = 0; r < m.rowCount(parent); ++r) {
        const QModelIndex i = m.index(r, TFrmMenu::DbtMenuColumn1, parent);
        if (m.index(r, TFrmMenu::colBM, parent).data().toString().toStdString() == code) return i;
        if (QModelIndex found = NodeOf(frm, code, i); found.isValid()) return found;
    }
    return {};
}

// Drags the node `from` onto the node `to` with the mouse: press, a move past the drag
// distance (which starts the drag and its event loop), moves over the target and a release
// there, the latter sent from inside the drag's loop.
void DragNodeTo(TFrmMenu& frm, const std::string& from, QPoint end) {
    QWidget* viewport = frm.DbtMenu->viewport();
    const QPoint start = frm.DbtMenu->visualRect(NodeOf(frm, from)).center();
    ASSERT_FALSE(start.isNull());
    QTest::mousePress(viewport, Qt::LeftButton, {}, start);
    QTimer::singleShot(0, viewport, [=] {
        QTest::mouseMove(viewport, (start + end) / 2);
        QTest::mouseMove(viewport, end + QPoint(1, 0));
        QTest::mouseMove(viewport, end);
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, end);
    });
    const int distance = QApplication::startDragDistance() + 2;
    QTest::mouseMove(viewport, start + QPoint(0, 1));
    QTest::mouseMove(viewport, start + QPoint(distance, distance));
    // The drag hands its release back to the view once its loop is left; deliver it now, not
    // inside the next drag's loop, where it would end that drag.
    QCoreApplication::processEvents();
}

void DragNode(TFrmMenu& frm, const std::string& from, const std::string& to) {
    const QPoint end = frm.DbtMenu->visualRect(NodeOf(frm, to)).center();
    ASSERT_FALSE(end.isNull());
    DragNodeTo(frm, from, end);
}

const char* const kMovedZjTree =
    "01 资金计划\n  0101 资金计划编制\n  0102 资金计划审批\n"
    "02 资金日报\n"
    "03 资金结算\n  0301 结算单录入\n  0302 结算单查询\n    030201 按账户查询\n"
    "04 资金报表\n";

const char* const kMovedZjCodes = "01\n0101\n0102\n02\n03\n0301\n0302\n030201\n04\n";

const char* const kPermissionsSql = "select QXDM, QXMS, UNLIMIT from XTQX where MKDM='ZJ' order by QXDM";

}  // namespace

TEST_F(MenuFrmTest, DraggingANodeOntoAnotherMovesItAfterItOnTheServer) {
    Layout(0, "DW01");
    const std::string permissions = Rows(kPermissionsSql, "DW01");
    std::vector<ui::MessageRequest> asked;
    ui::ScopedMessageHandler yes([&](const ui::MessageRequest& r) {
        asked.push_back(r);
        return ui::IdYes;
    });
    TFrmMenu frm;
    Run(frm, [&] {
        // A pending change is saved when the drag starts.
        ASSERT_TRUE(frm.cdsMenu.Locate("BM", "0101"));
        frm.cdsMenu.Edit();
        frm.cdsMenu.FieldByName("MENUNAME").SetAsString("资金计划编制（改）");
        frm.cdsMenu.Post();
        frm.BuildMenuTree();

        DragNode(frm, "0301", "01");
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].text,
                  "确定要将菜单【资金日报】调整为一级菜单，\n\r并放在菜单【资金计划】后面吗？");
        EXPECT_EQ(asked[0].caption, "提示");
        EXPECT_EQ(asked[0].buttons, ui::MessageButtons::YesNo);
        EXPECT_EQ(asked[0].icon, ui::MessageIcon::None);
        EXPECT_EQ(frm.DragCode, "0301");
        EXPECT_EQ(frm.DragParentCode, "03");
        EXPECT_EQ(frm.cdsMenu.ChangeCount(), 0);
        std::string tree = Tree(frm);
        tree.replace(tree.find("资金计划编制（改）"), std::string("资金计划编制（改）").size(),
                     "资金计划编制");
        EXPECT_EQ(tree, kMovedZjTree);
        frm.BtnOk->click();
    });
    EXPECT_EQ(Rows("select BM from ZJMAINMENU order by BM", "DW01"), kMovedZjCodes);
    EXPECT_EQ(Rows("select MENUNAME from ZJMAINMENU where BM='0101'", "DW01"), "资金计划编制（改）\n");
    EXPECT_EQ(Rows("select FUNC from ZJMAINMENU where BM='02'", "DW01"), "10070009\n");
    EXPECT_EQ(Rows(kPermissionsSql, "DW01"), permissions);
}

TEST_F(MenuFrmTest, DragAnsweredNoOrDroppedOnItselfChangesNothing) {
    Layout(4, "MAIN");
    std::vector<std::string> asked;
    ui::ScopedMessageHandler no([&](const ui::MessageRequest& r) {
        asked.push_back(r.text.toStdString());
        return ui::IdNo;
    });
    TFrmMenu frm;
    Run(frm, [&] {
        DragNode(frm, "0102", "0301");
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0],
                  "确定要将菜单【资金计划审批】移到【资金报表】下面，\n\r并放在菜单【资金日报】后面吗？");
        DragNode(frm, "0102", "0102");
        DragNodeTo(frm, "0102", QPoint(40, frm.DbtMenu->viewport()->height() - 10));  // below every node
        DragNode(frm, "0202", "0201");
        ASSERT_EQ(asked.size(), 2u);
        EXPECT_EQ(asked[1], "确定要将菜单【结算单查询】移到菜单【结算单录入】后面吗？");
        EXPECT_EQ(Tree(frm), korvane::testing::kZjTree);
        frm.BtnQuit->click();
    });
    EXPECT_EQ(Rows("select BM from XTMENU where MKJC='ZJ' and DWDM='MAIN' order by BM", "MAIN"),
              "01\n0101\n0102\n02\n0201\n0202\n020201\n03\n0301\n");
}

// Refusals come before the question and change nothing.
TEST_F(MenuFrmTest, DropOnTheDraggedEntrysOwnSubtreeIsRefusedBeforeTheQuestion) {
    Layout(0, "DW01");
    TFrmMenu frm;
    Run(frm, [&] {
        DragNode(frm, "02", "020201");
        ASSERT_EQ(messages_.size(), 1u);
        EXPECT_EQ(messages_[0], "不能将菜单【资金结算】移到它自己的下级菜单【按账户查询】后面！");
        EXPECT_EQ(Tree(frm), korvane::testing::kZjTree);
        EXPECT_EQ(frm.cdsMenu.ChangeCount(), 0);
        frm.BtnQuit->click();
    });
}

// The server refuses the second save (a trigger stands for a server that fails between the two
// saves): the final codes stay pending and the message says the move is incomplete; the next
// save completes it, with no temporary code left. A refused first save leaves nothing behind.
TEST_F(MenuFrmTest, FailedSavesOfAMoveLeaveNoTemporaryCodeBehind) {
    Layout(0, "DW01");
    const std::string permissions = Rows(kPermissionsSql, "DW01");
    int answers = 0;
    std::vector<std::string> shown;
    ui::ScopedMessageHandler reply([&](const ui::MessageRequest& r) {
        shown.push_back(r.text.toStdString());
        if (r.text.startsWith("有")) return ui::IdNo;  // leaving the window
        return r.buttons == ui::MessageButtons::YesNo ? (++answers, ui::IdYes) : ui::IdOk;
    });
    TFrmMenu frm;
    Run(frm, [&] {
        SqliteExec(server_->DataDir(), "DW01",
                   "CREATE TRIGGER refuse_temporary BEFORE UPDATE OF BM ON ZJMAINMENU WHEN NEW.BM LIKE '-%' "
                   "BEGIN SELECT RAISE(ABORT, 'temporary codes refused'); END");
        DragNode(frm, "0301", "01");
        ASSERT_EQ(shown.size(), 2u);
        EXPECT_EQ(shown[1].rfind("[UpdateDelta]：更新数据表[ZJMAINMENU]数据失败！", 0), 0u) << shown[1];
        EXPECT_EQ(frm.cdsMenu.ChangeCount(), 0);
        EXPECT_EQ(Tree(frm), korvane::testing::kZjTree);

        SqliteExec(
            server_->DataDir(), "DW01",
            "DROP TRIGGER refuse_temporary; CREATE TRIGGER refuse_final BEFORE UPDATE OF BM ON ZJMAINMENU "
            "WHEN OLD.BM LIKE '-%' BEGIN SELECT RAISE(ABORT, 'final codes refused'); END");
        DragNode(frm, "0301", "01");
        ASSERT_EQ(shown.size(), 4u);
        EXPECT_EQ(shown[3].rfind("[UpdateDelta]：更新数据表[ZJMAINMENU]数据失败！", 0), 0u) << shown[3];
        EXPECT_NE(shown[3].find("菜单移动没有完成"), std::string::npos) << shown[3];
        EXPECT_EQ(frm.cdsMenu.ChangeCount(), 6);
        EXPECT_EQ(Tree(frm), kMovedZjTree);  // the order the next save writes
        EXPECT_EQ(Rows("select count(*) as n from ZJMAINMENU where BM like '-%'", "DW01"), "6\n");
        frm.BtnQuit->click();  // warns of the incomplete move; answered No
        ASSERT_EQ(shown.size(), 5u);
        EXPECT_NE(shown[4].find("其中有一次没有完成的菜单移动"), std::string::npos) << shown[4];
        EXPECT_TRUE(frm.isVisible());

        SqliteExec(server_->DataDir(), "DW01", "DROP TRIGGER refuse_final");
        frm.BtnOk->click();
    });
    EXPECT_EQ(answers, 2);
    EXPECT_EQ(Rows("select BM from ZJMAINMENU order by BM", "DW01"), kMovedZjCodes);
    EXPECT_EQ(Rows(kPermissionsSql, "DW01"), permissions);
}

// A drag starts with a save; when the server refuses it, no move is offered.
TEST_F(MenuFrmTest, DragWhoseStartingSaveFailsMovesNothing) {
    Layout(0, "DW01");
    TFrmMenu frm;
    Run(frm, [&] {
        ASSERT_TRUE(frm.cdsMenu.Locate("BM", "0101"));
        frm.cdsMenu.Edit();
        frm.cdsMenu.FieldByName("MENUNAME").SetAsString("改名");
        frm.cdsMenu.Post();
        SqliteExec(server_->DataDir(), "DW01", "DELETE FROM ZJMAINMENU WHERE BM='0101'");
        DragNode(frm, "0301", "01");
        ASSERT_EQ(messages_.size(), 1u);
        EXPECT_EQ(messages_[0].rfind("[UpdateDelta]：更新数据表[ZJMAINMENU]数据失败！", 0), 0u)
            << messages_[0];
        EXPECT_EQ(frm.DragCode, "");
        EXPECT_EQ(frm.cdsMenu.ChangeCount(), 1);
        frm.cdsMenu.CancelUpdates();
        frm.BtnOk->click();
    });
    EXPECT_EQ(Rows("select BM from ZJMAINMENU where BM like '03%' order by BM", "DW01"), "03\n0301\n");
}
