#pragma once
// TFrmSelType: choose one bill type of a category, with a search box over the type names.
// Inputs: Fenlei (category key; empty lists every category's types), BillKind ("1" or "2"
// shows only that BillType), ExtraFilter (a further dataset filter expression, joined with
// " and "), TypeID (a type to stand on at the start). Outputs after ui::mrOk: TypeID, TypeName.

#include <string>

#include "pickers/PickerDialog.h"

class QLabel;
class QLineEdit;
class QTableView;

namespace korvane {

class TFrmSelType : public PickerDialog {
    Q_OBJECT

public:
    explicit TFrmSelType(QWidget* parent = nullptr);
    ~TFrmSelType() override;

    // --- inputs
    std::string Fenlei;
    std::string BillKind;
    std::string ExtraFilter;
    // --- in and out
    std::string TypeID;
    // --- outputs
    std::string TypeName;

    // --- components
    ui::Banner* KxTopImage1 = nullptr;
    QLabel* Label1 = nullptr;  // "过滤："
    QLineEdit* edtSearch = nullptr;
    QTableView* dxDBGrid1 = nullptr;
    dataset::Dataset cdsBillType;
    ui::DatasetTableModel* dsBillType = nullptr;
    QPushButton* BtnOk = nullptr;
    QPushButton* BtnCancel = nullptr;

    // --- handlers
    void FormShow() override;  // loads the category's types, filters, stands on TypeID
    void edtSearchChange();    // refilters with the search text; the rows stay loaded
    void BtnOkClick();         // refuses an empty list
    void dxDBGrid1DblClick();  // as BtnOkClick

private:
    void ApplyFilter(const std::string& search);
};

}  // namespace korvane
