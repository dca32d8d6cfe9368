// korvane-query: checks an application server from a terminal through the same service
// client as the windows.
//
//   korvane-query --server ADDRESS --source NAME SQL
//       runs the query and prints the rows as tab-separated UTF-8 text after a header line;
//       a tab, line break or backslash inside a value is written \t, \n, \r or \\.
//   korvane-query --server ADDRESS --source NAME --counter KEY FIELD
//       draws one number from the server's counter and prints it.
//
// Any failure prints its message to standard error and exits 1; bad usage exits 2.

#include <cstdio>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "platform/dataset/dataset.h"
#include "server/CommFunc.h"
#include "server/Global.h"
#include "server/ServerPackage.h"
#include "server/ServerUtil.h"

namespace {

constexpr const char* kUsage =
    "usage: korvane-query --server ADDRESS --source NAME SQL\n"
    "       korvane-query --server ADDRESS --source NAME --counter KEY FIELD\n";

void WriteCell(std::string& out, const std::string& value) {
    for (char c : value) {
        switch (c) {
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\\': out += "\\\\"; break;
            default: out += c;
        }
    }
}

int Usage(const std::string& problem) {
    if (!problem.empty()) std::cerr << "korvane-query: " << problem << "\n";
    std::cerr << kUsage;
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string server, source, sql, counterKey, counterField;
    bool haveServer = false, haveSource = false, counter = false;
    std::vector<std::string> rest;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::cout << kUsage;
            return 0;
        }
        if (a == "--server" || a == "--source") {
            if (i + 1 >= argc) return Usage(a + " needs a value");
            (a == "--server" ? server : source) = argv[++i];
            (a == "--server" ? haveServer : haveSource) = true;
        } else if (a == "--counter") {
            if (i + 2 >= argc) return Usage("--counter needs KEY and FIELD");
            counter = true;
            counterKey = argv[++i];
            counterField = argv[++i];
        } else {
            rest.push_back(a);
        }
    }
    if (!haveServer) return Usage("--server is missing");
    if (!haveSource) return Usage("--source is missing");
    if (counter ? !rest.empty() : rest.size() != 1) return Usage(counter ? "unexpected arguments" : "give one SQL text");
    if (!counter) sql = rest[0];

    // As the host does: the protocol is the text before "://", when there is one.
    korvane::THostContext& host = korvane::HostContext();
    host.ServerName = server;
    auto sep = server.find("://");
    host.ServerProtocol = sep == std::string::npos ? std::string() : server.substr(0, sep);
    host.ConnectString = source;
    korvane::SetMessageSink([](const std::string& text, const std::string& caption) {
        std::cerr << caption << ": " << text << "\n";
    });

    int rc = 0;
    try {
        if (counter) {
            std::cout << korvane::AutoProduceID(source, counterKey, counterField, 10070000, 1) << "\n";
        } else {
            korvane::dataset::Dataset ds;
            korvane::setCDSData(ds, korvane::GetRmtData(source, sql));
            std::string out;
            for (int f = 0; f < ds.FieldCount(); ++f) {
                if (f) out += '\t';
                WriteCell(out, ds.Fields(f).FieldName());
            }
            out += '\n';
            for (ds.First(); !ds.Eof(); ds.Next()) {
                for (int f = 0; f < ds.FieldCount(); ++f) {
                    if (f) out += '\t';
                    WriteCell(out, ds.Fields(f).AsString());
                }
                out += '\n';
            }
            std::fwrite(out.data(), 1, out.size(), stdout);
        }
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        rc = 1;
    }
    korvane::FreeServerUtil();
    return rc;
}
