#include <gtest/gtest.h>
#include <sqlite3.h>

#include "../appserver/server_fixture.h"
#include "host/VESPIN.h"
#include "platform/automation/bstr.h"
#include "server/Global.h"
#include "server/ServerUtil.h"

using namespace korvane;
using namespace korvane::host;

TEST(HostTest, ServerProtocolIsTheTextBeforeTheFirstSeparator) {
    const struct { const char* name; const char* protocol; } cases[] = {
        {"http://127.0.0.1:9080", "http"}, {"https://h", "https"}, {"127.0.0.1:9080", ""},
        {"", ""}, {"a://b://c", "a"}, {"://h", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ServerProtocolOf(c.name), c.protocol);
    }
}

TEST(HostTest, PutsDoNotReachTheHostContext) {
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
    ASSERT_EQ(sqlite3_open((server.DataDir() / "MAIN.db").c_str(), &db), SQLITE_OK);
    const struct { const char* what; const char* sql; int edition; } cases[] = {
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
        FreeServerUtil();
    }
    sqlite3_close(db);

    // The query's failure passes on.
    server.Stop();
    EXPECT_THROW(ReadDBEdition(), std::exception);
    FreeServerUtil();
}
