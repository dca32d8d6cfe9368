#pragma once
// TFrmMenu, the menu-manager window: the modules on the left, the menu tree of the module last
// clicked on the right, a toolbar with the commands, a status bar. Every change stays pending
// in the window's client datasets until SaveChanges sends it.
//
// Show it with ui::RunModal: the window loads the module list and the first module before it
// runs (FormShow), and a failure there leaves RunModal as an exception. Shown any other way it
// loads on its first show event and reports a failure in a message box instead.
// Modal result: ui::mrOk after OK (changes saved), ui::mrCancel after Cancel (changes dropped).

#include <QDialog>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "manager/MovePlan.h"
#include "platform/dataset/dataset.h"
#include "platform/ui/services.h"

class QAction;
class QFrame;
class QLabel;
class QMenu;
class QSplitter;
class QTableView;
class QToolBar;
class QToolButton;
class QTreeView;

namespace korvane::ui {
class ButtonColumnDelegate;
class CheckColumnDelegate;
class DatasetTableModel;
class DatasetTreeModel;
class StatusBar;
}  // namespace korvane::ui

namespace korvane {

class TFrmMenu : public QDialog, public ui::ModalOpening {
    Q_OBJECT

public:
    explicit TFrmMenu(QWidget* parent = nullptr);
    ~TFrmMenu() override;

    // --- window fields
    std::int32_t TYFunc = 0;   // from the host; written into new group pages
    std::string DYID;          // from the host; new entries call with "DYID=" + DYID
    std::string DYNAME;        // from the host
    std::string DragMenuName;  // the row being dragged
    std::string DragCode;
    std::string DragParentCode;
    std::string DragPageUrl;
    std::string MenuTableName;                        // CurrentMKJC + "MAINMENU" (per-module-table layout)
    std::string CurrentMKJC;                          // MKJC of the module last clicked
    std::unique_ptr<dataset::Dataset> ModuleChanges;  // module rows changed while adding, or none
    std::string ParentWebBZ;                          // WEBBZ handed to the wizard

    // --- datasets
    dataset::Dataset cdsXTMK;      // the module list
    dataset::Dataset cdsMenu;      // the current module's entries with pending changes; closed
                                   // when the module has no menu table
    dataset::Dataset cdsQX;        // their permission rows with pending changes
    dataset::Dataset cdsMenuTree;  // the tree rows built from cdsMenu, indexed on bm; never saved
    dataset::Dataset cdsMenuTmp;   // snapshot of cdsMenu for parent look-ups; table-existence query
    dataset::Dataset cdsTreeTmp;   // snapshot of cdsMenuTree for codes and names

    // --- components
    QFrame* CoolBar1 = nullptr;
    QToolBar* ToolBar1 = nullptr;
    QToolButton* BtnNewMenu = nullptr;
    QToolButton* btnModify = nullptr;
    QToolButton* BtnDelMenu = nullptr;
    QToolButton* BtnSave = nullptr;  // not shown
    QToolButton* BtnOk = nullptr;
    QToolButton* BtnQuit = nullptr;
    QSplitter* Splitter1 = nullptr;
    QTableView* dxDBGrid1 = nullptr;  // module grid on dsXTMK
    ui::DatasetTableModel* dsXTMK = nullptr;
    QTreeView* DbtMenu = nullptr;  // menu tree on dsMenuTree
    ui::DatasetTreeModel* dsMenuTree = nullptr;
    ui::ButtonColumnDelegate* DbtMenuColumn8Button = nullptr;
    ui::ButtonColumnDelegate* DbtMenuColumn7Button = nullptr;
    ui::CheckColumnDelegate* DbtMenuColumn10Check = nullptr;
    QLabel* lblLoadFailed = nullptr;  // over the empty tree while the module shown failed to load
    QMenu* PMNew = nullptr;
    QAction* PMNewMenu = nullptr;
    QAction* PMNewSubMenu = nullptr;
    QAction* PMNewFZMenu = nullptr;     // not shown
    QAction* PMNewSubFZMenu = nullptr;  // not shown
    ui::StatusBar* StatusBar1 = nullptr;

    // Columns of DbtMenu, by position (the drag code reads a node's texts by these).
    enum DbtMenuColumns {
        DbtMenuColumn1 = 0,   // 菜单名称
        DbtMenuColumn8 = 1,   // 链接地址
        DbtMenuColumn7 = 2,   // 图标地址
        DbtMenuColumn5 = 3,   // parentid, hidden
        colBM = 4,            // bm, hidden, sort column
        DbtMenuColumn6 = 5,   // changebm, hidden
        DbtMenuColumn10 = 6,  // 是否隐藏
    };

    // --- opening and loading
    void FormShow();  // opens the module list, creates the tree dataset, loads the first module
    // Saves, then loads the module on which cdsXTMK stands. When the save fails nothing else
    // happens; when loading fails after that, cdsMenu and cdsQX are closed and the tree is empty.
    void dxDBGrid1Click();
    void OpenModules();
    void OpenModuleMenus();
    void BuildMenuTree();  // refills cdsMenuTree from cdsMenu; an empty tree when cdsMenu is closed
    void OpenPermissions();

    // --- saving and closing
    // Sends the pending changes of cdsMenu, cdsQX and ModuleChanges in that order; stops at the
    // first failed update (which keeps its changes pending) and rethrows its error.
    void SaveChanges();
    void BtnOkClick();    // SaveChanges, then close with mrOk
    void BtnSaveClick();  // SaveChanges
    // Closes with mrCancel. With pending changes it first asks, naming how many entries would
    // lose their changes (and warning of a move left incomplete on the server); No keeps the
    // window open and the changes pending.
    void BtnQuitClick();
    // Entries with pending changes: the menu rows, or the permission rows when more of those
    // changed, or 1 for a pending module row.
    int PendingEntryCount() const;

    // --- adding
    // The next free code under `parent` ("" for the top level) in the current tree, through
    // cdsTreeTmp. Refuses with `routine` (the asking handler) when the parent is full.
    std::string NewChildCode(const std::string& parent, const std::string& routine);
    // Refuses, with `routine` as the routine name, when the module has no menu table (cdsMenu
    // closed): every add command checks it first.
    void CheckModuleTakesMenus(const std::string& routine) const;
    // Refuses when the current tree row has a page address (trimmed): children go only under
    // an empty menu.
    void CheckCurrentIsEmptyMenu(const std::string& routine);
    // Runs the wizard for a new entry with the code `code` and, on OK, appends its XTMENU and
    // XTQX rows and saves at once. A failed save leaves the entry pending, never half on the
    // server (see MenuFrmAdd.cpp), and rethrows with a note saying so; the tree is then not
    // rebuilt. Cancel adds nothing and rebuilds the tree.
    void AddMenuByWizard(const std::string& code);

    void PMNewMenuClick();     // an ordinary page beside the current entry
    void PMNewSubMenuClick();  // an ordinary page under the current entry
    // Group pages (their popup items are not shown): the checks and the next child code, then
    // AddGroupMenu. The new rows stay pending until the next save.
    void PMNewFZMenuClick();     // a group page beside the current entry
    void PMNewSubFZMenuClick();  // a group page under the current entry
    // Runs the group menu dialog and, on OK, appends the entry (function number from the
    // server's counter, WEBBZ 3, TYFUNC the host's, displaytype "1" in ZJ, YW and YS) and its
    // permission row; rebuilds the tree either way. A failed counter request appends nothing.
    void AddGroupMenu(const std::string& code);

    // --- modifying, deleting, hiding, addresses (on the current tree row)
    // The modify dialog; after OK the tree row, the menu row and the permission row (found by
    // the old function number) take the new values. Saves whatever the dialog's result.
    void btnModifyClick();
    // Asks, refuses an entry with children, then deletes the tree row, the menu row and the
    // permission row. Nothing is saved.
    void BtnDelMenuClick();
    void DbtMenuColumn8ButtonClick();  // page address through the address viewer
    void DbtMenuColumn7ButtonClick();  // icon address through the address viewer
    // Sets HIDE on the entry and its subtree to the opposite of the entry's value, rebuilds
    // the tree and stands on the entry again. Nothing is saved.
    void DbtMenuColumn10Change();

    // --- re-ordering by drag and drop
    void DbtMenuStartDrag();       // saves, then records the current row in the Drag* fields
    bool DbtMenuDragOver() const;  // accepts every node
    // The drop at (X, Y) in the tree's viewport: refuses a move that would not leave a tree
    // (before the question), asks, and applies the move on Yes. Nothing outside a node or on
    // the dragged node itself.
    void DbtMenuEndDrag(int X, int Y);
    std::string MenuNameOfCode(const std::string& code);  // empty when no row has the code
    // Plans the move, saves the moved rows under temporary codes -999, -998, ..., then under
    // their planned codes, and rebuilds the tree. When the first save fails, the temporary
    // codes are discarded (cdsMenu's changes cancelled) and the tree rebuilt; when the second
    // fails, the final codes stay pending, the tree shows them and the error says that the
    // move is incomplete.
    void ApplyMove(const std::string& D, const std::string& DP, const std::string& T, const std::string& TP);
    // Fill changebm in cdsMenuTree (see MovePlan.h); refusals throw before any row changes.
    void PlanMove(const std::string& D, const std::string& DP, const std::string& T, const std::string& TP);
    void ShiftFollowingSiblings(const std::string& D, const std::string& T, const std::string& TP);
    void RenumberChildren(const std::string& O, const std::string& N);

    void BtnNewMenuClick();  // opens PMNew

    // ui::ModalOpening: FormShow before the modal loop.
    void OpenModal() override;
    void reject() override;  // the window's close box and Esc act as Cancel

protected:
    void showEvent(QShowEvent* event) override;

private:
    void BuildLayout();
    QToolButton* AddToolButton(const QString& caption, const QString& hint, int standardIcon);
    void ShowSessionInStatusBar();
    void EditAddress(const char* field);
    // The tree rows as the move plan sees them; writes a plan into changebm.
    std::vector<MoveTreeRow> MoveRows();
    void WritePlan(const MovePlanCodes& plan);
    void SaveAddedEntry(const std::string& code, std::int32_t func,
                        const std::vector<dataset::Value>& menuRow, const std::vector<dataset::Value>& qxRow);
    // Runs a handler under the event guard.
    template <class F>
    void Handle(F&& f) {
        ui::Guard(this, std::forward<F>(f));
    }

    bool formShown_ = false;
    // The server holds temporary codes of a move whose final codes are still pending.
    bool moveIncomplete_ = false;
};

}  // namespace korvane
