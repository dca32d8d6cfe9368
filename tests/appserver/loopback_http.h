#pragma once
// An in-process HTTP server for tests: register handlers as on httplib::Server, then Start()
// serves them on a free loopback port from a thread of its own until Stop() or destruction.
// Declare it after the members its handlers use, so that it stops serving before they go.

#include <httplib.h>

#include <chrono>
#include <string>
#include <thread>

namespace korvane::testing {

class LoopbackHttpServer : public httplib::Server {
public:
    LoopbackHttpServer() = default;
    ~LoopbackHttpServer() override { Stop(); }
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    void Start() {
        set_tcp_nodelay(true);
        port_ = bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { listen_after_bind(); });
        while (!is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    void Stop() {
        if (!thread_.joinable()) return;
        stop();
        thread_.join();
    }
    int Port() const noexcept { return port_; }
    // "http://127.0.0.1:PORT"
    std::string BaseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }

private:
    std::thread thread_;
    int port_ = 0;
};

}  // namespace korvane::testing
