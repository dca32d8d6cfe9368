#pragma once
// TFrmNewMenuInfoSet, the new-menu wizard: page 0 chooses name, kind, call method and function,
// at most one detail page fills the function's parameters through a picker, page 5 sets hide,
// display and permission control, and Finish allocates the function number and computes the
// column values. The pages are a stack with our own four buttons; which page follows which is
// wizard::NextPageFromMain / BackPageFromAdvanced.
//
// Protocol: create without owner, set ModuleCode, ParentWebBZ, HasDYID and cdsMenu (which must
// outlive the wizard and is only searched), run with ui::RunModal, and read the out fields only
// after ui::mrOk (which only a successful btnEndClick gives; Exit and the close box give
// ui::mrCancel).

#include <QDialog>
#include <QLineEdit>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/dataset/dataset.h"
#include "platform/ui/services.h"
#include "wizard/WizardRules.h"

class QAction;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QStackedWidget;

namespace korvane::ui {
class Banner;
}

namespace korvane {

// A text box with one button at its right that opens a picker. The user may also type.
class TButtonEdit : public QLineEdit {
    Q_OBJECT

public:
    // `caption` names the box for accessibility (its label's text, without the colon).
    TButtonEdit(const QString& caption, QWidget* parent = nullptr);
    QAction* Button() const { return button_; }

signals:
    void buttonClicked();

private:
    QAction* button_ = nullptr;
};

class TFrmNewMenuInfoSet : public QDialog, public ui::ModalOpening {
    Q_OBJECT

public:
    explicit TFrmNewMenuInfoSet(QWidget* parent = nullptr);
    ~TFrmNewMenuInfoSet() override;

    // --- in
    std::string ModuleCode;                     // MKJC of the module whose tree is edited
    std::string ParentWebBZ;                    // WEBBZ of the parent ("0", "3", "4"); "" at the top level
    bool HasDYID = false;                       // the host gave a DYID
    const dataset::Dataset* cdsMenu = nullptr;  // the caller's entries, searched for MENUNAME and FUNC

    // --- out (valid after ui::mrOk)
    std::string MenuName;
    std::string Func;  // decimal text
    std::string PageUrl;
    std::int32_t WebBZ = 0;
    std::int32_t TyFunc = 0;
    std::string FuncParams;
    std::int32_t Hide = 0;
    std::int32_t DisplayType = 0;
    std::int32_t Unlimit = 0;
    std::int32_t UsePluginNo = 0;
    const dataset::Dataset* SubMkData = nullptr;  // cdsSubMk with the changed plug-in list, or null

    // --- working fields, filled by the pickers and CbxBaoBiaoChange
    std::string Fenlei;
    std::optional<std::vector<std::string>> FenleiIDs;  // created on first use
    std::optional<std::vector<std::string>> FenleiNames;
    std::string BillTypeIDs;
    std::string BillTypeNames;
    std::optional<std::vector<std::string>> ChosenTypeIDs;
    std::string FlowTypeID;
    std::string FlowId;
    std::string SubMkCode;
    std::string SubMkPlugClsID;
    std::string SubMenuFunc;
    std::int32_t SubMenuTyFunc = 0;
    std::int32_t DxlxID = 0;
    std::string Flbh;
    std::string SchemaID;
    std::string BaoBiaoParams;
    std::int32_t BaoBiaoTyFunc = 0;
    dataset::Dataset cdsSubMk;

    // --- components
    ui::Banner* KxTopImage1 = nullptr;
    QStackedWidget* pgcMenu = nullptr;
    QWidget* tsMenuMainInfo = nullptr;
    QWidget* tsMenuSubInfoOne = nullptr;
    QWidget* tsMenuSubInfoTwo = nullptr;
    QWidget* tsMenuSubInfoThree = nullptr;
    QWidget* tsMenuSubInfoFour = nullptr;
    QWidget* tsMenuSubInfoExp = nullptr;
    QWidget* tsMenuMoreFlow = nullptr;
    QWidget* tsMoreFenLei = nullptr;
    QWidget* tsBaoBiaoInfo = nullptr;
    QWidget* tsSchemaQuery = nullptr;
    QLabel* Image2 = nullptr;  // the picture of page 0; Ctrl and a double-click unlock the custom kind
    QLineEdit* EdtMenu = nullptr;
    QComboBox* CbxWeb = nullptr;
    QComboBox* CbxMethod = nullptr;
    QComboBox* CbxFunc = nullptr;
    QCheckBox* CboNone = nullptr;
    TButtonEdit* EdtFenLeiForType = nullptr;
    TButtonEdit* EdtTypeForFlow = nullptr;
    TButtonEdit* EdtFlow = nullptr;
    TButtonEdit* EdtSubMk = nullptr;
    TButtonEdit* EdtMKMenu = nullptr;
    TButtonEdit* EdtSelGldx = nullptr;
    QLineEdit* EdtGNCS = nullptr;
    QLineEdit* EdtTybh = nullptr;
    QComboBox* cbbWeb = nullptr;
    QLineEdit* EdtUrl = nullptr;
    QLineEdit* EdtGNH = nullptr;
    QComboBox* CbxHide = nullptr;
    QComboBox* CbxShowMethod = nullptr;
    QComboBox* CbxControl = nullptr;
    TButtonEdit* EdtLX = nullptr;
    TButtonEdit* EdtFenLei = nullptr;
    QComboBox* CbxBaoBiao = nullptr;
    TButtonEdit* EdtSchemaQuery = nullptr;
    QPushButton* btnLast = nullptr;
    QPushButton* btnNext = nullptr;
    QPushButton* btnEnd = nullptr;
    QPushButton* btnCancel = nullptr;

    // --- handlers
    void FormShow();  // initialize, FreshButtonEnable
    void CbxWebChange();
    void CbxMethodChange();
    void CboNoneClick();
    void Image2DblClick();
    void btnNextClick();
    void btnLastClick();
    void btnCancelClick();
    void btnEndClick();
    void CbxBaoBiaoChange();
    void EdtFenLeiForTypeButtonClick();
    void EdtTypeForFlowButtonClick();
    void EdtFlowButtonClick();
    void EdtSubMkButtonClick();
    void EdtMKMenuButtonClick();
    void EdtSelGldxButtonClick();
    void EdtLXButtonClick();
    void EdtFenLeiButtonClick();
    void EdtSchemaQueryButtonClick();

    // --- methods
    void initialize();
    void GetMenuBMethodItem();
    void GetMenuCMethodItem();
    void AddBFunctionItem();
    void AddCFunctionItem();
    bool IsPressCTRL() const;
    void CheckMainValue();
    void FreshButtonEnable();
    void GetNewMenuFunc(const std::string& moduleCode);
    std::string GetUrl();
    std::int32_t GetMenuTyFunc() const;
    const dataset::Dataset* TransferSubMK();
    void GetMenuQxParam();

    // ui::ModalOpening: FormShow before the modal run.
    void OpenModal() override;
    void reject() override;  // Esc and the close box act as Exit

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildLayout();
    void UpdateDefaultButton();
    QWidget* AddPage(const char* name, int pictureKind, QLabel** picture = nullptr);
    wizard::PageState State() const;
    wizard::ModuleEntries Entries() const;
    // The byte width of a text column of cdsMenu; 0 when unknown or unlimited.
    int ColumnWidth(const char* column) const;
    template <class F>
    void Handle(F&& f) {
        ui::Guard(this, std::forward<F>(f));
    }

    bool formShown_ = false;
};

}  // namespace korvane
