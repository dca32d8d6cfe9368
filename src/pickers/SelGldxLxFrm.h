#pragma once
// TFrmSelDxlx: choose one management object type in use. It has no default button: a choice is
// confirmed only with OK or a double-click.
// Outputs after ui::mrOk: DxlxName, DxlxID, Flbh.

#include <cstdint>
#include <string>

#include "pickers/PickerDialog.h"

class QTableView;

namespace korvane {

class TFrmSelDxlx : public PickerDialog {
    Q_OBJECT

public:
    explicit TFrmSelDxlx(QWidget* parent = nullptr);
    ~TFrmSelDxlx() override;

    // --- outputs
    std::string DxlxName;
    std::int32_t DxlxID = 0;
    std::string Flbh;

    // --- components
    ui::Banner* KxTopImage1 = nullptr;
    ui::Separator* KxSeparator1 = nullptr;
    QTableView* dxdbgrdDxlx = nullptr;
    dataset::Dataset cdsGldxLx;
    ui::DatasetTableModel* dsGldxLx = nullptr;
    QPushButton* BtnOK = nullptr;
    QPushButton* BtnCancel = nullptr;

    // --- handlers
    void FormShow() override;
    void BtnOKClick();           // refuses an empty list
    void dxdbgrdDxlxDblClick();  // as BtnOKClick
    void BtnCancelClick();

protected:
    void CancelClick() override { BtnCancelClick(); }
};

}  // namespace korvane
