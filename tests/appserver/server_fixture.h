#pragma once
// A real korvane-appserver child process for integration tests: a fresh temporary data
// folder (with the demo unless asked otherwise), a free loopback port read from the
// server's "listening on" line, and SIGTERM when the object goes away.
//
//   korvane::testing::AppServerProcess server;            // demo, packed results
//   korvane::testing::AppServerProcess plain({"--plain"}); // extra arguments
//   std::string wsdl = server.WsdlUrl("DataQueryBS");
//
// The binary is $KORVANE_BUILD_DIR/appserver/korvane-appserver (korvane_add_test sets it)
// unless AppServerOptions::binary names one.
// Header-only, POSIX and the standard library only, so any test can include it (add
// ${PROJECT_SOURCE_DIR}/tests/appserver to the test's include directories).
// The server also gets SIGTERM when the thread that created the object ends (Linux's
// parent-death signal follows the thread), so create it on a thread that outlives it.

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace korvane::testing {

inline std::filesystem::path AppServerBinary() {
    const char* build = std::getenv("KORVANE_BUILD_DIR");
    if (!build || !*build) throw std::runtime_error("KORVANE_BUILD_DIR is not set");
    return std::filesystem::path(build) / "appserver" / "korvane-appserver";
}

// A loopback port that nothing listens on (bound once and released, so it was free just now).
inline int ClosedPort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

struct AppServerOptions {
    std::vector<std::string> extraArgs;
    bool initDemo = true;
    std::filesystem::path binary;  // empty: AppServerBinary()
};

class AppServerProcess {
public:
    explicit AppServerProcess(std::vector<std::string> extraArgs = {}, bool initDemo = true)
        : AppServerProcess(AppServerOptions{std::move(extraArgs), initDemo, {}}) {}

    explicit AppServerProcess(const AppServerOptions& options) {
        char tmpl[] = "/tmp/korvane-appserver-XXXXXX";
        if (!mkdtemp(tmpl)) throw std::runtime_error("cannot create a temporary data folder");
        dataDir_ = tmpl;
        const std::filesystem::path binary = options.binary.empty() ? AppServerBinary() : options.binary;
        std::vector<std::string> args = {binary.string(), "--data", dataDir_.string(), "--listen",
                                         "127.0.0.1:0"};
        if (options.initDemo) args.push_back("--init-demo");
        args.insert(args.end(), options.extraArgs.begin(), options.extraArgs.end());
        try {
            Start(args);
        } catch (...) {
            std::error_code ec;
            std::filesystem::remove_all(dataDir_, ec);
            throw;
        }
    }

    ~AppServerProcess() {
        Stop();
        std::error_code ec;
        std::filesystem::remove_all(dataDir_, ec);
    }

    AppServerProcess(const AppServerProcess&) = delete;
    AppServerProcess& operator=(const AppServerProcess&) = delete;

    const std::string& Host() const noexcept { return host_; }
    int Port() const noexcept { return port_; }
    // "http://127.0.0.1:PORT"
    std::string BaseUrl() const { return "http://" + host_ + ":" + std::to_string(port_); }
    // The server address as the module's ServerName takes it.
    std::string ServicesUrl() const { return BaseUrl() + "/KxARVOWeb/services"; }
    std::string ServiceUrl(const std::string& service) const { return ServicesUrl() + "/" + service; }
    std::string WsdlUrl(const std::string& service) const { return ServiceUrl(service) + "?wsdl"; }
    const std::filesystem::path& DataDir() const noexcept { return dataDir_; }
    pid_t Pid() const noexcept { return pid_; }

    // Sends SIGTERM and waits (SIGKILL after 10 s). Returns the exit status, or -1 when the
    // process was already stopped or ended by a signal.
    int Stop() {
        if (pid_ <= 0) return -1;
        kill(pid_, SIGTERM);
        int status = 0;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                kill(pid_, SIGKILL);
                waitpid(pid_, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    void Start(const std::vector<std::string>& args) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
        pid_t parent = getpid();
        pid_ = fork();
        if (pid_ < 0) throw std::runtime_error("fork failed");
        if (pid_ == 0) {
            // The server must not outlive a test that crashes.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (getppid() != parent) _exit(127);
            dup2(fds[1], STDOUT_FILENO);
            std::vector<char*> argv;
            for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(fds[1]);
        std::string line, all;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        bool ready = false;
        while (!ready) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd p{fds[0], POLLIN, 0};
            if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
            char c;
            if (read(fds[0], &c, 1) != 1) break;
            all += c;
            if (c != '\n') {
                line += c;
                continue;
            }
            const std::string prefix = "listening on http://";
            if (line.rfind(prefix, 0) == 0) {
                std::string hostPort = line.substr(prefix.size());
                auto colon = hostPort.rfind(':');
                host_ = hostPort.substr(0, colon);
                port_ = std::stoi(hostPort.substr(colon + 1));
                ready = true;
            }
            line.clear();
        }
        // The server writes nothing more to stdout; closing our end is safe.
        close(fds[0]);
        if (!ready) {
            Stop();
            throw std::runtime_error("korvane-appserver did not start; its output: " + all);
        }
    }

    std::filesystem::path dataDir_;
    pid_t pid_ = -1;
    std::string host_;
    int port_ = 0;
};

}  // namespace korvane::testing
