#pragma once
// Qt models that show a client dataset: a grid (one row per visible dataset row) and a tree
// list (key and parent fields, all records loaded, siblings sorted by a column). Both follow
// the dataset: the dataset's own filter and index decide which rows are visible and in what
// order; the models only map between visible dataset rows and model indexes.
//
// A model registers itself as a listener of its dataset and must not outlive it.

#include <QAbstractItemModel>
#include <QString>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/dataset/dataset.h"

class QAbstractItemView;

namespace korvane::ui {

enum class ColumnKind {
    Text,    // the field's text
    Check,   // a check box: checked when the field's text equals checkedValue
    Button,  // the field's text with a button (see ButtonColumnDelegate)
};

struct ColumnDef {
    std::string name;   // the component name of the column, for look-ups by name
    std::string field;  // dataset field, matched without regard to case
    QString caption;
    int width = 0;  // pixels; 0 leaves the view's default
    bool visible = true;
    ColumnKind kind = ColumnKind::Text;
    QString checkedValue = QStringLiteral("1");
    QString uncheckedValue = QStringLiteral("0");
};

// Common part of the grid and tree models. Columns are fixed at construction; a column whose
// field the dataset lacks shows empty cells.
class DatasetModel : public QAbstractItemModel, protected dataset::DatasetListener {
    Q_OBJECT

public:
    ~DatasetModel() override;

    dataset::Dataset& Dataset() const noexcept { return ds_; }
    const std::vector<ColumnDef>& Columns() const noexcept { return columns_; }
    int ColumnByName(const std::string& name) const;  // -1 when absent

    // The index of a visible dataset row (invalid for -1 or a row out of range), and back.
    virtual QModelIndex IndexOfDatasetRow(int row, int column = 0) const = 0;
    virtual int DatasetRowOf(const QModelIndex& index) const = 0;  // -1 for an invalid index

    // The cell text of a visible dataset row; empty for a row out of range.
    QString TextAt(int datasetRow, int column) const;

    // Called when the user toggles a check column, with the dataset row and the new state,
    // after the dataset was moved to that row and before the model writes the new value into
    // the current row. The hook may move, refill or rebuild the dataset; the value is then
    // written into whatever row is current afterwards. An exception from the hook stops the
    // toggle (nothing written) and propagates.
    using CheckHook = std::function<void(int datasetRow, bool checked)>;
    void SetCheckHook(CheckHook hook) { checkHook_ = std::move(hook); }

    // Stops following the dataset until the matching EndBulkChange, which resets the model
    // once (nests). For routines that refill a dataset row by row.
    void BeginBulkChange();
    void EndBulkChange();

    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

signals:
    // The dataset's cursor moved to this visible row (-1 when there is none).
    void currentRowChanged(int datasetRow);

protected:
    DatasetModel(dataset::Dataset& ds, std::vector<ColumnDef> columns, QObject* parent);
    // Re-reads the structure from the dataset; called between beginResetModel/endResetModel.
    virtual void Rebuild() = 0;
    // A visible row's values changed; the default reports dataChanged for the whole row.
    virtual void RowValuesChanged(int datasetRow);
    void ResetFromDataset();
    int FieldOf(int column) const { return fieldIndex_[static_cast<std::size_t>(column)]; }
    bool RowInRange(int row) const;

    void DatasetChanged() override;
    void RowChanged(int row) override;
    void CurrentChanged(int row) override;

private:
    void ResolveFields();

    dataset::Dataset& ds_;
    std::vector<ColumnDef> columns_;
    std::vector<int> fieldIndex_;
    CheckHook checkHook_;
    int bulkDepth_ = 0;
};

// Begin/EndBulkChange for a scope.
class BulkChange {
public:
    explicit BulkChange(DatasetModel& m) : m_(m) { m_.BeginBulkChange(); }
    ~BulkChange() { m_.EndBulkChange(); }
    BulkChange(const BulkChange&) = delete;
    BulkChange& operator=(const BulkChange&) = delete;

private:
    DatasetModel& m_;
};

// A grid: one model row per visible dataset row, in the dataset's order.
class DatasetTableModel : public DatasetModel {
    Q_OBJECT

public:
    DatasetTableModel(dataset::Dataset& ds, std::vector<ColumnDef> columns, QObject* parent = nullptr);

    QModelIndex IndexOfDatasetRow(int row, int column = 0) const override;
    int DatasetRowOf(const QModelIndex& index) const override;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;

protected:
    void Rebuild() override;

private:
    int rows_ = 0;
};

// A tree list over a dataset with a key field and a parent field. A row whose parent key names
// no visible row (or which would close a cycle) stands at the top level; with several rows of
// one key, children go under the first. Siblings are ordered by the sort column (ascending or
// descending, numerically for integer fields, ties in dataset order); without one they keep
// the dataset's order.
class DatasetTreeModel : public DatasetModel {
    Q_OBJECT

public:
    DatasetTreeModel(dataset::Dataset& ds, std::string keyField, std::string parentField,
                     std::vector<ColumnDef> columns, QObject* parent = nullptr);

    // -1 keeps the dataset's order.
    void SetSortColumn(int column, Qt::SortOrder order = Qt::AscendingOrder);
    int SortColumn() const noexcept { return sortColumn_; }

    QModelIndex IndexOfDatasetRow(int row, int column = 0) const override;
    int DatasetRowOf(const QModelIndex& index) const override;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

protected:
    void Rebuild() override;
    void RowValuesChanged(int datasetRow) override;

private:
    struct Node {
        int parent = -1;  // dataset row of the parent, -1 at the top level
        int indexInParent = 0;
        std::vector<int> children;
        // As last read, so that RowValuesChanged can tell a move from a change of texts.
        std::string key, parentKey, sortText;
        std::int64_t sortNumber = 0;
    };
    void ReadNode(int row, Node& node) const;
    bool SortsBefore(const Node& a, int rowA, const Node& b, int rowB) const;
    const std::vector<int>& ChildrenOf(int row) const { return row < 0 ? roots_ : nodes_[row].children; }

    std::string keyField_, parentField_;
    int sortColumn_ = -1;
    Qt::SortOrder sortOrder_ = Qt::AscendingOrder;
    std::vector<Node> nodes_;  // one per visible dataset row
    std::vector<int> roots_;
};

// Keeps `view`'s current row and the dataset's cursor together: selecting a row or node moves
// the dataset; a move of the dataset selects the row. Call after view->setModel(model).
void FollowCurrentRow(QAbstractItemView* view, DatasetModel* model);

}  // namespace korvane::ui
