// Renders the three menu property dialogs and the menu tree after a drag-and-drop move to
// PNG files, for looking at them without a display: dialogs_snapshot OUTDIR. Runs its own
// korvane-appserver on the demo data (module ZJ of unit DW01).
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <cstdio>

#include "appserver/server_fixture.h"
#include "dialogs/FZMenuSetFrm.h"
#include "dialogs/ModifyMenuFrm.h"
#include "dialogs/UrlFrm.h"
#include "manager/MenuFrm.h"
#include "server/Global.h"
#include "server/ServerUtil.h"
#include "support/demo_host.h"

using namespace korvane;

namespace {

bool Save(QWidget& w, const QString& path) {
    w.show();
    QTest::qWait(30);
    const bool ok = w.grab().save(path);
    std::fprintf(stderr, "%s %s\n", ok ? "wrote" : "could not write", qPrintable(path));
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s OUTDIR\n", argv[0]);
        return 2;
    }
    QApplication app(argc, argv);
    const QString dir = QString::fromLocal8Bit(argv[1]);
    korvane::testing::AppServerProcess server;
    UseDemoServer(server.BaseUrl());
    bool ok = true;
    {
        TFrmMenu frm;
        ui::ScopedMessageHandler yes([](const ui::MessageRequest& r) {
            return r.buttons == ui::MessageButtons::YesNo ? ui::IdYes : ui::IdOk;
        });
        ui::ScopedModalHandler modal([&](QDialog& dlg) {
            // The modify dialog on the entry 0301, as the modify button opens it.
            TFrmMenuModify modify;
            modify.cdsMenu = &frm.cdsMenu;
            modify.MenuBM = "0301";
            modify.FormShow();
            ok = Save(modify, dir + "/modify_dialog.png") && ok;

            TFrmFzMenuSet group;
            group.FormShow();
            group.EdtMenu->setText(QStringLiteral("差旅费待审批"));
            group.cbxNew->setCurrentIndex(1);
            group.EdtFenlei->setText(QStringLiteral("差旅费报销"));
            group.EdtType->setText(QStringLiteral("差旅费报销单"));
            ok = Save(group, dir + "/group_dialog.png") && ok;

            TFrmUrl url;
            url.EdtMenuName->setText(QStringLiteral("资金计划审批"));
            url.UrlText =
                "/KxARVOWeb/faces/workflow/wfworklist.jsp?^KXWORKFLOWBC/WFTYPE=204&paramothermethod="
                "getWaitDataSet&^KXWORKFLOWBC/PROCESSCOMMENTFILTER=&^KXWORKFLOWBC/ISHZSP=1";
            url.FormShow();
            ok = Save(url, dir + "/url_dialog.png") && ok;

            // 资金日报 (0301) dropped on 资金计划 (01): it becomes the second top-level entry.
            dlg.show();
            frm.DragCode = "0301";
            frm.DragParentCode = "03";
            frm.ApplyMove("0301", "03", "01", "");
            ok = Save(dlg, dir + "/tree_after_move.png") && ok;
            return ui::mrCancel;
        });
        ui::RunModal(frm);
    }
    FreeServerUtil();
    return ok ? 0 : 1;
}
