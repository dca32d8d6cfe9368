// Renders every page of the new-menu wizard to PNG files, for looking at its layout without a
// display: wizard_snapshot OUTDIR. Page N goes to OUTDIR/wizard-page-N.png; the boxes hold
// texts as the pickers of the demo data would fill them.
#include <cstdio>
#include <string>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QStackedWidget>
#include <QTest>

#include "wizard/FNewMenuInfoSet.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s OUTDIR\n", argv[0]);
        return 2;
    }
    QApplication app(argc, argv);
    korvane::TFrmNewMenuInfoSet w;
    w.ModuleCode = "YW";
    w.HasDYID = true;
    w.FormShow();
    w.show();
    if (!QTest::qWaitForWindowExposed(&w)) std::fprintf(stderr, "the window was not exposed\n");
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
    w.CbxHide->setCurrentIndex(1);
    w.CbxShowMethod->setCurrentIndex(0);
    w.CbxControl->setCurrentIndex(0);
    w.EdtLX->setText(QStringLiteral("差旅费报销单,差旅费借款单"));
    w.EdtFenLei->setText(QStringLiteral("差旅费报销,业务招待费"));
    w.CbxBaoBiao->setCurrentIndex(3);
    w.EdtSchemaQuery->setText(QStringLiteral("部门预算执行情况"));
    int rc = 0;
    for (int page = 0; page < w.pgcMenu->count(); ++page) {
        w.pgcMenu->setCurrentIndex(page);
        QTest::qWait(20);
        const QString file = QString::fromLocal8Bit(argv[1]) + QStringLiteral("/wizard-page-%1.png").arg(page);
        if (!w.grab().save(file)) rc = 1;
    }
    return rc;
}
