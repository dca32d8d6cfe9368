// Adding an ordinary page through the module's exports: MenuSetup runs the real modal loops of
// the menu manager and of the new-menu wizard inside it, and the host works them as an
// administrator would, by their controls only; the entry and its permission row land on a
// real korvane-appserver.

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>

#include "../appserver/server_fixture.h"
#include "../appserver/sqlite_exec.h"
#include "module.h"
#include "support/qt_app.h"

using korvane::testing::AppServerProcess;
using korvane::testing::SqliteExec;

namespace {

struct Released {
    Vespin_* v;
    ~Released() {
        if (v) v->vtbl->Release(v);
    }
};

void PutText(Vespin_* v, HRESULT_ (*put)(Vespin_*, BSTR_), const std::string& utf8) {
    const Module& m = Module::Get();
    BSTR_ s = m.Alloc(QString::fromStdString(utf8).toStdU16String());
    ASSERT_EQ(put(v, s), S_OK_);
    m.freeString(s);
}

QModelIndex Find(const QAbstractItemModel* m, const QString& text, const QModelIndex& parent = {}) {
    for (int r = 0; r < m->rowCount(parent); ++r) {
        const QModelIndex i = m->index(r, 0, parent);
        if (i.data().toString() == text) return i;
        if (const QModelIndex below = Find(m, text, i); below.isValid()) return below;
    }
    return {};
}

// Works the module's modal windows: in the menu manager, clicks the module, selects the entry
// and chooses "下级普通页面"; in the wizard, types the name, ticks the empty menu and finishes;
// back in the manager, clicks OK. Message boxes are read and answered with OK.
class AddingHost {
public:
    AddingHost(QString module, QString parent, QString name)
        : module_(std::move(module)), parent_(std::move(parent)), name_(std::move(name)) {
        timer_.setInterval(20);
        QObject::connect(&timer_, &QTimer::timeout, [this] { Act(); });
        timer_.start();
    }
    QStringList boxes;
    bool wizardSeen = false;

private:
    void Act() {
        QWidget* w = QApplication::activeModalWidget();
        if (!w) return;
        if (auto* box = qobject_cast<QMessageBox*>(w)) {
            boxes << box->text();
            box->button(QMessageBox::Ok)->click();
        } else if (w->objectName() == QLatin1String("FrmNewMenuInfoSet")) {
            wizardSeen = true;
            w->findChild<QLineEdit*>(QStringLiteral("EdtMenu"))->setText(name_);
            w->findChild<QCheckBox*>(QStringLiteral("CboNone"))->click();
            w->findChild<QPushButton*>(QStringLiteral("btnEnd"))->click();
        } else if (w->objectName() == QLatin1String("FrmMenu") && !added_) {
            auto* grid = w->findChild<QTableView*>(QStringLiteral("dxDBGrid1"));
            const QModelIndex row = Find(grid->model(), module_);
            if (!row.isValid()) return;
            // A click: the row becomes current, then the grid's clicked signal (QTest's mouse
            // would leave a pointing device that outlives the application here).
            grid->selectionModel()->setCurrentIndex(
                row, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            emit grid->clicked(row);
            auto* tree = w->findChild<QTreeView*>(QStringLiteral("DbtMenu"));
            const QModelIndex entry = Find(tree->model(), parent_);
            if (!entry.isValid()) return;
            tree->selectionModel()->setCurrentIndex(
                entry, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            for (QAction* a : w->findChild<QMenu*>(QStringLiteral("PMNew"))->actions())
                if (a->text() == QStringLiteral("下级普通页面")) {
                    added_ = true;
                    // Out of this timer's slot: the wizard's modal loop must let the timer fire.
                    QTimer::singleShot(0, a, &QAction::trigger);
                }
        } else if (w->objectName() == QLatin1String("FrmMenu") && wizardSeen) {
            w->findChild<QToolButton*>(QStringLiteral("BtnOk"))->click();
        }
    }
    QString module_, parent_, name_;
    bool added_ = false;
    QTimer timer_;
};

class MenuAddE2eTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { TestApp(); }
};

}  // namespace

TEST_F(MenuAddE2eTest, SubPageThroughTheWizardLandsOnTheServer) {
    AppServerProcess server;
    const Module& m = Module::Get();
    Released v{m.Create()};
    ASSERT_NE(v.v, nullptr);
    PutText(v.v, v.v->vtbl->put_ServerName, server.BaseUrl());
    PutText(v.v, v.v->vtbl->put_ConnectString, "DW01");
    PutText(v.v, v.v->vtbl->put_UserName, "系统管理员");
    ASSERT_EQ(v.v->vtbl->put_ControlVersion(v.v, 0), S_OK_);

    AddingHost host(QStringLiteral("业务单据"), QStringLiteral("单据录入"), QStringLiteral("单据归档"));
    const HRESULT_ hr = v.v->vtbl->MenuSetup(v.v);
    EXPECT_EQ(hr, S_OK_) << QString::fromStdU16String(m.TakeErrorDescription()).toStdString();
    EXPECT_TRUE(host.wizardSeen);
    EXPECT_TRUE(host.boxes.isEmpty()) << host.boxes.join(QLatin1Char('\n')).toStdString();
    // YW's B range gives the number; the empty menu has no address.
    EXPECT_EQ(SqliteExec(server.DataDir(), "DW01",
                         "select BM,MENUNAME,FUNC,PAGEURL,WEBBZ from YWMAINMENU where BM='0104'"),
              "0104|单据归档|1003005|~|3");
    EXPECT_EQ(SqliteExec(server.DataDir(), "DW01", "select MKDM,QXDM,QXMS from XTQX where QXDM=1003005"),
              "YW|1003005|单据归档");
}
