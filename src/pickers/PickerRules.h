#pragma once
// Rules the selection dialogs share: building a category tree from its dataset, the lowest-level
// test, and the client-side filter over bill types.

#include <QIcon>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dataset/dataset.h"

class QTreeWidget;
class QTreeWidgetItem;
class QWidget;
class QString;

namespace korvane {

// Fills `tree` from the visible rows of `ds` (columns ItemLevel, KeyID, ParentID, Title, gdbz),
// which must come ordered by ItemLevel, then code. Level 0 goes to the top level; deeper rows
// go under the first node whose key is their ParentID, or to the top level when none is in the
// tree. While consecutive rows share a ParentID the parent is not looked up again. Each node
// carries a TNodeID (KeyID, ParentID). With `pictures`, gdbz 0 and 1 give pictures 0 and 1;
// other values, or no pictures, leave the node without one. The tree ends expanded, the dataset
// after its last row.
void FillCategoryTree(dataset::Dataset& ds, QTreeWidget* tree, const std::vector<QIcon>* pictures = nullptr);

// The category tree view of the pickers: no header, indent 19, read-only, one selection.
QTreeWidget* MakeCategoryTree(QWidget* parent, const QString& accessibleName);
// Loads every category (QueryCategories) and filters to the ones in use (tybz=0).
void LoadCategories(dataset::Dataset& cdsFenlei);

// A category may be chosen when its node has no children in the tree as built.
bool IsLowestLevel(const QTreeWidgetItem* node);

// The filter over bill-type rows: "BillType = 1" or "BillType = 2" for those kinds, else
// "1=1"; then " and " + extraFilter when that is not empty; then, when `search` is not empty,
// " and typename like '%" + search + "%'" with the search text's quotes doubled, so that a quote
// typed in the search box matches a quote.
std::string BillTypeFilter(std::string_view billKind, std::string_view extraFilter,
                           std::string_view search = {});

}  // namespace korvane
