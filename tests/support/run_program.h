#pragma once
// A program run as a user runs it, for the tests of the command-line tools: the command line
// goes to /bin/sh, standard output and standard error are collected apart. POSIX and the
// standard library only.

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace korvane::testing {

struct ProgramRun {
    int status = -1;  // exit status; -1 when the program ended by a signal
    std::string out, err;
};

// Runs `command` and waits for it. With `together`, standard error goes into `out` as well
// (in the order written) and `err` stays empty.
inline ProgramRun RunProgram(const std::string& command, bool together = false) {
    auto slurp = [](FILE* f) {
        std::string s;
        char buf[4096];
        while (std::size_t n = std::fread(buf, 1, sizeof buf, f)) s.append(buf, n);
        return s;
    };
    char errPath[] = "/tmp/korvane-run-err-XXXXXX";
    if (!together) {
        const int fd = mkstemp(errPath);
        if (fd >= 0) close(fd);
    }
    ProgramRun r;
    if (FILE* p = popen((command + (together ? std::string(" 2>&1") : " 2>" + std::string(errPath))).c_str(),
                        "r")) {
        r.out = slurp(p);
        const int st = pclose(p);
        r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    }
    if (together) return r;
    if (FILE* e = std::fopen(errPath, "r")) {
        r.err = slurp(e);
        std::fclose(e);
    }
    unlink(errPath);
    return r;
}

// `s` as one word for /bin/sh.
inline std::string ShellQuote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

}  // namespace korvane::testing
