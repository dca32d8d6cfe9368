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

#include "platform/cli/cli.h"
#include "platform/dataset/dataset.h"
#include "server/CommFunc.h"
#include "server/Global.h"
#include "server/ServerPackage.h"
#include "server/ServerUtil.h"

namespace {

void WriteCell(std::string& out, const std::string& value) {
    for (char c : value) {
        switch (c) {
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\\':
                out += "\\\\";
                break;
            default:
                out += c;
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::string server, source, sql;
    std::vector<std::string> counter;
    CLI::App app(
        "korvane-query --server ADDRESS --source NAME SQL\n"
        "    runs the query and prints the rows as tab-separated UTF-8 text after a header line\n"
        "    (a tab, line break or backslash inside a value is written \\t, \\n, \\r or \\\\)\n"
        "korvane-query --server ADDRESS --source NAME --counter KEY FIELD\n"
        "    draws one number from the server's counter and prints it\n",
        "korvane-query");
    korvane::cli::Describe(app,
                           "  0  success\n"
                           "  1  the query or the counter failed (the message is on standard error)\n"
                           "  2  usage error");
    app.add_option("--server", server, "the application server, protocol://host:port")
        ->type_name("ADDRESS")
        ->required();
    app.add_option("--source", source, "the data source")->type_name("NAME")->required();
    app.add_option("--counter", counter, "draw a number for KEY and FIELD instead of a query")
        ->type_name("KEY FIELD")
        ->expected(2)
        ->allow_extra_args(false);
    app.add_option("sql", sql, "the query text")->type_name("SQL");
    if (auto status = korvane::cli::Parse(app, argc, argv)) return *status;
    if (!counter.empty() && !sql.empty())
        return korvane::cli::UsageError(app, "give either an SQL text or --counter KEY FIELD, not both");
    if (counter.empty() && sql.empty())
        return korvane::cli::UsageError(app, "give one SQL text or --counter KEY FIELD");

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
        if (!counter.empty()) {
            std::cout << korvane::AutoProduceID(source, counter[0], counter[1], 10070000, 1) << "\n";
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
