// What an administrator sees when the server cannot start, and its request log.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "demo.h"
#include "soap_test_util.h"
#include "support/run_program.h"

using korvane::testing::AppServerBinary;
using korvane::testing::AppServerProcess;
using korvane::testing::GetData;
using korvane::testing::ProgramRun;
using korvane::testing::RunProgram;
using korvane::testing::UpdateData;
using ::testing::HasSubstr;

namespace fs = std::filesystem;

namespace {

// Runs the server and waits for it to end; `timeout` stops one that starts after all. Both
// streams go to `out`. As root, `asNobody` drops to the unprivileged user, for whom
// permissions count.
ProgramRun RunServer(const std::string& args, bool asNobody = false) {
    // GNU timeout exits with 124 when it has to end the command, so a server that did start cannot
    // pass for the status 1 the tests expect.
    std::string cmd = "timeout 20 ";
    // setpriv stands after timeout because it replaces itself with the server. --clear-groups
    // drops root's supplementary groups, which could still grant access. Without root nothing is
    // dropped, since the current user is already bound by permissions.
    if (asNobody && geteuid() == 0) cmd += "setpriv --reuid=nobody --regid=nogroup --clear-groups ";
    return RunProgram(cmd + AppServerBinary().string() + " " + args, true);
}

class StartupTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/korvane-startup-XXXXXX";
        ASSERT_TRUE(mkdtemp(tmpl));
        dir_ = tmpl;
        // mkdtemp creates the folder with mode 0700, which would shut out everyone but its owner.
        fs::permissions(dir_, fs::perms::all);  // the unprivileged user runs inside it
    }
    void TearDown() override {
        std::error_code ec;
        // Tests leave read-only folders behind, whose entries an ordinary user could not delete.
        // The iterator yields a folder before it descends into it, so the rights are back in time.
        // The error_code overloads keep a failed cleanup from throwing.
        for (const auto& p : fs::recursive_directory_iterator(dir_, ec))
            fs::permissions(p.path(), fs::perms::all, ec);
        fs::remove_all(dir_, ec);
    }
    fs::path dir_;
};

}  // namespace

TEST_F(StartupTest, PortTakenGivesTheSystemsReason) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // Zeroed, so sin_port is 0 and the kernel picks a free port for the bind below.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(fd, 1), 0);
    // getsockname reads back the port the kernel chose, in network byte order, hence ntohs.
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    const std::string port = std::to_string(ntohs(a.sin_port));

    // The socket stays open until the server has ended; closed earlier, it would free the port.
    // --init-demo fills the empty folder so that the port is what stops the start.
    const ProgramRun e = RunServer("--data " + dir_.string() + " --init-demo --listen 127.0.0.1:" + port);
    ::close(fd);
    EXPECT_EQ(e.status, 1);
    // The whole output is compared, so a further line would fail the test too.
    EXPECT_EQ(e.out, "korvane-appserver: cannot listen on 127.0.0.1:" + port + ": Address already in use\n");
}

TEST_F(StartupTest, FoldersAndDatabasesThatCannotServeFailAtStart) {
    // This case depends on no permissions, so it runs before the possible skip and its result
    // counts either way.
    const ProgramRun missing = RunServer("--data " + (dir_ / "none").string());
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.out,
              "korvane-appserver: the data folder " + (dir_ / "none").string() + " does not exist\n");

    if (geteuid() == 0 && std::system("command -v setpriv >/dev/null") != 0)
        GTEST_SKIP() << "running as root without setpriv: permissions cannot be tested";

    // A read-only folder: nothing is served rather than every query failing later.
    const fs::path data = dir_ / "data";
    // The demo data is made by the test process itself, while the folder can still be written.
    ASSERT_TRUE(korvane::appserver::InitDemo(data));
    // Mode 0555. The owner loses the write bit too, because without root the server runs as the
    // owner.
    fs::permissions(data, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                              fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    ProgramRun e = RunServer("--data " + data.string() + " --listen 127.0.0.1:0", true);
    EXPECT_EQ(e.status, 1);
    EXPECT_EQ(e.out, "korvane-appserver: cannot write in the data folder " + data.string() +
                         ": Permission denied (each database needs its write-ahead log beside it)\n");

    // The parent folder is still read-only here, so creating a folder inside it fails.
    e = RunServer("--data " + (data / "new").string() + " --init-demo --listen 127.0.0.1:0", true);
    EXPECT_EQ(e.status, 1);
    EXPECT_EQ(e.out, "korvane-appserver: cannot create the data folder " + (data / "new").string() +
                         ": Permission denied\n");

    // A writable folder holding a database that is not.
    fs::permissions(data, fs::perms::all);
    // The files belong to the user running the test, so for another user only the bits for others
    // count. Opening them all leaves DW01.db, set to 0444 next, as the one obstacle.
    for (const auto& f : fs::directory_iterator(data)) fs::permissions(f.path(), fs::perms::all);
    fs::permissions(data / "DW01.db", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    e = RunServer("--data " + data.string() + " --listen 127.0.0.1:0", true);
    EXPECT_EQ(e.status, 1);
    EXPECT_THAT(e.out, HasSubstr("cannot open " + (data / "DW01.db").string() +
                                 " for reading and writing: Permission denied\n"));
}

TEST(RequestLogTest, OneLinePerRequest) {
    char tmpl[] = "/tmp/korvane-requestlog-XXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl));
    const fs::path log = fs::path(tmpl) / "requests.log";
    {
        AppServerProcess server({"--log", log.string()});
        EXPECT_FALSE(GetData(server, "MAIN", "select 1 as N union all select 2").fault);
        EXPECT_TRUE(GetData(server, "NOPE", "select 1").fault);
        // The packet contains a line break; the count of three lines below shows that a failing
        // request still takes one line.
        EXPECT_TRUE(UpdateData(server, "MAIN", "XTMENU", "BM", "not a\npacket").fault);
        // The server is stopped before the file is read, so no request is still being logged.
        server.Stop();
    }
    std::ifstream in(log);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    fs::remove_all(tmpl);

    // The client's port differs on each run, so only its form is matched, as is the time with its
    // three decimals.
    const std::string head = R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z 127\.0\.0\.1:\d+ DataQueryBS )";
    const std::string tail = R"( \d+\.\dms)";
    const std::string expected[] = {
        head + "getData MAIN rows=2" + tail,
        head + "getData NOPE fault=\"unknown data source 'NOPE'\"" + tail,
        head + R"(updateData MAIN fault=".*")" + tail,
    };
    // An ASSERT, because the loop below indexes expected by the number of lines read.
    ASSERT_EQ(lines.size(), std::size(expected));
    for (std::size_t i = 0; i < lines.size(); ++i)
        EXPECT_TRUE(std::regex_match(lines[i], std::regex(expected[i]))) << lines[i];
}
