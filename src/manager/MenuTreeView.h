#pragma once
// The menu tree's drag and drop on Qt's own machinery. The model marks every node draggable
// and droppable and puts the dragged node's code into the QMimeData; the view runs the drag:
// a hook when the drag starts (which may refuse it), and after the drag ends (the drop has
// been delivered and the drag's event loop left) a hook with the drop point, so that the
// question and the saves of a move run outside the drag. Rows are never removed by the view:
// a move renumbers codes, it does not move rows.

#include <QPoint>
#include <QTreeView>
#include <functional>
#include <optional>

#include "platform/ui/models.h"

namespace korvane {

// The MIME type that carries a menu code inside the tree.
inline constexpr char kMenuCodeMimeType[] = "application/x-korvane-menu-code";

class MenuTreeModel : public ui::DatasetTreeModel {
    Q_OBJECT

public:
    // `keyColumn` is the column that shows the code.
    MenuTreeModel(dataset::Dataset& ds, std::string keyField, std::string parentField,
                  std::vector<ui::ColumnDef> columns, int keyColumn, QObject* parent = nullptr);

    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QStringList mimeTypes() const override;
    // The code of the first index's row; nullptr for no valid index.
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDragActions() const override { return Qt::MoveAction; }
    Qt::DropActions supportedDropActions() const override { return Qt::MoveAction; }

private:
    int keyColumn_;
};

class MenuTreeView : public QTreeView {
    Q_OBJECT

public:
    explicit MenuTreeView(QWidget* parent = nullptr);

    // Runs when a drag of the current node starts; false stops it before anything is dragged.
    std::function<bool()> onStartDrag;
    // Whether a node accepts the drop (DbtMenuDragOver); unset accepts every node.
    std::function<bool()> onDragOver;
    // Runs after a drag that was dropped on this view, with the drop point in viewport
    // coordinates (the point may lie outside every node).
    std::function<void(QPoint)> onEndDrag;

protected:
    void startDrag(Qt::DropActions supportedActions) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    bool Accepts(const QDropEvent* event) const;
    std::optional<QPoint> dropPoint_;
};

}  // namespace korvane
