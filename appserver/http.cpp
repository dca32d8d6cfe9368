#include "http.h"

#include "requestlog.h"
#include "soap.h"

#include <httplib.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace korvane::appserver {
namespace {

constexpr const char* kPrefix = "/KxARVOWeb/services/";
constexpr const char* kXmlType = "text/xml; charset=utf-8";

void SendFault(httplib::Response& res, const Fault& f) {
    res.status = 500;
    res.set_content(BuildFault(f), kXmlType);
}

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
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        const bool bound = ::bind(fd, a->ai_addr, a->ai_addrlen) == 0;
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

    LogLine(RequestLog* l, const httplib::Request& req, const std::string& service) : log(l) {
        if (!log) return;
        entry.peer = req.remote_addr + ":" + std::to_string(req.remote_port);
        entry.service = service;
        entry.outcome = "ok";
    }
    ~LogLine() {
        if (!log) return;
        entry.milliseconds =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        log->Write(entry);
    }
    void Fail(const std::string& message) {
        if (log) entry.outcome = RequestLog::FaultOutcome(message);
    }
};

}  // namespace

struct HttpFront::Impl {
    Services& services;
    httplib::Server server;
    std::string host;
    int port = 0;
    std::atomic<int> active{0};
    int listenSocket = -1;
    RequestLog* log = nullptr;

    struct Busy {
        std::atomic<int>& n;
        explicit Busy(std::atomic<int>& c) : n(c) { ++n; }
        ~Busy() { --n; }
    };

    explicit Impl(Services& s) : services(s) {}

    // The address the client used, for soap:address.
    std::string Address(const httplib::Request& req, const std::string& service) const {
        std::string hostHeader = req.get_header_value("Host");
        if (hostHeader.empty()) hostHeader = host + ":" + std::to_string(port);
        return "http://" + hostHeader + kPrefix + service;
    }

    void Get(const httplib::Request& req, httplib::Response& res) {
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
        res.set_content(name + ": a SOAP 1.1 service; its WSDL is at " + Address(req, name) + "?wsdl\n", "text/plain");
    }

    void Post(const httplib::Request& req, httplib::Response& res) {
        Busy busy(active);
        std::string name = req.matches[1];
        LogLine line(log, req, Echo(name));
        try {
            const ServiceDef* svc = FindService(name);
            if (!svc) throw Fault("unknown service '" + Echo(name) + "'", Fault::Code::Client);
            SoapCall call = ParseCall(*svc, req.body);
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
                if (log)
                    line.entry.outcome = "rows=" + std::to_string(CountResultRows(*packet, services.settings().plain,
                                                                                  services.settings().maxRequestBytes));
                return;
            } else if (op->name == "updateData") {
                services.UpdateData(a[0], a[1], a[2], a[3]);
            } else if (op->name == "getAutoProduceID") {
                result = std::to_string(services.GetAutoProduceID(a[0], a[1], a[2], std::stoi(a[3]), std::stoi(a[4])));
            } else if (op->name == "getProcessid") {
                result = services.GetProcessid(a[0], a[1]);
            }
            res.set_content(BuildResponse(*svc, *op, result), kXmlType);
        } catch (const Fault& f) {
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
    svr.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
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
    const std::string route = std::string(kPrefix) + "([^/?]*)";
    svr.Get(route, [this](const httplib::Request& req, httplib::Response& res) { d_->Get(req, res); });
    svr.Post(route, [this](const httplib::Request& req, httplib::Response& res) { d_->Post(req, res); });
    // Failures httplib detects itself (a body over the size limit, a bad request) become
    // Faults too; other paths keep their plain status.
    using R = httplib::Server::HandlerResponse;
    svr.set_error_handler(httplib::Server::HandlerWithResponse([this](const httplib::Request& req, httplib::Response& res) {
        if (req.path.rfind(kPrefix, 0) != 0 || res.status == 500) return R::Unhandled;
        std::string why = res.status == 413
                              ? "the request is larger than the limit of " +
                                    std::to_string(d_->services.settings().maxRequestBytes) + " bytes"
                              : "the HTTP request was refused (status " + std::to_string(res.status) + ")";
        SendFault(res, Fault(why, Fault::Code::Client));
        return R::Handled;
    }));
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
    int bound = port == 0 ? d_->server.bind_to_any_port(host) : (d_->server.bind_to_port(host, port) ? port : -1);
    if (bound < 0)
        throw std::runtime_error("cannot listen on " + host + ":" + std::to_string(port) + ": " + BindFailure(host, port));
    d_->port = bound;
    // httplib listens with a backlog of 5; clients connecting together would overflow it
    // (the kernel then drops or delays their handshakes). Listening again raises it.
    if (d_->listenSocket >= 0) ::listen(d_->listenSocket, SOMAXCONN);
    return bound;
}

bool HttpFront::Serve() { return d_->server.listen_after_bind(); }

void HttpFront::SetRequestLog(RequestLog* log) { d_->log = log; }

void HttpFront::Stop() { d_->server.stop(); }

int HttpFront::ActiveRequests() const noexcept { return d_->active.load(); }

}  // namespace korvane::appserver
