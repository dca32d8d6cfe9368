/*
 * Runs the menu manager window, where an administrator picks a module and edits, reorders, hides
 * or deletes its menu entries. A click on a module saves the previous one, loads its rows into
 * cdsMenu and derives cdsMenuTree from them, which the tree view shows. Edits are made in cdsMenu,
 * usually mirrored in cdsMenuTree, with the entry's code linking the two; SaveChanges sends the
 * pending rows to the server. A move first writes planned codes into the tree and then applies
 * them to cdsMenu in two saves. Handlers run under a guard, so they may simply throw.
 */
#include "manager/MenuFrm.h"

#include <QAction>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScreen>
#include <QShowEvent>
#include <QSplitter>
#include <QStyle>
#include <QTableView>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>
#include <memory>
#include <unordered_set>

#include "dialogs/ModifyMenuFrm.h"
#include "dialogs/UrlFrm.h"
#include "manager/MenuCodes.h"
#include "manager/MenuTreeView.h"
#include "platform/ui/delegates.h"
#include "platform/ui/models.h"
#include "platform/ui/widgets.h"
#include "server/CommFunc.h"
#include "server/Global.h"
#include "server/ServerPackage.h"
#include "server/ServerUtil.h"

namespace korvane {

using dataset::FieldDef;
using dataset::FieldType;

namespace {

// The local dataset behind the tree. parentId is worked out by BuildMenuTree and changebm receives
// planned codes from WritePlan; the other values that BuildMenuTree fills are copied from cdsMenu.
std::vector<FieldDef> MenuTreeFields() {
    return {
        {"bm", FieldType::String, 20},          {"menuname", FieldType::String, 64},
        {"parentId", FieldType::String, 20},    {"pageUrl", FieldType::String, 800},
        {"imageUrl", FieldType::String, 400},   {"WebBZ", FieldType::String, 20},
        {"displaytype", FieldType::String, 20}, {"func", FieldType::String, 20},
        {"changebm", FieldType::String, 50},    {"hide", FieldType::Integer, 0},
    };
}

// The module grid. Moving to another row with the keyboard acts as a click on it, so the
// highlighted module is always the one the tree shows.
class ModuleGrid : public QTableView {
public:
    using QTableView::QTableView;
    // Empty until BuildLayout sets it, which is why keyPressEvent tests it before the call.
    std::function<void()> onKeyboardMove;

protected:
    void keyPressEvent(QKeyEvent* event) override {
        // The base class moves the row first and the rows are then compared, so a key that moves
        // nothing, such as Up on the first row, does not save and reload the module.
        const int before = currentIndex().row();
        QTableView::keyPressEvent(event);
        if (currentIndex().row() != before && onKeyboardMove) onKeyboardMove();
    }
};

}  // namespace

TFrmMenu::TFrmMenu(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("FrmMenu"));
    setWindowTitle(QStringLiteral("欢迎进入菜单管理"));
    setFont(ui::FormFont());
    BuildLayout();
    resize(1012, 683);
    // Half the window's size is taken from the screen's centre, here 506 and 341 pixels, so the
    // window itself is centred.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - QPoint(1012 / 2, 683 / 2));

    // The service client's notice about an address without protocol shows as a message box.
    SetMessageSink([this](const std::string& text, const std::string& caption) {
        ui::ShowMessage(QString::fromStdString(text), QString::fromStdString(caption),
                        ui::MessageButtons::OkCancel, ui::MessageIcon::Information, this);
    });
}

TFrmMenu::~TFrmMenu() {
    // The sink captured this window; left in place, a later notice from the service client would
    // call into a destroyed object.
    SetMessageSink({});
    // The models listen to the datasets, which are members and go before QObject's children.
    delete dsMenuTree;
    delete dsXTMK;
}

// Appends the button at the end of the bar, so the order of the calls in BuildLayout is the order
// the user sees. ToolBar1 must already exist, as it is the button's parent.
QToolButton* TFrmMenu::AddToolButton(const QString& caption, const QString& hint, int standardIcon) {
    auto* b = new QToolButton(ToolBar1);
    b->setText(caption);
    b->setToolTip(hint);
    b->setStatusTip(hint);
    b->setIcon(style()->standardIcon(static_cast<QStyle::StandardPixmap>(standardIcon)));
    b->setIconSize(QSize(24, 24));
    b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    b->setAutoRaise(true);
    b->setMinimumWidth(56);
    b->setFixedHeight(43);
    ToolBar1->addWidget(b);
    return b;
}

// Creates the widgets first and connects them last, because connect needs the finished senders.
// The models are built on the dataset members and are deleted by hand in the destructor.
void TFrmMenu::BuildLayout() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // Cool bar with the toolbar.
    CoolBar1 = new QFrame(this);
    CoolBar1->setObjectName(QStringLiteral("CoolBar1"));
    CoolBar1->setFrameShape(QFrame::StyledPanel);
    // The 43-pixel buttons and the 1-pixel margins above and below take 45 of the 47 pixels, which
    // leaves 2 for the panel's frame.
    CoolBar1->setFixedHeight(47);
    auto* coolLayout = new QHBoxLayout(CoolBar1);
    coolLayout->setContentsMargins(2, 1, 2, 1);
    ToolBar1 = new QToolBar(CoolBar1);
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    ToolBar1->setIconSize(QSize(24, 24));
    // 24-pixel pictures with a caption under them fill the 47-pixel bar only without margins.
    ToolBar1->setContentsMargins(0, 0, 0, 0);
    ToolBar1->layout()->setContentsMargins(0, 0, 0, 0);
    ToolBar1->setMovable(false);
    coolLayout->addWidget(ToolBar1);
    coolLayout->addStretch();

    BtnNewMenu = AddToolButton(QStringLiteral("新增菜单"), QStringLiteral("新增业务单据类型"),
                               QStyle::SP_FileDialogNewFolder);
    btnModify = AddToolButton(QStringLiteral("修改菜单"), QString(), QStyle::SP_FileDialogDetailedView);
    BtnDelMenu = AddToolButton(QStringLiteral("删除菜单"), QString(), QStyle::SP_TrashIcon);
    ToolBar1->addSeparator();
    BtnSave = AddToolButton(QStringLiteral("保存"), QString(), QStyle::SP_DialogSaveButton);
    // A widget in a tool bar is hidden through its action.
    for (QAction* a : ToolBar1->actions())
        if (ToolBar1->widgetForAction(a) == BtnSave) a->setVisible(false);
    BtnOk = AddToolButton(QStringLiteral("确定"), QStringLiteral("以其他帐号登录设置工具"),
                          QStyle::SP_DialogApplyButton);
    BtnQuit =
        AddToolButton(QStringLiteral("取消"), QStringLiteral("退出设置工具"), QStyle::SP_DialogCancelButton);
    BtnNewMenu->setObjectName(QStringLiteral("BtnNewMenu"));
    btnModify->setObjectName(QStringLiteral("btnModify"));
    BtnDelMenu->setObjectName(QStringLiteral("BtnDelMenu"));
    BtnSave->setObjectName(QStringLiteral("BtnSave"));
    BtnOk->setObjectName(QStringLiteral("BtnOk"));
    BtnQuit->setObjectName(QStringLiteral("BtnQuit"));
    layout->addWidget(CoolBar1);

    // Module grid and menu tree.
    Splitter1 = new QSplitter(Qt::Horizontal, this);
    Splitter1->setObjectName(QStringLiteral("Splitter1"));
    Splitter1->setHandleWidth(3);
    Splitter1->setChildrenCollapsible(false);

    auto* moduleGrid = new ModuleGrid(Splitter1);
    dxDBGrid1 = moduleGrid;
    dxDBGrid1->setObjectName(QStringLiteral("dxDBGrid1"));
    dxDBGrid1->setAccessibleName(QStringLiteral("系统模块"));
    dsXTMK = new ui::DatasetTableModel(cdsXTMK, {{"dxDBGrid1mkmc", "mkmc", QStringLiteral("系统模块"), 223}},
                                       this);
    dxDBGrid1->setModel(dsXTMK);
    dxDBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    dxDBGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    dxDBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    dxDBGrid1->verticalHeader()->hide();
    dxDBGrid1->verticalHeader()->setDefaultSectionSize(20);
    dxDBGrid1->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    dxDBGrid1->setColumnWidth(0, 223);
    // The one column fills the grid: a click right of a narrower column would load nothing
    // and take the highlight off the module shown.
    dxDBGrid1->horizontalHeader()->setStretchLastSection(true);
    // dxDBGrid1Click takes no index and reads the current record of cdsXTMK, so the grid's current
    // row and the dataset's must move together.
    ui::FollowCurrentRow(dxDBGrid1, dsXTMK);

    auto* menuTree = new MenuTreeView(Splitter1);
    DbtMenu = menuTree;
    DbtMenu->setObjectName(QStringLiteral("DbtMenu"));
    DbtMenu->setAccessibleName(QStringLiteral("菜单"));
    using ui::ColumnKind;
    // The order of this list must match the column constants, since delegates are attached and
    // cells are read by those numbers. The hidden parentid and bm columns are needed too:
    // DbtMenuEndDrag takes the codes of the drop target from them.
    dsMenuTree = new MenuTreeModel(
        cdsMenuTree, "bm", "parentId",
        {
            {"DbtMenuColumn1", "MENUNAME", QStringLiteral("菜单名称"), 270},
            {"DbtMenuColumn8", "pageurl", QStringLiteral("链接地址"), 214, true, ColumnKind::Button},
            {"DbtMenuColumn7", "imageUrl", QStringLiteral("图标地址"), 151, true, ColumnKind::Button},
            {"DbtMenuColumn5", "parentid", QString(), 0, false},
            {"colBM", "bm", QString(), 0, false},
            {"DbtMenuColumn6", "changebm", QString(), 0, false},
            {"DbtMenuColumn10", "hide", QStringLiteral("是否隐藏"), 100, true, ColumnKind::Check},
        },
        colBM, this);
    DbtMenu->setModel(dsMenuTree);
    dsMenuTree->SetSortColumn(colBM, Qt::AscendingOrder);
    // The header forgets hidden sections' sizes on a model reset (the hidden columns then push
    // the hide column out of sight): keep the widths across every rebuild.
    auto widths = std::make_shared<std::vector<int>>();
    // The widths are shared by two lambdas that outlive this function, hence the shared_ptr. They
    // start from the model's columns and later hold what the user has dragged.
    for (const auto& col : dsMenuTree->Columns()) widths->push_back(col.width);
    auto applyColumns = [this, widths] {
        for (int c = 0; c < static_cast<int>(widths->size()); ++c) {
            const bool visible = dsMenuTree->Columns()[static_cast<std::size_t>(c)].visible;
            // The column is shown, sized and only then hidden again if the model says so, which
            // puts the width on a visible section. Columns of width 0 are not sized.
            DbtMenu->setColumnHidden(c, false);
            if ((*widths)[static_cast<std::size_t>(c)] > 0)
                DbtMenu->setColumnWidth(c, (*widths)[static_cast<std::size_t>(c)]);
            DbtMenu->setColumnHidden(c, !visible);
        }
    };
    applyColumns();
    // Runs before the reset, while the header still knows its sizes. A hidden column reports width
    // 0 and is skipped, so its stored width is not overwritten.
    connect(dsMenuTree, &QAbstractItemModel::modelAboutToBeReset, DbtMenu, [this, widths] {
        for (int c = 0; c < static_cast<int>(widths->size()); ++c)
            if (!DbtMenu->isColumnHidden(c) && DbtMenu->columnWidth(c) > 0)
                (*widths)[static_cast<std::size_t>(c)] = DbtMenu->columnWidth(c);
    });
    connect(dsMenuTree, &QAbstractItemModel::modelReset, DbtMenu, applyColumns);
    DbtMenu->setSelectionBehavior(QAbstractItemView::SelectRows);
    DbtMenu->setSelectionMode(QAbstractItemView::SingleSelection);
    DbtMenu->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DbtMenu->setUniformRowHeights(true);
    DbtMenu->header()->setStretchLastSection(false);
    DbtMenu->header()->setDefaultAlignment(Qt::AlignCenter);
    DbtMenuColumn8Button = new ui::ButtonColumnDelegate(DbtMenu);
    DbtMenuColumn7Button = new ui::ButtonColumnDelegate(DbtMenu);
    DbtMenuColumn10Check = new ui::CheckColumnDelegate(DbtMenu);
    DbtMenu->setItemDelegateForColumn(DbtMenuColumn8, DbtMenuColumn8Button);
    DbtMenu->setItemDelegateForColumn(DbtMenuColumn7, DbtMenuColumn7Button);
    DbtMenu->setItemDelegateForColumn(DbtMenuColumn10, DbtMenuColumn10Check);
    ui::FollowCurrentRow(DbtMenu, dsMenuTree);
    // An empty tree after a failed load says so, until a load succeeds.
    lblLoadFailed = new QLabel(DbtMenu->viewport());
    lblLoadFailed->setObjectName(QStringLiteral("lblLoadFailed"));
    lblLoadFailed->setAlignment(Qt::AlignCenter);
    lblLoadFailed->setWordWrap(true);
    // The label lies over the tree's viewport; without this attribute it would swallow clicks and
    // drags meant for the tree.
    lblLoadFailed->setAttribute(Qt::WA_TransparentForMouseEvents);
    lblLoadFailed->hide();
    (new QVBoxLayout(DbtMenu->viewport()))->addWidget(lblLoadFailed);
    // Every rebuild shows the whole tree.
    connect(dsMenuTree, &QAbstractItemModel::modelReset, DbtMenu, &QTreeView::expandAll);

    Splitter1->addWidget(dxDBGrid1);
    Splitter1->addWidget(DbtMenu);
    Splitter1->setStretchFactor(0, 0);
    Splitter1->setStretchFactor(1, 1);
    // The module grid gets 249 pixels, the handle 3 and the tree the remaining 760 of the window's
    // 1012.
    Splitter1->setSizes({249, 1012 - 249 - 3});
    layout->addWidget(Splitter1, 1);

    // Popup of the new-menu button.
    PMNew = new QMenu(this);
    PMNew->setObjectName(QStringLiteral("PMNew"));
    PMNewMenu = PMNew->addAction(QStringLiteral("同级普通页面"));
    PMNewSubMenu = PMNew->addAction(QStringLiteral("下级普通页面"));
    PMNewFZMenu = PMNew->addAction(QStringLiteral("同级分组页面"));
    PMNewSubFZMenu = PMNew->addAction(QStringLiteral("下级分组页面"));
    // The two group entries keep their handlers below, but while hidden they cannot be picked from
    // the popup.
    PMNewFZMenu->setVisible(false);
    PMNewSubFZMenu->setVisible(false);

    StatusBar1 = new ui::StatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    using Panel = ui::StatusBar::Panel;
    StatusBar1->SetPanels({Panel{QStringLiteral("日期："), 62, ui::StatusBar::PanelKind::Date},
                           Panel{QStringLiteral("使用单位："), 86}, Panel{QStringLiteral("操作员："), 74},
                           Panel{QStringLiteral("可以拖动菜单来调整菜单顺序。"), 194}});
    layout->addWidget(StatusBar1);

    // Every handler runs under the guard: a failure shows in a message box, the window stays.
    connect(dxDBGrid1, &QAbstractItemView::clicked, this, [this] { Handle([this] { dxDBGrid1Click(); }); });
    // Moving by keyboard takes the same guarded path as a mouse click, including the save of the
    // module being left.
    moduleGrid->onKeyboardMove = [this] { Handle([this] { dxDBGrid1Click(); }); };
    connect(BtnNewMenu, &QToolButton::clicked, this, [this] { Handle([this] { BtnNewMenuClick(); }); });
    connect(btnModify, &QToolButton::clicked, this, [this] { Handle([this] { btnModifyClick(); }); });
    connect(BtnDelMenu, &QToolButton::clicked, this, [this] { Handle([this] { BtnDelMenuClick(); }); });
    connect(BtnSave, &QToolButton::clicked, this, [this] { Handle([this] { BtnSaveClick(); }); });
    connect(BtnOk, &QToolButton::clicked, this, [this] { Handle([this] { BtnOkClick(); }); });
    connect(BtnQuit, &QToolButton::clicked, this, [this] { Handle([this] { BtnQuitClick(); }); });
    connect(PMNewMenu, &QAction::triggered, this, [this] { Handle([this] { PMNewMenuClick(); }); });
    connect(PMNewSubMenu, &QAction::triggered, this, [this] { Handle([this] { PMNewSubMenuClick(); }); });
    connect(PMNewFZMenu, &QAction::triggered, this, [this] { Handle([this] { PMNewFZMenuClick(); }); });
    connect(PMNewSubFZMenu, &QAction::triggered, this, [this] { Handle([this] { PMNewSubFZMenuClick(); }); });
    connect(DbtMenuColumn8Button, &ui::ButtonColumnDelegate::buttonClicked, this,
            [this] { Handle([this] { DbtMenuColumn8ButtonClick(); }); });
    connect(DbtMenuColumn7Button, &ui::ButtonColumnDelegate::buttonClicked, this,
            [this] { Handle([this] { DbtMenuColumn7ButtonClick(); }); });
    // The model runs the hook under its own guard.
    dsMenuTree->SetCheckHook([this](int, bool) { DbtMenuColumn10Change(); });
    // Passes on the result of the guard, so the view is told when the save at the start of a drag
    // failed.
    menuTree->onStartDrag = [this] { return ui::Guard(this, [this] { DbtMenuStartDrag(); }); };
    menuTree->onDragOver = [this] { return DbtMenuDragOver(); };
    menuTree->onEndDrag = [this](QPoint at) { Handle([this, at] { DbtMenuEndDrag(at.x(), at.y()); }); };
}

void TFrmMenu::ShowSessionInStatusBar() {
    // Panels count from 0: the date is 0 and fills itself by its kind, the connection is 1, the
    // user is 2, and the fixed hint about dragging is 3.
    StatusBar1->SetPanelValue(1, QString::fromStdString(HostContext().ConnectString));
    StatusBar1->SetPanelValue(2, QString::fromStdString(HostContext().UserName));
}

// Catches nothing, so a failed load reaches the caller. FormShow sets formShown_, and a show event
// that follows does not load a second time.
void TFrmMenu::OpenModal() { FormShow(); }

void TFrmMenu::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (formShown_) return;
    // Shown without RunModal: load now, and close again when the window cannot open.
    if (!ui::Guard(this, [this] { FormShow(); })) QTimer::singleShot(0, this, [this] { done(ui::mrCancel); });
}

// Esc and the window's close button both arrive here in a QDialog, so they get the same question
// about unsaved changes as the cancel button.
void TFrmMenu::reject() { BtnQuitClick(); }

// ---------------------------------------------------------------- opening and loading

void TFrmMenu::FormShow() {
    // Set before the loading starts, so a load that fails is not repeated by the next show event.
    formShown_ = true;
    ShowSessionInStatusBar();
    ui::BusyCursor busy;
    OpenModules();
    // Created before the first load, because the branch for a module without a table empties this
    // dataset without testing that it is active.
    cdsMenuTree.CreateDataSet(MenuTreeFields());
    cdsMenuTree.SetIndexFieldNames("bm");
    dxDBGrid1Click();
}

void TFrmMenu::OpenModules() {
    ui::BusyCursor busy;
    // A session on "MAIN" lists just the modules with these MKDW values; a session on another
    // connection lists all of them.
    if (HostContext().ConnectString == "MAIN")
        OpenSql(cdsXTMK, "Select * From xtmk where MKDW in(2,3,7)");
    else
        OpenSql(cdsXTMK, "Select * From xtmk ");
}

void TFrmMenu::dxDBGrid1Click() {
    ui::BusyCursor busy;
    try {
        // Must come before CurrentMKJC and MenuTableName change: SaveChanges uses MenuTableName as
        // its target, so saving later would write the old module's rows to the new module's table.
        SaveChanges();
    } catch (...) {
        // The module shown stays, with its pending changes: so does its highlight.
        if (cdsXTMK.Active() && !CurrentMKJC.empty()) cdsXTMK.Locate("MKJC", CurrentMKJC);
        throw;
    }
    CurrentMKJC =
        cdsXTMK.Active() && !cdsXTMK.IsEmpty() ? cdsXTMK.FieldByName("MKJC").AsString() : std::string();
    // In the layout with one table per module, a module with the code "AB" keeps its entries in
    // "ABMAINMENU". With no current module the code is empty.
    MenuTableName = CurrentMKJC + "MAINMENU";
    try {
        // In the shared layout the modules have one table in "MAIN", so the rows are picked by
        // module and by connection; otherwise the module's own table is read whole, once it is
        // known to exist.
        if (IsSharedTableLayout()) {
            OpenSqlOn(cdsMenu,
                      FormatSql("select * from xtmenu where mkjc='%0:s' and dwdm='%1:s' ",
                                {QuoteSqlValue(CurrentMKJC), QuoteSqlValue(HostContext().ConnectString)}),
                      "MAIN");
            BuildMenuTree();
            OpenPermissions();
        } else if (TableExists(cdsMenuTmp, MenuTableName)) {
            OpenModuleMenus();
            BuildMenuTree();
            OpenPermissions();
        } else {
            cdsMenuTree.EmptyDataSet();
            // Closing cdsMenu also disables work on a module without a table: SaveChanges skips
            // the menu update, and the handlers for modifying and hiding return at once.
            cdsMenu.Close();
        }
        lblLoadFailed->hide();
    } catch (...) {
        const std::string name =
            cdsXTMK.Active() && !cdsXTMK.IsEmpty() ? cdsXTMK.FieldByName("MKMC").AsString() : std::string();
        lblLoadFailed->setText(QStringLiteral("模块【%1】的菜单读取失败，请重新选择该模块。")
                                   .arg(QString::fromStdString(name.empty() ? CurrentMKJC : name)));
        lblLoadFailed->show();
        // The window already names the new module. Rows of the previous module left in cdsMenu
        // or cdsQX would show under its name and, once edited, be saved into its menu table:
        // nothing is pending (the save above went through), so drop them and show the module
        // as not loaded until it is clicked again.
        cdsMenu.Close();
        cdsQX.Close();
        // cdsMenu is closed by now, so this call just empties the tree.
        BuildMenuTree();
        throw;
    }
}

void TFrmMenu::OpenModuleMenus() {
    // The table name goes into the SQL unquoted; it was just found in the catalogue by
    // TableExists, so it names an existing table.
    ui::BusyCursor busy;
    OpenSql(cdsMenu, FormatSql("select * from %0:s ", {MenuTableName}));
}

// Derives the tree from cdsMenu from scratch. Values held solely in cdsMenuTree, such as planned
// codes in changebm, are lost, and the first row becomes current, so a caller that wants to keep
// its row must locate it again.
void TFrmMenu::BuildMenuTree() {
    ui::BulkChange bulk(*dsMenuTree);
    if (!cdsMenuTree.Active()) cdsMenuTree.CreateDataSet(MenuTreeFields());
    if (!cdsMenu.Active()) {
        cdsMenuTree.EmptyDataSet();
        return;
    }
    // The codes are collected from a snapshot, so the look-up does not depend on the cursor of
    // cdsMenu, which the loop below moves.
    setCDSData(cdsMenuTmp, getCDSData(cdsMenu));
    // In text order a code comes before those that extend it, "01" before "0101", so a parent is
    // appended before its children.
    cdsMenu.SetIndexFieldNames("bm");
    cdsMenu.First();
    cdsMenuTree.EmptyDataSet();

    // The codes of the snapshot, for the exact parent look-up.
    std::unordered_set<std::string> codes;
    const int bmIndex = cdsMenuTmp.FieldIndex("bm");
    // Index 0 stands in for a missing bm field so that the subscript stays valid; the loop that
    // would use the type is then skipped.
    const auto bmType = cdsMenuTmp.FieldDefs()[static_cast<std::size_t>(bmIndex < 0 ? 0 : bmIndex)].type;
    if (bmIndex >= 0)
        for (int r = 0; r < cdsMenuTmp.RecordCount(); ++r)
            codes.insert(dataset::ValueToText(cdsMenuTmp.ValueAt(r, bmIndex), bmType));

    // The fields are looked up once and not per row; each reference reads or writes whatever
    // record is current in its dataset.
    auto& srcBm = cdsMenu.FieldByName("bm");
    auto& srcName = cdsMenu.FieldByName("menuname");
    auto& srcFunc = cdsMenu.FieldByName("func");
    auto& srcUrl = cdsMenu.FieldByName("pageUrl");
    auto& srcImage = cdsMenu.FieldByName("imageUrl");
    auto& srcWeb = cdsMenu.FieldByName("WebBZ");
    auto& srcHide = cdsMenu.FieldByName("hide");
    auto& bm = cdsMenuTree.FieldByName("bm");
    auto& parentId = cdsMenuTree.FieldByName("parentid");
    auto& menuName = cdsMenuTree.FieldByName("menuname");
    auto& func = cdsMenuTree.FieldByName("func");
    auto& pageUrl = cdsMenuTree.FieldByName("pageUrl");
    auto& imageUrl = cdsMenuTree.FieldByName("imageUrl");
    auto& webBz = cdsMenuTree.FieldByName("WebBZ");
    auto& hide = cdsMenuTree.FieldByName("hide");
    while (!cdsMenu.Eof()) {
        cdsMenuTree.Append();
        const std::string code = srcBm.AsString();
        const std::string parent = code.size() <= 2 ? std::string() : code.substr(0, code.size() - 2);
        // An entry whose parent code is not in the table becomes a top-level row. If "0102" is
        // missing, "010203" gets an empty parent and stays visible and editable instead of hanging
        // under nothing.
        parentId.SetAsString(!parent.empty() && codes.count(parent) ? parent : std::string());
        menuName.SetAsString(srcName.AsString());
        func.SetAsString(srcFunc.AsString());
        bm.SetAsString(code);
        pageUrl.SetAsString(srcUrl.AsString());
        imageUrl.SetAsString(srcImage.AsString());
        webBz.SetAsString(srcWeb.AsString());
        hide.SetAsString(srcHide.AsString());
        cdsMenuTree.Post();
        cdsMenu.Next();
    }
    // The order by code matters beyond display: DbtMenuColumn10Change searches forward from an
    // entry and expects its descendants after it.
    cdsMenuTree.SetIndexFieldNames("bm");
    cdsMenuTree.First();
}

// Loads the permission rows of the current module. They are tied to menu entries by QXDM, which
// holds the entry's func value, so a change of func has to be carried over to them.
void TFrmMenu::OpenPermissions() {
    ui::BusyCursor busy;
    if (IsSharedTableLayout())
        OpenSqlOn(cdsQX,
                  FormatSql("Select * From XTQX Where mkdm = '%0:s' and dwdm='%1:s'",
                            {QuoteSqlValue(CurrentMKJC), QuoteSqlValue(HostContext().ConnectString)}),
                  "MAIN");
    else
        OpenSql(cdsQX, FormatSql("Select * From XTQX Where mkdm = '%0:s'", {QuoteSqlValue(CurrentMKJC)}));
}

// ---------------------------------------------------------------- saving and closing

void TFrmMenu::SaveChanges() {
    // Sends menus, then permissions, then module changes. An error in one step leaves the later
    // ones unsent, and the exception goes to the caller, which must not carry on as if the data
    // were stored.
    ui::BusyCursor busy;
    const bool shared = IsSharedTableLayout();
    const std::string source = shared ? std::string("MAIN") : HostContext().ConnectString;
    if (cdsMenu.Active()) {
        // The shared table holds the entries of several modules and connections, so BM alone does
        // not identify a row there; in a module's own table it does.
        if (shared)
            UpdateTableOn(cdsMenu, "XTMENU", "DWDM,MKJC,BM", "MAIN");
        else
            UpdateTableOn(cdsMenu, MenuTableName, "BM", source);
        // Reached only when the update did not throw, so final codes left pending by an
        // interrupted move have now been sent.
        moveIncomplete_ = false;
    }
    if (cdsQX.Active()) UpdateTableOn(cdsQX, "XTQX", "", source);
    // ModuleChanges may be null or inactive, and both are tested before it is used.
    if (ModuleChanges && ModuleChanges->Active()) UpdateTableOn(*ModuleChanges, "XTMK", "", "MAIN");
}

void TFrmMenu::BtnOkClick() {
    // When the save throws, done is not reached: the window stays open with its pending changes.
    SaveChanges();
    done(ui::mrOk);
}

void TFrmMenu::BtnSaveClick() { SaveChanges(); }

int TFrmMenu::PendingEntryCount() const {
    const int menus = cdsMenu.Active() ? cdsMenu.ChangeCount() : 0;
    const int permissions = cdsQX.Active() ? cdsQX.ChangeCount() : 0;
    const int modules = ModuleChanges && ModuleChanges->Active() && ModuleChanges->ChangeCount() > 0 ? 1 : 0;
    // The greatest count is taken, not the sum, because one edited entry can change both a menu
    // row and its permission row. Three changed menus with two changed permissions are reported as
    // 3. Module changes count as one at most.
    return std::max({menus, permissions, modules});
}

void TFrmMenu::BtnQuitClick() {
    // One stray Esc must not throw away an administrator's work.
    if (const int pending = PendingEntryCount();
        pending > 0 &&
        ui::ShowMessage(QStringLiteral("有%1个菜单的修改尚未保存，退出后这些修改将丢失。\r\n").arg(pending) +
                            (moveIncomplete_ ? QStringLiteral("其中有一次没有完成的菜单移动，放弃后服务器上被"
                                                              "移动的菜单将保留临时编码（负数）。\r\n")
                                             : QString()) +
                            QStringLiteral("确定要放弃这些修改并退出吗？"),
                        QStringLiteral("提示"), ui::MessageButtons::YesNo, ui::MessageIcon::Question,
                        this) != ui::IdYes)
        return;
    // Reached with nothing pending or after an explicit Yes; any other answer, closing the box
    // included, returns to the window. Nothing is saved on this path.
    done(ui::mrCancel);
}

// ---------------------------------------------------------------- modifying, deleting, hiding

namespace {

bool HasCurrentRow(const dataset::Dataset& ds) { return ds.Active() && !ds.IsEmpty(); }

}  // namespace

void TFrmMenu::btnModifyClick() {
    if (!HasCurrentRow(cdsMenuTree) || !cdsMenu.Active()) return;
    TFrmMenuModify dlg;
    // Read before the dialog's result is written back: the permission row is still stored under
    // the old func, and afterwards the tree holds the new one.
    const std::string oldFunc = cdsMenuTree.FieldByName("func").AsString();
    const std::string code = cdsMenuTree.FieldByName("bm").AsString();
    dlg.cdsMenu = &cdsMenu;
    dlg.MenuBM = code;
    if (ui::RunModal(dlg) == ui::mrOk) {
        // The tree row is updated directly, so no rebuild is needed and the current row stays. The
        // same values then go into cdsMenu, the dataset that is saved, along with fields the tree
        // does not carry.
        cdsMenuTree.Edit();
        cdsMenuTree.FieldByName("MENUNAME").SetAsString(dlg.MenuName);
        cdsMenuTree.FieldByName("PAGEURL").SetAsString(dlg.PageUrl);
        cdsMenuTree.FieldByName("FUNC").SetAsString(std::to_string(dlg.Func));
        cdsMenuTree.Post();
        if (cdsMenu.Locate("BM", code)) {
            cdsMenu.Edit();
            cdsMenu.FieldByName("MENUNAME").SetAsString(dlg.MenuName);
            cdsMenu.FieldByName("FUNCPARAMSANDVALUES").SetAsString(dlg.FuncParams);
            cdsMenu.FieldByName("TYFUNC").SetAsInteger(dlg.TyFunc);
            cdsMenu.FieldByName("WEBBZ").SetAsInteger(dlg.WebBZ);
            cdsMenu.FieldByName("PAGEURL").SetAsString(dlg.PageUrl);
            cdsMenu.FieldByName("FUNC").SetAsInteger(dlg.Func);
            cdsMenu.Post();
        }
        // The permission row follows the entry: it is found by the old func and receives the new
        // name and func. An entry without a permission row is left without one.
        if (cdsQX.Active() && cdsQX.Locate("QXDM", oldFunc)) {
            cdsQX.Edit();
            cdsQX.FieldByName("QXMS").SetAsString(dlg.MenuName);
            cdsQX.FieldByName("QXDM").SetAsInteger(dlg.Func);
            cdsQX.Post();
        }
    }
    // Runs whatever the dialog returned, so changes already pending for this module are sent here
    // after a cancel as well.
    SaveChanges();
}

// Removes the entry from the tree, the menu rows and the permissions. The deletions stay pending
// until the next SaveChanges, so leaving with the cancel button can still discard them.
void TFrmMenu::BtnDelMenuClick() {
    if (ui::ShowMessage(QStringLiteral("确认要删除吗？"), QStringLiteral("提示"), ui::MessageButtons::YesNo,
                        ui::MessageIcon::Question, this) != ui::IdYes)
        return;
    const std::string code = cdsMenuTree.Active() ? cdsMenuTree.FieldByName("bm").AsString() : std::string();
    if (cdsMenuTree.Active()) {
        // A row whose parentid equals the code is a child and blocks the deletion. The test for an
        // empty code is needed because top-level rows have an empty parentid and would all match
        // it.
        const int parentIndex = cdsMenuTree.FieldIndex("parentid");
        for (int r = 0; r < cdsMenuTree.RecordCount(); ++r)
            if (dataset::ValueToText(cdsMenuTree.ValueAt(r, parentIndex), dataset::FieldType::String) ==
                    code &&
                !code.empty())
                throw TARVOCheckException("BtnDelMenuClick", "该节点下有子节点，不能删除，请先删除子节点！");
    }
    // The menu row is located and its func read before any deletion, because func is the sole link
    // to the permission row deleted last.
    const bool inMenu = cdsMenu.Active() && cdsMenu.Locate("BM", code);
    const std::string func = inMenu ? cdsMenu.FieldByName("func").AsString() : std::string();
    cdsMenuTree.Delete();  // an empty tree refuses here, before anything changed
    if (inMenu) cdsMenu.Delete();
    if (inMenu && cdsQX.Active() && cdsQX.Locate("QXDM", func)) cdsQX.Delete();
}

// Serves both address columns. The field name must exist in cdsMenuTree and in cdsMenu, since the
// new text is written to both. The change stays pending until the next save.
void TFrmMenu::EditAddress(const char* field) {
    if (!HasCurrentRow(cdsMenuTree)) return;
    TFrmUrl dlg;
    const std::string code = cdsMenuTree.FieldByName("bm").AsString();
    dlg.EdtMenuName->setText(QString::fromStdString(cdsMenuTree.FieldByName("menuName").AsString()));
    dlg.UrlText = cdsMenuTree.FieldByName(field).AsString();
    if (ui::RunModal(dlg) != ui::mrOk) return;
    cdsMenuTree.Edit();
    cdsMenuTree.FieldByName(field).SetAsString(dlg.UrlText);
    cdsMenuTree.Post();
    if (cdsMenu.Active() && cdsMenu.Locate("BM", code)) {
        cdsMenu.Edit();
        cdsMenu.FieldByName(field).SetAsString(dlg.UrlText);
        cdsMenu.Post();
    }
}

void TFrmMenu::DbtMenuColumn8ButtonClick() { EditAddress("pageurl"); }

void TFrmMenu::DbtMenuColumn7ButtonClick() { EditAddress("imageUrl"); }

void TFrmMenu::DbtMenuColumn10Change() {
    if (!HasCurrentRow(cdsMenuTree) || !cdsMenu.Active()) return;
    const std::string code = cdsMenuTree.FieldByName("bm").AsString();
    // The tree row still holds the old state, so the new value is its opposite: 1 becomes 0 and
    // anything else becomes 1. The whole branch gets this one value and is not toggled row by row:
    // hiding "01" leaves an already hidden "0101" at 1.
    const int value = cdsMenuTree.FieldByName("hide").AsInteger() == 1 ? 0 : 1;
    const int bmIndex = cdsMenuTree.FieldIndex("bm");
    // The rows are ordered by code, so the search can start at the entry itself: a code that
    // extends it cannot come earlier.
    for (int r = cdsMenuTree.CurrentRow(); r < cdsMenuTree.RecordCount(); ++r) {
        const std::string c =
            dataset::ValueToText(cdsMenuTree.ValueAt(r, bmIndex), dataset::FieldType::String);
        // The entry and its descendants: codes that extend it by whole levels (after the
        // one-character code 1 comes 10, which is not below it).
        if (c.rfind(code, 0) != 0 || (c.size() - code.size()) % 2 != 0) continue;
        if (cdsMenu.Locate("BM", c)) {
            cdsMenu.Edit();
            cdsMenu.FieldByName("HIDE").SetAsInteger(value);
            cdsMenu.Post();
        }
    }
    // Only cdsMenu was changed above. The rebuild brings the new values into the tree and moves to
    // its first row, so the entry is located again afterwards.
    BuildMenuTree();
    cdsMenuTree.Locate("bm", code);
}

// ---------------------------------------------------------------- re-ordering

void TFrmMenu::DbtMenuStartDrag() {
    // Saves first so that a move starts with nothing else pending in cdsMenu. If this throws, the
    // guard reports it and the codes below are not taken.
    SaveChanges();
    if (!HasCurrentRow(cdsMenuTree)) return;
    // The dragged entry is copied into members because the current row may be a different one by
    // the time of the drop.
    DragMenuName = cdsMenuTree.FieldByName("MENUNAME").AsString();
    DragCode = cdsMenuTree.FieldByName("BM").AsString();
    DragParentCode = cdsMenuTree.FieldByName("parentid").AsString();
    DragPageUrl = cdsMenuTree.FieldByName("pageurl").AsString();
}

// Accepts every position; whether the move is possible is decided at the drop, where the target is
// known.
bool TFrmMenu::DbtMenuDragOver() const { return true; }

void TFrmMenu::DbtMenuEndDrag(int X, int Y) {
    const QModelIndex node = DbtMenu->indexAt(QPoint(X, Y));
    // A drop below the last row hits no entry and is ignored.
    if (!node.isValid()) return;
    // Reads another column of the dropped-on row through the model, which works for hidden columns
    // too.
    auto text = [&](int column) { return node.sibling(node.row(), column).data().toString().toStdString(); };
    const std::string N = text(DbtMenuColumn1), TP = text(DbtMenuColumn5), T = text(colBM);
    if (DragCode == T) return;
    // Refusals come before the question: nothing is asked that cannot be done.
    korvane::PlanMove(MoveRows(), DragCode, DragParentCode, T, TP, "DbtMenuEndDrag");
    // Empty for a top-level target; the wording of the question depends on it.
    const std::string TPN = TP.empty() ? std::string() : MenuNameOfCode(TP);
    const std::string lineBreak = "\n\r";
    std::string question;
    // Three wordings: dragging "0102" onto "0105" stays under the same parent and asks about the
    // place only; onto "0201" it also names the new parent; onto the top-level "03" it says that
    // the entry becomes a top-level menu.
    if ((!TPN.empty() && TP == DragParentCode) || (TPN.empty() && DragParentCode.empty()))
        question = "确定要将菜单【" + DragMenuName + "】移到菜单【" + N + "】后面吗？";
    else if (!TPN.empty())
        question = "确定要将菜单【" + DragMenuName + "】移到【" + TPN + "】下面，" + lineBreak +
                   "并放在菜单【" + N + "】后面吗？";
    else
        question = "确定要将菜单【" + DragMenuName + "】调整为一级菜单，" + lineBreak + "并放在菜单【" + N +
                   "】后面吗？";
    if (ui::ShowMessage(QString::fromStdString(question), QStringLiteral("提示"), ui::MessageButtons::YesNo,
                        ui::MessageIcon::None, this) == ui::IdYes)
        ApplyMove(DragCode, DragParentCode, T, TP);
}

// Filters a copy of the tree, so looking up a name does not move the current row or hide rows in
// the view. An unknown code gives an empty name.
std::string TFrmMenu::MenuNameOfCode(const std::string& code) {
    setCDSData(cdsTreeTmp, getCDSData(cdsMenuTree));
    cdsTreeTmp.SetFilter("bm= '" + QuoteSqlValue(code) + "'");
    cdsTreeTmp.SetFiltered(true);
    return cdsTreeTmp.IsEmpty() ? std::string() : cdsTreeTmp.FieldByName("MenuName").AsString();
}

// Hands the planning functions plain text rows, so they work without a dataset and cannot change
// the tree. An inactive tree gives no rows.
std::vector<MoveTreeRow> TFrmMenu::MoveRows() {
    std::vector<MoveTreeRow> rows;
    if (!cdsMenuTree.Active()) return rows;
    const int bm = cdsMenuTree.FieldIndex("bm"), parent = cdsMenuTree.FieldIndex("parentid"),
              name = cdsMenuTree.FieldIndex("menuname");
    auto text = [this](int r, int f) {
        return dataset::ValueToText(cdsMenuTree.ValueAt(r, f), dataset::FieldType::String);
    };
    rows.reserve(static_cast<std::size_t>(cdsMenuTree.RecordCount()));
    for (int r = 0; r < cdsMenuTree.RecordCount(); ++r)
        rows.push_back({text(r, bm), text(r, parent), text(r, name)});
    return rows;
}

// Records the plan in changebm without touching bm, so the tree keeps its present codes while the
// plan is written. A code that is not in the tree is skipped.
void TFrmMenu::WritePlan(const MovePlanCodes& plan) {
    ui::BulkChange bulk(*dsMenuTree);
    for (const auto& [from, to] : plan) {
        if (!cdsMenuTree.Locate("bm", from)) continue;
        cdsMenuTree.Edit();
        cdsMenuTree.FieldByName("changebm").SetAsString(to);
        cdsMenuTree.Post();
    }
}

void TFrmMenu::PlanMove(const std::string& D, const std::string& DP, const std::string& T,
                        const std::string& TP) {
    // The plan is complete before WritePlan starts, so a refusal leaves no half-written plan. The
    // qualified name calls the free function, not this method.
    WritePlan(korvane::PlanMove(MoveRows(), D, DP, T, TP, "PlanMove"));
}

void TFrmMenu::ShiftFollowingSiblings(const std::string& D, const std::string& T, const std::string& TP) {
    MovePlanCodes plan;
    // Works on a plan of its own, which reaches the tree only after the calculation has succeeded.
    korvane::ShiftFollowingSiblings(MoveRows(), D, T, TP, plan, "ShiftFollowingSiblings");
    WritePlan(plan);
}

void TFrmMenu::RenumberChildren(const std::string& O, const std::string& N) {
    MovePlanCodes plan;
    // Uses DragCode from the last drag, so DbtMenuStartDrag must have set it before this is
    // called.
    korvane::RenumberChildren(MoveRows(), O, N, DragCode, plan, "RenumberChildren");
    WritePlan(plan);
}

// Carries out a move in two saves. Codes are part of the table's key, so changing "0102" to "0103"
// while another row still has "0103" would collide; the affected rows therefore go to temporary
// negative codes first and to their final ones second. D and DP are the dragged code and its
// parent, T and TP those of the target.
void TFrmMenu::ApplyMove(const std::string& D, const std::string& DP, const std::string& T,
                         const std::string& TP) {
    ui::BusyCursor busy;
    PlanMove(D, DP, T, TP);
    std::vector<std::string> planned;
    const int bm = cdsMenuTree.FieldIndex("bm"), change = cdsMenuTree.FieldIndex("changebm");
    for (int r = 0; r < cdsMenuTree.RecordCount(); ++r) {
        const std::string to =
            dataset::ValueToText(cdsMenuTree.ValueAt(r, change), dataset::FieldType::String);
        // Rows without a planned code keep theirs. A code enters planned only once its menu row
        // was found, so positions in the list and temporary codes stay in step.
        if (to.empty() || !cdsMenu.Locate("BM", dataset::ValueToText(cdsMenuTree.ValueAt(r, bm),
                                                                     dataset::FieldType::String)))
            continue;
        planned.push_back(to);
        cdsMenu.Edit();
        // The first moved row gets -999, the second -998 and so on, so the position in planned can
        // be worked out from the temporary code.
        cdsMenu.FieldByName("BM").SetAsString(std::to_string(static_cast<int>(planned.size()) - 1000));
        cdsMenu.Post();
    }
    try {
        if (cdsMenu.ChangeCount() > 0) SaveChanges();
    } catch (...) {
        // Nothing of the move reached the server: no temporary code may stay pending.
        if (cdsMenu.ChangeCount() > 0) {
            // Drops every pending change of cdsMenu, which is acceptable because DbtMenuStartDrag
            // saved the earlier ones. The rebuild then returns the tree to the codes from before
            // the move.
            cdsMenu.CancelUpdates();
            BuildMenuTree();
        }
        throw;
    }
    for (std::size_t i = 0; i < planned.size(); ++i) {
        // Position 0 looks for -999, the code given to the first row above. The two formulas must
        // be changed together.
        if (!cdsMenu.Locate("BM", std::to_string(static_cast<int>(i) - 999))) continue;
        cdsMenu.Edit();
        cdsMenu.FieldByName("BM").SetAsString(planned[i]);
        cdsMenu.Post();
    }
    try {
        if (cdsMenu.ChangeCount() > 0) SaveChanges();
    } catch (...) {
        // The server holds the temporary codes; the final ones stay pending for the next save,
        // and the tree shows the order that save will write.
        moveIncomplete_ = true;
        BuildMenuTree();
        // The cause is put in front of the explanation, so the user sees both why the save failed
        // and when the final codes will be sent.
        throw std::runtime_error(ui::ExceptionMessage(std::current_exception()).toStdString() +
                                 "\r\n\r\n菜单移动没有完成：新的菜单编码尚未保存到服务器，将在下次保存时（确"
                                 "定、选择模块或再次拖动菜单）提交。");
    }
    // Shows the new order and clears the plan, since changebm is not filled by the rebuild.
    BuildMenuTree();
}

// ---------------------------------------------------------------- adding

std::string TFrmMenu::NewChildCode(const std::string& parent, const std::string& routine) {
    // Lends cdsTreeTmp as the scratch dataset and leaves it filtered; MenuNameOfCode shares it but
    // loads it afresh before reading.
    return korvane::NewChildCode(cdsMenuTree, cdsTreeTmp, parent, routine);
}

// The point is the button's lower left corner in screen coordinates, so the menu opens directly
// under it. popup returns at once, and the choice arrives through the triggered signals.
void TFrmMenu::BtnNewMenuClick() { PMNew->popup(BtnNewMenu->mapToGlobal(QPoint(0, BtnNewMenu->height()))); }

}  // namespace korvane
