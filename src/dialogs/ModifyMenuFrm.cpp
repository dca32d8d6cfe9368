/*
 * Edits one menu entry found in cdsMenu by its BM value. FormShow copies the row into the boxes,
 * the user changes them, and BtnOkClick validates the box texts and converts them into the output
 * members; the dataset itself is not written. The address takes a side path through TFrmUrl and
 * comes back into the read-only EdtUrl. Each use of the current row starts with its own Locate,
 * because the duplicate searches in ChenkValue move that row.
 */
#include "dialogs/ModifyMenuFrm.h"

#include <QAction>
#include <QEvent>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QShowEvent>
#include <QToolButton>

#include "dialogs/DialogParts.h"
#include "dialogs/UrlFrm.h"
#include "platform/text/text.h"
#include "platform/ui/widgets.h"
#include "server/CommFunc.h"
#include "server/ServerPackage.h"

namespace korvane {
namespace {

// The result is UTF-8, so its size() counts bytes rather than characters.
std::string Text(const QLineEdit* box) { return box->text().toStdString(); }

// The first character of `s` that GBK cannot hold, or empty.
QString FirstNonGbkCharacter(const QString& s) {
    // Goes by whole code points: a character outside the basic plane is two QChar halves, and
    // neither half could be converted or named in the message alone. The converted text is
    // dropped; only the exception matters.
    for (char32_t c : s.toUcs4()) {
        const QString one = QString::fromUcs4(&c, 1);
        try {
            text::Utf8ToGbk(one.toStdString());
        } catch (const text::EncodingError&) {
            return one;
        }
    }
    return {};
}

}  // namespace

TFrmMenuModify::TFrmMenuModify(QWidget* parent) : QDialog(parent) {
    dialogs::SetUpForm(*this, QStringLiteral("FrmMenuModify"), QStringLiteral("修改菜单属性"),
                       QSize(439, 438), true);

    KxTopImage1 = dialogs::MakeBanner(*this, QStringLiteral("请根据需要修改菜单属性"));

    auto box = [this](const char* name) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QString::fromLatin1(name));
        return e;
    };
    EdtMenuName = box("EdtMenuName");
    EdtGNCS = box("EdtGNCS");
    EdtTybh = box("EdtTybh");
    EdtWeb = box("EdtWeb");
    EdtUrl = box("EdtUrl");
    EdtUrl->setReadOnly(true);
    EdtGNH = box("EdtGNH");
    BtnFlow = dialogs::MakeEllipsisButton(*this, QStringLiteral("BtnFlow"), QStringLiteral("查看菜单URL"));
    // The filter sees key presses before the line edit does, which lets eventFilter drop a
    // character before it is entered.
    EdtMenuName->installEventFilter(this);

    BtnOk = dialogs::MakeButton(*this, QStringLiteral("BtnOk"), QStringLiteral("确定"));
    BtnOk->setDefault(true);
    BtnCancel = dialogs::MakeButton(*this, QStringLiteral("BtnCancel"), QStringLiteral("取消"));
    dialogs::AddEditActions(*this, dxEditCopy1, EditSelectAll1);

    auto* grid = new QGridLayout;
    grid->setContentsMargins(24, 16, 24, 8);
    grid->setVerticalSpacing(14);
    int row = 0;
    // The order of this list is the order on screen. The six boxes take rows 0 to 5, `row` ends at
    // 6, and that empty row receives the stretch.
    for (auto [edit, caption] : {std::pair{EdtMenuName, "菜单名称： "}, std::pair{EdtGNCS, "功能参数： "},
                                 std::pair{EdtTybh, "统一功能号： "}, std::pair{EdtWeb, "Web标志： "},
                                 std::pair{EdtUrl, "菜单URL： "}, std::pair{EdtGNH, "功能号： "}}) {
        grid->addWidget(dialogs::LabelFor(*edit, QString::fromUtf8(caption)), row, 0);
        grid->addWidget(edit, row, 1);
        if (edit == EdtUrl) grid->addWidget(BtnFlow, row, 2);
        ++row;
    }
    grid->setRowStretch(row, 1);
    dialogs::LayOut(*this, KxTopImage1, grid, BtnOk, BtnCancel);

    connect(BtnFlow, &QToolButton::clicked, this, [this] { ui::Guard(this, [this] { BtnFlowClick(); }); });
    connect(BtnOk, &QPushButton::clicked, this, [this] { ui::Guard(this, [this] { BtnOkClick(); }); });
    connect(BtnCancel, &QPushButton::clicked, this, [this] { done(ui::mrCancel); });
}

void TFrmMenuModify::reject() { done(ui::mrCancel); }

void TFrmMenuModify::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Reading the dataset can throw, so the call is guarded here, unlike a plain fill of
    // constants.
    if (!formShown_) ui::Guard(this, [this] { FormShow(); });
}

void TFrmMenuModify::FormShow() {
    // Set before the row is read, so a failure below is not repeated at the next show.
    formShown_ = true;
    // A missing or closed dataset, or an unknown BM, leaves the boxes empty. When Locate succeeds
    // the entry is the current row, which the field reads below depend on.
    if (cdsMenu && cdsMenu->Active() && cdsMenu->Locate("BM", MenuBM)) {
        auto text = [this](const char* field) {
            const dataset::Field* f = cdsMenu->FindField(field);
            // A field the dataset does not have shows as empty text instead of raising an error.
            return f ? QString::fromStdString(f->AsString()) : QString();
        };
        EdtMenuName->setText(text("MENUNAME"));
        EdtGNCS->setText(text("FUNCPARAMSANDVALUES"));
        EdtTybh->setText(text("TYFUNC"));
        EdtWeb->setText(text("WEBBZ"));
        EdtUrl->setText(text("PAGEURL"));
        EdtGNH->setText(text("FUNC"));
        // Long parameters and addresses show from their start.
        for (QLineEdit* e : {EdtMenuName, EdtGNCS, EdtTybh, EdtWeb, EdtUrl, EdtGNH}) e->setCursorPosition(0);
    }
    // Stands outside the condition above, so the boxes are locked even when no row was found.
    for (QLineEdit* e : {EdtGNCS, EdtTybh, EdtWeb, EdtGNH}) e->setEnabled(false);
}

bool TFrmMenuModify::IsPressCTRL() { return ui::IsCtrlDown(); }

void TFrmMenuModify::mouseDoubleClickEvent(QMouseEvent* event) {
    QDialog::mouseDoubleClickEvent(event);
    ui::Guard(this, [this] { FormDblClick(); });
}

void TFrmMenuModify::FormDblClick() {
    if (!IsPressCTRL()) return;
    if (!ui::AskYesNo(
            QStringLiteral("修改菜单其他参数要求对菜单参数十分熟悉，否则请勿轻易使用！您确定使用吗？"),
            QStringLiteral("提示"), this))
        return;
    // EdtUrl is left out on purpose of the rule: it stays read-only and changes only through
    // BtnFlowClick.
    for (QLineEdit* e : {EdtGNCS, EdtTybh, EdtWeb, EdtGNH}) e->setEnabled(true);
}

bool TFrmMenuModify::eventFilter(QObject* watched, QEvent* event) {
    if (watched == EdtMenuName && event->type() == QEvent::KeyPress) {
        const QString typed = static_cast<QKeyEvent*>(event)->text();
        // Keys such as the arrows carry no text, so the size is tested before front() is called.
        // Returning true stops the event, and the character never reaches the box.
        if (typed.size() == 1 && QStringLiteral(" \"':;").contains(typed.front())) return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TFrmMenuModify::BtnFlowClick() {
    TFrmUrl url;
    url.EdtMenuName->setText(EdtMenuName->text());
    // UrlText must be set before RunModal, because the viewer fills its own box from it when it
    // opens. EdtUrl changes only after OK.
    url.UrlText = Text(EdtUrl);
    if (ui::RunModal(url) != ui::mrOk) return;
    EdtUrl->setText(QString::fromStdString(url.UrlText));
    EdtUrl->setCursorPosition(0);
}

// The order of the checks decides which message the user gets when several rules are broken. All
// of them read the boxes, locked or not, so a value loaded from the row must also pass the number
// checks.
void TFrmMenuModify::ChenkValue() {
    const std::string name = Text(EdtMenuName);
    // Not one of the rules of the form: a character the wire cannot carry cannot be counted
    // in GBK bytes either, so it is refused first, by name.
    if (const QString bad = FirstNonGbkCharacter(EdtMenuName->text()); !bad.isEmpty())
        throw TARVOCheckException(
            "CheckValue", "菜单名称中的字符【" + bad.toStdString() + "】不能保存（不是GBK字符），请修改。");
    // The limit is in GBK bytes, where a Chinese character takes two: 20 of them make 40 and pass,
    // 21 make 42 and are refused, while 40 ASCII letters still fit.
    if (text::GbkByteLength(name) > 40)
        throw TARVOCheckException("CheckValue", "菜单名称不能超过40个字符，请修改。");
    if (cdsMenu && cdsMenu->Active()) {
        // The first Locate goes to the entry itself to compare its stored name. An unchanged name
        // is not searched for, since the search would find this same entry and report a duplicate.
        if (cdsMenu->Locate("BM", MenuBM) && name != cdsMenu->FieldByName("MENUNAME").AsString() &&
            cdsMenu->Locate("MENUNAME", name))
            throw TARVOCheckException("CheckValue", "菜单名称已经使用，请修改。");
        const std::string func = Text(EdtGNH);
        // The name search may have moved the current row, so the entry is located again. IsInteger
        // stands before std::stoll, which throws on text without a number; such text is refused
        // further down with its own message.
        if (cdsMenu->Locate("BM", MenuBM) && func != cdsMenu->FieldByName("FUNC").AsString() &&
            IsInteger(func) &&
            cdsMenu->Locate("FUNC", std::vector<dataset::Value>{dataset::Value::Int(std::stoll(func))}))
            throw TARVOCheckException("CheckValue", "菜单功能号已经使用，请修改。");
    }
    // Pasted text does not pass through the key filter, so blanks and apostrophes are looked for
    // again.
    if (name.find_first_of(" '") != std::string::npos)
        throw TARVOCheckException("CheckValue", "菜单名称包含非法字符，请更改！");
    // The unified function number may be left empty, unlike the function number and the web flag
    // below.
    if (!Text(EdtTybh).empty() && !IsInteger(Text(EdtTybh)))
        throw TARVOCheckException("CheckMainValue", "统一功能号不是数值类型，请修改。");
    if (name.empty()) throw TARVOCheckException("CheckMainValue", "菜单名称不能为空。");
    if (!IsInteger(Text(EdtGNH))) throw TARVOCheckException("CheckMainValue", "功能号不是数值类型，请修改。");
    if (!IsInteger(Text(EdtWeb)))
        throw TARVOCheckException("CheckMainValue", "WEBb标志不是数值类型，请修改。");
}

void TFrmMenuModify::BtnOkClick() {
    if (!ui::AskYesNo(QStringLiteral("确认要修改吗？"), QStringLiteral("提示"), this)) return;
    // Runs after the question and before the first assignment: a refusal throws from here with the
    // outputs untouched, and the std::stoi calls below rely on the number checks having passed.
    ChenkValue();
    MenuName = Text(EdtMenuName);
    FuncParams = Text(EdtGNCS);
    // std::stoi throws on empty text, so an empty box leaves TyFunc as it is.
    if (!Text(EdtTybh).empty()) TyFunc = std::stoi(Text(EdtTybh));
    WebBZ = std::stoi(Text(EdtWeb));
    PageUrl = Text(EdtUrl);
    Func = std::stoi(Text(EdtGNH));
    done(ui::mrOk);
}

}  // namespace korvane
