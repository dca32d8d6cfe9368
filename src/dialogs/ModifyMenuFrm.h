#pragma once
// TFrmMenuModify, the menu modify dialog: edits the name, page address, call parameters,
// unified function number, web flag and function number of one menu entry. Only the name and
// the address (through the address viewer) are open at first; Ctrl and a double-click on the
// dialog's background, confirmed, unlock the other four boxes until the dialog closes.
//
// The caller points cdsMenu at its menu dataset (it must stay open while the dialog runs), sets
// MenuBM, runs the dialog with ui::RunModal and, after ui::mrOk, reads the outputs. The dialog
// only searches cdsMenu, which moves its current row: the caller positions it again itself.
// Refusals are TARVOCheckException; they leave the dialog open with the boxes as they were.

#include <QDialog>
#include <cstdint>
#include <string>

#include "platform/dataset/dataset.h"
#include "platform/ui/services.h"

class QAction;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace korvane::ui {
class Banner;
}

namespace korvane {

class TFrmMenuModify : public QDialog, public ui::ModalOpening {
    Q_OBJECT

public:
    explicit TFrmMenuModify(QWidget* parent = nullptr);

    dataset::Dataset* cdsMenu = nullptr;  // in: the module's menu rows
    std::string MenuBM;                   // in: BM of the entry
    // Out, set only by a confirmed OK.
    std::string MenuName;
    std::string FuncParams;
    std::int32_t TyFunc = 0;  // stays 0 when its box is empty
    std::int32_t WebBZ = 0;
    std::string PageUrl;
    std::int32_t Func = 0;

    ui::Banner* KxTopImage1 = nullptr;
    QLineEdit* EdtMenuName = nullptr;
    QLineEdit* EdtGNCS = nullptr;  // FUNCPARAMSANDVALUES, locked on show
    QLineEdit* EdtTybh = nullptr;  // TYFUNC, locked on show
    QLineEdit* EdtWeb = nullptr;   // WEBBZ, locked on show
    QLineEdit* EdtUrl = nullptr;   // PAGEURL, read-only
    QToolButton* BtnFlow = nullptr;
    QLineEdit* EdtGNH = nullptr;  // FUNC, locked on show
    QPushButton* BtnOk = nullptr;
    QPushButton* BtnCancel = nullptr;
    QAction* dxEditCopy1 = nullptr;
    QAction* EditSelectAll1 = nullptr;

    void FormShow();      // fills the boxes from the entry's row; locks the four boxes
    void FormDblClick();  // with Ctrl held and the warning confirmed, unlocks them
    void BtnFlowClick();  // the address viewer on EdtUrl
    void BtnOkClick();    // asks, validates, sets the outputs, closes with ui::mrOk
    void ChenkValue();    // the validation; throws the first refusal
    static bool IsPressCTRL();

    void OpenModal() override { FormShow(); }

    void reject() override;  // Esc and the close box act as Cancel (ui::mrCancel)

protected:
    void showEvent(QShowEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    // EdtMenuNameKeyPress: typed blanks, quotes, colons and semicolons are discarded.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool formShown_ = false;
};

}  // namespace korvane
