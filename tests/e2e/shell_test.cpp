// korvane-shell as a user runs it: a child process with its own registration file.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/run_program.h"

namespace fs = std::filesystem;

namespace {

// Each test runs a command line through Shell and checks the exit status and the merged output.
// The fixture gives every test an empty directory and points KORVANE_REGISTRY at a file inside it,
// which the child processes inherit. What one run registers is therefore seen by the later runs of
// the same test and by no other test. The order of runs inside a test matters: registering comes
// before the run that finds the library, unregistering before the run that must not.
struct ShellRun {
    int status;
    std::string output;  // stdout and stderr
};

// The true argument makes RunProgram put both streams into r.out. A test passes its own program to
// run a copied executable instead of the build tree's.
ShellRun Shell(const std::string& args, const std::string& program = KORVANE_SHELL) {
    const korvane::testing::ProgramRun r = korvane::testing::RunProgram(program + " " + args, true);
    return {r.status, r.out};
}

class ShellTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test programs that run at the same time apart. Tests of one process
        // share the path, so it is emptied before each of them.
        dir_ = fs::temp_directory_path() / ("korvane-shell-" + std::to_string(getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        registry_ = dir_ / "registry";
        // The last argument replaces a value that is already set, so a registration file named in
        // the caller's environment is not touched.
        setenv("KORVANE_REGISTRY", registry_.c_str(), 1);
    }
    void TearDown() override {
        unsetenv("KORVANE_REGISTRY");
        fs::remove_all(dir_);
    }
    fs::path dir_;
    fs::path registry_;
};

}  // namespace

TEST_F(ShellTest, HelpNamesEveryOption) {
    const ShellRun r = Shell("--help");
    EXPECT_EQ(r.status, 0);
    for (const char* flag :
         {"--server", "--connect", "--user-code", "--user-name", "--company", "--tyfunc", "--dyid",
          "--dyname", "--control-version", "--library", "register", "unregister"}) {
        SCOPED_TRACE(flag);
        EXPECT_NE(r.output.find(flag), std::string::npos);
    }
}

TEST_F(ShellTest, UsageErrorsExitWithTwo) {
    // The table covers both ways to give a value, "--opt value" and "--opt=value". 2147483648 is
    // one more than the largest 32-bit integer, 2147483647, so it must be refused and not wrapped
    // to a negative number.
    const struct {
        const char* args;
        const char* says;
    } cases[] = {
        {"--bogus x", "unknown option --bogus"},
        {"--tyfunc abc", "--tyfunc needs a 32-bit integer, not 'abc'"},
        {"--control-version=2147483648", "--control-version needs a 32-bit integer"},
        {"--server", "--server needs a value"},
        {"register unregister", "unexpected argument 'unregister'"},
        {"register --server http://h", "register takes no property options"},
        {"stray", "unexpected argument 'stray'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const ShellRun r = Shell(c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
    }
}

TEST_F(ShellTest, RegisterRunUnregister) {
    // Nothing is registered yet, so the run ends at the lookup, with status 1 and not the 2 of a
    // usage error.
    ShellRun r = Shell("--server http://127.0.0.1:1");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("KORVANE.VESPIN is not registered in " + registry_.string()), std::string::npos)
        << r.output;

    // ASSERT, because the next run names no library and depends on this registration.
    r = Shell(std::string("--library ") + KORVANE_LIBRARY + " register");
    ASSERT_EQ(r.status, 0) << r.output;

    // Found through the registration file; the library's failure is printed with its description.
    r = Shell("--server http://127.0.0.1:1 --connect MAIN --user-name 管理员 --control-version 4");
    EXPECT_EQ(r.status, 1);
    // The match is byte for byte: the line feed comes before the carriage return, and the address
    // is the one given plus "/KxARVOWeb/".
    EXPECT_NE(r.output.find(
                  "MenuSetup failed (0x8000FFFF):\n连接J2EE服务器失败！\n\rhttp://127.0.0.1:1/KxARVOWeb/"),
              std::string::npos)
        << r.output;

    r = Shell("unregister");
    EXPECT_EQ(r.status, 0) << r.output;
    r = Shell("--server http://127.0.0.1:1");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("is not registered"), std::string::npos) << r.output;
}

TEST_F(ShellTest, LibraryThatCannotLoad) {
    // SetUp has just emptied dir_, so missing.so cannot exist there.
    const ShellRun r = Shell("--library " + (dir_ / "missing.so").string());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("cannot load " + (dir_ / "missing.so").string()), std::string::npos) << r.output;
}

// An installed tree: the program in bin/, the library where the install rules put it. The
// first run registers that library; `register` without --library does the same.
TEST_F(ShellTest, FirstRunRegistersTheInstalledLibrary) {
    const fs::path bin = dir_ / "prefix" / "bin";
    // KORVANE_LIBRARY_FROM_BIN is relative to bin. Folding its ".." parts gives the form the
    // program prints: prefix/bin/../lib/x.so would become prefix/lib/x.so.
    const fs::path lib = (bin / KORVANE_LIBRARY_FROM_BIN).lexically_normal();
    fs::create_directories(bin);
    // copy_file does not create directories, so the library's must exist first.
    fs::create_directories(lib.parent_path());
    fs::copy_file(KORVANE_SHELL, bin / "korvane-shell");
    fs::copy_file(KORVANE_LIBRARY, lib);
    const std::string shell = (bin / "korvane-shell").string();

    // The build tree's program has no installed library beside it.
    ShellRun r = Shell("register");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("there is no installed module library at "), std::string::npos) << r.output;

    r = Shell("--server http://127.0.0.1:1 --connect MAIN", shell);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("korvane-shell: first run: registered " + lib.string() + "\n"), std::string::npos)
        << r.output;
    // The same run must go on after registering, load the library and reach MenuSetup.
    EXPECT_NE(r.output.find("MenuSetup failed (0x8000FFFF)"), std::string::npos) << r.output;

    // Clears what the first run registered, so the register below starts from nothing.
    r = Shell("unregister", shell);
    ASSERT_EQ(r.status, 0) << r.output;
    r = Shell("register", shell);
    EXPECT_EQ(r.status, 0) << r.output;
    // Equality on the merged output also proves that nothing went to standard error.
    EXPECT_EQ(r.output, "registered " + lib.string() + "\n");
}
