/*
 * Checks the module's host side from within, by calling its C++ functions and classes instead of
 * its exports. A VESPIN object keeps the properties put on it; MenuSetup carries them into the
 * process-wide HostContext, reads the database edition from the server and runs the menu window.
 * The tests share that context and the current service client, so the ones that query set the
 * context first and free the client afterwards. The edition and MenuSetup tests start a real
 * application server, and the last one also needs a QApplication.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QApplication>
#include <QDialog>

#include "../appserver/server_fixture.h"
#include "host/VESPIN.h"
#include "manager/MenuFrm.h"
#include "platform/automation/bstr.h"
#include "platform/ui/services.h"
#include "server/Global.h"
#include "server/ServerUtil.h"

using namespace korvane;
using namespace korvane::host;

TEST(HostTest, ServerProtocolIsTheTextBeforeTheFirstSeparator) {
    const struct {
        const char* name;
        const char* protocol;
    } cases[] = {
        {"http://127.0.0.1:9080", "http"},
        {"https://h", "https"},
        {"127.0.0.1:9080", ""},
        {"", ""},
        {"a://b://c", "a"},
        {"://h", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ServerProtocolOf(c.name), c.protocol);
    }
}

TEST(HostTest, PutsDoNotReachTheHostContext) {
    // A recognisable value set before the put, so that a put writing through to the context would
    // be seen at the end.
    HostContext().ServerName = "http://left-by-last-call";
    IVESPIN* v = nullptr;
    ASSERT_EQ(TVESPIN::Create(IID_IVESPIN, reinterpret_cast<void**>(&v)), S_OK);
    automation::Bstr s("http://other:1");
    ASSERT_EQ(v->put_ServerName(s.Get()), S_OK);
    automation::Bstr back;
    ASSERT_EQ(v->get_ServerName(back.Out()), S_OK);
    EXPECT_EQ(back.Utf8(), "http://other:1");
    EXPECT_EQ(HostContext().ServerName, "http://left-by-last-call");
    v->Release();
}

TEST(HostTest, DatabaseEditionFromTheConfigurationRow) {
    korvane::testing::AppServerProcess server;
    HostContext().ServerName = server.BaseUrl();
    HostContext().ServerProtocol = "http";
    HostContext().ConnectString = "DW01";  // the edition is read from MAIN whatever the unit

    sqlite3* db = nullptr;
    // Opens the server's own database file, so the rows change behind the server's back between
    // two reads.
    ASSERT_EQ(sqlite3_open((server.DataDir() / "MAIN.db").c_str(), &db), SQLITE_OK);
    // The cases build on each other in this order. The third leaves SQLSERVER behind, so the
    // fourth sets ORACLE again while it lowers the name; the delete then needs upper() to find
    // that row. Together they show that the value must match exactly, that the name may be in
    // either case, and that a missing row means 0.
    const struct {
        const char* what;
        const char* sql;
        int edition;
    } cases[] = {
        {"demo row", nullptr, 1},
        {"other letter case", "update xtcs set csz='Oracle' where csmc='DB EDITION'", 0},
        {"other database", "update xtcs set csz='SQLSERVER' where csmc='DB EDITION'", 0},
        {"name in lower case", "update xtcs set csz='ORACLE', csmc='db edition' where csmc='DB EDITION'", 1},
        {"no row", "delete from xtcs where upper(csmc)='DB EDITION'", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.sql) {
            ASSERT_EQ(sqlite3_exec(db, c.sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        }
        EXPECT_EQ(ReadDBEdition(), c.edition);
        // Drops the client so that the next case starts without one.
        FreeServerUtil();
    }
    sqlite3_close(db);

    // The query's failure passes on.
    server.Stop();
    // A failed query must not look like the 0 that a missing row gives.
    EXPECT_THROW(ReadDBEdition(), std::exception);
    FreeServerUtil();
}

// The properties reach the host context and the window before it runs; the window and the
// service client are gone when the call returns.
TEST(HostTest, MenuSetupHandsThePropertiesOver) {
    // QApplication keeps references to argc and argv for its whole life, so they are static like
    // the application itself.
    static int argc = 1;
    static char name[] = "host_test";
    static char* argv[] = {name, nullptr};
    static QApplication app(argc, argv);
    korvane::testing::AppServerProcess server;

    IVESPIN* v = nullptr;
    ASSERT_EQ(TVESPIN::Create(IID_IVESPIN, reinterpret_cast<void**>(&v)), S_OK);
    auto text = [&](HRESULT (IVESPIN::*put)(BSTR), const std::string& value) {
        automation::Bstr b(value);
        EXPECT_EQ((v->*put)(b.Get()), S_OK);
    };
    text(&IVESPIN::put_ConnectString, "DW01");
    text(&IVESPIN::put_ServerName, server.BaseUrl());
    text(&IVESPIN::put_CompanyName, "某某公司");
    text(&IVESPIN::put_UserName, "张三");
    text(&IVESPIN::put_DYID, "0203");
    text(&IVESPIN::put_DYNAME, "单位甲");
    v->put_UserCode(7);
    v->put_TYFunc(88);
    v->put_ControlVersion(4);

    // Copies of what the window and context held while the window ran, since the window no longer
    // exists when the checks are made.
    struct Seen {
        THostContext context;
        std::int32_t tyfunc = 0;
        std::string dyid, dyname;
        bool serverUtil = false;
        int modules = -1;
    };
    std::vector<Seen> seen;
    {
        // Answers the window in place of a user. The cast to a reference throws if another dialog
        // comes up, and the block ends the handler before the checks.
        ui::ScopedModalHandler modal([&](QDialog& d) {
            auto& f = dynamic_cast<TFrmMenu&>(d);
            seen.push_back({HostContext(), f.TYFunc, f.DYID, f.DYNAME, CurrentServerUtil() != nullptr,
                            f.cdsXTMK.RecordCount()});
            return ui::mrCancel;
        });
        ASSERT_EQ(v->MenuSetup(), S_OK);
    }
    ASSERT_EQ(seen.size(), 1u);
    const Seen& s = seen[0];
    EXPECT_EQ(s.context.ConnectString, "DW01");
    EXPECT_EQ(s.context.ServerName, server.BaseUrl());
    EXPECT_EQ(s.context.ServerProtocol, "http");
    EXPECT_EQ(s.context.CompanyName, "某某公司");
    EXPECT_EQ(s.context.UserName, "张三");
    EXPECT_EQ(s.context.UserCode, 7);
    EXPECT_EQ(s.context.DBEdition, 1);  // the demo says ORACLE
    EXPECT_EQ(s.context.ControlVersion, 4);
    EXPECT_EQ(s.tyfunc, 88);
    EXPECT_EQ(s.dyid, "0203");
    EXPECT_EQ(s.dyname, "单位甲");
    EXPECT_TRUE(s.serverUtil);
    EXPECT_GT(s.modules, 0);
    EXPECT_EQ(CurrentServerUtil(), nullptr);
    for (QWidget* w : QApplication::topLevelWidgets()) EXPECT_EQ(qobject_cast<TFrmMenu*>(w), nullptr);
    v->Release();
}
