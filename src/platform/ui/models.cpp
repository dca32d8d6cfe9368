/*
 * Shows a dataset to Qt views as a flat table or as a tree built from key and parent fields. The
 * base model reads cell values from the dataset on demand, while the subclasses hold the row
 * structure and translate between indexes and dataset rows. Dataset notifications become either a
 * full reset, which resolves the fields and rebuilds the structure, or a dataChanged for one row;
 * during a bulk change they are ignored and one reset at the end stands for them all.
 * FollowCurrentRow ties a view's current item to the dataset's current row in both directions.
 */
#include "platform/ui/models.h"

#include <QAbstractItemView>
#include <QHash>
#include <QItemSelectionModel>
#include <QTreeView>
#include <algorithm>
#include <memory>
#include <unordered_map>

#include "platform/ui/services.h"

namespace korvane::ui {

// ---------------------------------------------------------------- DatasetModel

DatasetModel::DatasetModel(dataset::Dataset& ds, std::vector<ColumnDef> columns, QObject* parent)
    : QAbstractItemModel(parent), ds_(ds), columns_(std::move(columns)) {
    // Rebuild is not called here: during this constructor a virtual call cannot reach the
    // subclass, so each subclass constructor calls it itself.
    ResolveFields();
    ds_.AddListener(this);
}

// The dataset must outlive the model, since it is used here to unregister.
DatasetModel::~DatasetModel() { ds_.RemoveListener(this); }

int DatasetModel::ColumnByName(const std::string& name) const {
    // The match is exact and the first column of that name wins; -1 means there is none.
    for (std::size_t i = 0; i < columns_.size(); ++i)
        if (columns_[i].name == name) return static_cast<int>(i);
    return -1;
}

void DatasetModel::ResolveFields() {
    // Columns stay at -1 while the dataset is inactive, and TextAt then gives empty text. The
    // cached positions spare a lookup by name for each painted cell, but must be resolved again
    // whenever the fields may have changed.
    fieldIndex_.assign(columns_.size(), -1);
    if (!ds_.Active()) return;
    for (std::size_t i = 0; i < columns_.size(); ++i) fieldIndex_[i] = ds_.FieldIndex(columns_[i].field);
}

bool DatasetModel::RowInRange(int row) const { return row >= 0 && row < ds_.RecordCount(); }

QString DatasetModel::TextAt(int datasetRow, int column) const {
    if (column < 0 || column >= static_cast<int>(columns_.size())) return {};
    const int f = FieldOf(column);
    if (f < 0 || !RowInRange(datasetRow)) return {};
    try {
        const auto& def = ds_.FieldDefs()[static_cast<std::size_t>(f)];
        return QString::fromStdString(dataset::ValueToDisplayText(ds_.ValueAt(datasetRow, f), def.type));
    } catch (const std::exception&) {
        return {};  // never let a read fail inside a paint
    }
}

void DatasetModel::BeginBulkChange() {
    // Calls may nest: only the step from 0 to 1 opens the reset, and only the matching step back
    // to 0 in EndBulkChange closes it.
    if (bulkDepth_++ == 0) beginResetModel();
}

void DatasetModel::EndBulkChange() {
    // An end without a begin is ignored, so the depth never goes below zero.
    if (bulkDepth_ == 0 || --bulkDepth_ > 0) return;
    // Fields come before Rebuild because the tree sorts by a resolved field. The signal waits
    // until after endResetModel, since views drop their current item on a reset and need valid
    // indexes to set it again.
    ResolveFields();
    Rebuild();
    endResetModel();
    emit currentRowChanged(ds_.CurrentRow());
}

void DatasetModel::ResetFromDataset() {
    beginResetModel();
    ResolveFields();
    Rebuild();
    endResetModel();
    emit currentRowChanged(ds_.CurrentRow());
}

void DatasetModel::DatasetChanged() {
    // Inside a bulk change nothing is lost by ignoring this, as EndBulkChange rebuilds everything.
    if (bulkDepth_ == 0) ResetFromDataset();
}

void DatasetModel::RowChanged(int row) {
    if (bulkDepth_ == 0) RowValuesChanged(row);
}

void DatasetModel::CurrentChanged(int row) {
    if (bulkDepth_ == 0) emit currentRowChanged(row);
}

void DatasetModel::RowValuesChanged(int datasetRow) {
    const QModelIndex first = IndexOfDatasetRow(datasetRow, 0);
    // A row without an index, or a model without columns, has nothing to repaint.
    if (!first.isValid()) return;
    emit dataChanged(first, IndexOfDatasetRow(datasetRow, columnCount() - 1));
}

int DatasetModel::columnCount(const QModelIndex& parent) const {
    // By Qt's convention only column 0 has children. The invalid root index has column -1 and
    // passes.
    return parent.column() > 0 ? 0 : static_cast<int>(columns_.size());
}

QVariant DatasetModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.column() >= static_cast<int>(columns_.size())) return {};
    const int row = DatasetRowOf(index);
    if (!RowInRange(row)) return {};
    const ColumnDef& col = columns_[static_cast<std::size_t>(index.column())];
    switch (role) {
        case Qt::DisplayRole:
        case Qt::EditRole:
        case Qt::ToolTipRole:
            // A check column gives no text, so only its box shows.
            if (col.kind == ColumnKind::Check) return {};
            return TextAt(row, index.column());
        case Qt::CheckStateRole:
            if (col.kind != ColumnKind::Check) return {};
            // Any text other than checkedValue, empty included, reads as unchecked: with "1" as
            // the checked value, both "0" and "" are off.
            return TextAt(row, index.column()) == col.checkedValue ? Qt::Checked : Qt::Unchecked;
        default:
            return {};
    }
}

bool DatasetModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::CheckStateRole || !index.isValid()) return false;
    const ColumnDef& col = columns_[static_cast<std::size_t>(index.column())];
    const int row = DatasetRowOf(index);
    if (col.kind != ColumnKind::Check || !RowInRange(row)) return false;
    const bool checked = value.toInt() == Qt::Checked;
    // The field name and text are taken as copies before the hook runs, so the write does not
    // depend on what the hook does to the columns.
    const std::string field = col.field;
    const std::string text = (checked ? col.checkedValue : col.uncheckedValue).toStdString();
    // Qt calls this from its event handling, so a failure is shown here and goes no further.
    return Guard(nullptr, [&] {
        // Edit and FieldByName take no row, so the dataset must first stand on the clicked one.
        ds_.MoveTo(row);
        if (checkHook_) checkHook_(row, checked);
        // The hook may have emptied the dataset, and then there is no record left to edit.
        if (ds_.IsEmpty()) return;
        ds_.Edit();
        ds_.FieldByName(field).SetAsString(text);
        ds_.Post();
    });
}

QVariant DatasetModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= static_cast<int>(columns_.size()))
        return {};
    if (role == Qt::DisplayRole) return columns_[static_cast<std::size_t>(section)].caption;
    return {};
}

Qt::ItemFlags DatasetModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // CheckColumnDelegate ignores input on items without this flag. No column is given
    // ItemIsEditable, so views open no text editor.
    if (columns_[static_cast<std::size_t>(index.column())].kind == ColumnKind::Check)
        f |= Qt::ItemIsUserCheckable;
    return f;
}

// ---------------------------------------------------------------- DatasetTableModel

DatasetTableModel::DatasetTableModel(dataset::Dataset& ds, std::vector<ColumnDef> columns, QObject* parent)
    : DatasetModel(ds, std::move(columns), parent) {
    // Safe to dispatch from here, as the base part is complete and the fields are resolved.
    Rebuild();
}

// The count is cached so that rowCount changes only inside a reset. Reading the live count would
// let views see rows appear before the model has announced them.
void DatasetTableModel::Rebuild() { rows_ = Dataset().Active() ? Dataset().RecordCount() : 0; }

QModelIndex DatasetTableModel::IndexOfDatasetRow(int row, int column) const {
    return hasIndex(row, column) ? createIndex(row, column) : QModelIndex();
}

int DatasetTableModel::DatasetRowOf(const QModelIndex& index) const {
    return index.isValid() ? index.row() : -1;
}

QModelIndex DatasetTableModel::index(int row, int column, const QModelIndex& parent) const {
    // hasIndex checks against rowCount, which is 0 below a valid parent, so the table stays flat.
    return hasIndex(row, column, parent) ? createIndex(row, column) : QModelIndex();
}

QModelIndex DatasetTableModel::parent(const QModelIndex&) const { return {}; }

int DatasetTableModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_; }

// ---------------------------------------------------------------- DatasetTreeModel

DatasetTreeModel::DatasetTreeModel(dataset::Dataset& ds, std::string keyField, std::string parentField,
                                   std::vector<ColumnDef> columns, QObject* parent)
    : DatasetModel(ds, std::move(columns), parent),
      keyField_(std::move(keyField)),
      parentField_(std::move(parentField)) {
    Rebuild();
}

void DatasetTreeModel::SetSortColumn(int column, Qt::SortOrder order) {
    // A column past the end turns sorting off, as a negative one does, and siblings then keep
    // dataset order.
    if (column >= columnCount()) column = -1;
    sortColumn_ = column;
    sortOrder_ = order;
    ResetFromDataset();
}

void DatasetTreeModel::sort(int column, Qt::SortOrder order) { SetSortColumn(column, order); }

// Fills only the keys and sort values; parent, children and indexInParent are left to Rebuild.
// This lets RowValuesChanged read a fresh node just to compare it.
void DatasetTreeModel::ReadNode(int row, Node& node) const {
    const dataset::Dataset& ds = Dataset();
    auto text = [&](int f) -> std::string {
        if (f < 0) return {};
        return dataset::ValueToText(ds.ValueAt(row, f), ds.FieldDefs()[static_cast<std::size_t>(f)].type);
    };
    node.key = text(ds.FieldIndex(keyField_));
    node.parentKey = text(ds.FieldIndex(parentField_));
    node.sortText.clear();
    node.sortNumber = 0;
    if (sortColumn_ >= 0) {
        const int f = FieldOf(sortColumn_);
        if (f >= 0) {
            const auto type = ds.FieldDefs()[static_cast<std::size_t>(f)].type;
            if (dataset::IsIntegerType(type)) {
                const auto v = ds.ValueAt(row, f);
                // Integers are compared as numbers, so 9 comes before 10, which text order would
                // reverse. A value that holds no integer keeps 0 and sorts among the zeros.
                if (auto* n = std::get_if<std::int64_t>(&v.storage())) node.sortNumber = *n;
            } else {
                node.sortText = text(f);
            }
        }
    }
}

bool DatasetTreeModel::SortsBefore(const Node& a, int rowA, const Node& b, int rowB) const {
    if (sortColumn_ >= 0) {
        // ReadNode fills at most one of the two sort values and leaves the other at its default in
        // every node, so comparing both is enough for either type.
        int c = a.sortNumber < b.sortNumber ? -1 : (a.sortNumber > b.sortNumber ? 1 : 0);
        if (c == 0) c = a.sortText.compare(b.sortText);
        if (sortOrder_ == Qt::DescendingOrder) c = -c;
        if (c != 0) return c < 0;
    }
    // Ties go by dataset row in both directions: equal rows 3 and 7 stay in that order even when
    // descending.
    return rowA < rowB;
}

void DatasetTreeModel::Rebuild() {
    nodes_.clear();
    roots_.clear();
    const dataset::Dataset& ds = Dataset();
    const int n = ds.Active() ? ds.RecordCount() : 0;
    nodes_.resize(static_cast<std::size_t>(n));
    std::unordered_map<std::string, int> firstByKey;
    firstByKey.reserve(static_cast<std::size_t>(n));
    for (int r = 0; r < n; ++r) {
        ReadNode(r, nodes_[r]);
        // emplace keeps the first row of a duplicated key: if rows 2 and 5 share a key, children
        // attach to row 2. All keys must be in the map before parents are looked up, because a
        // parent may come after its child.
        firstByKey.emplace(nodes_[r].key, r);
    }
    for (int r = 0; r < n; ++r) {
        Node& node = nodes_[r];
        node.parent = -1;
        if (node.parentKey.empty()) continue;
        auto it = firstByKey.find(node.parentKey);
        // A row whose parent key is unknown, or leads back to the row itself, stays at the top
        // level.
        if (it != firstByKey.end() && it->second != r) node.parent = it->second;
    }
    // A chain of parents that comes back to itself would make its rows unreachable: cut it.
    std::vector<char> colour(static_cast<std::size_t>(n), 0);
    // Colours: 0 not visited, 1 on the path being walked, 2 finished. Each row is walked once, so
    // the pass stays linear even for deep trees.
    std::vector<int> path;
    for (int r = 0; r < n; ++r) {
        if (colour[r]) continue;
        path.clear();
        int x = r;
        while (x >= 0 && colour[x] == 0) {
            colour[x] = 1;
            path.push_back(x);
            x = nodes_[x].parent;
        }
        // Meeting a 1 means the walk has closed a loop. With parents 0 to 1, 1 to 2 and 2 to 0,
        // the walk from 0 returns to 0 and cuts its parent: 0 becomes a root, 2 its child and 1
        // the child of 2.
        if (x >= 0 && colour[x] == 1) nodes_[x].parent = -1;
        // A later walk that reaches one of these stops there, since everything above it is already
        // free of loops.
        for (int y : path) colour[y] = 2;
    }
    for (int r = 0; r < n; ++r) {
        const int p = nodes_[r].parent;
        (p < 0 ? roots_ : nodes_[p].children).push_back(r);
    }
    auto order = [&](std::vector<int>& list) {
        std::stable_sort(list.begin(), list.end(),
                         [&](int a, int b) { return SortsBefore(nodes_[a], a, nodes_[b], b); });
        // The position after sorting must be stored, because parent and IndexOfDatasetRow use it
        // as the row of the indexes they create.
        for (std::size_t i = 0; i < list.size(); ++i) nodes_[list[i]].indexInParent = static_cast<int>(i);
    };
    order(roots_);
    for (auto& node : nodes_) order(node.children);
}

void DatasetTreeModel::RowValuesChanged(int datasetRow) {
    // A count that no longer matches means the nodes are out of date, so single rows cannot be
    // trusted and everything is rebuilt.
    if (datasetRow < 0 || datasetRow >= static_cast<int>(nodes_.size()) ||
        static_cast<int>(nodes_.size()) != Dataset().RecordCount()) {
        ResetFromDataset();
        return;
    }
    Node fresh;
    ReadNode(datasetRow, fresh);
    const Node& old = nodes_[datasetRow];
    // A changed key matters too, as it can gain or lose children. With sorting off, the sort
    // values are equal defaults, so editing other fields only repaints the row and the view keeps
    // its expanded branches.
    if (fresh.key != old.key || fresh.parentKey != old.parentKey || fresh.sortText != old.sortText ||
        fresh.sortNumber != old.sortNumber) {
        ResetFromDataset();  // the row moved in the tree
        return;
    }
    DatasetModel::RowValuesChanged(datasetRow);
}

QModelIndex DatasetTreeModel::IndexOfDatasetRow(int row, int column) const {
    if (row < 0 || row >= static_cast<int>(nodes_.size()) || column < 0 || column >= columnCount()) return {};
    // The internal id holds the dataset row, so DatasetRowOf needs no search; the visible row is
    // only the place among siblings.
    return createIndex(nodes_[row].indexInParent, column, quintptr(row));
}

int DatasetTreeModel::DatasetRowOf(const QModelIndex& index) const {
    // Another model's internal id would be misread as a dataset row.
    if (!index.isValid() || index.model() != this) return -1;
    return static_cast<int>(index.internalId());
}

QModelIndex DatasetTreeModel::index(int row, int column, const QModelIndex& parent) const {
    if (!hasIndex(row, column, parent)) return {};
    // Here -1 stands for the top level. hasIndex has already checked row against the size of the
    // same list.
    const auto& children = ChildrenOf(parent.isValid() ? DatasetRowOf(parent) : -1);
    return createIndex(row, column, quintptr(children[static_cast<std::size_t>(row)]));
}

QModelIndex DatasetTreeModel::parent(const QModelIndex& child) const {
    const int r = DatasetRowOf(child);
    if (r < 0 || r >= static_cast<int>(nodes_.size())) return {};
    const int p = nodes_[r].parent;
    if (p < 0) return {};
    // Parents are always given in column 0, the only column for which rowCount reports children.
    return createIndex(nodes_[p].indexInParent, 0, quintptr(p));
}

int DatasetTreeModel::rowCount(const QModelIndex& parent) const {
    if (parent.column() > 0) return 0;
    const int r = parent.isValid() ? DatasetRowOf(parent) : -1;
    if (r >= static_cast<int>(nodes_.size())) return 0;
    return static_cast<int>(ChildrenOf(r).size());
}

// ---------------------------------------------------------------- FollowCurrentRow

void FollowCurrentRow(QAbstractItemView* view, DatasetModel* model) {
    // This object is the context of both connections and a child of the view, so the connections
    // end with the view and their captured pointer to it is not used afterwards.
    auto* link = new QObject(view);
    // Both handlers share this flag, each setting it while it acts so that the other does not
    // answer. It is held by shared_ptr because it must outlive this function.
    auto syncing = std::make_shared<bool>(false);
    auto select = [view, model, syncing](int row) {
        if (*syncing || !view->selectionModel()) return;
        *syncing = true;
        const QModelIndex idx = model->IndexOfDatasetRow(row, 0);
        if (idx.isValid()) {
            // Open the branch so that the node can be seen.
            if (auto* tree = qobject_cast<QTreeView*>(view))
                for (QModelIndex p = idx.parent(); p.isValid(); p = p.parent()) tree->setExpanded(p, true);
            view->selectionModel()->setCurrentIndex(
                idx, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        } else {
            // With no row to show, the view's current item is cleared rather than left on an
            // unrelated row.
            view->selectionModel()->clearCurrentIndex();
        }
        *syncing = false;
    };
    QObject::connect(model, &DatasetModel::currentRowChanged, link, select);
    // Connects to the selection model the view has now, so the view must already have its model;
    // setting another one later brings a new selection model that is not followed.
    QObject::connect(view->selectionModel(), &QItemSelectionModel::currentChanged, link,
                     [view, model, syncing](const QModelIndex& current) {
                         if (*syncing) return;
                         const int row = model->DatasetRowOf(current);
                         // Skips a cleared current item, and a row where the dataset already
                         // stands.
                         if (row < 0 || row == model->Dataset().CurrentRow()) return;
                         *syncing = true;
                         Guard(view, [&] { model->Dataset().MoveTo(row); });
                         *syncing = false;
                     });
    // The signals report only later changes, so the view is set to the present row once here.
    select(model->Dataset().CurrentRow());
}

}  // namespace korvane::ui
