#include "manager/MenuFrm.h"

#include <memory>
#include <unordered_set>

#include <QAction>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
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

#include "manager/MenuCodes.h"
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

std::vector<FieldDef> MenuTreeFields() {
    return {
        {"bm", FieldType::String, 20},        {"menuname", FieldType::String, 64},
        {"parentId", FieldType::String, 20},  {"pageUrl", FieldType::String, 800},
        {"imageUrl", FieldType::String, 400}, {"WebBZ", FieldType::String, 20},
        {"displaytype", FieldType::String, 20}, {"func", FieldType::String, 20},
        {"changebm", FieldType::String, 50},  {"hide", FieldType::Integer, 0},
    };
}

}  // namespace

TFrmMenu::TFrmMenu(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("FrmMenu"));
    setWindowTitle(QStringLiteral("欢迎进入菜单管理"));
    QFont f;
    // 宋体 where the desktop has it; a CJK face of this system otherwise.
    f.setFamilies({QStringLiteral("SimSun"), QStringLiteral("宋体"), QStringLiteral("NSimSun"),
                   QStringLiteral("WenQuanYi Zen Hei"), QStringLiteral("Noto Sans CJK SC"),
                   QStringLiteral("Droid Sans Fallback")});
    f.setPixelSize(12);
    setFont(f);
    BuildLayout();
    resize(1012, 683);
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - QPoint(1012 / 2, 683 / 2));

    // The service client's notice about an address without protocol shows as a message box.
    SetMessageSink([this](const std::string& text, const std::string& caption) {
        ui::ShowMessage(QString::fromStdString(text), QString::fromStdString(caption), ui::MessageButtons::OkCancel,
                        ui::MessageIcon::Information, this);
    });
}

TFrmMenu::~TFrmMenu() {
    SetMessageSink({});
    // The models listen to the datasets, which are members and go before QObject's children.
    delete dsMenuTree;
    delete dsXTMK;
}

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

void TFrmMenu::BuildLayout() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // Cool bar with the toolbar.
    CoolBar1 = new QFrame(this);
    CoolBar1->setObjectName(QStringLiteral("CoolBar1"));
    CoolBar1->setFrameShape(QFrame::StyledPanel);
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

    BtnNewMenu = AddToolButton(QStringLiteral("新增菜单"), QStringLiteral("新增业务单据类型"), QStyle::SP_FileDialogNewFolder);
    btnModify = AddToolButton(QStringLiteral("修改菜单"), QString(), QStyle::SP_FileDialogDetailedView);
    BtnDelMenu = AddToolButton(QStringLiteral("删除菜单"), QString(), QStyle::SP_TrashIcon);
    ToolBar1->addSeparator();
    BtnSave = AddToolButton(QStringLiteral("保存"), QString(), QStyle::SP_DialogSaveButton);
    // A widget in a tool bar is hidden through its action.
    for (QAction* a : ToolBar1->actions())
        if (ToolBar1->widgetForAction(a) == BtnSave) a->setVisible(false);
    BtnOk = AddToolButton(QStringLiteral("确定"), QStringLiteral("以其他帐号登录设置工具"), QStyle::SP_DialogApplyButton);
    BtnQuit = AddToolButton(QStringLiteral("取消"), QStringLiteral("退出设置工具"), QStyle::SP_DialogCancelButton);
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

    dxDBGrid1 = new QTableView(Splitter1);
    dxDBGrid1->setObjectName(QStringLiteral("dxDBGrid1"));
    dsXTMK = new ui::DatasetTableModel(cdsXTMK, {{"dxDBGrid1mkmc", "mkmc", QStringLiteral("系统模块"), 223}}, this);
    dxDBGrid1->setModel(dsXTMK);
    dxDBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    dxDBGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    dxDBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    dxDBGrid1->verticalHeader()->hide();
    dxDBGrid1->verticalHeader()->setDefaultSectionSize(20);
    dxDBGrid1->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    dxDBGrid1->setColumnWidth(0, 223);
    ui::FollowCurrentRow(dxDBGrid1, dsXTMK);

    DbtMenu = new QTreeView(Splitter1);
    DbtMenu->setObjectName(QStringLiteral("DbtMenu"));
    using ui::ColumnKind;
    dsMenuTree = new ui::DatasetTreeModel(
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
        this);
    DbtMenu->setModel(dsMenuTree);
    dsMenuTree->SetSortColumn(colBM, Qt::AscendingOrder);
    // The header forgets hidden sections' sizes on a model reset (the hidden columns then push
    // the hide column out of sight): keep the widths across every rebuild.
    auto widths = std::make_shared<std::vector<int>>();
    for (const auto& col : dsMenuTree->Columns()) widths->push_back(col.width);
    auto applyColumns = [this, widths] {
        for (int c = 0; c < static_cast<int>(widths->size()); ++c) {
            const bool visible = dsMenuTree->Columns()[static_cast<std::size_t>(c)].visible;
            DbtMenu->setColumnHidden(c, false);
            if ((*widths)[static_cast<std::size_t>(c)] > 0) DbtMenu->setColumnWidth(c, (*widths)[static_cast<std::size_t>(c)]);
            DbtMenu->setColumnHidden(c, !visible);
        }
    };
    applyColumns();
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
    // Every rebuild shows the whole tree.
    connect(dsMenuTree, &QAbstractItemModel::modelReset, DbtMenu, &QTreeView::expandAll);

    Splitter1->addWidget(dxDBGrid1);
    Splitter1->addWidget(DbtMenu);
    Splitter1->setStretchFactor(0, 0);
    Splitter1->setStretchFactor(1, 1);
    Splitter1->setSizes({249, 1012 - 249 - 3});
    layout->addWidget(Splitter1, 1);

    // Popup of the new-menu button.
    PMNew = new QMenu(this);
    PMNew->setObjectName(QStringLiteral("PMNew"));
    PMNewMenu = PMNew->addAction(QStringLiteral("同级普通页面"));
    PMNewSubMenu = PMNew->addAction(QStringLiteral("下级普通页面"));
    PMNewFZMenu = PMNew->addAction(QStringLiteral("同级分组页面"));
    PMNewSubFZMenu = PMNew->addAction(QStringLiteral("下级分组页面"));
    PMNewFZMenu->setVisible(false);
    PMNewSubFZMenu->setVisible(false);

    StatusBar1 = new ui::StatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    using Panel = ui::StatusBar::Panel;
    StatusBar1->SetPanels({Panel{QStringLiteral("日期："), 62, ui::StatusBar::PanelKind::Date},
                           Panel{QStringLiteral("使用单位："), 86},
                           Panel{QStringLiteral("操作员："), 74},
                           Panel{QStringLiteral("可以拖动菜单来调整菜单顺序。"), 194}});
    layout->addWidget(StatusBar1);

    // Every handler runs under the guard: a failure shows in a message box, the window stays.
    connect(dxDBGrid1, &QAbstractItemView::clicked, this, [this] { Handle([this] { dxDBGrid1Click(); }); });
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
}

void TFrmMenu::ShowSessionInStatusBar() {
    StatusBar1->SetPanelValue(1, QString::fromStdString(HostContext().ConnectString));
    StatusBar1->SetPanelValue(2, QString::fromStdString(HostContext().UserName));
}

void TFrmMenu::OpenModal() { FormShow(); }

void TFrmMenu::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (formShown_) return;
    // Shown without RunModal: load now, and close again when the window cannot open.
    if (!ui::Guard(this, [this] { FormShow(); })) QTimer::singleShot(0, this, [this] { done(ui::mrCancel); });
}

void TFrmMenu::reject() { BtnQuitClick(); }

// ---------------------------------------------------------------- opening and loading

void TFrmMenu::FormShow() {
    formShown_ = true;
    ShowSessionInStatusBar();
    ui::BusyCursor busy;
    OpenModules();
    cdsMenuTree.CreateDataSet(MenuTreeFields());
    cdsMenuTree.SetIndexFieldNames("bm");
    dxDBGrid1Click();
}

void TFrmMenu::OpenModules() {
    ui::BusyCursor busy;
    if (HostContext().ConnectString == "MAIN")
        OpenSql(cdsXTMK, "Select * From xtmk where MKDW in(2,3,7)");
    else
        OpenSql(cdsXTMK, "Select * From xtmk ");
}

void TFrmMenu::dxDBGrid1Click() {
    ui::BusyCursor busy;
    SaveChanges();
    CurrentMKJC = cdsXTMK.Active() && !cdsXTMK.IsEmpty() ? cdsXTMK.FieldByName("MKJC").AsString() : std::string();
    MenuTableName = CurrentMKJC + "MAINMENU";
    try {
        if (IsSharedTableLayout()) {
            OpenSqlOn(cdsMenu,
                      FormatSql("select * from xtmenu where mkjc='%0:s' and dwdm='%1:s' ",
                                {QuoteSqlValue(CurrentMKJC), QuoteSqlValue(HostContext().ConnectString)}),
                      "MAIN");
            BuildMenuTree();
            OpenPermissions();
            return;
        }
        if (TableExists(cdsMenuTmp, MenuTableName)) {
            OpenModuleMenus();
            BuildMenuTree();
            OpenPermissions();
        } else {
            cdsMenuTree.EmptyDataSet();
            cdsMenu.Close();
        }
    } catch (...) {
        // The window already names the new module. Rows of the previous module left in cdsMenu
        // or cdsQX would show under its name and, once edited, be saved into its menu table:
        // nothing is pending (the save above went through), so drop them and show the module
        // as not loaded until it is clicked again.
        cdsMenu.Close();
        cdsQX.Close();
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

void TFrmMenu::BuildMenuTree() {
    ui::BulkChange bulk(*dsMenuTree);
    if (!cdsMenuTree.Active()) cdsMenuTree.CreateDataSet(MenuTreeFields());
    if (!cdsMenu.Active()) {
        cdsMenuTree.EmptyDataSet();
        return;
    }
    setCDSData(cdsMenuTmp, getCDSData(cdsMenu));
    cdsMenu.SetIndexFieldNames("bm");
    cdsMenu.First();
    cdsMenuTree.EmptyDataSet();

    // The codes of the snapshot, for the exact parent look-up.
    std::unordered_set<std::string> codes;
    const int bmIndex = cdsMenuTmp.FieldIndex("bm");
    const auto bmType = cdsMenuTmp.FieldDefs()[static_cast<std::size_t>(bmIndex < 0 ? 0 : bmIndex)].type;
    if (bmIndex >= 0)
        for (int r = 0; r < cdsMenuTmp.RecordCount(); ++r)
            codes.insert(dataset::ValueToText(cdsMenuTmp.ValueAt(r, bmIndex), bmType));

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
    cdsMenuTree.SetIndexFieldNames("bm");
    cdsMenuTree.First();
}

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
    ui::BusyCursor busy;
    const bool shared = IsSharedTableLayout();
    const std::string source = shared ? std::string("MAIN") : HostContext().ConnectString;
    if (cdsMenu.Active()) {
        if (shared)
            UpdateTableOn(cdsMenu, "XTMENU", "DWDM,MKJC,BM", "MAIN");
        else
            UpdateTableOn(cdsMenu, MenuTableName, "BM", source);
    }
    if (cdsQX.Active()) UpdateTableOn(cdsQX, "XTQX", "", source);
    if (ModuleChanges && ModuleChanges->Active()) UpdateTableOn(*ModuleChanges, "XTMK", "", "MAIN");
}

void TFrmMenu::BtnOkClick() {
    SaveChanges();
    done(ui::mrOk);
}

void TFrmMenu::BtnSaveClick() { SaveChanges(); }

void TFrmMenu::BtnQuitClick() { done(ui::mrCancel); }

// ---------------------------------------------------------------- adding

std::string TFrmMenu::NewChildCode(const std::string& parent, const std::string& routine) {
    return korvane::NewChildCode(cdsMenuTree, cdsTreeTmp, parent, routine);
}

// ---------------------------------------------------------------- later commands

void TFrmMenu::BtnNewMenuClick() { PMNew->popup(BtnNewMenu->mapToGlobal(QPoint(0, BtnNewMenu->height()))); }
void TFrmMenu::btnModifyClick() {}
void TFrmMenu::BtnDelMenuClick() {}
void TFrmMenu::PMNewMenuClick() {}
void TFrmMenu::PMNewSubMenuClick() {}
void TFrmMenu::PMNewFZMenuClick() {}
void TFrmMenu::PMNewSubFZMenuClick() {}
void TFrmMenu::DbtMenuColumn8ButtonClick() {}
void TFrmMenu::DbtMenuColumn7ButtonClick() {}
void TFrmMenu::DbtMenuColumn10Change() {}

}  // namespace korvane
