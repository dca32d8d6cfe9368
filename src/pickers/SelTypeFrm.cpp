/*
 * Lets the user pick one bill type from a list that narrows while a search text is typed. FormShow
 * queries the types of Fenlei once, then sorts, filters and positions cdsBillType. Later edits of
 * the search box only replace the dataset filter through ApplyFilter, without a new query.
 * BtnOkClick takes the result from the dataset's current row.
 */
#include "pickers/SelTypeFrm.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include "pickers/PickerRules.h"
#include "platform/ui/models.h"
#include "platform/ui/widgets.h"
#include "server/CommFunc.h"
#include "server/ServerPackage.h"

namespace korvane {

TFrmSelType::TFrmSelType(QWidget* parent)
    : PickerDialog(QStringLiteral("FrmSelType"), QStringLiteral("单据类型选择"), QSize(463, 454),
                   Sizing::Fixed, Placement::MainForm, parent) {
    // Qt::CustomizeWindowHint drops the default title bar hints, so only the title, system menu
    // and close button listed here are requested.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    KxTopImage1 = MakeBanner(QStringLiteral("请选择一种单据类型"));
    Label1 = new QLabel(QStringLiteral("过滤："), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    edtSearch = new QLineEdit(this);
    edtSearch->setObjectName(QStringLiteral("edtSearch"));
    edtSearch->setAccessibleName(QStringLiteral("过滤"));
    Label1->setBuddy(edtSearch);
    dxDBGrid1 = MakeGrid(QStringLiteral("dxDBGrid1"), QStringLiteral("单据类型"));
    dsBillType = new ui::DatasetTableModel(
        cdsBillType, {{"dxDBGrid1Column1", "typename", QStringLiteral("单据类型")}}, this);
    dxDBGrid1->setModel(dsBillType);
    ui::FollowCurrentRow(dxDBGrid1, dsBillType);
    // The arrow matches the ascending typename order that FormShow sets on the dataset.
    dxDBGrid1->horizontalHeader()->setSortIndicator(0, Qt::AscendingOrder);
    dxDBGrid1->horizontalHeader()->setSortIndicatorShown(true);
    BtnOk = MakeButton(QStringLiteral("BtnOk"), QStringLiteral("确定(&O)"), true);
    BtnCancel = MakeButton(QStringLiteral("BtnCancel"), QStringLiteral("取消(&C)"), false);

    auto* body = new QWidget(this);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    auto* search = new QHBoxLayout;
    search->addWidget(Label1);
    search->addWidget(edtSearch, 1);
    column->addLayout(search);
    column->addWidget(dxDBGrid1, 1);
    LayOut(KxTopImage1, body, nullptr, BtnOk, BtnCancel);

    connect(edtSearch, &QLineEdit::textChanged, this, [this] { Handle([this] { edtSearchChange(); }); });
    connect(BtnOk, &QPushButton::clicked, this, [this] { Handle([this] { BtnOkClick(); }); });
    connect(BtnCancel, &QPushButton::clicked, this, [this] { reject(); });
    OnDoubleClick(dxDBGrid1, [this] { dxDBGrid1DblClick(); });
}

// The model refers to cdsBillType, and members are destroyed before QObject deletes its children,
// so leaving this to the parent would be too late.
TFrmSelType::~TFrmSelType() { delete dsBillType; }

// Builds the whole expression anew from BillKind, ExtraFilter and the search text, so a new search
// replaces the former one instead of adding to it.
void TFrmSelType::ApplyFilter(const std::string& search) {
    cdsBillType.SetFilter(BillTypeFilter(BillKind, ExtraFilter, search));
    cdsBillType.SetFiltered(true);
}

void TFrmSelType::FormShow() {
    QueryBillTypes(Fenlei, "", cdsBillType);
    cdsBillType.SetIndexFieldNames("typename");
    ApplyFilter("");
    // Comes after sorting and filtering, which decide which row is first, and before Locate, so
    // that an empty TypeID leaves the cursor on the top row.
    cdsBillType.First();
    if (!TypeID.empty()) cdsBillType.Locate("TYPEID", TypeID);
}

void TFrmSelType::edtSearchChange() {
    if (!cdsBillType.Active()) return;  // not loaded: nothing to narrow
    ApplyFilter(edtSearch->text().toStdString());
}

void TFrmSelType::BtnOkClick() {
    RefuseEmptyList(cdsBillType, "BtnOkClick", "请选择一种单据类型！");
    // TypeID is also the starting position, so showing the same dialog again begins from this
    // choice.
    TypeID = cdsBillType.FieldByName("typeid").AsString();
    TypeName = cdsBillType.FieldByName("typeName").AsString();
    done(ui::mrOk);
}

void TFrmSelType::dxDBGrid1DblClick() { BtnOkClick(); }

}  // namespace korvane
