/*
 * Gives the pickers a shared life cycle and shared building blocks. A derived constructor builds
 * the widgets; the rows come later through FormShow, called by OpenModal before a modal run or
 * else by the first showEvent, with formShown_ keeping the second from repeating the first.
 * Handlers refuse by throwing inside Handle, and as done() is then not reached, the dialog stays
 * up. Escape, the close box and the list pickers' Cancel button all pass through reject to
 * CancelClick.
 */
#include "pickers/PickerDialog.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include "platform/ui/widgets.h"
#include "server/ServerPackage.h"

namespace korvane {

namespace {

// Forwards double-clicks of a view's viewport, also on its empty part, which the view's own
// doubleClicked signal leaves out.
class DoubleClickFilter : public QObject {
public:
    DoubleClickFilter(QObject* parent, std::function<void()> handler)
        : QObject(parent), handler_(std::move(handler)) {}

protected:
    // Installed on the viewport because that is the widget that receives a view's mouse events.
    // Returning true stops the event there, so a tree does not also expand or collapse the node
    // that was double-clicked.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonDblClick) {
            handler_();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> handler_;
};

}  // namespace

PickerDialog::PickerDialog(const QString& objectName, const QString& caption, QSize size, Sizing sizing,
                           Placement placement, QWidget* parent)
    : QDialog(parent), placement_(placement) {
    setObjectName(objectName);
    setWindowTitle(caption);
    setAccessibleName(caption);
    setFont(ui::FormFont());
    if (sizing == Sizing::Fixed) {
        setFixedSize(size);
        setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    } else {
        resize(size);
    }
}

// formShown_ is set only after FormShow returns. If it throws, the flag stays false and the
// exception travels on to the caller.
void PickerDialog::OpenModal() {
    ui::BusyCursor busy;
    FormShow();
    formShown_ = true;
}

// Does not call QDialog::reject, which would close with result 0 instead of ui::mrCancel.
// CancelClick must end in done(), not in reject(), or the two would call each other without end.
void PickerDialog::reject() {
    Handle([this] { CancelClick(); });
}

void PickerDialog::CancelClick() { done(ui::mrCancel); }

void PickerDialog::showEvent(QShowEvent* event) {
    // Placed on the first show only, so a dialog that is hidden and shown again stays where the
    // user moved it.
    if (!placed_) {
        placed_ = true;
        QRect area;
        // The active window may be missing or be this dialog itself; both cases fall back to the
        // primary screen.
        QWidget* main = placement_ == Placement::MainForm ? QApplication::activeWindow() : nullptr;
        if (main && main != this)
            area = main->frameGeometry();
        else if (QScreen* screen = QGuiApplication::primaryScreen())
            area = screen->availableGeometry();
        // Centres by the client size. On a free area of 1920 by 1040 at the origin the centre is
        // (959, 519), so a 450 by 500 dialog moves to (734, 269). With no screen the area is
        // invalid and the window system chooses the place.
        if (area.isValid()) move(area.center() - QPoint(width() / 2, height() / 2));
    }
    QDialog::showEvent(event);
    if (formShown_) return;
    // Shown without RunModal: load now, and close again when the dialog cannot open.
    formShown_ = true;
    // The busy cursor lives inside the guarded lambda, so it is gone before the guard deals with a
    // failure. Closing waits for the event loop because the dialog is still in the middle of being
    // shown; with `this` as context the call is dropped if the dialog is destroyed first.
    if (!Handle([this] {
            ui::BusyCursor busy;
            FormShow();
        }))
        QTimer::singleShot(0, this, [this] { done(ui::mrCancel); });
}

ui::Banner* PickerDialog::MakeBanner(const QString& prompt) {
    auto* banner = new ui::Banner(this);
    banner->setObjectName(QStringLiteral("KxTopImage1"));
    banner->SetTitle(prompt);
    banner->setAccessibleName(prompt.trimmed());
    return banner;
}

QPushButton* PickerDialog::MakeButton(const QString& objectName, const QString& caption, bool isDefault) {
    auto* b = new QPushButton(caption, this);
    b->setObjectName(objectName);
    // Both flags are set, since an auto-default button would become the default as soon as it got
    // the focus.
    b->setAutoDefault(isDefault);
    b->setDefault(isDefault);
    b->setFixedSize(75, 25);
    return b;
}

QTableView* PickerDialog::MakeGrid(const QString& objectName, const QString& accessibleName) {
    auto* grid = new QTableView(this);
    grid->setObjectName(objectName);
    grid->setAccessibleName(accessibleName);
    SetupGrid(grid);
    return grid;
}

void PickerDialog::LayOut(QWidget* banner, QWidget* body, QWidget* separator, QPushButton* ok,
                          QPushButton* cancel) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 8);
    layout->setSpacing(6);
    layout->addWidget(banner);
    auto* middle = new QVBoxLayout;
    middle->setContentsMargins(8, 0, 8, 0);
    // The stretch of 1 here and on the enclosing layout gives extra height to the body; banner,
    // separator and buttons keep theirs.
    middle->addWidget(body, 1);
    layout->addLayout(middle, 1);
    if (separator) layout->addWidget(separator);
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(8, 0, 8, 0);
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
}

// Returning normally tells the OK handler that the dataset is open and has rows, so it may read
// fields. The result is reset before the throw because nothing after it runs.
void PickerDialog::RefuseEmptyList(const dataset::Dataset& ds, const char* routine, const char* message) {
    if (ds.Active() && !ds.IsEmpty()) return;
    StayOpen();
    throw TARVOCheckException(routine, message);
}

PickerDialog::ListPicker PickerDialog::BuildListPicker(const ListPickerSpec& spec, dataset::Dataset& ds,
                                                       std::function<void()> onOk,
                                                       std::function<void()> onDoubleClick) {
    ListPicker p;
    p.banner = MakeBanner(spec.prompt);
    if (spec.separator) {
        p.separator = new ui::Separator(this);
        p.separator->setObjectName(QStringLiteral("KxSeparator1"));
    }
    p.grid = MakeGrid(spec.gridName, spec.column.caption);
    p.model = new ui::DatasetTableModel(ds, {spec.column}, this);
    // setModel gives the grid a new selection model, so the link between grid row and dataset row
    // is made after it.
    p.grid->setModel(p.model);
    ui::FollowCurrentRow(p.grid, p.model);
    p.ok = MakeButton(spec.okName, spec.okCaption, spec.okIsDefault);
    p.cancel = MakeButton(QStringLiteral("BtnCancel"), spec.cancelCaption, false);
    LayOut(p.banner, p.grid, p.separator, p.ok, p.cancel);
    connect(p.ok, &QPushButton::clicked, this, [this, onOk = std::move(onOk)] { Handle(onOk); });
    connect(p.cancel, &QPushButton::clicked, this, [this] { reject(); });
    OnDoubleClick(p.grid, std::move(onDoubleClick));
    return p;
}

void PickerDialog::SetupGrid(QAbstractItemView* view) {
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setTabKeyNavigation(false);
    // The settings above suit any item view; those below exist only on tables, and other views
    // skip them.
    if (auto* table = qobject_cast<QTableView*>(view)) {
        table->verticalHeader()->hide();
        table->verticalHeader()->setDefaultSectionSize(20);
        table->horizontalHeader()->setStretchLastSection(true);
        table->horizontalHeader()->setHighlightSections(false);
        table->setWordWrap(false);
    }
}

void PickerDialog::OnDoubleClick(QAbstractItemView* view, std::function<void()> handler) {
    // The filter is a child of the view and so lives as long as it. Wrapping the handler in Handle
    // keeps its exceptions from escaping through Qt's event delivery.
    view->viewport()->installEventFilter(
        new DoubleClickFilter(view, [this, h = std::move(handler)] { Handle(h); }));
}

}  // namespace korvane
