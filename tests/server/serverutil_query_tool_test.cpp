// korvane-query as an administrator runs it, against a real korvane-appserver.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>

#include "commfunc_fixture.h"

using korvane::testing::AppServerProcess;
using korvane::testing::ClosedPort;
using korvane::testing::SqliteExec;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

struct ToolRun {
    int rc = -1;
    std::string out, err;
};

std::string Quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

ToolRun Query(const std::vector<std::string>& args) {
    const char* tool = std::getenv("KORVANE_QUERY");
    std::string cmd = Quote(tool ? tool : "korvane-query");
    for (const auto& a : args) cmd += " " + Quote(a);
    char errPath[] = "/tmp/korvane-query-err-XXXXXX";
    int fd = mkstemp(errPath);
    close(fd);
    cmd += " 2>" + std::string(errPath);
    ToolRun r;
    FILE* p = popen(cmd.c_str(), "r");
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) r.out.append(buf, n);
    int status = pclose(p);
    r.rc = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    FILE* e = fopen(errPath, "r");
    for (size_t n; (n = fread(buf, 1, sizeof buf, e)) > 0;) r.err.append(buf, n);
    fclose(e);
    unlink(errPath);
    return r;
}

TEST(QueryToolTest, PrintsRowsCountersAndErrors) {
    AppServerProcess server;
    SqliteExec(server.DataDir(), "MAIN",
               "insert into XTMENU (DWDM,MKJC,BM,MENUNAME,FUNC) values ('Q1','QT','01','总账',7),"
               "('Q1','QT','02','a\nb\\c',null)");
    const std::string address = server.BaseUrl();

    ToolRun r = Query({"--server", address, "--source", "MAIN",
                   "select BM, MENUNAME, FUNC from XTMENU where DWDM='Q1' order by BM"});
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(r.out, "BM\tMENUNAME\tFUNC\n01\t总账\t7\n02\ta\\nb\\\\c\t\n");

    r = Query({"--server", address, "--source", "MAIN", "--counter", "QUERYTOOL", "Func"});
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(r.out, "10070000\n");

    r = Query({"--server", address, "--source", "MAIN", "select * from NOSUCHTABLE"});
    EXPECT_EQ(r.rc, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_THAT(r.err, StartsWith("[GetRmtData]：从服务端获取数据失败！\r\nselect * from NOSUCHTABLE\r\n\r\n"));

    // Without a protocol the notice goes to standard error, then the connection fails.
    const std::string bare = "127.0.0.1:" + std::to_string(ClosedPort());
    r = Query({"--server", bare, "--source", "MAIN", "select 1"});
    EXPECT_EQ(r.rc, 1);
    EXPECT_THAT(r.err, StartsWith("提示: 调用者未传入服务协议!" + bare + "\n连接J2EE服务器失败！\n\r" + bare +
                                  "/KxARVOWeb/services/DataQueryBS?wsdl\n\r"));

    r = Query({"--server", address, "select 1"});
    EXPECT_EQ(r.rc, 2);
    EXPECT_THAT(r.err, HasSubstr("korvane-query: --source is required"));
}

}  // namespace
