// Renders each selection dialog on the demo data to a PNG, for looking at them without a
// display: pickers_snapshot OUTDIR writes OUTDIR/<dialog>.png. Runs its own korvane-appserver.
#include <QApplication>
#include <QLineEdit>
#include <QTableView>
#include <QTest>
#include <QTreeWidget>
#include <cstdio>
#include <functional>
#include <string>

#include "appserver/server_fixture.h"
#include "pickers/FenLeiSel.h"
#include "pickers/FrmSelMK.h"
#include "pickers/SelFenleiFrm.h"
#include "pickers/SelFlowFrm.h"
#include "pickers/SelGldxLxFrm.h"
#include "pickers/SelSchemaQuery.h"
#include "pickers/SelSubMenuFrm.h"
#include "pickers/SelTypeFrm.h"
#include "pickers/TypeSelFrm.h"
#include "server/Global.h"
#include "server/NodeKeys.h"
#include "server/ServerUtil.h"
#include "support/demo_host.h"

namespace {

using namespace korvane;

// Runs the dialog through the same modal path as the program, with a handler that takes the
// picture instead of waiting for a user. Returns true only when the PNG was written; an exception
// before that leaves the result false.
bool Snap(const QString& file, QDialog& dlg, const std::function<void()>& prepare) {
    bool saved = false;
    ui::ScopedModalHandler modal([&](QDialog& d) {
        d.show();
        if (!QTest::qWaitForWindowExposed(&d)) std::fprintf(stderr, "not exposed: %s\n", qPrintable(file));
        // Runs after show(), because the lists are loaded then and there would be nothing to
        // select earlier.
        prepare();
        // Lets events run for 50 ms so that what `prepare` changed is painted before the grab.
        QTest::qWait(50);
        saved = d.grab().save(file);
        return ui::mrCancel;
    });
    // One failing dialog is reported and counted, and the remaining ones are still rendered.
    try {
        ui::RunModal(dlg);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(file), e.what());
    }
    return saved;
}

void Select(QTreeWidget* tree, const char* key) { tree->setCurrentItem(FindNodeByKeyID(tree, key)); }

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s OUTDIR\n", argv[0]);
        return 2;
    }
    QApplication app(argc, argv);
    korvane::testing::AppServerProcess server;
    UseDemoServer(server.BaseUrl());
    const QString dir = QString::fromLocal8Bit(argv[1]) + "/";
    int failed = 0;
    {
        // Each dialog has its own block, so it is destroyed before the next one is built and
        // before the server connection is freed.
        TFrmFenleiSel d;
        failed += !Snap(dir + "TFrmFenleiSel.png", d, [&] { Select(d.TvResume, "020101"); });
    }
    {
        TFrmFenLei d;
        // The two lists belong together by position: the first id goes with the first name.
        d.FenleiIDs = {"010101", "0302"};
        d.FenleiNames = {"产品销售发票", "资产处置"};
        failed += !Snap(dir + "TFrmFenLei.png", d, [&] { Select(d.TvResume, "020102"); });
    }
    {
        TFrmSelType d;
        failed += !Snap(dir + "TFrmSelType.png", d, [&] { d.edtSearch->insert("报销"); });
    }
    {
        TFrmTypeSel d;
        failed += !Snap(dir + "TFrmTypeSel.png", d, [&] {
            Select(d.TvResume, "020101");
            d.cdsBillType.First();
            // The dataset takes a new field value only between Edit and Post.
            d.cdsBillType.Edit();
            d.cdsBillType.FieldByName("CHOOSE").SetAsInteger(1);
            d.cdsBillType.Post();
        });
    }
    {
        TFrmSelFlow d;
        d.TypeID = "201";
        failed += !Snap(dir + "TFrmSelFlow.png", d, [] {});
    }
    {
        TFrmSelSubMK d;
        failed += !Snap(dir + "TFrmSelSubMK.png", d, [] {});
    }
    {
        TFrmSelSubMKMenu d;
        d.ModuleCode = "ZJ";
        failed += !Snap(dir + "TFrmSelSubMKMenu.png", d, [] {});
    }
    {
        TFrmSelDxlx d;
        failed += !Snap(dir + "TFrmSelDxlx.png", d, [] {});
    }
    {
        TFrmSelSchemaQuery d;
        failed += !Snap(dir + "TFrmSelSchemaQuery.png", d, [] {});
    }
    FreeServerUtil();
    // The exit code is 0 when all pictures were saved, 1 when at least one failed and 2 when the
    // directory argument is missing.
    return failed ? 1 : 0;
}
