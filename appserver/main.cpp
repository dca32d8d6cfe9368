// korvane-appserver: the reference application server. `korvane-appserver --help` lists the options.
#include "datasource.h"
#include "demo.h"
#include "http.h"
#include "services.h"
#include "platform/cli/cli.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <iostream>
#include <pthread.h>
#include <string>
#include <thread>

namespace {

bool ParseSize(const char* s, unsigned long long& out) {
    char* end = nullptr;
    errno = 0;
    out = std::strtoull(s, &end, 10);
    return errno == 0 && end && *end == '\0' && end != s && s[0] != '-';
}

}  // namespace

int main(int argc, char** argv) {
    using namespace korvane::appserver;
    std::string dir, listen = "127.0.0.1:9080";
    bool initDemo = false;
    Settings settings;
    unsigned threads = 64;
    CLI::App app("Serves the module's SOAP services (DataQueryBS, KxWorkFlowBS) from one SQLite file per data\n"
                 "source (DIR/MAIN.db, DIR/DW01.db, ...).\n",
                 "korvane-appserver");
    korvane::cli::Describe(app,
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
    app.add_option("--threads", threads, "worker threads, one per open connection (default 64)")
        ->type_name("N")
        ->check(korvane::cli::Count(1, 4096));
    app.add_flag_callback(
        "--no-result-cache", [&] { settings.resultCacheBytes = 0; },
        "run every getData (results are otherwise kept while the data source is unchanged)");
    if (auto status = korvane::cli::Parse(app, argc, argv)) return *status;

    auto colon = listen.rfind(':');
    int port = -1;
    if (colon != std::string::npos) {
        unsigned long long p = 0;
        if (ParseSize(listen.c_str() + colon + 1, p) && p <= 65535) port = static_cast<int>(p);
    }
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
    std::signal(SIGPIPE, SIG_IGN);

    try {
        if (initDemo && !InitDemo(dir))
            std::fprintf(stderr, "korvane-appserver: %s/MAIN.db exists; its data is kept\n", dir.c_str());
        if (!std::filesystem::is_directory(dir)) {
            std::fprintf(stderr, "korvane-appserver: %s is not a folder\n", dir.c_str());
            return 1;
        }
        DataSources sources(dir);
        Services services(sources, settings);
        HttpFront front(services, threads);
        int bound = front.Bind(host, port);

        std::atomic<bool> served{false};
        std::thread waiter([&] {
            int sig = 0;
            sigwait(&stopSignals, &sig);
            front.Stop();
            if (served) return;
            // httplib joins its workers only when idle kept-alive connections time out;
            // once no request is being handled there is nothing left to finish.
            for (int i = 0; i < 3000 && !served; ++i) {
                if (front.ActiveRequests() == 0) {
                    std::fflush(nullptr);
                    std::_Exit(0);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
        std::printf("listening on http://%s:%d\n", host.c_str(), bound);
        std::fflush(stdout);
        bool ok = front.Serve();
        served = true;
        // Serve also returns when the listening socket fails; wake the waiter then.
        pthread_kill(waiter.native_handle(), SIGTERM);
        waiter.join();
        return ok ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "korvane-appserver: %s\n", e.what());
        return 1;
    }
}
