// korvane-appserver: the reference application server. `korvane-appserver --help` lists the options.
#include <pthread.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <limits>
#include <memory>
#include <string>
#include <thread>

#include "datasource.h"
#include "demo.h"
#include "http.h"
#include "platform/cli/cli.h"
#include "requestlog.h"
#include "services.h"
#include "tempfiles.h"

namespace {

// Takes a whole decimal number with nothing after it: 9080 passes, while an empty string, 80x and
// a value too large for the type fail. A leading minus is tested separately, because strtoull
// accepts -1 and wraps it to a huge value.
bool ParseSize(const char* s, unsigned long long& out) {
    char* end = nullptr;
    errno = 0;
    out = std::strtoull(s, &end, 10);
    return errno == 0 && end && *end == '\0' && end != s && s[0] != '-';
}

// Finds at start what would otherwise fail every request: a folder the server cannot write
// (SQLite keeps each database's write-ahead log and shared-memory file beside it) or a
// database that does not open. Returns the problem with the full path and the reason, or "".
std::string CheckDataFolder(const std::filesystem::path& folder) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // Made absolute for the messages, as a relative path says little without the folder the server
    // was started from.
    const fs::path dir = fs::absolute(folder, ec).lexically_normal();
    if (!fs::exists(dir, ec)) return "the data folder " + dir.string() + " does not exist";
    if (!fs::is_directory(dir, ec)) return dir.string() + " is not a folder";
    if (::access(dir.c_str(), W_OK | X_OK) != 0)
        return "cannot write in the data folder " + dir.string() + ": " + std::strerror(errno) +
               " (each database needs its write-ahead log beside it)";
    // With ec passed, a folder that cannot be listed gives an empty loop, and the check after it
    // reports the error.
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
        std::string ext = entry.path().extension().string();
        // The extension is compared in lower case, so MAIN.DB is checked too.
        std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
        if (ext != ".db") continue;
        if (::access(entry.path().c_str(), R_OK | W_OK) != 0)
            return "cannot open " + entry.path().string() +
                   " for reading and writing: " + std::strerror(errno);
        try {
            // Declared before the connection that gets its address, so it still exists when the
            // connection is closed. An exception from OpenDatabase becomes the returned text.
            korvane::appserver::ConnectionContext ctx;
            sqlite3_close(korvane::appserver::OpenDatabase(entry.path(), false, &ctx));
        } catch (const std::exception& e) {
            return entry.path().string() + ": " + e.what();
        }
    }
    if (ec) return "cannot read the data folder " + dir.string() + ": " + ec.message();
    return {};
}

}  // namespace

// Parses the options, checks the folder, binds the address and then serves on this thread while a
// second one waits for a stop signal. Exceptions from the setup are printed to standard error and
// give status 1.
int main(int argc, char** argv) {
    using namespace korvane::appserver;
    std::string dir, listen = "127.0.0.1:9080";
    bool initDemo = false;
    Settings settings;
    unsigned threads = 512;
    unsigned queryTimeout = 300;
    CLI::App app(
        "Serves the module's SOAP services (DataQueryBS, KxWorkFlowBS) from one SQLite file per data\n"
        "source (DIR/MAIN.db, DIR/DW01.db, ...).\n",
        "korvane-appserver");
    korvane::cli::Describe(
        app,
        "  0  stopped by SIGINT or SIGTERM\n"
        "  1  cannot start (the data folder, a database or the address) or serving failed\n"
        "  2  usage error");
    app.add_option("--data", dir, "folder of the data sources (NAME.db, one per source)")
        ->type_name("DIR")
        ->required();
    app.add_option("--listen", listen, "address to serve on (default 127.0.0.1:9080; port 0 picks one)")
        ->type_name("HOST:PORT");
    app.add_flag("--init-demo", initDemo, "write the demo data sources into DIR unless MAIN.db exists");
    app.add_flag("--plain", settings.plain, "send getData results as plain XML instead of packed");
    app.add_option("--max-request-bytes", settings.maxRequestBytes,
                   "largest request body and unpacked packet (default 64 MiB)")
        ->type_name("N")
        ->check(korvane::cli::Count(1, std::numeric_limits<std::size_t>::max()));
    app.add_option("--threads", threads,
                   "most worker threads, one per connection being served, started as needed (default 512)")
        ->type_name("N")
        ->check(korvane::cli::Count(1, 4096));
    std::string logTarget;
    app.add_option("--log", logTarget,
                   "write one line per request to FILE (appended), or to standard output for -")
        ->type_name("FILE|-");
    app.add_option("--query-timeout", queryTimeout,
                   "longest a getData query may run, in seconds (default 300)")
        ->type_name("SECONDS")
        ->check(korvane::cli::Count(1, 86400 * 7));
    app.add_option("--max-result-bytes", settings.maxResultBytes, "largest getData packet (default 256 MiB)")
        ->type_name("N")
        ->check(korvane::cli::Count(1, std::numeric_limits<std::size_t>::max()));
    // The upper bound is that of a signed 64-bit number, because the value is cast to one for
    // CapTemporaryFiles.
    app.add_option("--max-temp-bytes", settings.maxTempBytes,
                   "temporary files of all queries together, for sorting and the like (default 4 GiB)")
        ->type_name("N")
        ->check(korvane::cli::Count(1, std::numeric_limits<std::int64_t>::max()));
    app.add_option("--request-timeout", settings.requestTimeoutSeconds,
                   "longest the headers and body of one request may take to arrive, in seconds (default 60)")
        ->type_name("SECONDS")
        ->check(korvane::cli::Count(1, 86400));
    app.add_option("--idle-timeout", settings.idleSeconds,
                   "how long a kept-alive connection may wait for its next request, in seconds (default 10)")
        ->type_name("SECONDS")
        ->check(korvane::cli::Count(1, 86400));
    app.add_flag_callback(
        "--no-result-cache", [&] { settings.resultCacheBytes = 0; },
        "run every getData (results are otherwise kept while the data source is unchanged)");
    if (auto status = korvane::cli::Parse(app, argc, argv)) return *status;
    settings.queryTimeout = std::chrono::seconds(queryTimeout);

    auto colon = listen.rfind(':');
    int port = -1;
    if (colon != std::string::npos) {
        unsigned long long p = 0;
        if (ParseSize(listen.c_str() + colon + 1, p) && p <= 65535) port = static_cast<int>(p);
    }
    // A colon at position 0 means an empty host, which is refused as well; port 0 is allowed and
    // leaves the choice to the system.
    if (colon == std::string::npos || colon == 0 || port < 0)
        return korvane::cli::UsageError(app, "--listen needs HOST:PORT, not " + listen);
    std::string host = listen.substr(0, colon);

    // SIGINT and SIGTERM are taken by one thread with sigwait, so that stopping the server
    // happens outside a signal handler. Every thread started later inherits the mask.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // Without this a write to a closed connection or pipe would end the process; now it fails with
    // EPIPE.
    std::signal(SIGPIPE, SIG_IGN);

    try {
        CapTemporaryFiles(static_cast<std::int64_t>(settings.maxTempBytes));
        auto startProblem = [&](const std::string& problem) {
            if (problem.empty()) return false;
            std::fprintf(stderr, "korvane-appserver: %s\n", problem.c_str());
            return true;
        };
        if (initDemo) {
            std::error_code ec;
            std::filesystem::create_directories(dir, ec);
            if (ec && startProblem("cannot create the data folder " +
                                   std::filesystem::absolute(dir).string() + ": " + ec.message()))
                return 1;
        }
        // Checked before the demo is written, so that its failure names the folder, and after.
        if (startProblem(CheckDataFolder(dir))) return 1;
        if (initDemo) {
            // False is no failure here: data from an earlier run was found, and the server goes on
            // with it.
            if (!InitDemo(dir))
                std::fprintf(stderr, "korvane-appserver: %s/MAIN.db exists; its data is kept\n", dir.c_str());
            if (startProblem(CheckDataFolder(dir))) return 1;
        }
        std::unique_ptr<RequestLog> log;
        if (!logTarget.empty()) log = std::make_unique<RequestLog>(logTarget);
        ConnectionLimits limits;
        // Nothing longer could have been stored through updateData.
        limits.maxValueBytes = static_cast<int>(std::min<std::size_t>(settings.maxRequestBytes, 1u << 30));
        // The order of these objects matters: services uses sources and front uses services, and
        // they are destroyed in reverse, so what is used outlives its user. log is declared before
        // them for the same reason.
        DataSources sources(dir, limits);
        Services services(sources, settings);
        HttpFront front(services, threads);
        front.SetRequestLog(log.get());
        int bound = front.Bind(host, port);

        // Set by this thread once Serve has returned and read by the waiter, hence atomic.
        std::atomic<bool> served{false};
        std::thread waiter([&] {
            int sig = 0;
            sigwait(&stopSignals, &sig);
            // Statements are interrupted first, so that requests busy in a query can end while the
            // server stops.
            InterruptAllStatements();
            front.Stop();
            // Serve has already returned, so main joins this thread and chooses the exit status
            // itself.
            if (served) return;
            // Running statements stop at their next progress check; a request still busy
            // after that (a client reading its answer slowly) is cut off: every commit is
            // atomic, so ending the process loses nothing that was stored.
            for (int i = 0; i < 300 && !served && front.ActiveRequests() > 0; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            // _Exit skips destructors and the flushing of stdio, so buffered output is written
            // here. The loop above waits at most about 300 times 10 ms, or 3 seconds.
            std::fflush(nullptr);
            std::_Exit(0);
        });
        std::printf("listening on http://%s:%d\n", host.c_str(), bound);
        // Output to a pipe is buffered, so without this a program waiting for the line would not
        // see it.
        std::fflush(stdout);
        bool ok = front.Serve();
        // Set before the signal below, or the waiter could take its wake-up for a stop request and
        // end the process with status 0 although serving failed.
        served = true;
        // Serve also returns when the listening socket fails; wake the waiter then.
        pthread_kill(waiter.native_handle(), SIGTERM);
        // Destroying a joinable thread ends the process, and the waiter uses front and stopSignals
        // by reference, so it has to finish before they go.
        waiter.join();
        return ok ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "korvane-appserver: %s\n", e.what());
        return 1;
    }
}
