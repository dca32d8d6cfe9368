// Renders every page of the new-menu wizard to PNG files, for looking at its layout without a
// display: wizard_snapshot OUTDIR. Page N goes to OUTDIR/wizard-page-N.png. Each page is
// reached with the wizard's own buttons, so their states are the real ones; the boxes hold the
// names the pickers give on the demo data.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <cstdio>
#include <memory>
#include <string>

#include "platform/ui/services.h"
#include "support/choose.h"
#include "wizard/FNewMenuInfoSet.h"

namespace {

void Fill(korvane::TFrmNewMenuInfoSet& w) {
    w.EdtMenu->setText(QStringLiteral("差旅费报销单录入"));
    w.EdtFenLeiForType->setText(QStringLiteral("差旅费报销"));
    w.EdtTypeForFlow->setText(QStringLiteral("差旅费报销单"));
    w.EdtFlow->setText(QStringLiteral("差旅费报销审批流程"));
    w.EdtSubMk->setText(QStringLiteral("资产管理"));
    w.EdtMKMenu->setText(QStringLiteral("卡片录入"));
    w.EdtSelGldx->setText(QStringLiteral("部门"));
    w.EdtGNCS->setText(QStringLiteral("ENUMIID=-1||FLIID=-1||FLBH=0102||DXLXID=12"));
    w.EdtTybh->setText(QStringLiteral("5031"));
    w.EdtUrl->setText(QStringLiteral("/KxARVOWeb/faces/workflow/wfwork.jsp"));
    w.EdtGNH->setText(QStringLiteral("3010"));
    w.EdtLX->setText(QStringLiteral("差旅费报销单,差旅费借款单"));
    w.EdtFenLei->setText(QStringLiteral("差旅费报销,业务招待费"));
    w.CbxBaoBiao->setCurrentIndex(3);
    w.EdtSchemaQuery->setText(QStringLiteral("部门预算执行情况"));
    // As after the category and bill type pickers: page 1's lower boxes are open.
    w.Fenlei = "020101";
    w.FlowTypeID = "201";
    w.FreshButtonEnable();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s OUTDIR\n", argv[0]);
        return 2;
    }
    QApplication app(argc, argv);
    korvane::ui::ScopedMessageHandler yes(
        [](const korvane::ui::MessageRequest&) { return korvane::ui::IdYes; });
    // kind, method, function that lead from page 0 to the page; -1: stay on page 0.
    struct Route {
        int kind, method, func;
    };
    const Route routes[] = {{-1, 0, 0}, {0, 0, 2}, {0, 1, -1}, {1, 0, 0}, {2, 0, 0},
                            {0, 0, 0},  {0, 0, 1}, {0, 0, 0},  {1, 0, 1}, {0, 0, 9}};
    int rc = 0;
    for (int page = 0; page < 10; ++page) {
        korvane::TFrmNewMenuInfoSet w;
        w.ModuleCode = "YW";
        w.HasDYID = true;
        w.FormShow();
        w.show();
        if (!QTest::qWaitForWindowExposed(&w)) std::fprintf(stderr, "the window was not exposed\n");
        Fill(w);
        const Route& r = routes[page];
        if (r.kind == 2) {
            korvane::ui::SetCtrlDownOverride(true);
            w.Image2DblClick();
            korvane::ui::SetCtrlDownOverride(std::nullopt);
        }
        if (r.kind >= 0) {
            Choose(w.CbxWeb, r.kind);
            Choose(w.CbxMethod, r.method);
            if (r.func >= 0) w.CbxFunc->setCurrentIndex(r.func);
            w.btnNext->click();
            if (page == 5) w.btnNext->click();  // on from the categories page
        }
        QTest::qWait(20);
        if (w.pgcMenu->currentIndex() != page) std::fprintf(stderr, "page %d not reached\n", page), rc = 1;
        const QString file =
            QString::fromLocal8Bit(argv[1]) + QStringLiteral("/wizard-page-%1.png").arg(page);
        if (!w.grab().save(file)) rc = 1;
    }
    return rc;
}
