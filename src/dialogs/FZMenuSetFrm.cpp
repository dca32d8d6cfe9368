/*
 * Collects a menu name and a page address for a new group menu entry. The pickers fill fenleiKey_
 * and typeId_, the read-only boxes only display the matching titles, and GroupPageUrl turns the
 * page choice and typeId_ into an address. A category must be chosen before a bill type, since the
 * type picker is opened for that category. OK checks everything before it writes MenuName and
 * PageUrl, so a refusal leaves both as they were.
 */
#include "dialogs/FZMenuSetFrm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QToolButton>

#include "dialogs/DialogParts.h"
#include "pickers/SelFenleiFrm.h"
#include "pickers/SelTypeFrm.h"
#include "platform/ui/widgets.h"
#include "server/CommFunc.h"
#include "server/ServerPackage.h"

namespace korvane {

std::string GroupPageUrl(bool emptyMenu, int choice, const std::string& typeId) {
    if (emptyMenu) return {};
    // This test comes before `choice` is looked at, so a missing type is refused even for a choice
    // that has no page.
    if (typeId.empty()) throw TARVOCheckException("GetUrl", "请选择单据类型！");
    // Both templates take the bill type at %0:s: choice 1 with typeId "12" ends in "sTypeID=12". A
    // combo box index of -1, meaning no selection, falls through to nullptr and gives an empty
    // address.
    const char* templ =
        choice == 0 ? "/KxARVOWeb/faces/workflow/wfnewdjpz.jsp?^KxWorkFlowNewBC/seltype=5&^KxWorkFlowNewBC/"
                      "sTypeID=%0:s"
        : choice == 1
            ? "/KxARVOWeb/faces/workflow/wfwait.jsp?^KxWorkFlowBC/seltype=9&^KxWorkFlowBC/sTypeID=%0:s"
            : nullptr;
    return templ ? FormatSql(templ, {typeId}) : std::string();
}

TFrmFzMenuSet::TFrmFzMenuSet(QWidget* parent) : QDialog(parent) {
    dialogs::SetUpForm(*this, QStringLiteral("FrmFzMenuSet"), QStringLiteral("分组菜单设置"), QSize(441, 330),
                       false);

    KxTopImage1 = dialogs::MakeBanner(*this, QStringLiteral("请设置您所需要的菜单"));

    EdtMenu = new QLineEdit(this);
    EdtMenu->setObjectName(QStringLiteral("EdtMenu"));
    cbxNew = new QComboBox(this);
    cbxNew->setObjectName(QStringLiteral("cbxNew"));
    cbxNew->addItems({QStringLiteral("新增"), QStringLiteral("待处理")});
    EdtFenlei = new QLineEdit(this);
    EdtFenlei->setObjectName(QStringLiteral("EdtFenlei"));
    // Read-only, so that typing cannot make the shown title differ from the key in fenleiKey_;
    // EdtType and typeId_ are kept together in the same way.
    EdtFenlei->setReadOnly(true);
    BtnFenlei =
        dialogs::MakeEllipsisButton(*this, QStringLiteral("BtnFenlei"), QStringLiteral("选择单据分类"));
    EdtType = new QLineEdit(this);
    EdtType->setObjectName(QStringLiteral("EdtType"));
    EdtType->setReadOnly(true);
    BtnType = dialogs::MakeEllipsisButton(*this, QStringLiteral("BtnType"), QStringLiteral("选择单据类型"));
    CboNone = new QCheckBox(QStringLiteral("空菜单"), this);
    CboNone->setObjectName(QStringLiteral("CboNone"));
    BtnOk = dialogs::MakeButton(*this, QStringLiteral("BtnOk"), QStringLiteral("确定"));
    BtnOk->setDefault(true);
    BtnCancel = dialogs::MakeButton(*this, QStringLiteral("BtnCancel"), QStringLiteral("取消"));

    auto* grid = new QGridLayout;
    grid->setContentsMargins(24, 12, 24, 8);
    grid->setVerticalSpacing(12);
    grid->addWidget(dialogs::LabelFor(*EdtMenu, QStringLiteral("菜单名称：")), 0, 0);
    grid->addWidget(EdtMenu, 0, 1, 1, 2);
    grid->addWidget(dialogs::LabelFor(*cbxNew, QStringLiteral("新增或待处理： ")), 1, 0);
    grid->addWidget(cbxNew, 1, 1, 1, 2);
    grid->addWidget(dialogs::LabelFor(*EdtFenlei, QStringLiteral("单据分类： ")), 2, 0);
    grid->addWidget(EdtFenlei, 2, 1);
    grid->addWidget(BtnFenlei, 2, 2);
    grid->addWidget(dialogs::LabelFor(*EdtType, QStringLiteral("单据类型： ")), 3, 0);
    grid->addWidget(EdtType, 3, 1);
    grid->addWidget(BtnType, 3, 2);
    grid->addWidget(CboNone, 4, 1);
    // The empty row 5 takes the spare height of the sizeable form, which keeps the rows above
    // close together.
    grid->setRowStretch(5, 1);
    dialogs::LayOut(*this, KxTopImage1, grid, BtnOk, BtnCancel);

    // Handlers that can throw run inside ui::Guard, because Qt does not support exceptions leaving
    // a slot. Cancel only closes the dialog and needs no guard.
    connect(BtnFenlei, &QToolButton::clicked, this,
            [this] { ui::Guard(this, [this] { BtnFenleiClick(); }); });
    connect(BtnType, &QToolButton::clicked, this, [this] { ui::Guard(this, [this] { BtnTypeClick(); }); });
    // The toggled signal also fires when code changes the tick, so the boxes follow setChecked as
    // well as a click.
    connect(CboNone, &QCheckBox::toggled, this, [this] { ui::Guard(this, [this] { CboNoneClick(); }); });
    connect(BtnOk, &QPushButton::clicked, this, [this] { ui::Guard(this, [this] { BtnOkClick(); }); });
    connect(BtnCancel, &QPushButton::clicked, this, [this] { BtnCancelClick(); });
}

void TFrmFzMenuSet::reject() { BtnCancelClick(); }

// A dialog can be shown more than once, and OpenModal also reaches FormShow. The flag keeps a
// later show from resetting cbxNew after the user has chosen.
void TFrmFzMenuSet::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!formShown_) FormShow();
}

void TFrmFzMenuSet::FormShow() {
    formShown_ = true;
    cbxNew->setCurrentIndex(0);
}

// A cancelled picker leaves the earlier category in place. The inner block destroys the picker
// before the type button is updated.
void TFrmFzMenuSet::BtnFenleiClick() {
    {
        TFrmFenleiSel picker;
        if (ui::RunModal(picker) == ui::mrOk) {
            fenleiKey_ = picker.FenleiID;
            EdtFenlei->setText(QString::fromStdString(picker.FenleiName));
        }
    }
    BtnType->setEnabled(!fenleiKey_.empty());
}

void TFrmFzMenuSet::BtnTypeClick() {
    // The type button is enabled at first and again when CboNone is unticked, both times possibly
    // without a category, so its enabled state cannot replace this check.
    if (fenleiKey_.empty()) throw TARVOCheckException("BtnTypeClick", "请选择单据分类！");
    TFrmSelType picker;
    picker.Fenlei = fenleiKey_;
    if (ui::RunModal(picker) == ui::mrOk) {
        typeId_ = picker.TypeID;
        EdtType->setText(QString::fromStdString(picker.TypeName));
    }
}

// Ticking clears the keys along with the titles, so GetUrl cannot later use a type that is no
// longer shown. Unticking only enables the controls; the user then starts from empty choices.
void TFrmFzMenuSet::CboNoneClick() {
    const bool empty = CboNone->isChecked();
    for (QWidget* w : std::initializer_list<QWidget*>{EdtFenlei, BtnFenlei, EdtType, BtnType})
        w->setEnabled(!empty);
    if (!empty) return;
    fenleiKey_.clear();
    EdtFenlei->clear();
    typeId_.clear();
    EdtType->clear();
}

std::string TFrmFzMenuSet::GetUrl() const {
    return GroupPageUrl(CboNone->isChecked(), cbxNew->currentIndex(), typeId_);
}

void TFrmFzMenuSet::CheckValue() const {
    if (EdtMenu->text().isEmpty()) throw TARVOCheckException("CheckValue", "菜单名称不能为空！");
}

// CheckValue and GetUrl both throw before an output is assigned. MenuName is set after the address
// has been accepted, so the caller never finds a new name beside an old address.
void TFrmFzMenuSet::BtnOkClick() {
    CheckValue();
    const std::string name = EdtMenu->text().toStdString();
    PageUrl = GetUrl();
    MenuName = name;
    done(ui::mrOk);
}

void TFrmFzMenuSet::BtnCancelClick() { done(ui::mrCancel); }

}  // namespace korvane
