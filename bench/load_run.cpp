// The load run of the reference server: N keep-alive clients each sending M mixed requests
// (menu reads, a menu save, a counter draw, a workflow look-up), alone and then beside slow
// clients (a byte of headers a second) and busy ones (kept-alive, asking without pause).
// Prints per phase: errors, requests per second, p50 and p99 latency, and the server's RSS
// before and after. Not a test: the figures are for reading, nothing is asserted.
//
//   load_run [--clients N] [--requests M] [--slow S] [--busy B]   (defaults 8, 10000, 200, 200)
#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "server_fixture.h"
#include "soap_envelope.h"

using korvane::testing::AppServerProcess;
using korvane::testing::RpcEnvelope;
using Clock = std::chrono::steady_clock;

namespace {

// Scans the process's status file under /proc for the VmRSS line and parses what follows the
// six-character prefix; stol skips the padding and stops at the unit. Returns -1 when the file
// cannot be opened or has no such line, and Report prints that value unchanged.
long RssKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

std::string Call(const std::string& op, const std::vector<std::pair<std::string, std::string>>& args) {
    return RpcEnvelope("urn:DataQueryBS", op, args);
}

// Parallel lists: bodies[k] is posted to paths[k], so both must grow together, which the add
// lambda in MakeMix ensures.
struct Mix {
    std::vector<std::string> bodies;
    std::vector<std::string> paths;
};

Mix MakeMix() {
    Mix m;
    auto add = [&](const std::string& path, const std::string& body) {
        m.paths.push_back(path);
        m.bodies.push_back(body);
    };
    const std::string dq = "/KxARVOWeb/services/DataQueryBS";
    add(dq,
        Call("getData", {{"xsd:string", "DW01"}, {"xsd:string", "select * from ZJMAINMENU order by BM"}}));
    add(dq, Call("getData", {{"xsd:string", "MAIN"}, {"xsd:string", "select * from XTMK"}}));
    add(dq,
        Call("getData", {{"xsd:string", "DW01"}, {"xsd:string", "select * from XTQX where MKDM = '01'"}}));
    add(dq, Call("getAutoProduceID", {{"xsd:string", "DW01"},
                                      {"xsd:string", "MAINMENU"},
                                      {"xsd:string", "Func"},
                                      {"xsd:int", "10070000"},
                                      {"xsd:int", "1"}}));
    add("/KxARVOWeb/services/KxWorkFlowBS",
        RpcEnvelope("urn:KxWorkFlowBS", "getProcessid", {{"xsd:string", "DW01"}, {"xsd:string", "1"}}));
    // An empty delta: the whole updateData path up to the transaction.
    add(dq, Call("updateData", {{"xsd:string", "DW01"},
                                {"xsd:string", "ZJMAINMENU"},
                                {"xsd:string", "BM"},
                                {"xsd:string", ""}}));
    return m;
}

// Totals over all clients of one phase. Failed requests count in requests and latenciesMs too, so
// errors is a subset, not an addition.
struct PhaseResult {
    long errors = 0;
    long requests = 0;
    double seconds = 0;
    std::vector<double> latenciesMs;
};

// Starts one thread per client, each with its own connection, and blocks until all have sent their
// share. The threads hold references to mix, result and the mutex on this stack frame, so the
// joins must come before the return.
PhaseResult RunClients(const AppServerProcess& server, int clients, int requests) {
    const Mix mix = MakeMix();
    PhaseResult result;
    std::mutex m;
    std::vector<std::thread> threads;
    auto start = Clock::now();
    for (int c = 0; c < clients; ++c) {
        // The client number is captured by value because the loop changes it while earlier threads
        // still run.
        threads.emplace_back([&, c] {
            httplib::Client cli(server.Host(), server.Port());
            cli.set_keep_alive(true);
            cli.set_tcp_nodelay(true);  // headers and body go out apart; Nagle would hold the body
            cli.set_read_timeout(120);
            std::vector<double> lat;
            // Latencies gather in a reserved per-thread vector, so neither reallocation nor
            // waiting for the shared lock disturbs the request loop.
            lat.reserve(requests);
            long errors = 0;
            for (int i = 0; i < requests; ++i) {
                // Each client starts at a different place in the mix, so they do not all send the
                // same request in step. With six entries, client 0 begins at entry 0 and client 7
                // at (0 + 7) % 6 = 1.
                std::size_t k = static_cast<std::size_t>(i + c) % mix.bodies.size();
                auto t0 = Clock::now();
                auto res = cli.Post(mix.paths[k].c_str(), {{"SOAPAction", "\"\""}}, mix.bodies[k],
                                    "text/xml; charset=utf-8");
                lat.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
                // A null result means no response arrived at all; it must be tested before the
                // status is read.
                if (!res || res->status != 200) ++errors;
            }
            // Each thread merges once, after its last request.
            std::lock_guard lock(m);
            result.errors += errors;
            result.requests += requests;
            result.latenciesMs.insert(result.latenciesMs.end(), lat.begin(), lat.end());
        });
    }
    for (auto& t : threads) t.join();
    // Wall time from before the first thread starts to after the last join, so connecting counts
    // towards the requests per second.
    result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return result;
}

// Takes the vector by value, so sorting leaves the caller's order alone. The index is p times the
// size, cut down and capped at the last element: with 80000 samples, 0.5 picks index 40000, while
// 1.0 would give 80000 and is capped to 79999, the maximum. An empty vector gives 0.
double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

void Report(const char* phase, const PhaseResult& r, long rssBefore, long rssAfter) {
    std::printf(
        "%-34s errors %ld of %ld  %8.0f req/s  p50 %7.2f ms  p99 %7.2f ms  max %8.2f ms  RSS %ld -> %ld "
        "KiB\n",
        phase, r.errors, r.requests, static_cast<double>(r.requests) / r.seconds,
        Percentile(r.latenciesMs, 0.5), Percentile(r.latenciesMs, 0.99), Percentile(r.latenciesMs, 1.0),
        rssBefore, rssAfter);
    std::fflush(stdout);
}

// Clients that hold a connection and send one byte of a request header every second.
class SlowClients {
public:
    // Connects up to n sockets, dropping those that fail, before starting the one thread that
    // feeds them all. From then on only that thread touches fds_, so the list needs no lock. The
    // server object is held by reference and must outlive this one.
    SlowClients(const AppServerProcess& server, int n) {
        for (int i = 0; i < n; ++i) {
            int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(static_cast<uint16_t>(server.Port()));
            ::inet_pton(AF_INET, server.Host().c_str(), &a.sin_addr);
            if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0)
                fds_.push_back(fd);
            else
                ::close(fd);
        }
        thread_ = std::thread([this, &server] {
            const std::string head = "POST /KxARVOWeb/services/DataQueryBS HTTP/1.1\r\nHost: x\r\nX-Slow: ";
            std::size_t i = 0;
            while (!stop_) {
                for (auto& fd : fds_) {
                    // Once the prepared text is used up, the X-Slow value just grows by one letter
                    // a round; no blank line is ever sent, so the headers stay unfinished.
                    char c = i < head.size() ? head[i] : 'a';
                    // MSG_NOSIGNAL turns a write to a closed connection into an error return;
                    // otherwise SIGPIPE would end the whole program. Entries of -1, left by a
                    // failed reconnect, are skipped from then on.
                    if (fd >= 0 && ::send(fd, &c, 1, MSG_NOSIGNAL) != 1) {
                        // Cut off by the server: come back as a new slow client.
                        ::close(fd);
                        fd = Reconnect(server);
                        ++reconnects_;
                    }
                }
                ++i;
                // The one-second pause is cut into ten slices so that the destructor waits about
                // 100 ms at most for the sleep to notice stop_.
                for (int k = 0; k < 10 && !stop_; ++k)
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        });
    }
    // The join must precede the closing, since the thread may still be sending on these
    // descriptors or replacing them.
    ~SlowClients() {
        stop_ = true;
        thread_.join();
        for (int fd : fds_)
            if (fd >= 0) ::close(fd);
    }
    long Reconnects() const { return reconnects_; }

private:
    // Returns a connected socket, or -1 when the connection is refused; the caller stores either
    // in the slot of the closed one.
    static int Reconnect(const AppServerProcess& server) {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(server.Port()));
        ::inet_pton(AF_INET, server.Host().c_str(), &a.sin_addr);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return fd;
        ::close(fd);
        return -1;
    }
    std::vector<int> fds_;
    std::atomic<bool> stop_{false};
    std::atomic<long> reconnects_{0};
    std::thread thread_;
};

// Kept-alive clients asking without pause.
class BusyClients {
public:
    // Each thread gets its own copy of body, a local of this constructor that is gone while the
    // threads still run.
    BusyClients(const AppServerProcess& server, int n) {
        const std::string body =
            Call("getData", {{"xsd:string", "MAIN"}, {"xsd:string", "select * from XTMK"}});
        for (int i = 0; i < n; ++i)
            threads_.emplace_back([this, &server, body] {
                httplib::Client cli(server.Host(), server.Port());
                cli.set_keep_alive(true);
                cli.set_tcp_nodelay(true);
                while (!stop_) {
                    auto res = cli.Post("/KxARVOWeb/services/DataQueryBS", body, "text/xml; charset=utf-8");
                    ++requests_;
                    if (!res || res->status != 200) {
                        ++errors_;
                        // A short pause after a failure keeps a refusing server from turning this
                        // loop into a spin.
                        std::this_thread::sleep_for(std::chrono::milliseconds(10));
                    }
                }
            });
    }
    // A thread sees stop_ only between requests, so the join waits for any request still in
    // flight.
    ~BusyClients() {
        stop_ = true;
        for (auto& t : threads_) t.join();
    }
    // Counts from construction onwards and may be read while the threads still run.
    long Requests() const { return requests_; }
    long Errors() const { return errors_; }

private:
    std::atomic<bool> stop_{false};
    std::atomic<long> requests_{0};
    std::atomic<long> errors_{0};
    std::vector<std::thread> threads_;
};

}  // namespace

int main(int argc, char** argv) {
    int clients = 8, requests = 10000, slow = 200, busy = 200;
    // Arguments are read in pairs: an unknown flag is skipped with its value, and a last flag
    // without a value is ignored. A value that is not a number becomes 0.
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string a = argv[i];
        int v = std::atoi(argv[i + 1]);
        if (a == "--clients")
            clients = v;
        else if (a == "--requests")
            requests = v;
        else if (a == "--slow")
            slow = v;
        else if (a == "--busy")
            busy = v;
    }
    korvane::testing::AppServerOptions options;
    if (const char* b = std::getenv("KORVANE_APPSERVER")) options.binary = b;
    AppServerProcess server(options);
    std::printf("%d clients x %d mixed requests; server pid %d\n", clients, requests,
                static_cast<int>(server.Pid()));

    long before = RssKiB(server.Pid());
    PhaseResult alone = RunClients(server, clients, requests);
    Report("alone", alone, before, RssKiB(server.Pid()));

    {
        SlowClients slowClients(server, slow);
        // Lets the slow clients settle before the first RSS reading, so the reported change covers
        // the measured run rather than their connecting.
        std::this_thread::sleep_for(std::chrono::seconds(2));
        before = RssKiB(server.Pid());
        PhaseResult r = RunClients(server, clients, requests);
        Report(("beside " + std::to_string(slow) + " slow").c_str(), r, before, RssKiB(server.Pid()));
        std::printf("  slow clients cut off and reconnected: %ld\n", slowClients.Reconnects());
    }
    {
        SlowClients slowClients(server, slow);
        // Declared after the slow clients, so destroyed first: the busy threads stop while the
        // slow connections are still open.
        BusyClients busyClients(server, busy);
        std::this_thread::sleep_for(std::chrono::seconds(2));
        before = RssKiB(server.Pid());
        PhaseResult r = RunClients(server, clients, requests);
        Report(("beside " + std::to_string(slow) + " slow, " + std::to_string(busy) + " busy").c_str(), r,
               before, RssKiB(server.Pid()));
        std::printf("  busy clients' requests meanwhile: %ld, errors %ld\n", busyClients.Requests(),
                    busyClients.Errors());
    }
    return 0;
}
