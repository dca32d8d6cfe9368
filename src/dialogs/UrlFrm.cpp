/*
 * Shows an address in a wrapping box and returns the edited text as a single line. UrlText carries
 * the address both ways: FormShow cleans it and copies it into mmUrl, and Button1Click cleans the
 * box's text back into it. The caller therefore has to set UrlText before the dialog opens. The
 * copy and select-all actions are shared between the keyboard shortcuts and the context menu.
 */
#include "dialogs/UrlFrm.h"

#include <QAction>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShowEvent>

#include "dialogs/DialogParts.h"
#include "platform/ui/widgets.h"

namespace korvane {

// For example "/a b\r\n?x=1" becomes "/ab?x=1"; a tab would stay. Comparing single bytes cannot
// damage UTF-8 text, because the bytes of its multi-byte characters are never equal to these
// three.
std::string CleanUrl(std::string_view url) {
    std::string out;
    out.reserve(url.size());
    for (char c : url)
        if (c != ' ' && c != '\n' && c != '\r') out += c;
    return out;
}

TFrmUrl::TFrmUrl(QWidget* parent) : QDialog(parent) {
    dialogs::SetUpForm(*this, QStringLiteral("FrmUrl"), QStringLiteral("菜单地址"), QSize(459, 502), false);

    KxTopImage1 = dialogs::MakeBanner(*this, QStringLiteral("这里可以查看并修改URL"));

    EdtMenuName = new QLineEdit(this);
    EdtMenuName->setObjectName(QStringLiteral("EdtMenuName"));
    EdtMenuName->setReadOnly(true);
    mmUrl = new QPlainTextEdit(this);
    mmUrl->setObjectName(QStringLiteral("mmUrl"));
    mmUrl->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // A long address has no blanks to break at: wrap anywhere.
    mmUrl->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);

    dialogs::AddEditActions(*this, dxEditCopy1, EditSelectAll1);
    pm1 = new QMenu(this);
    pm1->setObjectName(QStringLiteral("pm1"));
    pm1->addAction(dxEditCopy1);
    pm1->addAction(EditSelectAll1);
    // The custom policy replaces the box's built-in menu with pm1.
    mmUrl->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(mmUrl, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { pm1->popup(mmUrl->viewport()->mapToGlobal(at)); });

    Button1 = dialogs::MakeButton(*this, QStringLiteral("Button1"), QStringLiteral("确定"));
    Button1->setDefault(true);
    Button2 = dialogs::MakeButton(*this, QStringLiteral("Button2"), QStringLiteral("取消"));
    connect(Button1, &QPushButton::clicked, this, [this] { ui::Guard(this, [this] { Button1Click(); }); });
    connect(Button2, &QPushButton::clicked, this, [this] { done(ui::mrCancel); });

    auto* grid = new QGridLayout;
    grid->setContentsMargins(12, 4, 12, 4);
    grid->addWidget(dialogs::LabelFor(*EdtMenuName, QStringLiteral("菜单名称：")), 0, 0);
    grid->addWidget(EdtMenuName, 0, 1);
    grid->addWidget(dialogs::LabelFor(*mmUrl, QStringLiteral("URL：")), 1, 0, Qt::AlignTop);
    grid->addWidget(mmUrl, 1, 1);
    // The address row takes the extra height when the form is enlarged.
    grid->setRowStretch(1, 1);
    dialogs::LayOut(*this, KxTopImage1, grid, Button1, Button2);
}

void TFrmUrl::reject() { done(ui::mrCancel); }

// The flag keeps a repeated show from overwriting an edit in mmUrl with the old UrlText.
void TFrmUrl::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!formShown_) FormShow();
}

void TFrmUrl::FormShow() {
    formShown_ = true;
    // The cleaned text is written back at once, so UrlText can differ from what the caller passed
    // in even after Cancel.
    UrlText = CleanUrl(UrlText);
    mmUrl->setPlainText(QString::fromStdString(UrlText));
}

void TFrmUrl::Button1Click() {
    // Enter in mmUrl starts a new line instead of pressing the default button; cleaning joins such
    // lines again. The breaks made by wrapping are display only and are not part of the text.
    UrlText = CleanUrl(mmUrl->toPlainText().toStdString());
    done(ui::mrOk);
}

}  // namespace korvane
