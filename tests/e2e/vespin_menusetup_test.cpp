// MenuSetup through the exports against a real korvane-appserver, in a host that runs a Qt
// application of its own. The window runs its real modal loop; the host answers it the way
// an administrator would, by clicking its buttons.

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <mutex>
#include <thread>

#include "../appserver/loopback_http.h"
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

std::u16string U16(const std::string& utf8) { return QString::fromStdString(utf8).toStdU16String(); }

void PutText(Vespin_* v, HRESULT_ (*put)(Vespin_*, BSTR_), const std::string& utf8) {
    const Module& m = Module::Get();
    BSTR_ s = m.Alloc(U16(utf8));
    ASSERT_EQ(put(v, s), S_OK_);
    m.freeString(s);
}

// What the host saw of one window of the module.
struct SeenWindow {
    QString title;
    int modules = -1;
    int treeRows = -1;
};

struct SeenBox {
    QString text;
    QString caption;
};

// Watches for the module's modal windows while MenuSetup runs: the menu manager is looked
// at and closed with its Cancel button, a message box is read and answered with OK.
class Host {
public:
    Host() {
        timer_.setInterval(20);
        QObject::connect(&timer_, &QTimer::timeout, [this] { Answer(); });
        timer_.start();
    }
    std::vector<SeenWindow> windows;
    std::vector<SeenBox> boxes;

private:
    void Answer() {
        QWidget* w = QApplication::activeModalWidget();
        if (!w) return;
        if (auto* box = qobject_cast<QMessageBox*>(w)) {
            boxes.push_back({box->text(), box->windowTitle()});
            box->button(QMessageBox::Ok)->click();
        } else if (w->objectName() == QLatin1String("FrmMenu")) {
            SeenWindow seen{w->windowTitle()};
            if (auto* grid = w->findChild<QTableView*>(QStringLiteral("dxDBGrid1")))
                seen.modules = grid->model()->rowCount();
            if (auto* tree = w->findChild<QTreeView*>(QStringLiteral("DbtMenu")))
                seen.treeRows = tree->model()->rowCount();
            windows.push_back(seen);
            w->findChild<QToolButton*>(QStringLiteral("BtnQuit"))->click();
        }
    }
    QTimer timer_;
};

int ModuleWindowsLeft() {
    int n = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("FrmMenu")) ++n;
    return n;
}

class VespinMenuSetupTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { TestApp(); }
};

}  // namespace

TEST_F(VespinMenuSetupTest, OpensTheMenuManagerOnTheDemoInBothLayouts) {
    AppServerProcess server;
    const Module& m = Module::Get();
    const struct {
        const char* connect;
        int32_t controlVersion;
    } layouts[] = {{"MAIN", 0}, {"DW01", 4}};
    for (const auto& l : layouts) {
        SCOPED_TRACE(l.connect);
        Released v{m.Create()};
        ASSERT_NE(v.v, nullptr);
        PutText(v.v, v.v->vtbl->put_ServerName, server.BaseUrl());
        PutText(v.v, v.v->vtbl->put_ConnectString, l.connect);
        PutText(v.v, v.v->vtbl->put_UserName, "系统管理员");
        ASSERT_EQ(v.v->vtbl->put_ControlVersion(v.v, l.controlVersion), S_OK_);

        Host host;
        const HRESULT_ hr = v.v->vtbl->MenuSetup(v.v);
        EXPECT_EQ(hr, S_OK_) << QString::fromStdU16String(m.TakeErrorDescription()).toStdString();
        ASSERT_EQ(host.windows.size(), 1u);
        EXPECT_EQ(host.windows[0].title, QStringLiteral("欢迎进入菜单管理"));
        EXPECT_GT(host.windows[0].modules, 0);
        EXPECT_GT(host.windows[0].treeRows, 0);
        EXPECT_TRUE(host.boxes.empty());
        EXPECT_EQ(ModuleWindowsLeft(), 0);  // released with the call
    }
    EXPECT_EQ(m.canUnloadNow(), S_OK_);
}

// Each call builds its service client from the ServerName of that call: after the first
// server has gone, a second call on the same object reaches the second server.
TEST_F(VespinMenuSetupTest, EveryCallHasItsOwnServiceClient) {
    const Module& m = Module::Get();
    Released v{m.Create()};
    ASSERT_NE(v.v, nullptr);
    PutText(v.v, v.v->vtbl->put_ConnectString, "MAIN");
    ASSERT_EQ(v.v->vtbl->put_ControlVersion(v.v, 0), S_OK_);
    Host host;
    {
        AppServerProcess first;
        PutText(v.v, v.v->vtbl->put_ServerName, first.BaseUrl());
        ASSERT_EQ(v.v->vtbl->MenuSetup(v.v), S_OK_);
    }
    AppServerProcess second;
    PutText(v.v, v.v->vtbl->put_ServerName, second.BaseUrl());
    ASSERT_EQ(v.v->vtbl->MenuSetup(v.v), S_OK_)
        << QString::fromStdU16String(m.TakeErrorDescription()).toStdString();
    EXPECT_EQ(host.windows.size(), 2u);
}

TEST_F(VespinMenuSetupTest, AddressWithoutProtocolIsReportedAndFails) {
    AppServerProcess server;
    const Module& m = Module::Get();
    Released v{m.Create()};
    const std::string bare = server.Host() + ":" + std::to_string(server.Port());
    PutText(v.v, v.v->vtbl->put_ServerName, bare);
    PutText(v.v, v.v->vtbl->put_ConnectString, "MAIN");

    Host host;
    EXPECT_EQ(v.v->vtbl->MenuSetup(v.v), E_UNEXPECTED_);
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].text, QString::fromStdString("调用者未传入服务协议!" + bare));
    EXPECT_EQ(host.boxes[0].caption, QStringLiteral("提示"));
    const std::u16string expected =
        U16("连接J2EE服务器失败！\n\r" + bare + "/KxARVOWeb/services/DataQueryBS?wsdl\n\r");
    EXPECT_EQ(m.TakeErrorDescription().substr(0, expected.size()), expected);
    EXPECT_TRUE(host.windows.empty());
    EXPECT_EQ(ModuleWindowsLeft(), 0);
}

TEST_F(VespinMenuSetupTest, WindowThatCannotOpenFailsTheCallAndIsReleased) {
    AppServerProcess server;
    SqliteExec(server.DataDir(), "DW01", "ALTER TABLE XTMK RENAME TO XTMK_GONE");
    const Module& m = Module::Get();
    Released v{m.Create()};
    PutText(v.v, v.v->vtbl->put_ServerName, server.BaseUrl());
    PutText(v.v, v.v->vtbl->put_ConnectString, "DW01");

    Host host;
    EXPECT_EQ(v.v->vtbl->MenuSetup(v.v), E_UNEXPECTED_);
    const std::u16string d = m.TakeErrorDescription();
    EXPECT_EQ(d.rfind(U16("[GetRmtData]：从服务端获取数据失败！\r\nSelect * From xtmk"), 0), 0u)
        << QString::fromStdU16String(d).toStdString();
    EXPECT_TRUE(host.windows.empty());
    EXPECT_EQ(ModuleWindowsLeft(), 0);

    // The module is usable again once the server is: nothing of the failed call is left.
    SqliteExec(server.DataDir(), "DW01", "ALTER TABLE XTMK_GONE RENAME TO XTMK");
    EXPECT_EQ(v.v->vtbl->MenuSetup(v.v), S_OK_);
    EXPECT_EQ(host.windows.size(), 1u);
}

// Relays every request to the real server (the WSDL's endpoint rewritten to itself) and notes,
// for each, whether the application showed the wait cursor meanwhile. The host's thread is
// blocked in the call while a request is served, so reading its cursor state here is safe.
class CursorWatch {
public:
    explicit CursorWatch(std::string target) : target_(std::move(target)) {
        auto relay = [this](const httplib::Request& req, httplib::Response& res) {
            Note(req.path);
            httplib::Client up(target_);
            httplib::Result r = req.method == "GET"
                                    ? up.Get(req.path + (req.has_param("wsdl") ? "?wsdl" : ""))
                                    : up.Post(req.path, {{"SOAPAction", req.get_header_value("SOAPAction")}},
                                              req.body, "text/xml; charset=utf-8");
            if (!r) {
                res.status = 502;
                return;
            }
            std::string body = r->body;
            for (auto pos = body.find(target_); pos != std::string::npos; pos = body.find(target_, pos))
                body.replace(pos, target_.size(), server_.BaseUrl());
            res.status = r->status;
            res.set_content(body, "text/xml; charset=utf-8");
        };
        server_.Get(".*", relay);
        server_.Post(".*", relay);
        server_.Start();
    }
    std::string Address() const { return server_.BaseUrl(); }
    // "path:busy" or "path:idle" per request, in order.
    std::vector<std::string> Seen() {
        std::lock_guard<std::mutex> lock(mutex_);
        return seen_;
    }

private:
    void Note(const std::string& path) {
        const QCursor* c = QGuiApplication::overrideCursor();
        std::lock_guard<std::mutex> lock(mutex_);
        seen_.push_back(path + (c && c->shape() == Qt::WaitCursor ? ":busy" : ":idle"));
    }
    std::string target_;
    std::mutex mutex_;
    std::vector<std::string> seen_;
    korvane::testing::LoopbackHttpServer server_;
};

// Opening takes several calls (the edition, each service's WSDL, the module list, the first
// module): the wait cursor shows from the start of MenuSetup until the window is shown.
TEST_F(VespinMenuSetupTest, WaitCursorFromTheCallUntilTheWindowShows) {
    AppServerProcess server;
    CursorWatch watch(server.BaseUrl());
    const Module& m = Module::Get();
    Released v{m.Create()};
    PutText(v.v, v.v->vtbl->put_ServerName, watch.Address());
    PutText(v.v, v.v->vtbl->put_ConnectString, "DW01");

    bool busyWhenShown = true;
    QTimer look;
    look.setInterval(10);
    QObject::connect(&look, &QTimer::timeout, [&] {
        if (QWidget* w = QApplication::activeModalWidget(); w && w->objectName() == QLatin1String("FrmMenu"))
            busyWhenShown = QGuiApplication::overrideCursor() != nullptr;
    });
    look.start();
    Host host;
    ASSERT_EQ(v.v->vtbl->MenuSetup(v.v), S_OK_)
        << QString::fromStdU16String(m.TakeErrorDescription()).toStdString();
    ASSERT_EQ(host.windows.size(), 1u);
    const std::vector<std::string> seen = watch.Seen();
    ASSERT_GE(seen.size(), 4u);
    for (const std::string& s : seen) EXPECT_EQ(s.substr(s.size() - 5), ":busy") << s;
    EXPECT_FALSE(busyWhenShown);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

// A call from another thread than the host's QApplication fails instead of touching widgets.
TEST_F(VespinMenuSetupTest, CallOffTheApplicationThreadIsRefused) {
    const Module& m = Module::Get();
    Released v{m.Create()};
    HRESULT_ hr = S_OK_;
    std::u16string d;
    std::thread([&] {
        hr = v.v->vtbl->MenuSetup(v.v);
        d = m.TakeErrorDescription();  // the error object belongs to the failing thread
    }).join();
    EXPECT_EQ(hr, E_UNEXPECTED_);
    EXPECT_EQ(d, u"MenuSetup must be called on the thread of the host's QApplication");
}
