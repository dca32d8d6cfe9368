/*
 * Builds the frame and small widgets of the dialogs. A dialog calls SetUpForm before it is shown,
 * creates its widgets as children of itself, and hands them to LayOut last, which installs the
 * form's single top-level layout and so runs once per form. The returned pointers belong to their
 * Qt parents and are not deleted by the caller. The edit actions remember no box; they look for
 * the focused one each time they are triggered.
 */
#include "dialogs/DialogParts.h"

#include <QAction>
#include <QDialog>
#include <QFont>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>

#include "platform/ui/widgets.h"

namespace korvane::dialogs {

void SetUpForm(QDialog& form, const QString& objectName, const QString& caption, const QSize& size,
               bool fixedSize) {
    form.setObjectName(objectName);
    form.setWindowTitle(caption);
    form.setAccessibleName(caption);
    form.setFont(ui::FormFont());
    form.setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    if (fixedSize)
        form.setFixedSize(size);
    else
        form.resize(size);
    // The place is worked out from the requested size, not the current one. With a free desktop
    // area of 1920 x 1040 at the origin, its centre is (959, 519), so a 441 x 330 form goes to
    // (739, 354). Without a screen the form keeps its default place.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        form.move(screen->availableGeometry().center() - QPoint(size.width() / 2, size.height() / 2));
}

// The label gets the same parent as `box`, so `box` needs its parent before this call. The text
// "新增或待处理： " gives the accessible name "新增或待处理：": only the outer blanks and "&" go, the colon
// stays.
QLabel* LabelFor(QWidget& box, const QString& text) {
    auto* label = new QLabel(text, box.parentWidget());
    label->setBuddy(&box);
    QString name = text;
    name.remove(QLatin1Char('&'));
    box.setAccessibleName(name.trimmed());
    return label;
}

QPushButton* MakeButton(QWidget& parent, const QString& objectName, const QString& caption) {
    auto* b = new QPushButton(caption, &parent);
    b->setObjectName(objectName);
    b->setFixedSize(75, 25);
    return b;
}

ui::Banner* MakeBanner(QWidget& parent, const QString& caption) {
    auto* banner = new ui::Banner(&parent);
    banner->setObjectName(QStringLiteral("KxTopImage1"));
    banner->SetTitle(caption);
    banner->setAccessibleName(caption);
    return banner;
}

void LayOut(QWidget& form, QWidget* banner, QLayout* body, QPushButton* ok, QPushButton* cancel) {
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(12, 0, 12, 10);
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(&form);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(banner);
    // Only the body has a stretch factor, so it takes the extra height when the form grows.
    layout->addLayout(body, 1);
    layout->addWidget(new ui::Separator(&form));
    layout->addLayout(buttons);
}

QToolButton* MakeEllipsisButton(QWidget& parent, const QString& objectName, const QString& name) {
    auto* b = new QToolButton(&parent);
    b->setObjectName(objectName);
    b->setText(QStringLiteral("…"));
    b->setAccessibleName(name);
    b->setToolTip(name);
    b->setFixedSize(22, 21);
    return b;
}

namespace {

// The form's focused box (also while the form is not the active window).
template <class F>
void OnFocusedBox(QWidget& form, F&& f) {
    // The two box classes share no base with copy and selectAll, hence the generic `f`. Any other
    // focused widget, or none, makes both casts null and nothing happens.
    QWidget* w = form.focusWidget();
    if (auto* line = qobject_cast<QLineEdit*>(w))
        f(*line);
    else if (auto* text = qobject_cast<QPlainTextEdit*>(w))
        f(*text);
}

}  // namespace

void AddEditActions(QWidget& form, QAction*& copy, QAction*& selectAll) {
    copy = new QAction(QStringLiteral("&复制"), &form);
    copy->setObjectName(QStringLiteral("dxEditCopy1"));
    copy->setShortcut(QKeySequence::Copy);
    copy->setShortcutContext(Qt::WindowShortcut);
    QObject::connect(copy, &QAction::triggered, &form,
                     [&form] { OnFocusedBox(form, [](auto& box) { box.copy(); }); });
    selectAll = new QAction(QStringLiteral("全选"), &form);
    selectAll->setObjectName(QStringLiteral("EditSelectAll1"));
    selectAll->setShortcut(QKeySequence::SelectAll);
    selectAll->setShortcutContext(Qt::WindowShortcut);
    QObject::connect(selectAll, &QAction::triggered, &form,
                     [&form] { OnFocusedBox(form, [](auto& box) { box.selectAll(); }); });
    // The form must hold the actions itself, or their shortcuts would work only where they are
    // added to some other widget.
    form.addAction(copy);
    form.addAction(selectAll);
}

}  // namespace korvane::dialogs
