/*
 * Lets the user pick a single category from the tree and returns its key and title. FormShow loads
 * the rows and builds the nodes, and both OK and a double-click end in BtnOKClick, which checks
 * the choice before it writes the outputs.
 */
#include "pickers/SelFenleiFrm.h"

#include <QPushButton>
#include <QStyle>
#include <QTreeWidget>

#include "pickers/PickerRules.h"
#include "platform/ui/widgets.h"
#include "server/CommFunc.h"
#include "server/NodeKeys.h"
#include "server/ServerPackage.h"

namespace korvane {

namespace {
// A folder for a grouping category, a document for one that holds documents, and a spare.
std::vector<QIcon> CategoryPictures(const QStyle* style) {
    // The position is the meaning: FillCategoryTree uses a row's gdbz value as the index, so the
    // first two must keep their order.
    return {style->standardIcon(QStyle::SP_DirIcon), style->standardIcon(QStyle::SP_FileIcon),
            style->standardIcon(QStyle::SP_DirOpenIcon)};
}
}  // namespace

TFrmFenleiSel::TFrmFenleiSel(QWidget* parent)
    : PickerDialog(QStringLiteral("FrmFenleiSel"), QStringLiteral("单据分类选择"), QSize(450, 500),
                   Sizing::Fixed, Placement::Desktop, parent) {
    // setWindowFlags replaces the whole set, and CustomizeWindowHint turns off the default
    // decorations, so each wanted part of the title bar is listed. Maximize is left out, in
    // keeping with the fixed size.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    ImageList1 = CategoryPictures(style());
    KxTopImage1 = MakeBanner(QStringLiteral("请选择菜单对应的单据分类"));
    TvResume = MakeCategoryTree(this, QStringLiteral("单据分类"));
    BtnOK = MakeButton(QStringLiteral("BtnOK"), QStringLiteral("确定(&O)"), true);
    BtnCancel = MakeButton(QStringLiteral("BtnCancel"), QStringLiteral("取消(&C)"), false);
    LayOut(KxTopImage1, TvResume, nullptr, BtnOK, BtnCancel);

    connect(BtnOK, &QPushButton::clicked, this, [this] { Handle([this] { BtnOKClick(); }); });
    connect(BtnCancel, &QPushButton::clicked, this, [this] { reject(); });
    OnDoubleClick(TvResume, [this] { TvResumeDblClick(); });
}

// Passes the icon list by address for the length of the call; each node keeps its own copy of its
// icon.
void TFrmFenleiSel::FillTree(dataset::Dataset& ds, QTreeWidget* tree) {
    FillCategoryTree(ds, tree, &ImageList1);
}

void TFrmFenleiSel::FormShow() {
    LoadCategories(cdsFenlei);
    FillTree(cdsFenlei, TvResume);
}

void TFrmFenleiSel::BtnOKClick() {
    QTreeWidgetItem* node = TvResume->currentItem();
    // The current item can be unselected, and is then treated as no choice. A refusal leaves by
    // exception, so FenleiID and FenleiName keep their earlier values.
    if (!node || !node->isSelected()) throw TARVOCheckException("BtnOKClick", "请选择你所需要的分类");
    if (!IsLowestLevel(node)) throw TARVOCheckException("BtnOKClick", "您所选择的分类不是最低层分类");
    const std::string key = GetKeyID(node);
    FenleiID = key;
    FenleiName = node->text(0).toStdString();
    done(ui::mrOk);
}

void TFrmFenleiSel::TvResumeDblClick() { BtnOKClick(); }

}  // namespace korvane
