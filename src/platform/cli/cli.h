#pragma once
// One command line for every korvane program:
//   korvane::cli::Describe(app, "0 ..., 1 ..., 2 ...");   // before adding subcommands
//   app.add_option(...);
//   if (auto status = korvane::cli::Parse(app, argc, argv)) return *status;
// Parse prints --help and --version on standard output and returns 0; a usage error goes to
// standard error as "PROGRAM: PROBLEM" plus a pointer to --help, and returns kUsageError.

#include <CLI/CLI.hpp>
#include <charconv>
#include <cstdio>
#include <limits>
#include <optional>
#include <regex>
#include <string>

#include "platform/cli/version.h"

namespace korvane::cli {

inline constexpr int kUsageError = 2;

// Adds --version and the exit codes to the help text. Unknown arguments are kept so that Parse
// reports them in the common wording; subcommands made after this call inherit that.
inline void Describe(CLI::App& app, const std::string& exitCodes) {
    app.set_version_flag("--version", app.get_name() + " " + kVersion, "print the version and exit");
    app.set_help_flag("-h,--help", "print this help and exit");
    app.footer("Exit status:\n" + exitCodes);
    app.allow_extras();
    app.get_formatter()->label("REQUIRED", "(required)");
    app.get_formatter()->column_width(30);
}

// Reports a usage error found after parsing (a rule CLI11 cannot express). Returns kUsageError.
inline int UsageError(const CLI::App& app, const std::string& problem) {
    std::fprintf(stderr, "%s: %s\n(see %s --help)\n", app.get_name().c_str(), problem.c_str(),
                 app.get_name().c_str());
    return kUsageError;
}

// A check for a count: decimal digits only (no sign, no spaces) from `min` to `max`.
inline CLI::Validator Count(unsigned long long min, unsigned long long max) {
    return CLI::Validator(
        [min, max](std::string& value) -> std::string {
            unsigned long long n = 0;
            const auto r = std::from_chars(value.data(), value.data() + value.size(), n);
            if (!value.empty() && r.ec == std::errc() && r.ptr == value.data() + value.size() && n >= min &&
                n <= max)
                return {};
            if (max == std::numeric_limits<unsigned long long>::max())
                return "needs a number of at least " + std::to_string(min) + ", not '" + value + "'";
            return "needs a number from " + std::to_string(min) + " to " + std::to_string(max) + ", not '" +
                   value + "'";
        },
        "");
}

inline bool IsOption(const std::string& arg) { return arg.size() > 1 && arg[0] == '-'; }

// Returns the exit status when the program is to stop now: 0 after --help or --version,
// kUsageError after a usage error. std::nullopt when it is to go on.
inline std::optional<int> Parse(CLI::App& app, int argc, char** argv) {
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        std::fputs(app.help().c_str(), stdout);
        return 0;
    } catch (const CLI::CallForVersion& e) {
        std::printf("%s\n", e.what());
        return 0;
    } catch (const CLI::ArgumentMismatch& e) {
        // CLI11 says "--server: 1 required TEXT missing"; say it as the other errors do.
        static const std::regex missing(R"(^(\S+): (?:1 required \S+ missing|At least (\d+) required.*)$)");
        std::cmatch m;
        if (std::regex_match(e.what(), m, missing))
            return UsageError(
                app, m[1].str() + (m[2].matched ? " needs " + m[2].str() + " values" : " needs a value"));
        return UsageError(app, e.what());
    } catch (const CLI::ParseError& e) {
        // An unknown option explains a missing required one better than the reverse.
        for (const std::string& arg : app.remaining(true))
            if (IsOption(arg)) return UsageError(app, "unknown option " + arg.substr(0, arg.find('=')));
        return UsageError(app, e.what());
    }
    for (const std::string& arg : app.remaining(true)) {
        if (IsOption(arg)) return UsageError(app, "unknown option " + arg.substr(0, arg.find('=')));
        return UsageError(app, "unexpected argument '" + arg + "'");
    }
    return std::nullopt;
}

}  // namespace korvane::cli
