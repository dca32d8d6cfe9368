#pragma once
// TFrmFenleiSel: choose one lowest-level document category from the category tree.
// Inputs: none. Outputs after ui::mrOk: FenleiID (the category's KeyID), FenleiName (its title).

#include <QIcon>
#include <string>
#include <vector>

#include "pickers/PickerDialog.h"

class QTreeWidget;

namespace korvane {

class TFrmFenleiSel : public PickerDialog {
    Q_OBJECT

public:
    explicit TFrmFenleiSel(QWidget* parent = nullptr);

    // --- outputs
    std::string FenleiID;
    std::string FenleiName;

    // --- components
    ui::Banner* KxTopImage1 = nullptr;
    QTreeWidget* TvResume = nullptr;
    std::vector<QIcon> ImageList1;  // three 16 by 16 pictures; gdbz 0 and 1 pick the first two
    dataset::Dataset cdsFenlei;
    QPushButton* BtnOK = nullptr;
    QPushButton* BtnCancel = nullptr;

    // --- handlers
    void FormShow() override;  // loads the categories (tybz=0) and builds the tree
    void BtnOKClick();         // refuses no selection and a category with children
    void TvResumeDblClick();   // as BtnOKClick
    void FillTree(dataset::Dataset& ds, QTreeWidget* tree);
};

}  // namespace korvane
