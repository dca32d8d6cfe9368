#pragma once
// TFrmSelFlow: choose one of the active, current workflows assigned to a bill type.
// Inputs: TypeID (the bill type's typeid; must be an integer, else the dialog refuses to open
// and asks the server nothing), UnitCode (whose assignments are read; empty: the host's
// ConnectString together with the unit "MAIN", and UnitCode keeps that value).
// Outputs after ui::mrOk: FlowId, FlowName.

#include <string>

#include "pickers/PickerDialog.h"

class QTableView;

namespace korvane {

class TFrmSelFlow : public PickerDialog {
    Q_OBJECT

public:
    explicit TFrmSelFlow(QWidget* parent = nullptr);
    ~TFrmSelFlow() override;

    // --- inputs
    std::string TypeID;
    std::string UnitCode;
    // --- outputs
    std::string FlowId;
    std::string FlowName;

    // --- components
    ui::Banner* KxTopImage1 = nullptr;
    QTableView* dxDBGrid1 = nullptr;
    dataset::Dataset cdsBillFlow;
    ui::DatasetTableModel* dsBillFlow = nullptr;
    dataset::Dataset cdsTmp;  // the assignment rows
    QPushButton* BtnOk = nullptr;
    QPushButton* BtnCancel = nullptr;

    // --- handlers
    void FormShow() override;  // assignments, then their workflows
    void BtnOkClick();         // refuses an empty list
    void dxDBGrid1DblClick();  // as BtnOkClick
};

}  // namespace korvane
