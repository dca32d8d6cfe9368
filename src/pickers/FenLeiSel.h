#pragma once
// TFrmFenLei: choose one or more lowest-level document categories. The chosen ones stand in the
// list on the right; Add (or a double-click on the tree) appends the selected category, Remove
// (or a double-click on the list) takes one out.
// In and out: FenleiIDs and FenleiNames, parallel lists (entry i of one belongs to entry i of
// the other). Lists handed in before the run are shown as chosen; read them after ui::mrOk.
// Only Add and Remove change them, always both (and the list box) at once.

#include <string>
#include <vector>

#include "pickers/PickerDialog.h"

class QListWidget;
class QTreeWidget;

namespace korvane {

class TFrmFenLei : public PickerDialog {
    Q_OBJECT

public:
    explicit TFrmFenLei(QWidget* parent = nullptr);

    // --- in and out (the caller gives both or neither; of unequal length, FormShow refuses)
    std::vector<std::string> FenleiIDs;
    std::vector<std::string> FenleiNames;

    // --- components
    ui::Banner* KxTopImage1 = nullptr;
    QTreeWidget* TvResume = nullptr;
    QPushButton* btnAddFenLei = nullptr;
    QPushButton* btnDeleFenLei = nullptr;
    QListWidget* lstFenLei = nullptr;
    QPushButton* BtnOK = nullptr;
    QPushButton* BtnCancel = nullptr;
    dataset::Dataset cdsFenlei;

    // --- handlers
    void FormShow() override;   // tree as TFrmFenleiSel; then FenleiNames into lstFenLei
    void btnAddFenLeiClick();   // refuses a duplicate title, no selection, a category with children
    void TvResumeDblClick();    // as btnAddFenLeiClick
    void btnDeleFenLeiClick();  // removes the selected entry of lstFenLei from all three lists
    void lstFenLeiDblClick();   // as btnDeleFenLeiClick
    void BtnOKClick();          // refuses an empty list
    void BtnCancelClick();
    void FillTree(dataset::Dataset& ds, QTreeWidget* tree);

protected:
    void CancelClick() override { BtnCancelClick(); }
};

}  // namespace korvane
