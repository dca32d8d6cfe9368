/*
 * Carries a menu code through a drag that starts and ends in the same tree view. startDrag fetches
 * the code from the model and then blocks in QDrag::exec, while the enter, move and drop handlers
 * run and put each event to Accepts. dropEvent only records the point in dropPoint_; startDrag
 * reads it once exec returns and passes it to onEndDrag.
 */
#include "manager/MenuTreeView.h"

#include <QDrag>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <memory>
#include <utility>

namespace korvane {

MenuTreeModel::MenuTreeModel(dataset::Dataset& ds, std::string keyField, std::string parentField,
                             std::vector<ui::ColumnDef> columns, int keyColumn, QObject* parent)
    : ui::DatasetTreeModel(ds, std::move(keyField), std::move(parentField), std::move(columns), parent),
      keyColumn_(keyColumn) {}

Qt::ItemFlags MenuTreeModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags f = ui::DatasetTreeModel::flags(index);
    // An invalid index stands for the empty area outside the nodes and keeps the base flags.
    if (index.isValid()) f |= Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
    return f;
}

QStringList MenuTreeModel::mimeTypes() const { return {QString::fromLatin1(kMenuCodeMimeType)}; }

QMimeData* MenuTreeModel::mimeData(const QModelIndexList& indexes) const {
    // Only the first valid index counts, so one drag carries one code. The caller owns the
    // returned object.
    for (const QModelIndex& i : indexes) {
        if (!i.isValid()) continue;
        auto* data = new QMimeData;
        data->setData(QString::fromLatin1(kMenuCodeMimeType), TextAt(DatasetRowOf(i), keyColumn_).toUtf8());
        return data;
    }
    return nullptr;
}

MenuTreeView::MenuTreeView(QWidget* parent) : QTreeView(parent) {
    setDragEnabled(true);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    // A drop lands on the node under the pointer, never between two nodes.
    setDragDropOverwriteMode(true);
    setDropIndicatorShown(true);
    setDefaultDropAction(Qt::MoveAction);
}

void MenuTreeView::startDrag(Qt::DropActions) {
    const QModelIndex current = currentIndex();
    if (!current.isValid() || !model()) return;
    if (onStartDrag && !onStartDrag()) return;
    // Held here until setMimeData hands ownership to the QDrag. The base startDrag is not called,
    // because after a move it would remove or clear the dragged rows itself.
    std::unique_ptr<QMimeData> data(model()->mimeData({current}));
    if (!data) return;
    auto* drag = new QDrag(this);
    drag->setMimeData(data.release());
    // dropEvent fills this during exec, so a point left from earlier must be gone first. A
    // cancelled drag leaves it empty and onEndDrag is not called.
    dropPoint_.reset();
    drag->exec(Qt::MoveAction, Qt::MoveAction);
    if (auto at = std::exchange(dropPoint_, std::nullopt); at && onEndDrag) onEndDrag(*at);
}

bool MenuTreeView::Accepts(const QDropEvent* event) const {
    // Qt gives a null source for a drag from another application, so that fails here too.
    // onDragOver is asked last, only for a drag of this view's own codes.
    return event->source() == this && event->mimeData()->hasFormat(QString::fromLatin1(kMenuCodeMimeType)) &&
           (!onDragOver || onDragOver());
}

// The base handlers scroll a long tree near its edges and open collapsed nodes under the
// pointer; whether the drop is taken is decided here.
void MenuTreeView::dragEnterEvent(QDragEnterEvent* event) {
    QTreeView::dragEnterEvent(event);
    if (!Accepts(event)) return event->ignore();
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

void MenuTreeView::dragMoveEvent(QDragMoveEvent* event) {
    QTreeView::dragMoveEvent(event);
    if (!Accepts(event)) return event->ignore();
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

void MenuTreeView::dropEvent(QDropEvent* event) {
    // The base dropEvent is not called, as it would pass the data to the model. Its cleanup is
    // therefore done here, before the check, so that a refused drop also stops the scrolling and
    // erases the drop indicator.
    stopAutoScroll();
    setState(NoState);
    viewport()->update();
    if (!Accepts(event)) return event->ignore();
    dropPoint_ = event->position().toPoint();
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

}  // namespace korvane
