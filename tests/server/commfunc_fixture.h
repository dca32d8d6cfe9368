#pragma once
// Fixtures of the server-access integration tests, beside the shared AppServerProcess (a real
// korvane-appserver child process on a free loopback port with a fresh demo), ClosedPort and
// SqliteExec: Tap, an HTTP relay in front of the server that records what the module sends
// (data source and SQL of every getData), so a test sees both the exact request and the real
// answer.

#include <httplib.h>

#include <mutex>
#include <pugixml.hpp>
#include <string>
#include <utility>
#include <vector>

#include "../appserver/loopback_http.h"
#include "../appserver/server_fixture.h"
#include "../appserver/sqlite_exec.h"

namespace korvane::testing {

// Relays /KxARVOWeb/services/... to the real server, rewriting the WSDL's endpoint to
// itself, and records each getData as "source|sql".
class Tap {
public:
    explicit Tap(const std::string& target) : target_(target) {
        server_.Get(
            R"(/KxARVOWeb/services/(\w+))", [this](const httplib::Request& req, httplib::Response& res) {
                httplib::Client up(target_);
                auto r = up.Get((req.path + "?wsdl").c_str());
                if (!r) {
                    res.status = 502;
                    return;
                }
                std::string body = r->body;
                for (auto pos = body.find(target_); pos != std::string::npos; pos = body.find(target_, pos))
                    body.replace(pos, target_.size(), Address());
                res.status = r->status;
                res.set_content(body, "text/xml");
            });
        server_.Post(
            R"(/KxARVOWeb/services/(\w+))", [this](const httplib::Request& req, httplib::Response& res) {
                Record(req.body);
                httplib::Client up(target_);
                auto r = up.Post(req.path.c_str(), {{"SOAPAction", req.get_header_value("SOAPAction")}},
                                 req.body, "text/xml; charset=utf-8");
                if (!r) {
                    res.status = 502;
                    return;
                }
                res.status = r->status;
                res.set_content(r->body, "text/xml; charset=utf-8");
            });
        server_.Start();
    }
    std::string Address() const { return server_.BaseUrl(); }
    // The calls recorded since the last Take, as "op:arg1|arg2|...", and forgets them.
    std::vector<std::string> Take() {
        std::lock_guard<std::mutex> lock(mutex_);
        return std::exchange(calls_, {});
    }

private:
    void Record(const std::string& envelope) {
        pugi::xml_document doc;
        if (!doc.load_string(envelope.c_str())) return;
        auto op = doc.document_element().first_child().first_child();
        std::string name = op.name();
        std::string call = name.substr(name.find(':') + 1) + ":";
        bool first = true;
        for (auto part : op.children()) {
            if (!first) call += '|';
            first = false;
            call += part.text().get();
        }
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.push_back(call);
    }

    std::string target_;
    std::mutex mutex_;
    std::vector<std::string> calls_;
    LoopbackHttpServer server_;
};

}  // namespace korvane::testing
