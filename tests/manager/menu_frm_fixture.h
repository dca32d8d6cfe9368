#pragma once
// The menu-manager window on a real korvane-appserver with a fresh demo, through the real
// service client: the fixture of the window tests. Each test starts its own server, sets the
// host context, runs the window modally with a script and answers every message box with OK
// (recording the texts) unless it installs its own handler.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTableView>
#include <QTest>
#include <QTreeView>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "appserver/server_fixture.h"
#include "manager/MenuFrm.h"
#include "platform/ui/services.h"
#include "server/CommFunc.h"
#include "server/Global.h"
#include "server/ServerUtil.h"
#include "support/demo_host.h"
#include "support/qt_app.h"

namespace korvane::testing {

inline QApplication& App() { return TestApp(); }

// The tree as indented "bm name" lines, as the view's model shows it.
inline std::string Tree(const TFrmMenu& frm, const QModelIndex& parent = {}, int depth = 0) {
    const QAbstractItemModel& m = *frm.DbtMenu->model();
    std::string out;
    for (int r = 0; r < m.rowCount(parent); ++r) {
        const QModelIndex i = m.index(r, TFrmMenu::DbtMenuColumn1, parent);
        out += std::string(static_cast<std::size_t>(depth * 2), ' ') +
               m.index(r, TFrmMenu::colBM, parent).data().toString().toStdString() + " " +
               i.data().toString().toStdString() + "\n";
        out += Tree(frm, i, depth + 1);
    }
    return out;
}

inline std::string Modules(const TFrmMenu& frm) {
    std::string out;
    const QAbstractItemModel& m = *frm.dxDBGrid1->model();
    for (int r = 0; r < m.rowCount(); ++r)
        out += (r ? "," : "") + m.index(r, 0).data().toString().toStdString();
    return out;
}

// Rows of a query on the server, one "a|b|..." line each.
inline std::string Rows(const std::string& sql, const std::string& source) {
    dataset::Dataset ds;
    OpenSqlOn(ds, sql, source);
    std::string out;
    for (ds.First(); !ds.Eof(); ds.Next()) {
        for (int f = 0; f < ds.FieldCount(); ++f) out += (f ? "|" : "") + ds.Fields(f).AsString();
        out += "\n";
    }
    return out;
}

class MenuFrmTest : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        server_ = std::make_unique<AppServerProcess>();
        UseDemoServer(server_->BaseUrl());
    }
    void TearDown() override { FreeServerUtil(); }

    void Layout(int controlVersion, const std::string& unit) {
        HostContext().ControlVersion = controlVersion;
        HostContext().ConnectString = unit;
    }

    // Runs the window modally; `script` acts inside the modal run. Returns the modal result.
    int Run(TFrmMenu& frm, const std::function<void()>& script) {
        ui::ScopedModalHandler modal([&](QDialog& dlg) {
            dlg.show();
            EXPECT_TRUE(QTest::qWaitForWindowExposed(&dlg));
            script();
            return dlg.result();
        });
        return ui::RunModal(frm);
    }

    // Clicks the module's row in the grid with the mouse.
    void ClickModule(TFrmMenu& frm, const std::string& mkjc) {
        const int row = [&] {
            for (int r = 0; r < frm.cdsXTMK.RecordCount(); ++r) {
                frm.cdsXTMK.MoveTo(r);
                if (frm.cdsXTMK.FieldByName("MKJC").AsString() == mkjc) return r;
            }
            return -1;
        }();
        ASSERT_GE(row, 0) << mkjc;
        const QRect cell = frm.dxDBGrid1->visualRect(frm.dxDBGrid1->model()->index(row, 0));
        QTest::mouseClick(frm.dxDBGrid1->viewport(), Qt::LeftButton, {}, cell.center());
    }

    // Messages shown during the test, answered with OK.
    std::vector<std::string> messages_;
    ui::ScopedMessageHandler answer_{[this](const ui::MessageRequest& r) {
        messages_.push_back(r.text.toStdString());
        return ui::IdOk;
    }};
    std::unique_ptr<AppServerProcess> server_;
};

inline const char* const kZjTree =
    "01 资金计划\n  0101 资金计划编制\n  0102 资金计划审批\n"
    "02 资金结算\n  0201 结算单录入\n  0202 结算单查询\n    020201 按账户查询\n"
    "03 资金报表\n  0301 资金日报\n";

}  // namespace korvane::testing
