#pragma once
// TFrmTypeSel: the category tree beside a grid of the clicked category's bill types with a tick
// column; OK returns every ticked type. Clicking another category reloads the grid, dropping
// the ticks made under the former one.
// Inputs: ExistingTypeIDs (types the caller already holds; ticking one is refused), BillKind and
// ExtraFilter (as TFrmSelType). Outputs after ui::mrOk: TypeIDs and TypeNames, parallel lists of
// the ticked types of the last confirmation.

#include <string>
#include <vector>

#include "pickers/PickerDialog.h"

class QFrame;
class QLabel;
class QTableView;
class QTreeWidget;

namespace korvane::ui {
class CheckColumnDelegate;
}

namespace korvane {

class TFrmTypeSel : public PickerDialog {
    Q_OBJECT

public:
    explicit TFrmTypeSel(QWidget* parent = nullptr);
    ~TFrmTypeSel() override;

    // --- inputs
    std::vector<std::string> ExistingTypeIDs;
    std::string BillKind;
    std::string ExtraFilter;
    // --- internal: key of the category last clicked
    std::string Fenlei;
    // --- outputs
    std::vector<std::string> TypeIDs;
    std::vector<std::string> TypeNames;

    // --- components
    ui::Banner* KxTopImage1 = nullptr;
    QFrame* Panel1 = nullptr;
    QLabel* Label1 = nullptr;  // "单据分类："
    QTreeWidget* TvResume = nullptr;
    QTableView* dxdbgrd1 = nullptr;
    ui::DatasetTableModel* dsBillType = nullptr;
    ui::CheckColumnDelegate* dxdbgrd1Column1Check = nullptr;
    dataset::Dataset cdsFenlei;
    dataset::Dataset cdsBillType;
    QPushButton* BtnOK = nullptr;
    QPushButton* BtnCancel = nullptr;

    // Columns of dxdbgrd1.
    enum Dxdbgrd1Columns { colChoose = 0, colTypeName = 1 };

    // --- handlers
    void FormShow() override;  // loads the categories and builds the tree; the grid stays empty
    void TvResumeClick();      // Fenlei := the selected node's key; GetBillTypeCds
    void BtnOKClick();
    void BtnCancelClick();
    // Loads the types of the category (every category when empty) with CHOOSE 0 into `ds`,
    // replacing what it held, and applies the filter.
    void GetBillTypeCds(const std::string& category, dataset::Dataset& ds);
    void FillTree(dataset::Dataset& ds, QTreeWidget* tree);

protected:
    void CancelClick() override { BtnCancelClick(); }
};

}  // namespace korvane
