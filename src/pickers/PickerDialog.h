#pragma once
// The common frame of the selection dialogs: the dialog font, a fixed or sizeable size, the
// place on the screen, loading before the modal run, the event guard around every handler,
// and the modal results of the desktop forms (OK 1, Cancel 2).
//
// Run a picker with ui::RunModal: OpenModal() calls FormShow() under the busy cursor before the
// dialog runs, and a failure there leaves RunModal as an exception, so the caller learns that
// the dialog could not open. Shown any other way, a picker loads on its first show event and
// reports a failure in a message box, then closes with Cancel.
// Outputs are set only by a successful OK; read them only after the result ui::mrOk.

#include <QDialog>
#include <QString>
#include <functional>

#include "platform/dataset/dataset.h"
#include "platform/ui/models.h"
#include "platform/ui/services.h"

class QAbstractItemView;
class QPushButton;
class QShowEvent;
class QTableView;

namespace korvane::ui {
class Banner;
class Separator;
}  // namespace korvane::ui

namespace korvane {

class PickerDialog : public QDialog, public ui::ModalOpening {
    Q_OBJECT

public:
    // Loads the dialog's list. Public so that a caller or test may reload; it throws on failure.
    virtual void FormShow() = 0;

    // ui::ModalOpening: FormShow under the busy cursor.
    void OpenModal() override;
    // Escape and the close box act as the Cancel button.
    void reject() override;

protected:
    enum class Sizing { Fixed, Sizeable };
    enum class Placement { Desktop, MainForm };

    // `size` is the client size.
    PickerDialog(const QString& objectName, const QString& caption, QSize size, Sizing sizing,
                 Placement placement, QWidget* parent);

    void showEvent(QShowEvent* event) override;

    // The dialog's Cancel handler; closes with ui::mrCancel.
    virtual void CancelClick();

    // Runs a handler under the event guard; true when it did not throw.
    template <class F>
    bool Handle(F&& f) {
        return ui::Guard(this, std::forward<F>(f));
    }
    // Keeps the dialog open after a refusal (the result goes back to none).
    void StayOpen() { setResult(ui::mrNone); }
    // The OK refusal of the list pickers: when `ds` shows no row (or is not open), StayOpen and
    // throw TARVOCheckException(routine, message).
    void RefuseEmptyList(const dataset::Dataset& ds, const char* routine, const char* message);

    // The parts of a one-column list picker, built and laid out by BuildListPicker.
    struct ListPicker {
        ui::Banner* banner = nullptr;
        ui::Separator* separator = nullptr;  // none unless asked for
        QTableView* grid = nullptr;
        ui::DatasetTableModel* model =
            nullptr;  // over the caller's dataset; delete it before the dataset goes
        QPushButton* ok = nullptr;
        QPushButton* cancel = nullptr;
    };
    struct ListPickerSpec {
        QString prompt;        // banner caption
        QString gridName;      // component name of the grid
        ui::ColumnDef column;  // its one read-only column; its caption names the grid
        QString okName = QStringLiteral("BtnOk");
        QString okCaption = QStringLiteral("确定(&O)");
        QString cancelCaption = QStringLiteral("取消(&C)");
        bool okIsDefault = true;
        bool separator = true;
    };
    // Banner, grid on `ds` following its current row, separator and buttons; OK runs `onOk` and
    // a double-click on the grid runs `onDoubleClick`, each under the guard; Cancel cancels.
    ListPicker BuildListPicker(const ListPickerSpec& spec, dataset::Dataset& ds, std::function<void()> onOk,
                               std::function<void()> onDoubleClick);

    // Builders for the parts every picker has.
    ui::Banner* MakeBanner(const QString& prompt);
    QPushButton* MakeButton(const QString& objectName, const QString& caption, bool isDefault);
    // A grid with the look the pickers share (see SetupGrid).
    QTableView* MakeGrid(const QString& objectName, const QString& accessibleName);
    // The banner on top, `body` filling the middle, the separator line (when given) above the
    // buttons, and the buttons at the bottom right.
    void LayOut(QWidget* banner, QWidget* body, QWidget* separator, QPushButton* ok, QPushButton* cancel);
    // Grid look shared by the pickers: whole rows, one at a time, read-only, no row numbers.
    static void SetupGrid(QAbstractItemView* view);
    // Calls `handler` under the guard on a double-click anywhere in the view (on a row or not).
    void OnDoubleClick(QAbstractItemView* view, std::function<void()> handler);

    bool formShown_ = false;

private:
    Placement placement_;
    bool placed_ = false;
};

}  // namespace korvane
