// Keys on category-tree nodes, on a real QTreeWidget.

#include <gtest/gtest.h>

#include <QApplication>
#include <QTreeWidget>
#include <QTreeWidgetItem>

#include "server/NodeKeys.h"
#include "server/ServerPackage.h"

using namespace korvane;

namespace {

// Widgets need a QApplication, and a process may have only one, so it is made on the first call
// and shared. Qt keeps references to argc and argv, which is why they are static too.
QApplication& App() {
    static int argc = 1;
    static char name[] = "commfunc_nodekeys_test";
    static char* argv[] = {name, nullptr};
    static QApplication app(argc, argv);
    return app;
}

// Turns the exception into "routine: message", so one comparison checks both parts.
std::string Refusal(const QTreeWidgetItem* node) {
    try {
        GetKeyID(node);
    } catch (const TARVOCheckException& e) {
        return e.Routine() + ": " + e.Message();
    }
    return "no refusal";
}

}  // namespace

TEST(NodeKeysTest, KeysAreStoredOnceAndReadBack) {
    App();
    QTreeWidget tree;
    auto* node = new QTreeWidgetItem(&tree, QStringList{"root"});
    EXPECT_EQ(GetKeyID(nullptr), "");
    EXPECT_EQ(Refusal(node), "GetKeyID: 出错了，节点不存在Data");
    // Setting the parent key creates the node's data while the key itself is still empty, so the
    // refusal changes from missing data to missing KeyID.
    SetNodeParentID(node, "01");
    EXPECT_EQ(Refusal(node), "GetKeyID: 出错了，节点不存在KeyID");
    SetNodeKeyID(node, "0102");
    EXPECT_EQ(GetKeyID(node), "0102");
    TNodeID id;
    ASSERT_TRUE(GetNodeID(node, &id));
    EXPECT_EQ(id.ParentID, "01");  // setting the key kept the parent key
    EXPECT_EQ(id.Extra, "");
}

TEST(NodeKeysTest, FindsTheUpperNodeInListOrder) {
    App();
    QTreeWidget tree;
    auto* a = new QTreeWidgetItem(&tree, QStringList{"a"});
    auto* a1 = new QTreeWidgetItem(a, QStringList{"a1"});
    auto* plain = new QTreeWidgetItem(a, QStringList{"no data"});
    auto* b = new QTreeWidgetItem(&tree, QStringList{"b"});
    SetNodeKeyID(a, "01");
    SetNodeKeyID(a1, "0101");
    // The duplicate shows which node wins: the search goes down the tree, children before the next
    // sibling, and stops at a1.
    SetNodeKeyID(b, "0101");  // same key as a1, listed below it
    (void)plain;
    EXPECT_EQ(FindNodeByKeyID(&tree, "0101"), a1);
    EXPECT_EQ(FindNodeByKeyID(&tree, "01"), a);
    // The node "no data" is passed over without the refusal GetKeyID would raise for it.
    EXPECT_EQ(FindNodeByKeyID(&tree, ""), nullptr);  // a node without data never matches
    EXPECT_EQ(FindNodeByKeyID(&tree, "02"), nullptr);
    a->setExpanded(false);  // collapsed children are still visited
    EXPECT_EQ(FindNodeByKeyID(&tree, "0101"), a1);
}
