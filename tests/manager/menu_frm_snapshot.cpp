// Renders the menu manager on the demo data to a PNG, for looking at the window without a
// display: menu_frm_snapshot OUT.png [MODULE]. Runs its own korvane-appserver.
#include <QApplication>
#include <QTableView>
#include <QTest>
#include <cstdio>

#include "appserver/server_fixture.h"
#include "manager/MenuFrm.h"
#include "server/Global.h"
#include "server/ServerUtil.h"
#include "support/demo_host.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s OUT.png [MKJC]\n", argv[0]);
        return 2;
    }
    QApplication app(argc, argv);
    korvane::testing::AppServerProcess server;
    UseDemoServer(server.BaseUrl());
    const std::string module = argc > 2 ? argv[2] : "ZJ";
    int rc = 1;
    {
        korvane::TFrmMenu frm;
        korvane::ui::ScopedModalHandler modal([&](QDialog& dlg) {
            dlg.show();
            if (!QTest::qWaitForWindowExposed(&dlg)) std::fprintf(stderr, "the window was not exposed\n");
            for (int r = 0; r < frm.cdsXTMK.RecordCount(); ++r) {
                frm.cdsXTMK.MoveTo(r);
                if (frm.cdsXTMK.FieldByName("MKJC").AsString() == module) break;
            }
            frm.dxDBGrid1Click();
            QTest::qWait(50);
            rc = dlg.grab().save(QString::fromLocal8Bit(argv[1])) ? 0 : 1;
            return korvane::ui::mrCancel;
        });
        korvane::ui::RunModal(frm);
    }
    korvane::FreeServerUtil();
    return rc;
}
