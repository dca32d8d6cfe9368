/*
 * Turns category rows into a tree and decides which nodes may be chosen, and composes the
 * bill-type filter text. LoadCategories comes first, since its filter decides which rows
 * FillCategoryTree meets; IsLowestLevel then judges by the nodes that were built.
 */
#include "pickers/PickerRules.h"

#include <QTreeWidget>
#include <QTreeWidgetItem>
#include <optional>

#include "server/CommFunc.h"
#include "server/NodeKeys.h"

namespace korvane {

void FillCategoryTree(dataset::Dataset& ds, QTreeWidget* tree, const std::vector<QIcon>* pictures) {
    tree->clear();
    // Empty means nothing has been looked up yet, which differs from a remembered parent key that
    // is an empty string.
    std::optional<std::string> rememberedKey;
    QTreeWidgetItem* rememberedNode = nullptr;
    for (ds.First(); !ds.Eof(); ds.Next()) {
        const std::string key = ds.FieldByName("KeyID").AsString();
        const std::string parentKey = ds.FieldByName("ParentID").AsString();
        QTreeWidgetItem* node = nullptr;
        if (ds.FieldByName("ItemLevel").AsInteger() == 0) {
            node = new QTreeWidgetItem(tree);
        } else {
            // A failed lookup is remembered too, as a null node. For rows 11 and 12 under parent
            // 1, row 11 searches the tree and row 12 reuses the node.
            if (!rememberedKey || *rememberedKey != parentKey) {
                rememberedKey = parentKey;
                rememberedNode = FindNodeByKeyID(tree, parentKey);
            }
            node = rememberedNode ? new QTreeWidgetItem(rememberedNode) : new QTreeWidgetItem(tree);
        }
        node->setText(0, QString::fromStdString(ds.FieldByName("Title").AsString()));
        if (pictures) {
            const std::int32_t picture = ds.FieldByName("gdbz").AsInteger();  // null reads as 0
            if ((picture == 0 || picture == 1) && static_cast<std::size_t>(picture) < pictures->size())
                node->setIcon(0, (*pictures)[static_cast<std::size_t>(picture)]);
        }
        // FindNodeByKeyID searches by this key, so it must be stored before a later row names this
        // node as its parent.
        SetNodeKeyID(node, key);
        SetNodeParentID(node, parentKey);
    }
    // The trees are small: every category in sight at once.
    tree->expandAll();
}

QTreeWidget* MakeCategoryTree(QWidget* parent, const QString& accessibleName) {
    auto* tree = new QTreeWidget(parent);
    tree->setObjectName(QStringLiteral("TvResume"));
    tree->setAccessibleName(accessibleName);
    tree->setHeaderHidden(true);
    tree->setColumnCount(1);
    tree->setIndentation(19);
    tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tree->setSelectionMode(QAbstractItemView::SingleSelection);
    tree->setIconSize(QSize(16, 16));
    return tree;
}

// Rows hidden by the filter get no node: a visible child of a hidden parent lands at the top
// level, and a category whose children are all hidden counts as lowest level.
void LoadCategories(dataset::Dataset& cdsFenlei) {
    QueryCategories(cdsFenlei);
    cdsFenlei.SetFilter("tybz=0");
    cdsFenlei.SetFiltered(true);
}

bool IsLowestLevel(const QTreeWidgetItem* node) { return node && node->childCount() == 0; }

std::string BillTypeFilter(std::string_view billKind, std::string_view extraFilter, std::string_view search) {
    // "1=1" gives the later " and " parts something to attach to. Kind "1", no extra filter and
    // search O'B yield: BillType = 1 and typename like '%O''B%'.
    std::string filter = billKind == "1" ? "BillType = 1" : billKind == "2" ? "BillType = 2" : "1=1";
    if (!extraFilter.empty()) filter.append(" and ").append(extraFilter);
    if (!search.empty()) filter.append(" and typename like '%").append(QuoteSqlValue(search)).append("%'");
    return filter;
}

}  // namespace korvane
