/*
 * Draws and handles the mouse and keys for two kinds of grid cell, one with a button and one with
 * a check box. Neither delegate keeps state: painting and event handling both work from the
 * option's rectangle and the model index, so what is drawn and what reacts to a click must be
 * computed alike. A button click leaves as a signal, while a check toggle goes straight to the
 * model's setData.
 */
#include "platform/ui/delegates.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>

namespace korvane::ui {
namespace {

// Views do not mark the selection in the option they hand to editorEvent: ask the view.
bool IsSelected(const QStyleOptionViewItem& option, const QModelIndex& index) {
    if (option.state & QStyle::State_Selected) return true;
    auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
    // Without a view or a selection model the row counts as not selected, so no button is drawn or
    // clicked.
    return view && view->selectionModel() && view->selectionModel()->isSelected(index);
}

}  // namespace

QRect ButtonColumnDelegate::ButtonRect(const QRect& cell) {
    // QRect::right() is left + width - 1, hence the + 1 below. A cell at x 0 that is 100 wide has
    // right 99, so the button spans 82 to 99. A cell narrower than 18 is all button.
    const int w = std::min(18, cell.width());
    return QRect(cell.right() - w + 1, cell.top() + 1, w, std::max(0, cell.height() - 2));
}

void ButtonColumnDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
    QStyleOptionViewItem textOption = option;
    const QRect button = ButtonRect(option.rect);
    textOption.rect.setRight(button.left() - 1);
    if (!IsSelected(option, index)) {
        // Uses the untouched option, so the text has the full width of the cell when there is no
        // button.
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    QStyledItemDelegate::paint(painter, textOption, index);

    QStyleOptionButton opt;
    opt.rect = button;
    opt.text = QStringLiteral("…");
    opt.state = QStyle::State_Enabled | QStyle::State_Raised;
    opt.fontMetrics = option.fontMetrics;
    const QWidget* w = option.widget;
    QStyle* style = w ? w->style() : QApplication::style();
    style->drawControl(QStyle::CE_PushButton, &opt, painter, w);
}

bool ButtonColumnDelegate::editorEvent(QEvent* event, QAbstractItemModel* model,
                                       const QStyleOptionViewItem& option, const QModelIndex& index) {
    if (event->type() == QEvent::MouseButtonRelease) {
        auto* me = static_cast<QMouseEvent*>(event);
        // The same rectangle as in paint. Returning true keeps the base class from handling this
        // release as well.
        if (me->button() == Qt::LeftButton && IsSelected(option, index) &&
            ButtonRect(option.rect).contains(me->position().toPoint())) {
            emit buttonClicked(index);
            return true;
        }
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

void CheckColumnDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
    QStyleOptionViewItem background = option;
    initStyleOption(&background, index);
    // initStyleOption sets this feature when the model supplies a check state. Left in, the style
    // would draw a second box at its usual place beside the text.
    background.features &= ~QStyleOptionViewItem::HasCheckIndicator;
    background.text.clear();
    const QWidget* w = option.widget;
    QStyle* style = w ? w->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &background, painter, w);

    QStyleOptionButton box;
    const int size = style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, w);
    box.rect = QRect(option.rect.center().x() - size / 2, option.rect.center().y() - size / 2, size, size);
    const auto state = index.data(Qt::CheckStateRole);
    // A missing state converts to 0, which is Qt::Unchecked, and a partial state is drawn as off
    // too.
    box.state = QStyle::State_Enabled | (state.toInt() == Qt::Checked ? QStyle::State_On : QStyle::State_Off);
    style->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, painter, w);
}

bool CheckColumnDelegate::editorEvent(QEvent* event, QAbstractItemModel* model,
                                      const QStyleOptionViewItem& option, const QModelIndex& index) {
    // Items without the flag ignore both clicks and the space key.
    if (!(index.flags() & Qt::ItemIsUserCheckable)) return false;
    bool toggle = false;
    if (event->type() == QEvent::MouseButtonRelease) {
        auto* me = static_cast<QMouseEvent*>(event);
        toggle = me->button() == Qt::LeftButton && option.rect.contains(me->position().toPoint());
    } else if (event->type() == QEvent::MouseButtonDblClick) {
        return true;  // a double click is two toggles at most, not an edit
    } else if (event->type() == QEvent::KeyPress) {
        toggle = static_cast<QKeyEvent*>(event)->key() == Qt::Key_Space;
    }
    if (!toggle) return false;
    const bool checked = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
    // The result is the model's answer, so a refused change is reported to the view as not
    // handled.
    return model->setData(index, checked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
}

}  // namespace korvane::ui
