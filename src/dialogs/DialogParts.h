#pragma once
// What the three menu property dialogs share: the form's font, size and place on the desktop,
// a caption label tied to its box (the box takes the label's text as its accessible name), the
// "…" button beside a box, the dialog buttons, and the copy and select-all actions that work
// on whichever box has the focus.

#include <QString>

class QAction;
class QDialog;
class QLabel;
class QLayout;
class QPushButton;
class QSize;
class QToolButton;
class QWidget;

namespace korvane::ui {
class Banner;
}

namespace korvane::dialogs {

// Caption, object name, the module's dialog font (宋体, 12 pixels), the client size (fixed or
// sizeable) and a place in the middle of the desktop.
void SetUpForm(QDialog& form, const QString& objectName, const QString& caption, const QSize& size,
               bool fixedSize);

// A label for `box` ("&" shortcuts and trailing blanks aside, its text names the box for
// assistive tools).
QLabel* LabelFor(QWidget& box, const QString& text);

QPushButton* MakeButton(QWidget& parent, const QString& objectName, const QString& caption);
// The banner at the top of a dialog (object name KxTopImage1), named by its caption.
ui::Banner* MakeBanner(QWidget& parent, const QString& caption);
// The dialog's layout: the banner, `body` filling the middle, a separator line, and the two
// buttons at the bottom right.
void LayOut(QWidget& form, QWidget* banner, QLayout* body, QPushButton* ok, QPushButton* cancel);
// The small "…" button beside a box; `name` is its accessible name.
QToolButton* MakeEllipsisButton(QWidget& parent, const QString& objectName, const QString& name);

// Standard edit actions on `form`: copy (Ctrl+C) and select all (Ctrl+A) for the focused line
// or text box. Returned through the two pointers, owned by `form`.
void AddEditActions(QWidget& form, QAction*& copy, QAction*& selectAll);

}  // namespace korvane::dialogs
