/*
 * Lets the user tick several bill types, one category at a time. FormShow builds the category
 * tree, and each selection change stores the node's key in Fenlei and reloads cdsBillType through
 * GetBillTypeCds. The ticks live in the CHOOSE column of that dataset, not in the grid. BtnOKClick
 * walks the rows, refuses types the caller already holds, and publishes the two output lists
 * together.
 */
#include "pickers/TypeSelFrm.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "pickers/PickerRules.h"
#include "platform/ui/delegates.h"
#include "platform/ui/models.h"
#include "platform/ui/widgets.h"
#include "server/CommFunc.h"
#include "server/NodeKeys.h"
#include "server/ServerPackage.h"

namespace korvane {

TFrmTypeSel::TFrmTypeSel(QWidget* parent)
    : PickerDialog(QStringLiteral("FrmTypeSel"), QStringLiteral("单据类型选择(菜单用)"), QSize(507, 494),
                   Sizing::Fixed, Placement::Desktop, parent) {
    KxTopImage1 = MakeBanner(QStringLiteral("选择需要的单据类型"));
    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Label1 = new QLabel(QStringLiteral("单据分类："), Panel1);
    Label1->setObjectName(QStringLiteral("Label1"));
    auto* panelLayout = new QHBoxLayout(Panel1);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    panelLayout->addWidget(Label1);
    panelLayout->addStretch();
    TvResume = MakeCategoryTree(this, QStringLiteral("单据分类"));
    Label1->setBuddy(TvResume);
    dxdbgrd1 = MakeGrid(QStringLiteral("dxdbgrd1"), QStringLiteral("单据类型"));
    ui::ColumnDef choose{"dxdbgrd1Column1", "CHOOSE", QStringLiteral("选择"), 40};
    choose.kind = ui::ColumnKind::Check;
    dsBillType = new ui::DatasetTableModel(
        cdsBillType, {choose, {"dxdbgrd1Column2", "TYPENAME", QStringLiteral("单据类型")}}, this);
    dxdbgrd1->setModel(dsBillType);
    ui::FollowCurrentRow(dxdbgrd1, dsBillType);
    dxdbgrd1Column1Check = new ui::CheckColumnDelegate(dxdbgrd1);
    // The tick column is addressed by position, so colChoose must stay equal to its place in the
    // model's column list above.
    dxdbgrd1->setItemDelegateForColumn(colChoose, dxdbgrd1Column1Check);
    dxdbgrd1->horizontalHeader()->setSectionResizeMode(colChoose, QHeaderView::Fixed);
    dxdbgrd1->setColumnWidth(colChoose, 40);
    BtnOK = MakeButton(QStringLiteral("BtnOK"), QStringLiteral("确定(&O)"), true);
    BtnCancel = MakeButton(QStringLiteral("BtnCancel"), QStringLiteral("取消(&C)"), false);

    auto* body = new QWidget(this);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(Panel1);
    auto* row = new QHBoxLayout;
    row->addWidget(TvResume, 1);
    row->addWidget(dxdbgrd1, 1);
    column->addLayout(row, 1);
    LayOut(KxTopImage1, body, nullptr, BtnOK, BtnCancel);

    // Selection changes are used instead of mouse clicks, so moving through the tree with the
    // keyboard reloads the grid as well.
    connect(TvResume, &QTreeWidget::itemSelectionChanged, this,
            [this] { Handle([this] { TvResumeClick(); }); });
    connect(BtnOK, &QPushButton::clicked, this, [this] { Handle([this] { BtnOKClick(); }); });
    connect(BtnCancel, &QPushButton::clicked, this, [this] { reject(); });
}

// The model goes before cdsBillType, the member dataset it was built on.
TFrmTypeSel::~TFrmTypeSel() { delete dsBillType; }

void TFrmTypeSel::FillTree(dataset::Dataset& ds, QTreeWidget* tree) { FillCategoryTree(ds, tree); }

void TFrmTypeSel::FormShow() {
    LoadCategories(cdsFenlei);
    const QSignalBlocker quiet(TvResume);  // building the tree is no click
    FillTree(cdsFenlei, TvResume);
}

void TFrmTypeSel::TvResumeClick() {
    QTreeWidgetItem* node = TvResume->currentItem();
    // Qt keeps the current item apart from the selection, so an item can be current after it was
    // deselected. Such a node is passed on as null.
    if (node && !node->isSelected()) node = nullptr;
    try {
        // If GetKeyID throws, the assignment does not take place and Fenlei keeps the former key,
        // although the grid is emptied.
        Fenlei = GetKeyID(node);
    } catch (...) {
        cdsBillType.Close();  // the types shown belong to the node selected before
        throw;
    }
    ui::BusyCursor busy;
    GetBillTypeCds(Fenlei, cdsBillType);
}

void TFrmTypeSel::GetBillTypeCds(const std::string& category, dataset::Dataset& ds) {
    try {
        QueryBillTypesForChoice(category, ds);
        // The filter is set after each load from the current BillKind and ExtraFilter. There is no
        // search text in this dialog, so that argument is left out.
        ds.SetFilter(BillTypeFilter(BillKind, ExtraFilter));
        ds.SetFiltered(true);
    } catch (...) {
        // The grid never shows another category's types under the one now selected.
        ds.Close();
        throw;
    }
    ds.First();
}

void TFrmTypeSel::BtnOKClick() {
    QTreeWidgetItem* node = TvResume->currentItem();
    // The same test as in TvResumeClick: a current but deselected node does not count as a chosen
    // category.
    if (!node || !node->isSelected()) throw TARVOCheckException("BtnOKClick", "请先选择一个你所需要的分类");
    // Built apart and handed out only on success, so a refusal leaves the outputs as they were.
    std::vector<std::string> ids, names;
    // A dataset that is not open skips the loop and ends in the refusal for an empty choice below.
    if (cdsBillType.Active()) {
        // The last tick may still be an unposted edit, so the dataset is settled before the cursor
        // moves.
        cdsBillType.CheckBrowseMode();
        for (cdsBillType.First(); !cdsBillType.Eof(); cdsBillType.Next()) {
            if (cdsBillType.FieldByName("CHOOSE").AsInteger() != 1) continue;
            const std::string id = cdsBillType.FieldByName("typeid").AsString();
            // With "12" in ExistingTypeIDs and rows 7, 12 and 15 ticked, 7 is collected, then 12
            // is unticked and refused, and 15 is not reached. The cursor stays on row 12, and the
            // next OK returns 7 and 15.
            if (std::find(ExistingTypeIDs.begin(), ExistingTypeIDs.end(), id) != ExistingTypeIDs.end()) {
                cdsBillType.Edit();
                cdsBillType.FieldByName("CHOOSE").SetAsInteger(0);
                cdsBillType.Post();
                throw TARVOCheckException("BtnOKClick", "你已经选择该单据类型，请勿重复选择");
            }
            ids.push_back(id);
            names.push_back(cdsBillType.FieldByName("typeName").AsString());
        }
    }
    if (ids.empty()) throw TARVOCheckException("BtnOKClick", "请选择需要的单据类型");
    // Both lists are replaced, not extended, and were filled in step, so TypeNames[i] belongs to
    // TypeIDs[i].
    TypeIDs = std::move(ids);
    TypeNames = std::move(names);
    done(ui::mrOk);
}

void TFrmTypeSel::BtnCancelClick() { done(ui::mrCancel); }

}  // namespace korvane
