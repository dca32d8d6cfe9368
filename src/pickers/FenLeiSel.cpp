/*
 * Runs a two-pane chooser: a category tree on the left feeds a list on the right that can hold
 * several choices. FormShow fills both panes; the button and double-click handlers then move
 * categories across, and a refusal is thrown before anything has changed. Row i of lstFenLei,
 * FenleiIDs[i] and FenleiNames[i] describe the same category, which is what lets removal work by
 * row number. The lists are edited in place while the dialog is up, so OK only checks and closes,
 * and a caller must look at the result before using them.
 */
#include "pickers/FenLeiSel.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "pickers/PickerRules.h"
#include "platform/ui/widgets.h"
#include "server/NodeKeys.h"
#include "server/ServerPackage.h"

namespace korvane {

TFrmFenLei::TFrmFenLei(QWidget* parent)
    : PickerDialog(QStringLiteral("FrmFenLei"), QStringLiteral("单据分类选择(一或多)"), QSize(527, 467),
                   Sizing::Fixed, Placement::Desktop, parent) {
    KxTopImage1 = MakeBanner(QStringLiteral("请选择管理单据分类"));
    TvResume = MakeCategoryTree(this, QStringLiteral("单据分类"));
    btnAddFenLei = new QPushButton(QStringLiteral("添加>>"), this);
    btnAddFenLei->setObjectName(QStringLiteral("btnAddFenLei"));
    btnDeleFenLei = new QPushButton(QStringLiteral("删除分类<<"), this);
    btnDeleFenLei->setObjectName(QStringLiteral("btnDeleFenLei"));
    // Inside a QDialog, push buttons are auto-default unless told otherwise. Switching that off
    // here, and passing false for OK and Cancel below, leaves the dialog without a default button
    // for Enter.
    for (QPushButton* b : {btnAddFenLei, btnDeleFenLei}) {
        b->setAutoDefault(false);
        b->setFixedSize(80, 25);
    }
    lstFenLei = new QListWidget(this);
    lstFenLei->setObjectName(QStringLiteral("lstFenLei"));
    lstFenLei->setAccessibleName(QStringLiteral("已选择的分类"));
    lstFenLei->setSelectionMode(QAbstractItemView::SingleSelection);
    BtnOK = MakeButton(QStringLiteral("BtnOK"), QStringLiteral("确定(&O)"), false);
    BtnCancel = MakeButton(QStringLiteral("BtnCancel"), QStringLiteral("取消(&C)"), false);

    auto* body = new QWidget(this);
    auto* row = new QHBoxLayout(body);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(TvResume, 1);
    auto* middle = new QVBoxLayout;
    middle->addStretch();
    middle->addWidget(btnAddFenLei);
    middle->addSpacing(12);
    middle->addWidget(btnDeleFenLei);
    middle->addStretch();
    row->addLayout(middle);
    row->addWidget(lstFenLei, 1);
    LayOut(KxTopImage1, body, nullptr, BtnOK, BtnCancel);

    connect(btnAddFenLei, &QPushButton::clicked, this, [this] { Handle([this] { btnAddFenLeiClick(); }); });
    connect(btnDeleFenLei, &QPushButton::clicked, this, [this] { Handle([this] { btnDeleFenLeiClick(); }); });
    connect(BtnOK, &QPushButton::clicked, this, [this] { Handle([this] { BtnOKClick(); }); });
    // Goes through reject() so that the button, Escape and the close box share one path: reject,
    // CancelClick, BtnCancelClick.
    connect(BtnCancel, &QPushButton::clicked, this, [this] { reject(); });
    OnDoubleClick(TvResume, [this] { TvResumeDblClick(); });
    OnDoubleClick(lstFenLei, [this] { lstFenLeiDblClick(); });
}

void TFrmFenLei::FillTree(dataset::Dataset& ds, QTreeWidget* tree) { FillCategoryTree(ds, tree); }

void TFrmFenLei::FormShow() {
    // Two lists of unequal length cannot be kept parallel; the caller's lists stay untouched.
    if (FenleiIDs.size() != FenleiNames.size())
        throw TARVOCheckException("FormShow", "分类编号与分类名称的个数不一致");
    LoadCategories(cdsFenlei);
    FillTree(cdsFenlei, TvResume);
    // Cleared first because FormShow may run again as a reload; the rows must match FenleiNames
    // one for one.
    lstFenLei->clear();
    for (const std::string& name : FenleiNames) lstFenLei->addItem(QString::fromStdString(name));
}

void TFrmFenLei::btnAddFenLeiClick() {
    QTreeWidgetItem* node = TvResume->currentItem();
    // Qt keeps a current item even when nothing is highlighted, so an unselected current item
    // counts as no choice.
    if (node && !node->isSelected()) node = nullptr;
    if (node) {
        const std::string title = node->text(0).toStdString();
        // Duplicates are judged by title, not by key.
        if (std::find(FenleiNames.begin(), FenleiNames.end(), title) != FenleiNames.end())
            throw TARVOCheckException("BtnOKClick", "你已经选择该分类，请勿重复选择");
    }
    if (!node) throw TARVOCheckException("BtnOKClick", "请选择你所需要的分类");
    if (!IsLowestLevel(node)) throw TARVOCheckException("BtnOKClick", "您所选择的分类不是最低层分类");
    // The key is read before any of the three lists grows, so an exception here leaves them in
    // step.
    const std::string key = GetKeyID(node);
    lstFenLei->addItem(node->text(0));
    FenleiIDs.push_back(key);
    FenleiNames.push_back(node->text(0).toStdString());
}

void TFrmFenLei::TvResumeDblClick() { btnAddFenLeiClick(); }

void TFrmFenLei::btnDeleFenLeiClick() {
    // -1 means no selected row. The list is single-selection, so the direction of the search does
    // not affect the result.
    int index = -1;
    for (int i = lstFenLei->count() - 1; i >= 0 && index < 0; --i)
        if (lstFenLei->item(i)->isSelected()) index = i;
    if (index < 0) throw TARVOCheckException("BtnOKClick", "请选择你要删除的分类");
    // takeItem hands ownership of the item to the caller, hence the delete. The same index then
    // serves both vectors: with A, B, C chosen and row 1 selected, B goes and A, C remain at 0 and
    // 1 everywhere.
    delete lstFenLei->takeItem(index);
    FenleiIDs.erase(FenleiIDs.begin() + index);
    FenleiNames.erase(FenleiNames.begin() + index);
}

void TFrmFenLei::lstFenLeiDblClick() { btnDeleFenLeiClick(); }

void TFrmFenLei::BtnOKClick() {
    if (lstFenLei->count() == 0) throw TARVOCheckException("BtnOKClick", "请选择你所需要的分类");
    done(ui::mrOk);
}

void TFrmFenLei::BtnCancelClick() { done(ui::mrCancel); }

}  // namespace korvane
