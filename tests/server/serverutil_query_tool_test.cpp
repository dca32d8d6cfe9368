// korvane-query as an administrator runs it, against a real korvane-appserver.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>

#include "commfunc_fixture.h"
#include "support/run_program.h"

using korvane::testing::AppServerProcess;
using korvane::testing::ClosedPort;
using korvane::testing::ProgramRun;
using korvane::testing::RunProgram;
using korvane::testing::ShellQuote;
using korvane::testing::SqliteExec;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

// Runs the tool through a shell command line. Each argument is quoted, so SQL with spaces, quotes
// or '*' arrives as one argument. KORVANE_QUERY names the program; without it the name is looked
// up on the PATH.
ProgramRun Query(const std::vector<std::string>& args) {
    const char* tool = std::getenv("KORVANE_QUERY");
    std::string cmd = ShellQuote(tool ? tool : "korvane-query");
    for (const auto& a : args) cmd += " " + ShellQuote(a);
    return RunProgram(cmd);
}

// The exit status separates the outcomes: 0 for success, 1 when the server or the connection
// fails, 2 for a wrong command line.
TEST(QueryToolTest, PrintsRowsCountersAndErrors) {
    AppServerProcess server;
    SqliteExec(server.DataDir(), "MAIN",
               "insert into XTMENU (DWDM,MKJC,BM,MENUNAME,FUNC) values ('Q1','QT','01','总账',7),"
               "('Q1','QT','02','a\nb\\c',null)");
    const std::string address = server.BaseUrl();

    ProgramRun r = Query({"--server", address, "--source", "MAIN",
                          "select BM, MENUNAME, FUNC from XTMENU where DWDM='Q1' order by BM"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The first line holds the column names. Within a value a line break prints as \n and a
    // backslash is doubled, so each row stays on one line; null prints as an empty field.
    EXPECT_EQ(r.out, "BM\tMENUNAME\tFUNC\n01\t总账\t7\n02\ta\\nb\\\\c\t\n");

    r = Query({"--server", address, "--source", "MAIN", "--counter", "QUERYTOOL", "Func"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "10070000\n");

    r = Query({"--server", address, "--source", "MAIN", "select * from NOSUCHTABLE"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_THAT(r.err,
                StartsWith("[GetRmtData]：从服务端获取数据失败！\r\nselect * from NOSUCHTABLE\r\n\r\n"));

    // Without a protocol the notice goes to standard error, then the connection fails.
    const std::string bare = "127.0.0.1:" + std::to_string(ClosedPort());
    r = Query({"--server", bare, "--source", "MAIN", "select 1"});
    EXPECT_EQ(r.status, 1);
    // The address is used exactly as given, with neither protocol nor default port added, and so
    // appears unchanged in both messages.
    EXPECT_THAT(r.err, StartsWith("提示: 调用者未传入服务协议!" + bare + "\n连接J2EE服务器失败！\n\r" + bare +
                                  "/KxARVOWeb/services/DataQueryBS?wsdl\n\r"));

    r = Query({"--server", address, "select 1"});
    EXPECT_EQ(r.status, 2);
    EXPECT_THAT(r.err, HasSubstr("korvane-query: --source is required"));
}

}  // namespace
