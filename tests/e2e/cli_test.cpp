// The command line the three programs share: --help and --version on standard output with
// status 0, and one wording with status 2 for a usage error, on standard error only.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "support/run_program.h"

using korvane::testing::ProgramRun;
using korvane::testing::RunProgram;
using ::testing::HasSubstr;

namespace {

// Starts each program as a child process and compares its exit status, standard output and
// standard error with expected texts. Start joins a program path and its arguments with one space,
// and both tests go through it. The first test walks kPrograms, so one set of expectations must
// hold for every row there; the second feeds korvane-appserver a table of bad argument lists.
ProgramRun Start(const std::string& program, const std::string& args) {
    return RunProgram(program + " " + args);
}

struct Program {
    const char* name;
    const char* path;
    const char* someOption;  // one option its help must list
};

const Program kPrograms[] = {
    {"korvane-shell", KORVANE_SHELL, "--control-version"},
    {"korvane-query", KORVANE_QUERY, "--counter"},
    {"korvane-appserver", KORVANE_APPSERVER, "--max-request-bytes"},
};

}  // namespace

TEST(CommandLineTest, HelpVersionAndUsageErrorsLookTheSame) {
    for (const Program& p : kPrograms) {
        SCOPED_TRACE(p.name);
        ProgramRun r = Start(p.path, "--help");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_THAT(r.out, HasSubstr(p.someOption));
        EXPECT_THAT(r.out, HasSubstr("--version"));
        EXPECT_THAT(r.out, HasSubstr("Exit status:\n  0  "));
        EXPECT_THAT(r.out, HasSubstr("\n  2  usage error\n"));

        r = Start(p.path, "--version");
        EXPECT_EQ(r.status, 0);
        // KORVANE_VERSION has to be a string literal macro, since it is joined to its neighbours
        // at compile time.
        EXPECT_EQ(r.out, std::string(p.name) + " " KORVANE_VERSION "\n");

        const std::string tail = "\n(see " + std::string(p.name) + " --help)\n";
        for (const char* bogus : {"--bogus", "--bogus=1"}) {
            r = Start(p.path, bogus);
            EXPECT_EQ(r.status, 2);
            EXPECT_EQ(r.out, "");
            // Both spellings must give the same message: for "--bogus=1" the value is cut off and
            // only "--bogus" is named.
            EXPECT_EQ(r.err, std::string(p.name) + ": unknown option --bogus" + tail);
        }
    }
}

TEST(CommandLineTest, ServerValueChecks) {
    // Rows about other arguments also pass --data, so that its absence cannot be the error
    // reported. They expect the complaint about the other argument, not about the directory.
    const struct {
        const char* args;
        const char* says;
    } cases[] = {
        {"", "--data is required"},
        {"--data /nonexistent --threads 0", "--threads: needs a number from 1 to 4096, not '0'"},
        {"--data /nonexistent --threads -1", "--threads: needs a number from 1 to 4096, not '-1'"},
        {"--data /nonexistent --max-request-bytes -5",
         "--max-request-bytes: needs a number of at least 1, not '-5'"},
        {"--data /nonexistent --listen 9080", "--listen needs HOST:PORT, not 9080"},
        {"--data /nonexistent --listen :9080", "--listen needs HOST:PORT, not :9080"},
        {"--data /nonexistent stray", "unexpected argument 'stray'"},
        {"--data", "--data needs a value"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const ProgramRun r = Start(KORVANE_APPSERVER, c.args);
        EXPECT_EQ(r.status, 2);
        // The whole of standard error is compared, so one additional line of output would fail the
        // row.
        EXPECT_EQ(r.err, std::string("korvane-appserver: ") + c.says + "\n(see korvane-appserver --help)\n");
    }
}
