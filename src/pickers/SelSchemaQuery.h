#pragma once
// TFrmSelSchemaQuery: choose one general query scheme (not deleted).
// Outputs after ui::mrOk: SchemaID (S_ID), SchemaName (S_NAME).

#include <string>

#include "pickers/PickerDialog.h"

class QTableView;

namespace korvane {

class TFrmSelSchemaQuery : public PickerDialog {
    Q_OBJECT

public:
    explicit TFrmSelSchemaQuery(QWidget* parent = nullptr);
    ~TFrmSelSchemaQuery() override;

    // --- outputs
    std::string SchemaID;
    std::string SchemaName;

    // --- components
    ui::Banner* KxTopImage1 = nullptr;
    ui::Separator* KxSeparator1 = nullptr;
    QTableView* dxdbgrdSchemaQuery = nullptr;
    dataset::Dataset cdsSchemaQuery;
    ui::DatasetTableModel* dsSchemaQuery = nullptr;
    QPushButton* BtnOk = nullptr;
    QPushButton* BtnCancel = nullptr;

    // --- handlers
    void FormShow() override;
    void BtnOkClick();                  // refuses an empty list
    void dxdbgrdSchemaQueryDblClick();  // as BtnOkClick
    void BtnCancelClick();

protected:
    void CancelClick() override { BtnCancelClick(); }
};

}  // namespace korvane
