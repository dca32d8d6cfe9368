#pragma once
// TFrmSelSubMK: choose one subsystem module (a row of XTMK on "MAIN").
// Outputs after ui::mrOk: PlugClsID, ModuleCode (MKJC), ModuleName (MKMC).

#include <string>

#include "pickers/PickerDialog.h"

class QTableView;

namespace korvane {

class TFrmSelSubMK : public PickerDialog {
    Q_OBJECT

public:
    explicit TFrmSelSubMK(QWidget* parent = nullptr);
    ~TFrmSelSubMK() override;

    // --- outputs
    std::string PlugClsID;
    std::string ModuleCode;
    std::string ModuleName;

    // --- components
    ui::Banner* KxTopImage1 = nullptr;
    ui::Separator* KxSeparator1 = nullptr;
    QTableView* dxdbgrd = nullptr;
    dataset::Dataset cdsMKData;
    ui::DatasetTableModel* dsMKData = nullptr;
    QPushButton* BtnOk = nullptr;
    QPushButton* BtnCancel = nullptr;

    // --- handlers
    void FormShow() override;  // every module, by name
    void BtnOkClick();         // refuses an empty list
    void dxdbgrdDblClick();    // as BtnOkClick
};

}  // namespace korvane
