/*
 * Serves SOAP operations over HTTP on top of httplib, with its own thread pool, connection loop
 * and limits. HttpFront installs the routes and handlers and keeps its state in Impl; Bind has to
 * succeed before Serve, and Stop ends Serve from another thread. A worker from GrowingPool runs
 * Server's loop for one connection and reads through a ConnectionStream, which holds the request's
 * deadline. Post then checks the size, passes LargeRequestGate, collects the body, parses it into
 * a call and hands that to Services. The result or a Fault becomes the answer, and LogLine records
 * the outcome.
 */
#include "http.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "requestlog.h"
#include "soap.h"

namespace korvane::appserver {
namespace {

// Shared by the routes, the address in the WSDL and the error handler's path test, which must
// agree. The service name is appended directly, so the trailing slash matters.
constexpr const char* kPrefix = "/KxARVOWeb/services/";
constexpr const char* kXmlType = "text/xml; charset=utf-8";

// Sends 500 for Client faults too, as SOAP 1.1 over HTTP requires. The error handler relies on
// this status to recognise an answer that already carries a Fault.
void SendFault(httplib::Response& res, const Fault& f) {
    res.status = 500;
    res.set_content(BuildFault(f), kXmlType);
}

// Compares parameter names in lower case and ignores the value, so ?wsdl, ?WSDL and ?wsdl=1 are
// alike.
bool WantsWsdl(const httplib::Request& req) {
    for (const auto& [k, v] : req.params) {
        std::string key = k;
        std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return std::tolower(c); });
        if (key == "wsdl") return true;
    }
    return false;
}

// Why host:port cannot be bound, found by trying it again (httplib keeps its reason).
std::string BindFailure(const std::string& host, int port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE;
    addrinfo* found = nullptr;
    if (int rc = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found); rc != 0)
        return gai_strerror(rc);
    std::string why = "no usable address";
    for (addrinfo* a = found; a; a = a->ai_next) {
        int fd = ::socket(a->ai_family, a->ai_socktype, a->ai_protocol);
        if (fd < 0) {
            why = std::strerror(errno);
            continue;
        }
        int yes = 1;
        // The same option as on the real listening socket, or this trial could fail for a reason
        // the first attempt did not have.
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        const bool bound = ::bind(fd, a->ai_addr, a->ai_addrlen) == 0;
        // The reason is taken before close, which may change errno.
        why = bound ? "the address was busy a moment ago" : std::strerror(errno);
        ::close(fd);
        if (!bound) break;
    }
    freeaddrinfo(found);
    return why;
}

// The log line of one request, written when it goes out of scope.
struct LogLine {
    RequestLog* log;
    RequestLog::Entry entry;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();

    // Sets the outcome to ok in advance, so a handler changes it just for a failure or a row
    // count. Without a log the entry stays empty.
    LogLine(RequestLog* l, const httplib::Request& req, const std::string& service) : log(l) {
        if (!log) return;
        entry.peer = req.remote_addr + ":" + std::to_string(req.remote_port);
        entry.service = service;
        entry.outcome = "ok";
    }
    ~LogLine() {
        if (!log) return;
        // Covers the time from construction to the end of the handler; httplib sends the answer
        // after that.
        entry.milliseconds =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        log->Write(entry);
    }
    void Fail(const std::string& message) {
        if (log) entry.outcome = RequestLog::FaultOutcome(message);
    }
};

using Clock = std::chrono::steady_clock;

// Worker threads started as connections need them, up to a maximum, so that slow or busy
// clients holding some workers never leave a new client waiting while the maximum is not
// reached. Workers stay once started.
class GrowingPool : public httplib::TaskQueue {
public:
    explicit GrowingPool(std::size_t max) : max_(max) {}
    ~GrowingPool() override = default;

    // Starts a worker when more jobs wait than workers are idle. With one idle worker a first job
    // starts no thread; a second that arrives before that worker wakes finds idle_ at 1 and two
    // jobs, and starts one. At the maximum the job stays queued.
    void enqueue(std::function<void()> fn) override {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(fn));
        if (idle_ < jobs_.size() && workers_.size() < max_) workers_.emplace_back([this] { Work(); });
        cond_.notify_one();
    }

    // The lock is released before the joins, since a worker needs it to wake and to finish.
    void shutdown() override {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        cond_.notify_all();
        for (auto& t : workers_) t.join();
    }

private:
    void Work() {
        for (;;) {
            std::function<void()> fn;
            {
                std::unique_lock lock(mutex_);
                // A worker counts as idle just while it waits here; one that was started but has
                // not got this far is not counted yet.
                ++idle_;
                cond_.wait(lock, [&] { return !jobs_.empty() || stopping_; });
                --idle_;
                // Stopping ends a worker once the queue is empty, so connections queued before
                // shutdown are still handled.
                if (jobs_.empty()) return;
                fn = std::move(jobs_.front());
                jobs_.pop_front();
            }
            fn();
        }
    }

    const std::size_t max_;
    std::mutex mutex_;
    std::condition_variable cond_;
    std::deque<std::function<void()>> jobs_;
    std::vector<std::thread> workers_;
    std::size_t idle_ = 0;
    bool stopping_ = false;
};

// One accepted connection. Reads are buffered (the request parser reads a byte at a time)
// and end at the request's deadline, however the client trickles its bytes.
class ConnectionStream : public httplib::Stream {
public:
    ConnectionStream(int sock, int ioTimeoutSeconds) : sock_(sock), ioTimeoutMs_(ioTimeoutSeconds * 1000) {}

    // Has to be called before a request is read: the deadline is a fixed point in time, not a
    // timeout per read.
    void StartRequest(Clock::time_point deadline) { deadline_ = deadline; }
    bool Expired() const { return Clock::now() >= deadline_; }
    // Bytes of the next request already read into the buffer.
    bool HasBuffered() const { return pos_ < end_; }

    bool is_readable() const override { return HasBuffered() || Wait(POLLIN, ReadTimeoutMs()) > 0; }
    bool is_writable() const override { return Wait(POLLOUT, ioTimeoutMs_) > 0; }

    // Calls recv when the buffer is empty and otherwise serves from it. If recv brings 300 bytes
    // and the parser asks for one, pos_ becomes 1 and the next 299 such reads need no system call.
    // Returns -1 on a timeout or past the deadline, and 0 when the client has closed.
    ssize_t read(char* ptr, size_t size) override {
        if (pos_ == end_) {
            if (ReadTimeoutMs() <= 0 || Wait(POLLIN, ReadTimeoutMs()) <= 0) return -1;
            ssize_t n;
            do n = ::recv(sock_, buf_, sizeof buf_, 0);
            while (n < 0 && errno == EINTR);
            if (n <= 0) return n;
            pos_ = 0;
            end_ = static_cast<std::size_t>(n);
        }
        std::size_t n = std::min(size, end_ - pos_);
        std::memcpy(ptr, buf_ + pos_, n);
        pos_ += n;
        return static_cast<ssize_t>(n);
    }

    // May send less than size and returns the number sent. The I/O timeout applies here, not the
    // deadline, which covers the arrival of the request.
    ssize_t write(const char* ptr, size_t size) override {
        if (Wait(POLLOUT, ioTimeoutMs_) <= 0) return -1;
        ssize_t n;
        // MSG_NOSIGNAL turns a write to a closed connection into an error return instead of
        // SIGPIPE.
        do n = ::send(sock_, ptr, size, MSG_NOSIGNAL);
        while (n < 0 && errno == EINTR);
        return n;
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override { Address(true, ip, port); }
    void get_local_ip_and_port(std::string& ip, int& port) const override { Address(false, ip, port); }
    socket_t socket() const override { return sock_; }

private:
    // The smaller of the time left and the I/O timeout: 20 s left with a 60 s timeout gives 20000.
    // Once the deadline has passed the result is zero or less, which read takes as a timeout.
    int ReadTimeoutMs() const {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now()).count();
        return static_cast<int>(std::min<long long>(left, ioTimeoutMs_));
    }
    int Wait(short events, int ms) const {
        pollfd p{sock_, events, 0};
        int rc;
        // poll waits without limit on a negative timeout, so a passed deadline is raised to 0,
        // which just looks.
        do rc = ::poll(&p, 1, std::max(ms, 0));
        while (rc < 0 && errno == EINTR);
        return rc;
    }
    void Address(bool remote, std::string& ip, int& port) const {
        sockaddr_storage a{};
        socklen_t len = sizeof a;
        int rc = remote ? ::getpeername(sock_, reinterpret_cast<sockaddr*>(&a), &len)
                        : ::getsockname(sock_, reinterpret_cast<sockaddr*>(&a), &len);
        if (rc != 0) return;
        char text[INET6_ADDRSTRLEN] = {};
        if (a.ss_family == AF_INET) {
            auto* in = reinterpret_cast<sockaddr_in*>(&a);
            ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
            port = ntohs(in->sin_port);
        } else if (a.ss_family == AF_INET6) {
            auto* in6 = reinterpret_cast<sockaddr_in6*>(&a);
            ::inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
            port = ntohs(in6->sin6_port);
        }
        ip = text;
    }

    int sock_;
    int ioTimeoutMs_;
    Clock::time_point deadline_ = Clock::time_point::max();
    char buf_[4096];
    // The unread bytes run from pos_ up to, but not including, end_; equal values mean an empty
    // buffer.
    std::size_t pos_ = 0, end_ = 0;
};

// httplib's server with its own connection loop: each request (headers and body) must
// arrive within requestTimeout, a kept-alive connection is closed after idleSeconds without
// a request, and the socket being served is known to the request's thread (so a query
// stops when its client leaves).
class Server : public httplib::Server {
public:
    // HttpFront's constructor replaces this and idleSeconds with the configured values.
    int requestTimeoutSeconds = 60;
    int idleSeconds = 10;
    std::size_t maxRequestsPerConnection = 100000;

private:
    // Runs on a worker thread and owns the socket: it serves requests one after another and closes
    // the socket when the loop ends.
    bool process_and_close_socket(socket_t sock) override {
        ConnectionStream strm(sock, static_cast<int>(read_timeout_sec_));
        CurrentRequestSocket() = sock;
        bool ok = true;
        for (std::size_t served = 0; served < maxRequestsPerConnection && ok; ++served) {
            // A new connection gets the request timeout for its first byte, a kept-alive one the
            // idle time: 60 s and then 10 s with the values above.
            const auto idleUntil =
                Clock::now() + std::chrono::seconds(served == 0 ? requestTimeoutSeconds : idleSeconds);
            // A client may send its next request along with the last one. Those bytes are already
            // in the buffer, where poll on the socket cannot see them, so waiting would stall.
            if (!strm.HasBuffered() && !WaitForRequest(sock, idleUntil)) break;
            // The time for headers and body starts afresh here, so waiting for the first byte does
            // not use it up.
            strm.StartRequest(Clock::now() + std::chrono::seconds(requestTimeoutSeconds));
            bool closed = false;
            // The second argument closes the connection after this answer, on the last permitted
            // request or once the server is stopping.
            ok = process_request(strm, served + 1 == maxRequestsPerConnection || !is_running(), closed,
                                 nullptr);
            if (closed) break;
        }
        // Cleared before close, since the system may then give the same descriptor number to
        // another connection.
        CurrentRequestSocket() = -1;
        ::shutdown(sock, SHUT_RDWR);
        ::close(sock);
        return ok;
    }

    // Waits for the first byte of a request, looking every 100 ms whether the server stops.
    bool WaitForRequest(socket_t sock, Clock::time_point until) const {
        while (is_running()) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
            if (left <= 0) return false;
            pollfd p{sock, POLLIN, 0};
            // Waits in slices of at most 100 ms, so Stop is noticed soon even with a long idle
            // time: 250 ms left become slices of 100, 100 and about 50.
            int rc = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 100)));
            if (rc > 0) return true;
            if (rc < 0 && errno != EINTR) return false;
        }
        return false;
    }
};

// At most this many requests with a large body are read and handled at once; the others
// wait their turn before their body is read. A request costs a few times its body in memory.
class LargeRequestGate {
public:
    // 4 << 20 is 4194304 bytes, or 4 MiB; a body of exactly that size counts as large.
    static constexpr std::size_t kLarge = std::size_t{4} << 20;
    static constexpr int kAtOnce = 2;

    // Blocks while two large requests hold a slot, so a third waits here until one of their gates
    // is destroyed. A smaller request passes without touching the lock.
    explicit LargeRequestGate(std::size_t bodyBytes) : large_(bodyBytes >= kLarge) {
        if (!large_) return;
        std::unique_lock lock(Mutex());
        Cond().wait(lock, [] { return Running() < kAtOnce; });
        ++Running();
    }
    ~LargeRequestGate() {
        if (!large_) return;
        {
            std::lock_guard lock(Mutex());
            --Running();
        }
        // One slot came free, so waking one waiter is enough.
        Cond().notify_one();
    }
    LargeRequestGate(const LargeRequestGate&) = delete;
    LargeRequestGate& operator=(const LargeRequestGate&) = delete;

private:
    // Function-local statics make one gate for the whole process; Running may be touched only with
    // this mutex held.
    static std::mutex& Mutex() {
        static std::mutex m;
        return m;
    }
    static std::condition_variable& Cond() {
        static std::condition_variable c;
        return c;
    }
    static int& Running() {
        static int n = 0;
        return n;
    }
    bool large_;
};

}  // namespace

// Handlers on several worker threads share this object. It holds services by reference, so the
// caller must keep that alive longer.
struct HttpFront::Impl {
    Services& services;
    Server server;
    std::string host;
    int port = 0;
    std::atomic<int> active{0};
    int listenSocket = -1;
    RequestLog* log = nullptr;

    // Counts a request while its handler runs; the destructor does the decrement, so early returns
    // and exceptions are covered too.
    struct Busy {
        std::atomic<int>& n;
        explicit Busy(std::atomic<int>& c) : n(c) { ++n; }
        ~Busy() { --n; }
    };

    explicit Impl(Services& s) : services(s) {}

    // The address the client used, for soap:address.
    std::string Address(const httplib::Request& req, const std::string& service) const {
        // The client's own Host value is preferred, because the bound address may mean nothing to
        // it, such as 0.0.0.0.
        std::string hostHeader = req.get_header_value("Host");
        if (hostHeader.empty()) hostHeader = host + ":" + std::to_string(port);
        return "http://" + hostHeader + kPrefix + service;
    }

    void Get(const httplib::Request& req, httplib::Response& res) {
        // Declared before line and so destroyed after it: the log line is written while the
        // request still counts as active.
        Busy busy(active);
        std::string name = req.matches[1];
        LogLine line(log, req, Echo(name));
        line.entry.operation = "GET";
        const ServiceDef* svc = FindService(name);
        if (!svc) {
            const Fault f("unknown service '" + Echo(name) + "'", Fault::Code::Client);
            line.Fail(f.what());
            return SendFault(res, f);
        }
        if (WantsWsdl(req)) {
            line.entry.operation = "wsdl";
            res.set_content(BuildWsdl(*svc, Address(req, name)), kXmlType);
            return;
        }
        res.set_content(name + ": a SOAP 1.1 service; its WSDL is at " + Address(req, name) + "?wsdl\n",
                        "text/plain");
    }

    // Reads the body itself: its declared length is checked before a byte of it is read, and
    // large bodies wait at the gate.
    void Post(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
        const std::size_t limit = services.settings().maxRequestBytes;
        const std::string declared = req.get_header_value("Content-Length");
        // A missing header counts as 0 here; the reader below applies the limit to the bytes that
        // really arrive.
        const unsigned long long length = declared.empty() ? 0 : std::strtoull(declared.c_str(), nullptr, 10);
        // Makes its own log line, since the inner Post, which otherwise does so, is not reached on
        // this path.
        auto refuse = [&](const std::string& why) {
            LogLine line(log, req, Echo(req.matches[1].str()));
            const Fault f(why, Fault::Code::Client);
            line.Fail(f.what());
            // The rest of the body is never read, so the connection cannot carry another request.
            res.set_header("Connection", "close");
            SendFault(res, f);
        };
        auto tooLarge = [&] {
            refuse("the request is larger than the limit of " + std::to_string(limit) + " bytes");
        };
        // Comes before the gate and the reserve, so a request declared too large takes no slot and
        // no memory for its body.
        if (length > limit) return tooLarge();
        LargeRequestGate gate(length);
        std::string body;
        body.reserve(length);
        bool over = false;
        // Returning false ends the reading, and over tells that case from a timeout. With a limit
        // of 10 bytes and 8 stored, a block of 4 would make 12, so it is dropped and the request
        // refused.
        bool read = reader([&](const char* data, std::size_t n) {
            over = body.size() + n > limit;
            if (!over) body.append(data, n);
            return !over;
        });
        if (over) return tooLarge();
        if (!read) return refuse("the request body did not arrive in time");
        Post(req, body, res);
    }

    void Post(const httplib::Request& req, std::string& body, httplib::Response& res) {
        Busy busy(active);
        std::string name = req.matches[1];
        LogLine line(log, req, Echo(name));
        try {
            const ServiceDef* svc = FindService(name);
            if (!svc) throw Fault("unknown service '" + Echo(name) + "'", Fault::Code::Client);
            SoapCall call = ParseCall(*svc, body);
            // Frees the raw request before the operation runs, which lowers peak memory. call is
            // used below, so it must not refer into body.
            std::string().swap(body);
            const OperationDef* op = svc->Find(call.operation);
            const auto& a = call.args;
            if (log) {
                line.entry.operation = op->name;
                if (!a.empty()) line.entry.source = Echo(a[0]);
            }
            std::string result;
            if (op->name == "getData") {
                auto packet = services.GetData(a[0], a[1]);
                res.set_content(BuildResponse(*svc, *op, *packet), kXmlType);
                // Counting rows is extra work on the packet, so it is done just when there is a
                // log to show it.
                if (log)
                    line.entry.outcome =
                        "rows=" + std::to_string(CountResultRows(*packet, services.settings().plain,
                                                                 services.settings().maxRequestBytes));
                return;
            } else if (op->name == "updateData") {
                services.UpdateData(a[0], a[1], a[2], a[3]);
            } else if (op->name == "getAutoProduceID") {
                result = std::to_string(
                    services.GetAutoProduceID(a[0], a[1], a[2], std::stoi(a[3]), std::stoi(a[4])));
            } else if (op->name == "getProcessid") {
                result = services.GetProcessid(a[0], a[1]);
            }
            res.set_content(BuildResponse(*svc, *op, result), kXmlType);
        } catch (const Fault& f) {
            // Fault derives from std::exception, so this handler has to come first; otherwise a
            // Client fault would be reported as an internal error.
            line.Fail(f.what());
            SendFault(res, f);
        } catch (const std::exception& e) {
            line.Fail(std::string("internal error: ") + e.what());
            SendFault(res, Fault(std::string("internal error: ") + e.what()));
        }
    }
};

HttpFront::HttpFront(Services& services, std::size_t threads) : d_(std::make_unique<Impl>(services)) {
    auto& svr = d_->server;
    // httplib takes ownership of the pool and calls its shutdown when listening ends.
    svr.new_task_queue = [threads] { return new GrowingPool(threads); };
    svr.requestTimeoutSeconds = services.settings().requestTimeoutSeconds;
    svr.idleSeconds = services.settings().idleSeconds;
    svr.set_tcp_nodelay(true);
    // Plain SO_REUSEADDR: a quick restart may rebind, but a second server cannot share the
    // port unnoticed (httplib's default would set SO_REUSEPORT).
    svr.set_socket_options([this](socket_t sock) {
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        d_->listenSocket = sock;
    });
    svr.set_keep_alive_max_count(100000);
    svr.set_keep_alive_timeout(10);
    svr.set_read_timeout(60);
    svr.set_write_timeout(60);
    svr.set_payload_max_length(services.settings().maxRequestBytes);
    // The group takes the name up to the next slash, and the handlers read it as matches[1]. A
    // path with a further segment matches no route and reaches the error handler as a 404.
    const std::string route = std::string(kPrefix) + "([^/?]*)";
    svr.Get(route, [this](const httplib::Request& req, httplib::Response& res) { d_->Get(req, res); });
    svr.Post(route, [this](const httplib::Request& req, httplib::Response& res,
                           const httplib::ContentReader& reader) { d_->Post(req, res, reader); });
    // Failures httplib detects itself (a body over the size limit, a bad request) become
    // Faults too; other paths keep their plain status.
    using R = httplib::Server::HandlerResponse;
    svr.set_error_handler(httplib::Server::HandlerWithResponse([this](const httplib::Request& req,
                                                                      httplib::Response& res) {
        // Status 500 means that a Fault has already been filled in, and replacing it would lose
        // its message.
        if (req.path.rfind(kPrefix, 0) != 0 || res.status == 500) return R::Unhandled;
        std::string why = res.status == 413
                              ? "the request is larger than the limit of " +
                                    std::to_string(d_->services.settings().maxRequestBytes) + " bytes"
                              : "the HTTP request was refused (status " + std::to_string(res.status) + ")";
        SendFault(res, Fault(why, Fault::Code::Client));
        return R::Handled;
    }));
    // Catches what escapes a handler. Rethrowing is the way to reach the message; something not
    // derived from std::exception is reported as unknown.
    svr.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr ep) {
        std::string what = "unknown";
        try {
            std::rethrow_exception(ep);
        } catch (const std::exception& e) {
            what = e.what();
        } catch (...) {
        }
        SendFault(res, Fault("internal error: " + what));
    });
}

HttpFront::~HttpFront() = default;

int HttpFront::Bind(const std::string& host, int port) {
    d_->host = host;
    // bind_to_any_port returns the chosen port and bind_to_port just success, so the second is
    // mapped to the port or -1.
    int bound =
        port == 0 ? d_->server.bind_to_any_port(host) : (d_->server.bind_to_port(host, port) ? port : -1);
    if (bound < 0)
        throw std::runtime_error("cannot listen on " + host + ":" + std::to_string(port) + ": " +
                                 BindFailure(host, port));
    d_->port = bound;
    // httplib listens with a backlog of 5; clients connecting together would overflow it
    // (the kernel then drops or delays their handshakes). Listening again raises it.
    if (d_->listenSocket >= 0) ::listen(d_->listenSocket, SOMAXCONN);
    return bound;
}

// Needs a successful Bind first, and blocks until the server stops.
bool HttpFront::Serve() { return d_->server.listen_after_bind(); }

// Request threads read this pointer without a lock, so it has to be set before Serve.
void HttpFront::SetRequestLog(RequestLog* log) { d_->log = log; }

void HttpFront::Stop() { d_->server.stop(); }

int HttpFront::ActiveRequests() const noexcept { return d_->active.load(); }

}  // namespace korvane::appserver
