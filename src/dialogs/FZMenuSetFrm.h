#pragma once
// TFrmFzMenuSet, the group menu set-up dialog: describes a new group page by a menu name and a
// workflow page (new documents or pending documents) for one bill type, or an empty menu
// without address. It only gives the name and the address; the caller adds the entry.
//
// The caller runs it with ui::RunModal and, after ui::mrOk, reads MenuName and PageUrl.
// Refusals are TARVOCheckException; they leave the dialog open.

#include <QDialog>
#include <string>

#include "platform/dataset/dataset.h"
#include "platform/ui/services.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace korvane::ui {
class Banner;
}

namespace korvane {

// The address of a group page: empty for an empty menu; otherwise the new-document page
// (choice 0) or the pending-documents page (choice 1) of the bill type `typeId`, inserted
// unchanged; empty for any other choice. Refuses ("GetUrl") a page without a bill type.
std::string GroupPageUrl(bool emptyMenu, int choice, const std::string& typeId);

class TFrmFzMenuSet : public QDialog, public ui::ModalOpening {
    Q_OBJECT

public:
    explicit TFrmFzMenuSet(QWidget* parent = nullptr);

    dataset::Dataset* cdsMenu = nullptr;  // the caller's menu rows; the dialog does not read them
    std::string MenuName;                 // out
    std::string PageUrl;                  // out; empty for an empty menu

    ui::Banner* KxTopImage1 = nullptr;
    QLineEdit* EdtMenu = nullptr;
    QComboBox* cbxNew = nullptr;     // 新增 (0) or 待处理 (1)
    QLineEdit* EdtFenlei = nullptr;  // the chosen category's title
    QToolButton* BtnFenlei = nullptr;
    QLineEdit* EdtType = nullptr;  // the chosen bill type's name
    QToolButton* BtnType = nullptr;
    QCheckBox* CboNone = nullptr;  // 空菜单
    QPushButton* BtnOk = nullptr;
    QPushButton* BtnCancel = nullptr;

    void FormShow();        // selects 新增
    void BtnFenleiClick();  // the category picker; the type button follows whether one is chosen
    void BtnTypeClick();    // the bill type picker for the chosen category
    void CboNoneClick();    // ticked: no category or type (cleared); unticked: choose again
    void BtnOkClick();      // CheckValue, MenuName, PageUrl, closes with ui::mrOk
    void BtnCancelClick();  // closes with ui::mrCancel
    std::string GetUrl() const;
    void CheckValue() const;

    // The choices so far (category KeyID and bill typeid), empty until chosen.
    const std::string& FenleiKey() const noexcept { return fenleiKey_; }
    const std::string& TypeId() const noexcept { return typeId_; }

    void OpenModal() override { FormShow(); }

    void reject() override;  // Esc and the close box act as Cancel (ui::mrCancel)

protected:
    void showEvent(QShowEvent* event) override;

private:
    std::string fenleiKey_;
    std::string typeId_;
    bool formShown_ = false;
};

}  // namespace korvane
