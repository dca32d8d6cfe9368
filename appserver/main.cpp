// korvane-appserver --data DIR [--listen HOST:PORT] [--init-demo] [--plain]
//                   [--max-request-bytes N] [--threads N] [--no-result-cache]
#include "datasource.h"
#include "demo.h"
#include "http.h"
#include "services.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <pthread.h>
#include <string>
#include <thread>

namespace {

void Usage() {
    std::fprintf(stderr,
                 "usage: korvane-appserver --data DIR [--listen HOST:PORT] [--init-demo] [--plain]\n"
                 "                         [--max-request-bytes N] [--threads N] [--no-result-cache]\n"
                 "  --data DIR             folder of the data sources (NAME.db, one per source)\n"
                 "  --listen HOST:PORT     address to serve on (default 127.0.0.1:9080; port 0 picks one)\n"
                 "  --init-demo            write the demo data sources into DIR unless MAIN.db exists\n"
                 "  --plain                send getData results as plain XML instead of packed\n"
                 "  --max-request-bytes N  largest request body and unpacked packet (default 64 MiB)\n"
                 "  --threads N            worker threads, one per open connection (default 64)\n"
                 "  --no-result-cache      run every getData (results are otherwise kept while the data\n"
                 "                         source is unchanged)\n");
}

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
    unsigned long long threads = 64;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&](const char* name) -> const char* {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "korvane-appserver: %s needs a value\n", name);
                std::exit(2);
            }
            return argv[++i];
        };
        unsigned long long n = 0;
        if (a == "--data") {
            dir = value("--data");
        } else if (a == "--listen") {
            listen = value("--listen");
        } else if (a == "--init-demo") {
            initDemo = true;
        } else if (a == "--plain") {
            settings.plain = true;
        } else if (a == "--max-request-bytes") {
            if (!ParseSize(value("--max-request-bytes"), n) || n == 0) {
                std::fprintf(stderr, "korvane-appserver: --max-request-bytes needs a positive number\n");
                return 2;
            }
            settings.maxRequestBytes = n;
        } else if (a == "--no-result-cache") {
            settings.resultCacheBytes = 0;
        } else if (a == "--threads") {
            if (!ParseSize(value("--threads"), n) || n == 0 || n > 4096) {
                std::fprintf(stderr, "korvane-appserver: --threads needs a number from 1 to 4096\n");
                return 2;
            }
            threads = n;
        } else if (a == "--help" || a == "-h") {
            Usage();
            return 0;
        } else {
            std::fprintf(stderr, "korvane-appserver: unknown argument %s\n", a.c_str());
            Usage();
            return 2;
        }
    }
    if (dir.empty()) {
        Usage();
        return 2;
    }
    auto colon = listen.rfind(':');
    int port = -1;
    if (colon != std::string::npos) {
        unsigned long long p = 0;
        if (ParseSize(listen.c_str() + colon + 1, p) && p <= 65535) port = static_cast<int>(p);
    }
    if (colon == std::string::npos || colon == 0 || port < 0) {
        std::fprintf(stderr, "korvane-appserver: --listen needs HOST:PORT, not %s\n", listen.c_str());
        return 2;
    }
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
