#pragma once
// Delegates for the two special columns of the grids and tree lists: a column with a button at
// the right end of each cell (the button opens something for that row), and a check column
// that toggles through the model's CheckStateRole.

#include <QStyledItemDelegate>

namespace korvane::ui {

// Paints the cell's text with a small "…" button at its right end on the selected row; a click
// on the button emits buttonClicked (the press has already selected the row).
class ButtonColumnDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
    // The button's place inside a cell.
    static QRect ButtonRect(const QRect& cell);

signals:
    void buttonClicked(const QModelIndex& index);
};

// Paints a centred check box for the model's CheckStateRole; a click on the cell or the space
// key sets the opposite state through setData (the model decides what that writes).
class CheckColumnDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
};

}  // namespace korvane::ui
