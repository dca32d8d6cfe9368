/*
 * Runs a wizard that collects the settings of one new menu entry and leaves them in the window's
 * members for its opener; the entry itself is not saved here. Page 0 takes name, kind, method and
 * function, Next leads through at most one page of details to the advanced page, and Finish checks
 * the input, gets a function number and derives the values. Paths, checks and addresses are worked
 * out by functions of the wizard namespace from plain values copied out of the boxes. Pickers put
 * ids in members and names in boxes. Button and list handlers run through Handle, so an exception
 * stops the step.
 */
#include "wizard/FNewMenuInfoSet.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QStackedWidget>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include "pickers/FenLeiSel.h"
#include "pickers/FrmSelMK.h"
#include "pickers/SelFenleiFrm.h"
#include "pickers/SelFlowFrm.h"
#include "pickers/SelGldxLxFrm.h"
#include "pickers/SelSchemaQuery.h"
#include "pickers/SelSubMenuFrm.h"
#include "pickers/SelTypeFrm.h"
#include "pickers/TypeSelFrm.h"
#include "platform/ui/widgets.h"
#include "server/CommFunc.h"
#include "server/Global.h"
#include "server/ServerPackage.h"
#include "server/ServerUtil.h"

namespace korvane {

using namespace wizard;

namespace {

constexpr int kClientWidth = 624;
constexpr int kClientHeight = 449;
constexpr int kPictureWidth = 132;

// The positions are part of the logic: CbxFunc's index, not its text, goes to NextPageFromMain,
// BackPageFromAdvanced, GetUrl and MenuTyFunc. Moving or inserting an entry would change what a
// choice means; 综合查询某查询方案, for example, is index 9.
QStringList BFunctions() {
    return {QStringLiteral("新增(单据分类)"),   QStringLiteral("新增(单据类型)"),
            QStringLiteral("新增(单据流程)"),   QStringLiteral("待处理(单据分类)"),
            QStringLiteral("待处理(单据类型)"), QStringLiteral("待处理(单据流程)"),
            QStringLiteral("集中审批"),         QStringLiteral("汇总审批"),
            QStringLiteral("综合查询"),         QStringLiteral("综合查询某查询方案"),
            QStringLiteral("预算调整"),         QStringLiteral("单据结转"),
            QStringLiteral("新增(所有单据)"),   QStringLiteral("待办(所有单据)")};
}

// The optional entry comes last, as index 10, so indexes 0 to 9 mean the same with and without it.
// TransferSubMK relies on index 9, 调用其他子系统菜单.
QStringList CFunctions(bool withDyid) {
    QStringList l{QStringLiteral("管理对象"),     QStringLiteral("报表相关功能"),
                  QStringLiteral("对象分类"),     QStringLiteral("业务分类"),
                  QStringLiteral("凭证单据输入"), QStringLiteral("凭证单据修改"),
                  QStringLiteral("凭证单据作废"), QStringLiteral("设置管理对象类型"),
                  QStringLiteral("自动生成凭证"), QStringLiteral("调用其他子系统菜单")};
    if (withDyid) l << QStringLiteral("管理对象对应关系");
    return l;
}

QComboBox* NewCombo(const char* name, const QString& caption, const QStringList& items, QWidget* parent) {
    auto* c = new QComboBox(parent);
    c->setObjectName(QString::fromLatin1(name));
    // Typing is allowed, but only the item index counts: nothing typed becomes an item.
    c->setEditable(true);
    c->setInsertPolicy(QComboBox::NoInsert);
    c->addItems(items);
    // addItems selects the first entry when the list was empty, so the selection is taken back: a
    // new box starts at -1, no choice.
    c->setCurrentIndex(-1);
    c->setAccessibleName(caption);
    // lineEdit() is null until setEditable(true) has run, so this must come after it.
    c->lineEdit()->setAccessibleName(caption);
    return c;
}

QLineEdit* NewEdit(const char* name, const QString& caption, QWidget* parent) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    e->setAccessibleName(caption);
    return e;
}

// The caption of a label without its trailing colon and blanks, as the accessible name of its box.
QString Caption(const QString& label) {
    // Turns "单据分类： " into "单据分类": blanks go first so that the colon is last, then one colon,
    // full-width or ASCII, is cut.
    QString s = label.trimmed();
    if (s.endsWith(QChar(0xFF1A)) || s.endsWith(QLatin1Char(':'))) s.chop(1);
    return s;
}

// The picture at the left edge of a page: a gradient with a large symbol of the page's topic.
QPixmap PagePicture(QStyle* style, int kind) {
    QPixmap pm(kPictureWidth - 12, 300);
    QPainter p(&pm);
    QLinearGradient g(0, 0, 0, pm.height());
    g.setColorAt(0, QColor(0x3a, 0x6e, 0xa5));
    g.setColorAt(1, QColor(0xc9, 0xdc, 0xf0));
    p.fillRect(pm.rect(), g);
    static const QStyle::StandardPixmap icons[] = {
        QStyle::SP_FileDialogNewFolder,    QStyle::SP_BrowserReload,      QStyle::SP_DirLinkIcon,
        QStyle::SP_FileDialogDetailedView, QStyle::SP_FileDialogInfoView, QStyle::SP_DialogApplyButton,
        QStyle::SP_FileDialogListView,     QStyle::SP_DirOpenIcon,        QStyle::SP_FileIcon,
        QStyle::SP_FileDialogContentsView};
    const QIcon icon = style->standardIcon(icons[kind % 10]);
    // The pixmap is 120 wide, so the 64-pixel icon starts at x = 28; the faint lines below it run
    // from y = 140 to 284 in steps of 18.
    p.drawPixmap(QRect((pm.width() - 64) / 2, 40, 64, 64), icon.pixmap(64, 64));
    p.setPen(QColor(255, 255, 255, 90));
    for (int y = 140; y < pm.height(); y += 18) p.drawLine(12, y, pm.width() - 12, y);
    return pm;
}

QLabel* HelpLabel(const char* first, const char* second, QWidget* parent) {
    auto* l =
        new QLabel(QString::fromUtf8(first) + QStringLiteral("\n\n") + QString::fromUtf8(second), parent);
    l->setWordWrap(true);
    return l;
}

std::string Text(const QLineEdit* e) { return e->text().toStdString(); }
std::string Text(const QComboBox* c) { return c->currentText().toStdString(); }

}  // namespace

// ---------------------------------------------------------------- button edit

TButtonEdit::TButtonEdit(const QString& caption, QWidget* parent) : QLineEdit(parent) {
    setAccessibleName(caption);
    // The action's button is a child of the edit, so disabling the edit, as FreshButtonEnable
    // does, also blocks its picker.
    button_ =
        addAction(style()->standardIcon(QStyle::SP_FileDialogContentsView), QLineEdit::TrailingPosition);
    button_->setText(QStringLiteral("选择") + caption);
    button_->setToolTip(button_->text());
    connect(button_, &QAction::triggered, this, &TButtonEdit::buttonClicked);
}

// ---------------------------------------------------------------- window

TFrmNewMenuInfoSet::TFrmNewMenuInfoSet(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("FrmNewMenuInfoSet"));
    setWindowTitle(QStringLiteral("新增菜单"));
    setFont(ui::FormFont());
    BuildLayout();
    setFixedSize(kClientWidth, kClientHeight);
    // In the middle of the application's window, or of the screen when there is none.
    QWidget* over = parent ? parent->window() : QApplication::activeWindow();
    if (over && over != this) {
        move(over->geometry().center() - QPoint(kClientWidth / 2, kClientHeight / 2));
    } else if (QScreen* screen = QGuiApplication::primaryScreen()) {
        move(screen->availableGeometry().center() - QPoint(kClientWidth / 2, kClientHeight / 2));
    }
}

TFrmNewMenuInfoSet::~TFrmNewMenuInfoSet() = default;

// Adds a page whose row layout has the picture as item 0 and an empty column as item 1;
// BuildLayout's content helper finds the column by that position. The page's index in pgcMenu is
// its order of creation, and pgMain, pgAdvanced and the page rules count on it, so a page inserted
// in between would shift the later ones.
QWidget* TFrmNewMenuInfoSet::AddPage(const char* name, int pictureKind, QLabel** picture) {
    auto* page = new QWidget(pgcMenu);
    page->setObjectName(QString::fromLatin1(name));
    auto* row = new QHBoxLayout(page);
    row->setContentsMargins(8, 8, 8, 8);
    row->setSpacing(12);
    auto* pic = new QLabel(page);
    pic->setPixmap(PagePicture(style(), pictureKind));
    pic->setFixedWidth(kPictureWidth - 12);
    pic->setAlignment(Qt::AlignTop);
    pic->setAccessibleName(QStringLiteral("图片"));
    row->addWidget(pic);
    auto* content = new QVBoxLayout;
    content->setSpacing(8);
    row->addLayout(content, 1);
    pgcMenu->addWidget(page);
    if (picture) *picture = pic;
    return page;
}

void TFrmNewMenuInfoSet::BuildLayout() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    KxTopImage1 = new ui::Banner(this);
    KxTopImage1->setObjectName(QStringLiteral("KxTopImage1"));
    KxTopImage1->SetTitle(QStringLiteral("新增菜单"));
    KxTopImage1->SetSubtitle(QStringLiteral("请设置您所需要的菜单"));
    layout->addWidget(KxTopImage1);

    pgcMenu = new QStackedWidget(this);
    pgcMenu->setObjectName(QStringLiteral("pgcMenu"));
    layout->addWidget(pgcMenu, 1);

    // The cast holds because AddPage puts the QVBoxLayout at index 1; a different item order there
    // would make it undefined.
    auto content = [](QWidget* page) {
        return static_cast<QVBoxLayout*>(page->layout()->itemAt(1)->layout());
    };
    auto form = [](QWidget*) {
        auto* fl = new QFormLayout;
        fl->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
        fl->setHorizontalSpacing(6);
        fl->setVerticalSpacing(12);
        fl->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
        return fl;
    };
    auto group = [&](QWidget* page, const QString& title) {
        auto* g = new QGroupBox(title, page);
        auto* fl = form(g);
        fl->setContentsMargins(12, 16, 12, 12);
        g->setLayout(fl);
        content(page)->addWidget(g);
        return fl;
    };
    auto buttonEdit = [&](const char* name, const QString& label, QWidget* parent) {
        auto* e = new TButtonEdit(Caption(label), parent);
        e->setObjectName(QString::fromLatin1(name));
        return e;
    };

    // 0: name, kind, method, function, empty menu
    tsMenuMainInfo = AddPage("tsMenuMainInfo", 0, &Image2);
    Image2->setObjectName(QStringLiteral("Image2"));
    // QLabel has no double-click signal, so eventFilter catches the event and passes it to
    // Image2DblClick.
    Image2->installEventFilter(this);
    {
        auto* g = form(tsMenuMainInfo);
        g->setContentsMargins(12, 24, 24, 12);
        content(tsMenuMainInfo)->addLayout(g);
        EdtMenu = NewEdit("EdtMenu", QStringLiteral("菜单名称"), tsMenuMainInfo);
        CbxWeb = NewCombo("CbxWeb", QStringLiteral("菜单类型"),
                          {QStringLiteral("B版菜单"), QStringLiteral("C版菜单")}, tsMenuMainInfo);
        CbxMethod = NewCombo("CbxMethod", QStringLiteral("调用方式"), {}, tsMenuMainInfo);
        CbxFunc = NewCombo("CbxFunc", QStringLiteral("菜单功能"), {}, tsMenuMainInfo);
        CboNone = new QCheckBox(QStringLiteral("空菜单"), tsMenuMainInfo);
        CboNone->setObjectName(QStringLiteral("CboNone"));
        g->addRow(QStringLiteral("菜单名称："), EdtMenu);
        g->addRow(QStringLiteral("菜单类型："), CbxWeb);
        g->addRow(QStringLiteral("调用方式："), CbxMethod);
        g->addRow(QStringLiteral("菜单功能："), CbxFunc);
        g->addRow(QString(), CboNone);
        content(tsMenuMainInfo)->addStretch();
    }

    // 1: category, bill type, workflow
    tsMenuSubInfoOne = AddPage("tsMenuSubInfoOne", 1);
    {
        auto* g = group(tsMenuSubInfoOne, QStringLiteral("请选择需要的流程"));
        EdtFenLeiForType = buttonEdit("EdtFenLeiForType", QStringLiteral("单据分类： "), tsMenuSubInfoOne);
        EdtTypeForFlow = buttonEdit("EdtTypeForFlow", QStringLiteral("单据类型： "), tsMenuSubInfoOne);
        EdtFlow = buttonEdit("EdtFlow", QStringLiteral("流程： "), tsMenuSubInfoOne);
        g->addRow(QStringLiteral("单据分类： "), EdtFenLeiForType);
        g->addRow(QStringLiteral("单据类型： "), EdtTypeForFlow);
        g->addRow(QStringLiteral("流程： "), EdtFlow);
        content(tsMenuSubInfoOne)->addStretch();
    }

    // 2: another module's menu
    tsMenuSubInfoTwo = AddPage("tsMenuSubInfoTwo", 2);
    {
        auto* g = group(tsMenuSubInfoTwo, QStringLiteral("选择需要调用的子模块菜单"));
        EdtSubMk = buttonEdit("EdtSubMk", QStringLiteral("子系统模块： "), tsMenuSubInfoTwo);
        EdtMKMenu = buttonEdit("EdtMKMenu", QStringLiteral("子系统模块菜单： "), tsMenuSubInfoTwo);
        g->addRow(QStringLiteral("子系统模块： "), EdtSubMk);
        g->addRow(QStringLiteral("子系统模块菜单： "), EdtMKMenu);
        content(tsMenuSubInfoTwo)->addStretch();
    }

    // 3: management object type
    tsMenuSubInfoThree = AddPage("tsMenuSubInfoThree", 3);
    {
        auto* fl = form(tsMenuSubInfoThree);
        EdtSelGldx = buttonEdit("EdtSelGldx", QStringLiteral("选择管理对象类型： "), tsMenuSubInfoThree);
        fl->addRow(QStringLiteral("选择管理对象类型： "), EdtSelGldx);
        content(tsMenuSubInfoThree)->addSpacing(24);
        content(tsMenuSubInfoThree)->addLayout(fl);
        content(tsMenuSubInfoThree)->addSpacing(24);
        content(tsMenuSubInfoThree)
            ->addWidget(HelpLabel("此页面属性是C版菜单所特有，在此页面您可以选择某一",
                                  "具体的管理对象类型作为菜单调用参数，此项不能为空。", tsMenuSubInfoThree));
        content(tsMenuSubInfoThree)->addStretch();
    }

    // 4: custom attributes
    tsMenuSubInfoFour = AddPage("tsMenuSubInfoFour", 4);
    {
        auto* g = group(tsMenuSubInfoFour, QStringLiteral("自定义菜单属性"));
        EdtGNCS = NewEdit("EdtGNCS", QStringLiteral("功能参数"), tsMenuSubInfoFour);
        EdtTybh = NewEdit("EdtTybh", QStringLiteral("统一功能号"), tsMenuSubInfoFour);
        // The order is C, B, BC while CbxWeb lists B before C, so the two indexes must not be
        // mixed: this one reaches ValuesByChoice as customWeb, the other as kind.
        cbbWeb =
            NewCombo("cbbWeb", QStringLiteral("Web标志"),
                     {QStringLiteral("C版菜单"), QStringLiteral("B版菜单"), QStringLiteral("BC统一菜单")},
                     tsMenuSubInfoFour);
        EdtUrl = NewEdit("EdtUrl", QStringLiteral("菜单URL"), tsMenuSubInfoFour);
        EdtGNH = NewEdit("EdtGNH", QStringLiteral("功能号"), tsMenuSubInfoFour);
        g->addRow(QStringLiteral("功能参数： "), EdtGNCS);
        g->addRow(QStringLiteral("统一功能号： "), EdtTybh);
        g->addRow(QStringLiteral("Web标志： "), cbbWeb);
        g->addRow(QStringLiteral("菜单URL： "), EdtUrl);
        g->addRow(QStringLiteral("功能号： "), EdtGNH);
        content(tsMenuSubInfoFour)->addStretch();
    }

    // 5: advanced attributes
    tsMenuSubInfoExp = AddPage("tsMenuSubInfoExp", 5);
    {
        auto* g = group(tsMenuSubInfoExp, QStringLiteral("菜单高级属性"));
        CbxHide = NewCombo("CbxHide", QStringLiteral("菜单是否隐藏"),
                           {QStringLiteral("是"), QStringLiteral("否")}, tsMenuSubInfoExp);
        CbxShowMethod = NewCombo("CbxShowMethod", QStringLiteral("菜单显示方式"),
                                 {QStringLiteral("灰色显示"), QStringLiteral("不显示")}, tsMenuSubInfoExp);
        CbxControl = NewCombo("CbxControl", QStringLiteral("菜单权限控制"),
                              {QStringLiteral("控制"), QStringLiteral("不控制")}, tsMenuSubInfoExp);
        g->addRow(QStringLiteral("菜单是否隐藏： "), CbxHide);
        g->addRow(QStringLiteral("菜单显示方式： "), CbxShowMethod);
        g->addRow(QStringLiteral("菜单权限控制： "), CbxControl);
        content(tsMenuSubInfoExp)->addStretch();
    }

    // 6 to 9: one box with its help text each
    auto single = [&](QWidget* page, const QString& label, QWidget* box, const char* first,
                      const char* second) {
        auto* fl = form(page);
        fl->addRow(label, box);
        content(page)->addSpacing(24);
        content(page)->addLayout(fl);
        content(page)->addSpacing(24);
        content(page)->addWidget(HelpLabel(first, second, page));
        content(page)->addStretch();
    };
    tsMenuMoreFlow = AddPage("tsMenuMoreFlow", 6);
    EdtLX = buttonEdit("EdtLX", QStringLiteral("单据类型： "), tsMenuMoreFlow);
    single(tsMenuMoreFlow, QStringLiteral("单据类型： "), EdtLX,
           "该页面针对某个或某几个单据类型添加菜单，您可以一次",
           "在以上控件中选择一个或多个单据类型，也可以多次选择");
    tsMoreFenLei = AddPage("tsMoreFenLei", 7);
    EdtFenLei = buttonEdit("EdtFenLei", QStringLiteral("单据分类： "), tsMoreFenLei);
    single(tsMoreFenLei, QStringLiteral("单据分类： "), EdtFenLei,
           "该页面针对某个或某几个单据分类添加菜单，您可以一次",
           "在以上控件中选择您所需要的单据类型，然后点击下一步");
    tsBaoBiaoInfo = AddPage("tsBaoBiaoInfo", 8);
    CbxBaoBiao =
        NewCombo("CbxBaoBiao", QStringLiteral("选择报表相关功能"),
                 {QStringLiteral("报表设置"), QStringLiteral("报表折合设置"), QStringLiteral("报表折合"),
                  QStringLiteral("报表数据查询"), QStringLiteral("报表输入"), QStringLiteral("汇编工作底稿")},
                 tsBaoBiaoInfo);
    single(tsBaoBiaoInfo, QStringLiteral("选择报表相关功能： "), CbxBaoBiao,
           "在此页面您可以选择与报表相关的几个具体功能，通过您",
           "的选择当前菜单将直接绑定要调用的功能，此项不能为空。");
    tsSchemaQuery = AddPage("tsSchemaQuery", 9);
    EdtSchemaQuery = buttonEdit("EdtSchemaQuery", QStringLiteral("综合查询方案选择： "), tsSchemaQuery);
    single(tsSchemaQuery, QStringLiteral("综合查询方案选择： "), EdtSchemaQuery,
           "选择该项，您可以指定综合查询中的某一具体方案。设",
           "置完成后可以通过菜单直接链接到这个具体的查询方案。");

    // The foot with the four buttons.
    layout->addWidget(new ui::Separator(this));
    auto* foot = new QWidget(this);
    foot->setObjectName(QStringLiteral("Panel1"));
    auto* buttons = new QHBoxLayout(foot);
    buttons->setContentsMargins(8, 8, 12, 8);
    buttons->addStretch();
    auto button = [&](const char* name, const QString& caption) {
        auto* b = new QPushButton(caption, foot);
        b->setObjectName(QString::fromLatin1(name));
        // A push button in a dialog is auto-default from the start and would take Enter when
        // focused; with this off, UpdateDefaultButton alone chooses the button for Enter.
        b->setAutoDefault(false);
        b->setMinimumWidth(80);
        buttons->addWidget(b);
        return b;
    };
    btnLast = button("btnLast", QStringLiteral("上一步(&B)"));
    btnNext = button("btnNext", QStringLiteral("下一步(&N)"));
    btnEnd = button("btnEnd", QStringLiteral("完成(&E)"));
    buttons->addSpacing(12);
    btnCancel = button("btnCancel", QStringLiteral("退出(&X)"));
    layout->addWidget(foot);

    // Handlers run under the guard: a refusal shows its message and the wizard stays.
    connect(CbxWeb, &QComboBox::activated, this, [this] { Handle([this] { CbxWebChange(); }); });
    // activated fires for a choice by the user, not for setCurrentIndex, so CbxWebChange and
    // initialize can reset this box without running CbxMethodChange; they fill the lists
    // themselves.
    connect(CbxMethod, &QComboBox::activated, this, [this] { Handle([this] { CbxMethodChange(); }); });
    connect(CboNone, &QCheckBox::clicked, this, [this] { Handle([this] { CboNoneClick(); }); });
    connect(CbxBaoBiao, &QComboBox::currentIndexChanged, this,
            [this] { Handle([this] { CbxBaoBiaoChange(); }); });
    connect(btnNext, &QPushButton::clicked, this, [this] { Handle([this] { btnNextClick(); }); });
    connect(btnLast, &QPushButton::clicked, this, [this] { Handle([this] { btnLastClick(); }); });
    connect(btnEnd, &QPushButton::clicked, this, [this] { Handle([this] { btnEndClick(); }); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { Handle([this] { btnCancelClick(); }); });
    const std::pair<TButtonEdit*, void (TFrmNewMenuInfoSet::*)()> pickers[] = {
        {EdtFenLeiForType, &TFrmNewMenuInfoSet::EdtFenLeiForTypeButtonClick},
        {EdtTypeForFlow, &TFrmNewMenuInfoSet::EdtTypeForFlowButtonClick},
        {EdtFlow, &TFrmNewMenuInfoSet::EdtFlowButtonClick},
        {EdtSubMk, &TFrmNewMenuInfoSet::EdtSubMkButtonClick},
        {EdtMKMenu, &TFrmNewMenuInfoSet::EdtMKMenuButtonClick},
        {EdtSelGldx, &TFrmNewMenuInfoSet::EdtSelGldxButtonClick},
        {EdtLX, &TFrmNewMenuInfoSet::EdtLXButtonClick},
        {EdtFenLei, &TFrmNewMenuInfoSet::EdtFenLeiButtonClick},
        {EdtSchemaQuery, &TFrmNewMenuInfoSet::EdtSchemaQueryButtonClick},
    };
    // h copies the member pointer because the lambda outlives the local table; each picker then
    // runs under Handle like the buttons.
    for (const auto& [edit, handler] : pickers)
        connect(edit, &TButtonEdit::buttonClicked, this,
                [this, h = handler] { Handle([this, h] { (this->*h)(); }); });
}

// Prepares the window before it is shown: FormShow sets formShown_, so showEvent does not reset
// the boxes again. It runs outside Handle here, so an exception reaches the caller.
void TFrmNewMenuInfoSet::OpenModal() { FormShow(); }

void TFrmNewMenuInfoSet::UpdateDefaultButton() {
    // Enter moves on: Next while it is enabled, else Finish.
    btnNext->setDefault(btnNext->isEnabled());
    // Finish takes Enter where Next is disabled, as on the advanced page or for an empty menu.
    // Call this method after each change to either button, since the default does not follow by
    // itself.
    btnEnd->setDefault(!btnNext->isEnabled() && btnEnd->isEnabled());
}

void TFrmNewMenuInfoSet::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Nothing here clears formShown_, so hiding and showing the window again keeps what the user
    // entered.
    if (!formShown_) Handle([this] { FormShow(); });
}

bool TFrmNewMenuInfoSet::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Image2 && event->type() == QEvent::MouseButtonDblClick) {
        Handle([this] { Image2DblClick(); });
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

// Escape and the window's close box reach QDialog through reject, so they end with the same
// mrCancel as the button.
void TFrmNewMenuInfoSet::reject() { btnCancelClick(); }

// ---------------------------------------------------------------- show and lists

void TFrmNewMenuInfoSet::FormShow() {
    // Set before the set-up, so that a show event arriving later, even after a failure in it, does
    // not start it again.
    formShown_ = true;
    initialize();
    FreshButtonEnable();
}

// Puts page 0 into the state for a B menu called normally. Setting CbxWeb's index runs no handler,
// so the method and function lists are filled here by hand, and CbxMethod gets index 0 after
// GetMenuBMethodItem left it at -1.
void TFrmNewMenuInfoSet::initialize() {
    CbxWeb->setCurrentIndex(kKindB);
    GetMenuBMethodItem();
    CbxMethod->setCurrentIndex(0);
    AddBFunctionItem();
    pgcMenu->setCurrentIndex(pgMain);
    btnLast->setEnabled(false);
    btnEnd->setEnabled(false);
    cbbWeb->setCurrentIndex(0);
    UpdateDefaultButton();
}

// Index 1 is the call across kinds both in this list and in GetMenuCMethodItem's, so the handlers
// can test method == 1 for either kind. The box is left at -1; initialize and CbxWebChange select
// index 0 afterwards.
void TFrmNewMenuInfoSet::GetMenuBMethodItem() {
    CbxMethod->clear();
    CbxMethod->addItems(
        {QStringLiteral("正常调用"), QStringLiteral("B版调C版"), QStringLiteral("B、C统一菜单")});
    CbxMethod->setCurrentIndex(-1);
}

void TFrmNewMenuInfoSet::GetMenuCMethodItem() {
    CbxMethod->clear();
    CbxMethod->addItems(
        {QStringLiteral("正常调用"), QStringLiteral("C版调B版"), QStringLiteral("B、C统一菜单")});
    CbxMethod->setCurrentIndex(-1);
}

void TFrmNewMenuInfoSet::AddBFunctionItem() {
    CbxFunc->clear();
    CbxFunc->addItems(BFunctions());
    CbxFunc->setCurrentIndex(0);
}

void TFrmNewMenuInfoSet::AddCFunctionItem() {
    CbxFunc->clear();
    CbxFunc->addItems(CFunctions(HasDYID));
    CbxFunc->setCurrentIndex(0);
}

bool TFrmNewMenuInfoSet::IsPressCTRL() const { return ui::IsCtrlDown(); }

// ---------------------------------------------------------------- page 0

void TFrmNewMenuInfoSet::CbxWebChange() {
    // Choosing B or C rebuilds both lists, which drops earlier choices, and reopens CbxFunc if
    // B版调C版 had closed it.
    const int kind = CbxWeb->currentIndex();
    if (kind == kKindB || kind == kKindC) {
        if (kind == kKindB) {
            AddBFunctionItem();
            GetMenuBMethodItem();
        } else {
            AddCFunctionItem();
            GetMenuCMethodItem();
        }
        CbxMethod->setEnabled(true);
        CbxFunc->setEnabled(true);
    } else if (kind == kKindCustom) {
        CbxMethod->setEnabled(false);
        CbxFunc->setEnabled(false);
    }
    CbxMethod->setCurrentIndex(0);
}

void TFrmNewMenuInfoSet::CbxMethodChange() {
    // The list follows the kind whose function is called: B with method 0 or 2 offers the B list,
    // C with 0 or 2 the C list, and C with 1 (C版调B版) the B list. B with 1 offers none, and the box
    // is emptied and closed.
    const int kind = CbxWeb->currentIndex();
    const int method = CbxMethod->currentIndex();
    if (kind == kKindB && method == 1) {
        CbxFunc->setCurrentIndex(-1);
        CbxFunc->setEditText(QString());
        CbxFunc->setEnabled(false);
    } else {
        CbxFunc->setEnabled(true);
        AddBFunctionItem();
    }
    if (kind == kKindC && method != 1) AddCFunctionItem();
}

// An empty menu needs no further page, so ticking closes Next and opens Finish on page 0; this is
// the one way to finish without passing the advanced page. Clearing the tick turns the buttons
// round again.
void TFrmNewMenuInfoSet::CboNoneClick() {
    const bool none = CboNone->isChecked();
    btnNext->setEnabled(!none);
    CbxMethod->setEnabled(!none);
    CbxFunc->setEnabled(!none);
    btnEnd->setEnabled(none);
    UpdateDefaultButton();
}

void TFrmNewMenuInfoSet::Image2DblClick() {
    if (!IsPressCTRL()) return;
    if (!ui::AskYesNo(
            QStringLiteral("自定义菜单功能要求对菜单参数十分熟悉，否则请勿轻易使用。您确定使用吗？"),
            QStringLiteral("提示"), this))
        return;
    // The new third entry is what lets CbxWeb reach the custom kind. No handler runs for clear or
    // setCurrentIndex, so the method and function boxes keep their state until the user picks a
    // kind.
    CbxWeb->clear();
    CbxWeb->addItems(
        {QStringLiteral("B版菜单"), QStringLiteral("C版菜单"), QStringLiteral("其他自定义菜单")});
    CbxWeb->setCurrentIndex(-1);
}

// ---------------------------------------------------------------- navigation

void TFrmNewMenuInfoSet::btnNextClick() {
    // A refusal leaves by exception, so page and buttons stay as they were.
    CheckMainValue();
    const int from = pgcMenu->currentIndex();
    const int kind = CbxWeb->currentIndex();
    const int method = CbxMethod->currentIndex();
    const bool bCallsC = kind == kKindB && method == 1;
    // From page 0 NextPageFromMain decides; from any other page but the advanced one the way leads
    // to the advanced page, so a run passes at most one page of details.
    if (from == pgMain) {
        pgcMenu->setCurrentIndex(NextPageFromMain(kind, method, CbxFunc->currentIndex()));
        if (!bCallsC) CbxFunc->setEnabled(true);
    } else if (from != pgAdvanced) {
        pgcMenu->setCurrentIndex(pgAdvanced);
    }
    const int page = pgcMenu->currentIndex();
    // Each arrival sets the three boxes to their defaults, so choices made here are lost after
    // going back and forward again. Nothing follows this page, so Next closes and Finish opens.
    if (page == pgAdvanced) {
        btnNext->setEnabled(false);
        btnEnd->setEnabled(true);
        CbxHide->setCurrentIndex(1);        // 否
        CbxShowMethod->setCurrentIndex(0);  // 灰色显示
        CbxControl->setCurrentIndex(0);     // 控制
    }
    if (page != pgMain) btnLast->setEnabled(true);
    UpdateDefaultButton();
}

void TFrmNewMenuInfoSet::btnLastClick() {
    const int from = pgcMenu->currentIndex();
    const int kind = CbxWeb->currentIndex();
    const int method = CbxMethod->currentIndex();
    if (from != pgMain && from != pgAdvanced) {
        pgcMenu->setCurrentIndex(pgMain);
    } else if (from == pgAdvanced) {
        // No page history is kept: the way back is worked out from kind, method and function.
        // Their boxes are on page 0, so they still hold what Next used. BackPageFromAdvanced has
        // to mirror NextPageFromMain; change the two together.
        pgcMenu->setCurrentIndex(BackPageFromAdvanced(kind, method, CbxFunc->currentIndex()));
        if (!(kind == kKindB && method == 1)) CbxFunc->setEnabled(true);
    }
    const int page = pgcMenu->currentIndex();
    if (page == pgMain) {
        btnLast->setEnabled(false);
        // btnNextClick opened the box for the custom kind too; this closes it again, as
        // CbxWebChange had left it.
        if (kind == kKindCustom) CbxFunc->setEnabled(false);
    }
    if (page != pgAdvanced) {
        btnNext->setEnabled(true);
        btnEnd->setEnabled(false);
    }
    UpdateDefaultButton();
}

void TFrmNewMenuInfoSet::btnCancelClick() { done(ui::mrCancel); }

// ---------------------------------------------------------------- checks and finish

PageState TFrmNewMenuInfoSet::State() const {
    // Copies the boxes into plain values, so the check functions need no widgets. Kind, method and
    // page are positions; the picker boxes and CbxBaoBiao go in as the shown text, not as the
    // stored id.
    PageState s;
    s.menuName = Text(EdtMenu);
    s.nameWidth = ColumnWidth("MENUNAME");
    s.parentWebBZ = ParentWebBZ;
    s.kind = CbxWeb->currentIndex();
    s.method = CbxMethod->currentIndex();
    s.page = pgcMenu->currentIndex();
    s.flow = Text(EdtFlow);
    s.subMk = Text(EdtSubMk);
    s.mkMenu = Text(EdtMKMenu);
    s.selGldx = Text(EdtSelGldx);
    s.tybh = Text(EdtTybh);
    s.gnh = Text(EdtGNH);
    s.lx = Text(EdtLX);
    s.fenLei = Text(EdtFenLei);
    s.baoBiao = Text(CbxBaoBiao);
    s.schemaQuery = Text(EdtSchemaQuery);
    return s;
}

// Gives the declared size of a text column of cdsMenu, and 0 where there is no size to hold to: no
// open dataset, no such column, a column that is not text, or a large object.
int TFrmNewMenuInfoSet::ColumnWidth(const char* column) const {
    if (!cdsMenu || !cdsMenu->Active()) return 0;
    const int i = cdsMenu->FieldIndex(column);
    if (i < 0) return 0;
    const dataset::FieldDef& def = cdsMenu->FieldDefs()[static_cast<std::size_t>(i)];
    return dataset::IsTextType(def.type) && !dataset::IsLargeObject(def.type) ? def.size : 0;
}

// Collects the names and function numbers already in cdsMenu for the checks on the new entry. A
// missing column leaves its list empty, so the two lists match row by row just when both columns
// exist; a closed dataset gives two empty lists.
ModuleEntries TFrmNewMenuInfoSet::Entries() const {
    ModuleEntries e;
    if (!cdsMenu || !cdsMenu->Active()) return e;
    const int name = cdsMenu->FieldIndex("MENUNAME");
    const int func = cdsMenu->FieldIndex("FUNC");
    const auto& defs = cdsMenu->FieldDefs();
    for (int r = 0; r < cdsMenu->RecordCount(); ++r) {
        if (name >= 0)
            e.names.push_back(
                dataset::ValueToText(cdsMenu->ValueAt(r, name), defs[static_cast<std::size_t>(name)].type));
        if (func >= 0)
            e.funcs.push_back(
                dataset::ValueToText(cdsMenu->ValueAt(r, func), defs[static_cast<std::size_t>(func)].type));
    }
    return e;
}

// The qualifier is needed: the plain name would find this method, which takes no arguments.
void TFrmNewMenuInfoSet::CheckMainValue() { wizard::CheckMainValue(State(), Entries()); }

// Numbers come from two sources. With a range for module and kind, the next number is asked for at
// each call and replaces Func. Otherwise the server's counter is used, and just while Func is
// empty, so a second Finish after a refusal reuses the number instead of drawing another.
void TFrmNewMenuInfoSet::GetNewMenuFunc(const std::string& moduleCode) {
    ui::BusyCursor busy;
    const std::string table = FuncTableName(moduleCode, HostContext().ControlVersion);
    if (const auto range = ModuleFuncRange(moduleCode, CbxWeb->currentIndex())) {
        // A code of the range table is two capital letters, so the table name is an identifier.
        Func = std::to_string(GetNextFuncInRange(range->low, range->high, table));
    } else if (Func.empty()) {
        Func = std::to_string(GetAutoMenuFunc());
    }
}

std::string TFrmNewMenuInfoSet::GetUrl() {
    UrlInputs in;
    in.emptyMenu = CboNone->isChecked();
    in.kind = CbxWeb->currentIndex();
    in.method = CbxMethod->currentIndex();
    in.func = CbxFunc->currentIndex();
    in.funcEnabled = CbxFunc->isEnabled();
    in.moduleCode = ModuleCode;
    in.newFunc = Func;
    in.fenlei = Fenlei;
    in.billTypeIDs = BillTypeIDs;
    in.flowTypeID = FlowTypeID;
    in.flowId = FlowId;
    in.schemaID = SchemaID;
    in.subMkCode = SubMkCode;
    in.subMenuFunc = SubMenuFunc;
    // Both lookups are passed as functions, so the query and the service call run only if
    // wizard::GetUrl calls them.
    auto showStyle = [] {
        dataset::Dataset ds;
        QueryMenuShowStyle(ds);
        return ds.IsEmpty() ? std::string() : ds.FieldByName("configvalue").AsString();
    };
    auto processId = [](const std::string& flowId) {
        return GetWorkFlowService().Call("getProcessid", {HostContext().ConnectString, flowId}).text;
    };
    ui::BusyCursor busy;
    return wizard::GetUrl(in, showStyle, processId);
}

std::int32_t TFrmNewMenuInfoSet::GetMenuTyFunc() const {
    return MenuTyFunc(CbxWeb->currentIndex(), CbxMethod->currentIndex(), CbxFunc->currentIndex(),
                      BaoBiaoTyFunc);
}

void TFrmNewMenuInfoSet::CbxBaoBiaoChange() {
    if (const auto r = ReportFunctionOf(CbxBaoBiao->currentIndex())) {
        BaoBiaoParams = r->params;
        BaoBiaoTyFunc = r->tyFunc;
    }
}

// Loads the module's plug-in row and, for a call into another subsystem, adds that subsystem's
// plug-in id to the list in it. The result points to the member cdsSubMk: it lives as long as the
// window, and the next call refills it. The change is posted to the dataset but not sent; sending
// it is left to the receiver.
const dataset::Dataset* TFrmNewMenuInfoSet::TransferSubMK() {
    ui::BusyCursor busy;
    QueryModulePlugins(cdsSubMk, ModuleCode);
    if (CbxFunc->currentIndex() != 9 || cdsSubMk.IsEmpty()) return &cdsSubMk;
    const PluginRegistration r = RegisterPlugin(cdsSubMk.FieldByName("plugclsid").AsString(), SubMkPlugClsID);
    if (!r.changed) return &cdsSubMk;
    const dataset::Field& list = cdsSubMk.FieldByName("plugclsid");
    // Checked before Edit, so a refusal leaves the row unchanged. The measure is ColumnBytes, not
    // characters: with a size of 200 a list of 200 bytes passes and one of 201 is refused; a size
    // of 0 means no check.
    if (dataset::IsTextType(list.DataType()) && !dataset::IsLargeObject(list.DataType()) && list.Size() > 0 &&
        ColumnBytes(r.list) > static_cast<std::size_t>(list.Size()))
        throw TARVOCheckException("TransferSubMK", "模块【" + ModuleCode + "】的插件列表已满（最多" +
                                                       std::to_string(list.Size()) +
                                                       "个字节），不能再登记所调用模块的插件。");
    cdsSubMk.Edit();
    cdsSubMk.FieldByName("plugclsid").SetAsString(r.list);
    cdsSubMk.Post();
    UsePluginNo = r.usePluginNo;
    return &cdsSubMk;
}

// With the defaults of the advanced page (否, 灰色显示, 控制; indexes 1, 0, 0) this gives Hide 0,
// DisplayType 1, Unlimit 0. An empty menu finished from page 0 may still have all three boxes at
// -1, which gives 0, 0 and 1.
void TFrmNewMenuInfoSet::GetMenuQxParam() {
    Hide = CbxHide->currentIndex() == 0 ? 1 : 0;
    DisplayType = CbxShowMethod->currentIndex() == 0 ? 1 : 0;
    Unlimit = CbxControl->currentIndex() == 0 ? 0 : 1;
}

void TFrmNewMenuInfoSet::btnEndClick() {
    MenuName = Text(EdtMenu);
    // Comes before GetNewMenuFunc, so a refused entry takes no number from the server's counter.
    CheckFinish(State(), Entries());
    // The number comes before the values because GetUrl passes it on as newFunc.
    GetNewMenuFunc(ModuleCode);

    ChoiceInputs in;
    in.emptyMenu = CboNone->isChecked();
    in.kind = CbxWeb->currentIndex();
    in.method = CbxMethod->currentIndex();
    in.func = CbxFunc->currentIndex();
    in.baoBiaoTyFunc = BaoBiaoTyFunc;
    in.baoBiaoParams = BaoBiaoParams;
    in.flbh = Flbh;
    in.dxlxId = DxlxID;
    in.subMenuFunc = SubMenuFunc;
    in.subMenuTyFunc = SubMenuTyFunc;
    in.customUrl = Text(EdtUrl);
    in.customWeb = cbbWeb->currentIndex();
    in.customTyFunc = Text(EdtTybh);
    in.customParams = Text(EdtGNCS);
    // GetUrl goes in as a function, so its remote lookups are made only if ValuesByChoice asks for
    // an address.
    const ChoiceValues v = ValuesByChoice(in, [this] { return GetUrl(); });
    PageUrl = v.pageUrl;
    WebBZ = v.webBZ;
    TyFunc = v.tyFunc;
    FuncParams = v.funcParams;
    // The dataset would cut a longer text to its column: refuse rather than save a broken one.
    CheckFitsColumn(PageUrl, ColumnWidth("PAGEURL"), "菜单地址", "btnEndClick");
    CheckFitsColumn(FuncParams, ColumnWidth("FUNCPARAMSANDVALUES"), "功能参数", "btnEndClick");
    // Cleared first, so that a choice without plug-in transfer hands over neither a number nor a
    // dataset.
    UsePluginNo = 0;
    SubMkData = nullptr;
    if (v.transferSubMK) SubMkData = TransferSubMK();
    // An empty function-number box keeps the allocated number.
    if (in.kind == kKindCustom && !Text(EdtGNH).empty()) Func = Text(EdtGNH);
    GetMenuQxParam();
    // The last step: an exception above skips it, and the window stays open with its entries.
    done(ui::mrOk);
}

// ---------------------------------------------------------------- pickers

void TFrmNewMenuInfoSet::FreshButtonEnable() {
    // Each picker on page 1 needs the result of the one above: the type picker gets Fenlei, the
    // flow picker FlowTypeID, so a box stays closed until that id is there.
    EdtTypeForFlow->setEnabled(!Fenlei.empty());
    EdtFlow->setEnabled(!FlowTypeID.empty());
}

namespace {

// Runs a picker created without owner; true for OK. The dialog is the caller's local, so it is
// released in every case.
bool Pick(QDialog& dlg) { return ui::RunModal(dlg) == ui::mrOk; }

// Page 1 is filled top-down: its buttons are refreshed after a pick, whatever the dialog answers.
struct FreshOnExit {
    TFrmNewMenuInfoSet* w;
    // Done in a destructor, so an early return after a cancelled dialog and an exception both pass
    // through it.
    ~FreshOnExit() { w->FreshButtonEnable(); }
};

// The items "3" and "7" give "3,7"; an empty list gives an empty text.
QString Joined(const std::vector<std::string>& items) {
    QStringList l;
    for (const auto& i : items) l << QString::fromStdString(i);
    return l.join(QLatin1Char(','));
}

}  // namespace

void TFrmNewMenuInfoSet::EdtFenLeiForTypeButtonClick() {
    FreshOnExit fresh{this};
    TFrmFenleiSel dlg;
    if (!Pick(dlg)) return;
    // Fenlei is shared with EdtFenLeiButtonClick, which stores a comma-separated list in it; the
    // later pick of the two wins and is what GetUrl passes on.
    Fenlei = dlg.FenleiID;
    EdtFenLeiForType->setText(QString::fromStdString(dlg.FenleiName));
}

void TFrmNewMenuInfoSet::EdtTypeForFlowButtonClick() {
    FreshOnExit fresh{this};
    TFrmSelType dlg;
    dlg.Fenlei = Fenlei;
    if (!Pick(dlg)) return;
    FlowTypeID = dlg.TypeID;
    EdtTypeForFlow->setText(QString::fromStdString(dlg.TypeName));
}

void TFrmNewMenuInfoSet::EdtFlowButtonClick() {
    FreshOnExit fresh{this};
    TFrmSelFlow dlg;
    dlg.TypeID = FlowTypeID;
    if (!Pick(dlg)) return;
    FlowId = dlg.FlowId;
    EdtFlow->setText(QString::fromStdString(dlg.FlowName));
}

void TFrmNewMenuInfoSet::EdtSubMkButtonClick() {
    TFrmSelSubMK dlg;
    if (!Pick(dlg)) return;
    // The plug-in id serves TransferSubMK, the module code the menu picker and GetUrl.
    SubMkPlugClsID = dlg.PlugClsID;
    SubMkCode = dlg.ModuleCode;
    EdtSubMk->setText(QString::fromStdString(dlg.ModuleName));
}

void TFrmNewMenuInfoSet::EdtMKMenuButtonClick() {
    // The menu picker needs SubMkCode, which EdtSubMkButtonClick sets together with this text;
    // with the box empty the request is refused before the dialog opens.
    if (EdtSubMk->text().isEmpty()) throw TARVOCheckException("CheckValue", "必须选择一个子系统模块。");
    TFrmSelSubMKMenu dlg;
    dlg.ModuleCode = SubMkCode;
    if (!Pick(dlg)) return;
    SubMenuFunc = dlg.Func;
    SubMenuTyFunc = dlg.TyFunc;
    EdtMKMenu->setText(QString::fromStdString(dlg.MenuName));
}

void TFrmNewMenuInfoSet::EdtSelGldxButtonClick() {
    TFrmSelDxlx dlg;
    if (!Pick(dlg)) return;
    DxlxID = dlg.DxlxID;
    Flbh = dlg.Flbh;
    EdtSelGldx->setText(QString::fromStdString(dlg.DxlxName));
}

void TFrmNewMenuInfoSet::EdtLXButtonClick() {
    TFrmTypeSel dlg;
    // Picks add up: ids 3 and 5, then 8, give BillTypeIDs "3,5,8". The first opening creates an
    // empty ChosenTypeIDs even if the dialog is cancelled; later ones pass it in as
    // ExistingTypeIDs. No test for repeats is made here, so an id the dialog returns twice is
    // listed twice.
    if (!ChosenTypeIDs)
        ChosenTypeIDs.emplace();
    else
        dlg.ExistingTypeIDs = *ChosenTypeIDs;
    if (!Pick(dlg)) return;
    for (const std::string& id : dlg.TypeIDs) {
        BillTypeIDs += (BillTypeIDs.empty() ? "" : ",") + id;
        ChosenTypeIDs->push_back(id);
    }
    for (const std::string& name : dlg.TypeNames) BillTypeNames += (BillTypeNames.empty() ? "" : ",") + name;
    EdtLX->setText(QString::fromStdString(BillTypeNames));
}

void TFrmNewMenuInfoSet::EdtFenLeiButtonClick() {
    TFrmFenLei dlg;
    // Unlike the bill types, a pick here replaces the former one: the dialog starts from the
    // stored lists and its answer overwrites them. Both lists are created and stored together, so
    // ids and names stay paired.
    if (!FenleiNames || !FenleiIDs) {
        FenleiNames.emplace();
        FenleiIDs.emplace();
    } else {
        dlg.FenleiIDs = *FenleiIDs;
        dlg.FenleiNames = *FenleiNames;
    }
    if (!Pick(dlg)) return;
    Fenlei = Joined(dlg.FenleiIDs).toStdString();
    FenleiIDs = dlg.FenleiIDs;
    FenleiNames = dlg.FenleiNames;
    EdtFenLei->setText(Joined(dlg.FenleiNames));
}

void TFrmNewMenuInfoSet::EdtSchemaQueryButtonClick() {
    TFrmSelSchemaQuery dlg;
    if (!Pick(dlg)) return;
    // SchemaID goes to GetUrl; the name shown in the box goes to the checks through State.
    SchemaID = dlg.SchemaID;
    EdtSchemaQuery->setText(QString::fromStdString(dlg.SchemaName));
}

}  // namespace korvane
