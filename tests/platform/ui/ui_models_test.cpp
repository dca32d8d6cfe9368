// The dataset models under QAbstractItemModelTester: tree shape, following the dataset through
// appends, edits, deletes, filters and bulk refills, the current-row link with a view, and the
// check and button columns.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>
#include <QTreeView>

#include "platform/ui/delegates.h"
#include "platform/ui/models.h"
#include "platform/ui/services.h"
#include "support/qt_app.h"

using namespace korvane;
using dataset::FieldType;

namespace {

// Rows of (bm, parentId, name, hide) in the order given.
void Fill(dataset::Dataset& ds, std::initializer_list<std::array<const char*, 4>> rows) {
    ds.CreateDataSet({{"bm", FieldType::String, 20},
                      {"parentId", FieldType::String, 20},
                      {"menuname", FieldType::String, 64},
                      {"hide", FieldType::Integer, 0}});
    // The values arrive as text even for the integer hide field, and Post ends each row before the
    // next Append. The listed order becomes the dataset order, which a test sees again when it
    // sorts by column -1.
    for (const auto& r : rows) {
        ds.Append();
        ds.FieldByName("bm").SetAsString(r[0]);
        ds.FieldByName("parentId").SetAsString(r[1]);
        ds.FieldByName("menuname").SetAsString(r[2]);
        ds.FieldByName("hide").SetAsString(r[3]);
        ds.Post();
    }
}

// The tests address these columns by position: 0 is the name, 1 the code, 2 the check box.
// MENUNAME finds the field created as menuname, so letter case does not matter in a field name
// here.
std::vector<ui::ColumnDef> TreeColumns() {
    return {{"name", "MENUNAME", "菜单名称", 100},
            {"code", "bm", "", 0, false},
            {"hide", "hide", "是否隐藏", 50, true, ui::ColumnKind::Check}};
}

// The tree as indented "code:name" lines.
std::string Render(const QAbstractItemModel& m, const QModelIndex& parent = {}, int depth = 0) {
    // Walks the tree depth first, going down through the column 0 index. The code comes from
    // column 1 and the name from column 0, with two spaces per level, so A1 under A reads "
    // 0101:A1" and a row without a name reads "05:".
    std::string out;
    for (int r = 0; r < m.rowCount(parent); ++r) {
        const QModelIndex i = m.index(r, 0, parent);
        out += std::string(static_cast<std::size_t>(depth * 2), ' ') +
               m.index(r, 1, parent).data().toString().toStdString() + ":" +
               i.data().toString().toStdString() + "\n";
        out += Render(m, i, depth + 1);
    }
    return out;
}

// The dataset is a member, so it outlives the models and views, which are locals of the test
// bodies. SetUp makes the QApplication first because widgets cannot be created without one.
struct TreeFixture : ::testing::Test {
    void SetUp() override { TestApp(); }
    dataset::Dataset ds;
};

}  // namespace

TEST_F(TreeFixture, ShapeSortsSiblingsAndLiftsOrphansAndCycles) {
    // 77 names a parent, 99, that has no row, while 88 and 89 name each other. 0102 stands before
    // 0101 and before its own parent, so neither the order nor the nesting can come from the row
    // order alone.
    Fill(ds, {{"0301", "", "C1", "0"},
              {"0102", "01", "A2", "0"},
              {"01", "", "A", "1"},
              {"0101", "01", "A1", "0"},
              {"77", "99", "orphan", "0"},
              {"88", "89", "cycle1", "0"},
              {"89", "88", "cycle2", "0"}});
    ui::DatasetTreeModel model(ds, "bm", "parentId", TreeColumns());
    // In Fatal mode the tester aborts the program at the first inconsistent index or signal, so it
    // also guards the steps between the expectations.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.SetSortColumn(1);
    // The cycle is cut at its first row in dataset order: 88 at the top, 89 under it.
    EXPECT_EQ(Render(model), "01:A\n  0101:A1\n  0102:A2\n0301:C1\n77:orphan\n88:cycle1\n  89:cycle2\n");
    // Only siblings are reversed: 0102 now comes before 0101, but both stay under 01.
    model.SetSortColumn(1, Qt::DescendingOrder);
    EXPECT_EQ(Render(model), "88:cycle1\n  89:cycle2\n77:orphan\n0301:C1\n01:A\n  0102:A2\n  0101:A1\n");
    model.SetSortColumn(-1);  // dataset order
    EXPECT_EQ(Render(model), "0301:C1\n01:A\n  0102:A2\n  0101:A1\n77:orphan\n88:cycle1\n  89:cycle2\n");
}

TEST_F(TreeFixture, FollowsAppendEditDeleteFilterAndBulkRefill) {
    Fill(ds, {{"01", "", "A", "0"}, {"0101", "01", "A1", "0"}, {"02", "", "B", "0"}});
    ui::DatasetTreeModel model(ds, "bm", "parentId", TreeColumns());
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.SetSortColumn(1);

    // The model is already built and sorted when this row arrives, so its place under 02 comes
    // from following the dataset and not from a first load.
    ds.Append();
    ds.FieldByName("bm").SetAsString("0201");
    ds.FieldByName("parentId").SetAsString("02");
    ds.FieldByName("menuname").SetAsString("B1");
    ds.Post();
    EXPECT_EQ(Render(model), "01:A\n  0101:A1\n02:B\n  0201:B1\n");

    // A text edit is a dataChanged; a parent edit moves the row.
    ASSERT_TRUE(ds.Locate("bm", "0101"));
    // Attached after the append, so the count of 1 covers the text edit alone.
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    ds.Edit();
    ds.FieldByName("menuname").SetAsString("A1x");
    ds.Post();
    EXPECT_EQ(changed.count(), 1);
    // The cursor is still on 0101 after the first Post. Under 02 the row sorts before 0201.
    ds.Edit();
    ds.FieldByName("parentId").SetAsString("02");
    ds.Post();
    EXPECT_EQ(Render(model), "01:A\n02:B\n  0101:A1x\n  0201:B1\n");

    ASSERT_TRUE(ds.Locate("bm", "02"));
    // Deleting a parent keeps its children: 0101 and 0201 now name a missing 02 and rise to the
    // top level, as an orphan does on a first load.
    ds.Delete();
    EXPECT_EQ(Render(model), "01:A\n0101:A1x\n0201:B1\n");

    // The filter takes effect in the tree with SetFiltered(true). The row it hides stays in the
    // dataset.
    ds.SetFilter("bm <> '0201'");
    ds.SetFiltered(true);
    EXPECT_EQ(Render(model), "01:A\n0101:A1x\n");
    ds.SetFiltered(false);

    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    {
        // Emptying the dataset and posting three rows must reach the views as one reset instead of
        // one change per step. The count is read after this scope has closed.
        ui::BulkChange bulk(model);
        ds.EmptyDataSet();
        for (const char* code : {"05", "0501", "0502"}) {
            ds.Append();
            ds.FieldByName("bm").SetAsString(code);
            // A code longer than two characters goes under 05: "0501" has four and gets the parent
            // "05", "05" itself has two and gets none. The name is never set, hence the bare "05:"
            // in the expected tree.
            ds.FieldByName("parentId").SetAsString(std::string(code).size() > 2 ? "05" : "");
            ds.Post();
        }
    }
    EXPECT_EQ(resets.count(), 1);
    EXPECT_EQ(Render(model), "05:\n  0501:\n  0502:\n");

    // The model must survive its dataset being closed and simply show no rows.
    ds.Close();
    EXPECT_EQ(model.rowCount(), 0);
}

TEST_F(TreeFixture, ViewAndDatasetCursorMoveTogether) {
    Fill(ds,
         {{"01", "", "A", "0"}, {"0101", "01", "A1", "0"}, {"0102", "01", "A2", "0"}, {"02", "", "B", "0"}});
    ui::DatasetTreeModel model(ds, "bm", "parentId", TreeColumns());
    model.SetSortColumn(1);
    QTreeView view;
    view.setModel(&model);
    // Linked after setModel, because that call gives the view a new selection model.
    ui::FollowCurrentRow(&view, &model);

    // From dataset to view: Locate moves the cursor, the view makes that row current and expands
    // its parent so that the row can be seen.
    ASSERT_TRUE(ds.Locate("bm", "0102"));
    EXPECT_EQ(view.currentIndex().siblingAtColumn(1).data().toString(), "0102");
    EXPECT_TRUE(view.isExpanded(view.currentIndex().parent()));

    // From view to dataset: with the codes sorted, the second top-level row is 02.
    view.setCurrentIndex(model.index(1, 0));  // node 02
    EXPECT_EQ(ds.FieldByName("bm").AsString(), "02");

    // A rebuild keeps the view on the dataset's row.
    ASSERT_TRUE(ds.Locate("bm", "0101"));
    // The new parent moves 0101 from 01 to 02. The view must find the row again in its new place
    // instead of keeping the old position.
    ds.Edit();
    ds.FieldByName("parentId").SetAsString("02");
    ds.Post();
    EXPECT_EQ(view.currentIndex().siblingAtColumn(1).data().toString(), "0101");
    EXPECT_EQ(view.currentIndex().parent().siblingAtColumn(1).data().toString(), "02");
}

TEST_F(TreeFixture, CheckColumnRunsHookBeforeWritingAndStopsOnError) {
    Fill(ds, {{"01", "", "A", "1"}, {"02", "", "B", "0"}});
    ui::DatasetTreeModel model(ds, "bm", "parentId", TreeColumns());
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.SetSortColumn(1);
    // A plain QModelIndex is good only while the model keeps its structure. It can be used for
    // both toggles below because hide decides neither the parent nor the sort order.
    const QModelIndex b = model.index(1, 2);
    EXPECT_EQ(model.index(0, 2).data(Qt::CheckStateRole).toInt(), Qt::Checked);
    EXPECT_EQ(b.data(Qt::CheckStateRole).toInt(), Qt::Unchecked);
    EXPECT_TRUE(model.flags(b) & Qt::ItemIsUserCheckable);
    EXPECT_FALSE(b.data().isValid());  // a check column shows no text

    std::string seen;
    model.SetCheckHook([&](int row, bool checked) {
        // The dataset stands on the toggled row, still holding the old value.
        seen = ds.FieldByName("bm").AsString() + "/" + ds.FieldByName("hide").AsString() + "/" +
               std::to_string(row) + (checked ? "/on" : "/off");
    });
    ASSERT_TRUE(model.setData(b, Qt::Checked, Qt::CheckStateRole));
    // Reads as code 02, hide still 0, row 1, being checked. An old value of 1 here would mean that
    // the write came before the hook.
    EXPECT_EQ(seen, "02/0/1/on");
    EXPECT_EQ(ds.FieldByName("hide").AsString(), "1");

    // A failing hook writes nothing and shows its message.
    QString shown;
    // Takes the message in place of a real box, which would block the test until someone answered
    // it.
    ui::ScopedMessageHandler messages([&](const ui::MessageRequest& r) {
        shown = r.text;
        return ui::IdOk;
    });
    model.SetCheckHook([](int, bool) { throw std::runtime_error("不能隐藏"); });
    // The exception does not leave setData: it becomes the message and a false result.
    EXPECT_FALSE(model.setData(b, Qt::Unchecked, Qt::CheckStateRole));
    EXPECT_EQ(shown, "不能隐藏");
    // Goes back to the row by its code, so the value read does not depend on where the failed
    // toggle left the cursor. The 1 is from the first toggle.
    ASSERT_TRUE(ds.Locate("bm", "02"));
    EXPECT_EQ(ds.FieldByName("hide").AsString(), "1");
}

TEST_F(TreeFixture, DelegatesReactToClicksInTheView) {
    Fill(ds, {{"01", "", "A", "0"}});
    auto cols = TreeColumns();
    // Changes only this copy of the columns; column 2 stays a check column.
    cols[0].kind = ui::ColumnKind::Button;
    ui::DatasetTreeModel model(ds, "bm", "parentId", cols);
    QTreeView view;
    view.setModel(&model);
    // Both delegates get the view as parent and are deleted with it; setItemDelegateForColumn does
    // not take ownership.
    auto* button = new ui::ButtonColumnDelegate(&view);
    auto* check = new ui::CheckColumnDelegate(&view);
    view.setItemDelegateForColumn(0, button);
    view.setItemDelegateForColumn(2, check);
    view.resize(400, 200);
    view.show();
    // The clicks below are aimed by cell rectangles, so the window has to be on screen and laid
    // out first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));

    QSignalSpy clicked(button, &ui::ButtonColumnDelegate::buttonClicked);
    const QRect nameCell = view.visualRect(model.index(0, 0));
    // A quarter of the width left of the centre: in a cell 100 pixels wide, about 25 from its left
    // edge.
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {},
                      nameCell.center() - QPoint(nameCell.width() / 4, 0));
    EXPECT_EQ(clicked.count(), 0);  // the text part is not the button
    // ButtonRect gives the button's part of the cell, so the click follows the delegate's own
    // layout.
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {},
                      ui::ButtonColumnDelegate::ButtonRect(nameCell).center());
    ASSERT_EQ(clicked.count(), 1);
    EXPECT_EQ(clicked.at(0).at(0).value<QModelIndex>(), model.index(0, 0));

    // One click on the box is enough: hide goes from 0 to 1 in the dataset without a separate Post
    // here.
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, view.visualRect(model.index(0, 2)).center());
    EXPECT_EQ(ds.FieldByName("hide").AsString(), "1");
}

TEST(TableModelTest, GridRowsFollowDatasetAndLoads) {
    TestApp();
    dataset::Dataset ds;
    // The dataset has no fields yet when the model is built. The second column names a field that
    // never appears, and its cells must read as empty text instead of failing.
    ui::DatasetTableModel model(ds, {{"mod", "MKMC", "系统模块", 223}, {"missing", "nosuch", "x"}});
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(model.rowCount(), 0);
    ds.LoadFromPacket(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><DATAPACKET Version=\"2.0\"><METADATA><FIELDS>"
        "<FIELD attrname=\"mkmc\" fieldtype=\"string\" WIDTH=\"40\"/></FIELDS><PARAMS/></METADATA>"
        "<ROWDATA><ROW mkmc=\"总账\"/><ROW mkmc=\"预算\"/></ROWDATA></DATAPACKET>");
    // Fatal, because the row 1 cells read below exist only if the load reached the model.
    ASSERT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.index(1, 0).data().toString(), "预算");
    EXPECT_EQ(model.index(1, 1).data().toString(), "");
    EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), "系统模块");

    QTreeView view;  // any view: the link is the same for grids
    view.setModel(&model);
    ui::FollowCurrentRow(&view, &model);
    // Both directions again, this time on a flat model: row 1 of the view becomes dataset row 1,
    // then First brings the view back to row 0.
    view.setCurrentIndex(model.index(1, 0));
    EXPECT_EQ(ds.CurrentRow(), 1);
    ds.First();
    EXPECT_EQ(view.currentIndex().row(), 0);
}
